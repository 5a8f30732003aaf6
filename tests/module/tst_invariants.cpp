// What the database guarantees whatever station writes: a box in one item at most,
// no item changes on a closed requisition, the lot's item link kept in step.
#include "connection.h"
#include "testdb.h"

#include <QtTest>

using namespace kolva;
using namespace kolva::data;

// Two Connections, a and b, on the same TestDb act as two stations. The constraints are checked
// both across stations and, with lock_timeout, against each other's open transactions.
class TstInvariants : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // Separate sessions, so a transaction on one holds locks that the other must wait for.
    std::unique_ptr<Connection> a, b; // two stations
    // m_box1 and m_box2 are the first two free, uncancelled lots. m_produto is the first lot's
    // sequencial_produto, used for every item.
    qlonglong m_box1 = 0, m_box2 = 0, m_produto = 0;
    int m_tipo = 0;
    QString m_especie;

    // Inserts an open ('A') header for company 1 with the movement type and species found in
    // initTestCase, and returns its new id.
    qlonglong newHeader(Connection& c)
    {
        return c
            .exec(QStringLiteral("insert into kolva_ven.requisicao_produto (id_requisicao_produto, "
                                 "data_movimento, codigo_empresa,"
                                 " codigo_tipo_movimentacao, especie, situacao)"
                                 " values (nextval('kolva_ven.sq_requisicao_produto'), localtimestamp(0), 1, "
                                 ":tipo, :especie, 'A')"
                                 " returning id_requisicao_produto"),
                  {{"tipo", m_tipo}, {"especie", m_especie}})
            .value(0, 0)
            .toLongLong();
    }
    // box is a QVariant so that a null QVariant inserts an item with no lot. The new item's id is
    // returned.
    qlonglong newItem(Connection& c, qlonglong req, const QVariant& box)
    {
        return c
            .exec(
                QStringLiteral(
                    "insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, "
                    "id_requisicao_produto,"
                    " id_lote_entrada, sequencial_produto, peso, quantidade, codigo_unidade_digitada, origem)"
                    " values (nextval('kolva_ven.sq_requisicao_produto_item'), :req, :box, :prod, 1, 1, "
                    "'KG', 'P')"
                    " returning id_requisicao_produto_item"),
                {{"req", req}, {"box", box}, {"prod", m_produto}})
            .value(0, 0)
            .toLongLong();
    }
    // Always reads through a, so a's own uncommitted writes are visible here.
    QVariant lotItem(qlonglong box)
    {
        return a
            ->exec(QStringLiteral("select id_requisicao_produto_item from kolva_pcp.lote_entrada where "
                                  "id_lote_entrada = :b"),
                   {{"b", box}})
            .value(0, 0);
    }
    // Passes the raw server message to the database's wording routine and returns the text it
    // gives.
    QString wording(const DbError& e)
    {
        return a->exec(QStringLiteral("select kolva.pkg_erro_mensagem_erro(:t)"), {{"t", e.message()}})
            .value(0, 0)
            .toString();
    }
    // 'F' closes the requisition and 'A' reopens it, as the tests below use them.
    void closeReq(Connection& c, qlonglong req, const QString& situacao)
    {
        c.exec(QStringLiteral(
                   "update kolva_ven.requisicao_produto set situacao = :s where id_requisicao_produto = :id"),
               {{"s", situacao}, {"id", req}});
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        a = m_db->openConnection();
        b = m_db->openConnection();
        // Ordered by id, so both stations work with the same two boxes on every run.
        const Result boxes = a->exec(QStringLiteral(
            "select id_lote_entrada, sequencial_produto from kolva_pcp.lote_entrada"
            " where id_requisicao_produto_item is null and cancelado = 0 order by id_lote_entrada limit 2"));
        // The tests below need two distinct free boxes. With fewer, the ids read here would be
        // meaningless.
        QCOMPARE(boxes.rowCount(), 2);
        m_box1 = boxes.value(0, 0).toLongLong();
        m_box2 = boxes.value(1, 0).toLongLong();
        m_produto = boxes.value(0, 1).toLongLong();
        // The header's species must be the movement type's related one, so both are read from the
        // same row.
        const Result tipo = a->exec(QStringLiteral(
            "select codigo_tipo_movimentacao, especie_relacionada from kolva_mat.tipo_movimentacao"
            " where especie_relacionada is not null order by 1 limit 1"));
        m_tipo = tipo.value(0, 0).toInt();
        m_especie = tipo.value(0, 1).toString();
    }
    void cleanupTestCase()
    {
        // The connections go before the TestDb they were opened on.
        a.reset();
        b.reset();
        m_db.reset();
    }

    void aBoxIsHeldByOneItem()
    {
        const qlonglong r1 = newHeader(*a), r2 = newHeader(*b);
        const qlonglong item = newItem(*a, r1, m_box1);
        // Inserting the item sets the lot's link to it.
        QCOMPARE(lotItem(m_box1).toLongLong(), item);
        try {
            // Station b reuses the box that a already holds, which must raise a unique violation.
            newItem(*b, r2, m_box1);
            QFAIL("the second station took a box already held");
        } catch (const DbError& e) {
            QCOMPARE(e.sqlState(), QStringLiteral("23505"));
            QCOMPARE(wording(e), QStringLiteral("Esta caixa já está em outra requisição."));
        }
        // The failed insert left the lot's link with a's item.
        QCOMPARE(lotItem(m_box1).toLongLong(), item);
        // Items without a box are not limited.
        newItem(*b, r2, QVariant());
        // A second boxless item on the same header proves that several null boxes coexist.
        newItem(*b, r2, QVariant());
    }

    void aBoxTakenAtTheSameMomentByTwoStations()
    {
        const qlonglong r1 = newHeader(*a), r2 = newHeader(*b);
        // a's open transaction keeps the new item uncommitted and its lock held.
        a->startTransaction();
        newItem(*a, r1, m_box2);
        // The second station waits for the first; it cannot slip in before the commit.
        b->execDirect(QStringLiteral("SET lock_timeout = '300ms'"));
        QVERIFY_THROWS_EXCEPTION(DbError, newItem(*b, r2, m_box2));
        // Once a commits, b no longer waits; it sees the held box and fails on the duplicate.
        a->commit();
        try {
            newItem(*b, r2, m_box2);
            QFAIL("the box was taken twice");
        } catch (const DbError& e) {
            QCOMPARE(e.sqlState(), QStringLiteral("23505"));
        }
        // Restores normal waiting for the tests that use b later.
        b->execDirect(QStringLiteral("RESET lock_timeout"));
    }

    void lotLinkFollowsTheItem()
    {
        const qlonglong r = newHeader(*a);
        const Result free = a->exec(QStringLiteral("select id_lote_entrada from kolva_pcp.lote_entrada where "
                                                   "id_requisicao_produto_item is null order by 1 limit 2"));
        const qlonglong x = free.value(0, 0).toLongLong(), y = free.value(1, 0).toLongLong();
        const qlonglong item = newItem(*a, r, x);
        QCOMPARE(lotItem(x).toLongLong(), item);
        // Moving the item to lot y must clear x's link and set y's.
        a->exec(QStringLiteral("update kolva_ven.requisicao_produto_item set id_lote_entrada = :y where "
                               "id_requisicao_produto_item = :i"),
                {{"y", y}, {"i", item}});
        QVERIFY(lotItem(x).isNull());
        QCOMPARE(lotItem(y).toLongLong(), item);
        // b's delete is committed at once, so a sees y's link cleared.
        b->exec(QStringLiteral(
                    "delete from kolva_ven.requisicao_produto_item where id_requisicao_produto_item = :i"),
                {{"i", item}});
        QVERIFY(lotItem(y).isNull());
    }

    void closedRequisitionRefusesItemChanges_data()
    {
        QTest::addColumn<QString>("statement");
        // Each row is one statement run by b, with parameters req, prod and aberta drawn from one
        // shared set.
        QTest::newRow("insert") << "insert into kolva_ven.requisicao_produto_item "
                                   "(id_requisicao_produto_item, id_requisicao_produto,"
                                   " sequencial_produto, peso, quantidade) values "
                                   "(nextval('kolva_ven.sq_requisicao_produto_item'),"
                                   " :req, :prod, 1, 1)";
        QTest::newRow("update") << "update kolva_ven.requisicao_produto_item set peso = 2 where "
                                   "id_requisicao_produto = :req and :prod > 0";
        QTest::newRow("delete") << "delete from kolva_ven.requisicao_produto_item where "
                                   "id_requisicao_produto = :req and :prod > 0";
        // An item moved between requisitions changes both.
        QTest::newRow("moved out to an open one") << "update kolva_ven.requisicao_produto_item set "
                                                     "id_requisicao_produto = :aberta where "
                                                     "id_requisicao_produto = :req";
        QTest::newRow("moved in from an open one") << "update kolva_ven.requisicao_produto_item set "
                                                      "id_requisicao_produto = :req where "
                                                      "id_requisicao_produto = :aberta";
    }
    void closedRequisitionRefusesItemChanges()
    {
        QFETCH(QString, statement);
        // r is the header that gets closed; aberta stays open. Each gets one item, so the update,
        // delete and move statements all match a row.
        const qlonglong r = newHeader(*a), aberta = newHeader(*a);
        newItem(*a, r, QVariant());
        newItem(*a, aberta, QVariant());
        // Closed by a before b tries its statement, so the refusal comes from the committed state.
        closeReq(*a, r, QStringLiteral("F"));
        const Params params{{"req", r}, {"prod", m_produto}, {"aberta", aberta}};
        try {
            b->exec(statement, params);
            QFAIL("a closed requisition's items changed");
        } catch (const DbError& e) {
            QCOMPARE(wording(e), QStringLiteral("Requisição fechada: os itens não podem ser alterados."));
        }
        // Still one item on r: nothing was inserted, deleted or moved in or out.
        QCOMPARE(a->exec(QStringLiteral("select count(*), max(peso) from kolva_ven.requisicao_produto_item "
                                        "where id_requisicao_produto = :r"),
                         {{"r", r}})
                     .value(0, 0)
                     .toInt(),
                 1);
        // Reopened, the same statement goes through.
        closeReq(*a, r, QStringLiteral("A"));
        // The same statement now succeeds, so the refusal came only from the closed state.
        b->exec(statement, params);
    }

    void closingWaitsForAnItemBeingWritten()
    {
        const qlonglong r = newHeader(*a);
        // a writes an item and keeps it uncommitted.
        a->startTransaction();
        newItem(*a, r, QVariant());
        b->execDirect(QStringLiteral("SET lock_timeout = '300ms'"));
        // Closing from b waits on a's item and gives up after the 300ms timeout.
        QVERIFY_THROWS_EXCEPTION(DbError, closeReq(*b, r, QStringLiteral("F")));
        a->commit();
        closeReq(*b, r, QStringLiteral("F"));
        b->execDirect(QStringLiteral("RESET lock_timeout"));
        // Once closed, even the station that wrote the item cannot add another.
        QVERIFY_THROWS_EXCEPTION(DbError, newItem(*a, r, QVariant()));
    }

    void headerWithItemsIsNotDeleted()
    {
        const qlonglong r = newHeader(*a);
        newItem(*a, r, QVariant());
        try {
            b->exec(
                QStringLiteral("delete from kolva_ven.requisicao_produto where id_requisicao_produto = :r"),
                {{"r", r}});
            QFAIL("header deleted with its items");
        } catch (const DbError& e) {
            // SQLSTATE 23503 is a foreign key violation. The wording is only checked by its start.
            QCOMPARE(e.sqlState(), QStringLiteral("23503"));
            QVERIFY(wording(e).startsWith(
                QStringLiteral("Esta requisição possui itens e não pode ser excluída.")));
        }
    }
};

QTEST_MAIN(TstInvariants)
#include "tst_invariants.moc"
