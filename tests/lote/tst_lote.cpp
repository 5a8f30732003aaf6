// The batch requisition by lot, opened from the detail form of a requisition of
// warehouse 10: its filters, the listing by chamber, the accounting requirement, the
// item values, and Requisitar writing every ticked box or none.
#include "NumEdit.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_Requisitar_Produto_Lote.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "module_globals.h"
#include "rotinasbanco.h"
#include "testdb.h"
#include "ui.h"
#include "wiring.h"

#include <QPointer>
#include <QScopeGuard>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <libpq-fe.h>

using namespace kolva;
using namespace Qt::StringLiterals;

using Lote = TF_Requisitar_Produto_Lote;

class TstLote : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    PGconn* m_host = nullptr;
    QStringList m_errors;

    data::Result sql(const QString& s, const data::Params& p = {}) { return db().exec(s, p); }
    int count(const QString& s, const data::Params& p = {}) { return sql(s, p).value(0, 0).toInt(); }

    // A new open requisition of company 1, warehouse 10, dated today; gone with its items
    // when the scope ends.
    qlonglong m_req = 0;
    auto newRequisicao(int tipo)
    {
        m_req =
            sql(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao)"
                u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, :t, 'REQ', 'A')"
                u" returning id_requisicao_produto"_s,
                {{u"t"_s, tipo}})
                .value(0, 0)
                .toLongLong();
        return qScopeGuard([this, id = m_req] {
            sql(u"update kolva_ven.requisicao_produto set situacao = 'A' where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
        });
    }
    int itemsOf(qlonglong id)
    {
        return count(
            u"select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
            {{u"id"_s, id}});
    }
    // Available boxes of a product in warehouse 10, one chamber or (0) all.
    int available(int produto, int camara)
    {
        return count(u"select count(*) from kolva_pcp.lote_entrada l where l.sequencial_produto = :p"
                     u" and l.codigo_almoxarifado = 10 and (:c = 0 or l.id_camara = :c)"
                     u" and l.expedido = 0 and l.cancelado = 0 and l.id_item_pedido_lote is null"
                     u" and l.id_requisicao_produto_item is null"_s,
                     {{u"p"_s, produto}, {u"c"_s, camara}});
    }

    // Opens requisition m_req in the detail form, its batch window from there, and runs
    // `action` in the batch window. Afterwards: the items the detail grid shows.
    int m_detailItems = -1;
    bool m_batchClosed = false;
    void inBatch(ui::Script& script, const std::function<void(Lote*)>& action)
    {
        auto w = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = w.get();
        w->show();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, m_req));
        m_detailItems = -1;
        m_batchClosed = false;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            e->b_RequisitarLote->click();
            m_detailItems = e->qryRequisicaoProdutoItem->recordCount();
            e->B_Sair->click();
            return d->result();
        });
        script.modal(u"F_Requisitar_Produto_Lote"_s, [&](QDialog* d) {
            QPointer<Lote> f = static_cast<Lote*>(d);
            action(f);
            // Requisitar closes the window; anything else leaves it open.
            m_batchClosed = !f || !f->isVisible();
            if (f && f->isVisible()) f->B_Sair->click();
            return 0;
        });
        w->B_Altera->click();
    }
    static void set(Lote* f, TNumEdit* e, double v, void (Lote::*exit)())
    {
        e->setValue(v);
        ui::guard([&] { (f->*exit)(); });
    }
    static void list(Lote* f, int camara, int produto, int conta = 0, int objeto = 0)
    {
        set(f, f->edt_Camara, camara, &Lote::edt_CamaraExit);
        set(f, f->edt_Produto, produto, &Lote::edt_ProdutoExit);
        set(f, f->edt_ContaContabil, conta, &Lote::edt_ContaContabilExit);
        set(f, f->edt_ObjetoCusto, objeto, &Lote::edt_ObjetoCustoExit);
        f->b_executa->click();
    }
    static void tick(Lote* f, int viewRow, bool on = true)
    {
        QAbstractItemModel* m = f->cxGrid1DBTableView1->model();
        QVERIFY(m->setData(m->index(viewRow, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    }
    static QList<int> ticks(Lote* f)
    {
        QList<int> out;
        data::Dataset* q = f->Q_ConsultaGrid;
        for (int i = 0; i < q->recordCount(); ++i)
            out << q->valueAt(i, q->fieldIndex(u"sel"_s)).toInt();
        return out;
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        registerModuleWindows();
        moduleStartup();
        DBSync(m_host);
        ui::setExceptionHandler([this](const std::exception& e) { m_errors << QString::fromUtf8(e.what()); });
    }
    void init() { m_errors.clear(); }
    void cleanup() { QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n'))); }
    void cleanupTestCase()
    {
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    void rules_data()
    {
        QTest::addColumn<double>("custo");
        QTest::addColumn<QString>("unidade");
        QTest::addColumn<double>("peso");
        QTest::addColumn<double>("quantidade");
        QTest::addColumn<double>("total");
        QTest::newRow("KG: by weight") << 18.75 << "KG" << 9.5 << 3.0 << 178.125;
        QTest::newRow("CX: by quantity") << 22.0 << "CX" << 6.0 << 12.0 << 264.0;
        QTest::newRow("kg in lower case is not KG") << 2.0 << "kg" << 5.0 << 3.0 << 6.0;
        QTest::newRow("no cost") << 0.0 << "KG" << 5.0 << 1.0 << 0.0;
    }
    void rules()
    {
        QFETCH(double, custo);
        QFETCH(QString, unidade);
        QFETCH(double, peso);
        QFETCH(double, quantidade);
        QFETCH(double, total);
        QCOMPARE(lote::valorTotal(custo, unidade, peso, quantidade), total);
    }
    void arrays()
    {
        QCOMPARE(lote::numberArray({QVariant(qlonglong(1)), QVariant(2.5), QVariant()}), u"{1,2.5,NULL}"_s);
        QCOMPARE(lote::numberArray({}), u"{}"_s);
        QCOMPARE(lote::textArray({QVariant(u"KG"_s), QVariant(u"a\"b\\c"_s), QVariant()}),
                 u"{\"KG\",\"a\\\"b\\\\c\",NULL}"_s);
        // The database reads them back as written.
        const data::Result r =
            sql(u"select cast(:t as varchar[]) = array['KG', 'a\"b\\c', null]::varchar[],"
                u" cast(:n as numeric[]) = array[1, 2.5, null]::numeric[]"_s,
                {{u"t"_s, lote::textArray({QVariant(u"KG"_s), QVariant(u"a\"b\\c"_s), QVariant()})},
                 {u"n"_s, lote::numberArray({QVariant(qlonglong(1)), QVariant(2.5), QVariant()})}});
        QVERIFY(r.value(0, 0).toBool());
        QVERIFY(r.value(0, 1).toBool());
    }

    // Chamber 0 is every chamber of the warehouse.
    void listsByChamber_data()
    {
        QTest::addColumn<int>("camara");
        QTest::addColumn<QString>("label");
        QTest::newRow("every chamber") << 0 << "<Todos>";
        QTest::newRow("chamber 1") << 1 << "CÂMARA 01 - RESFRIADOS";
        QTest::newRow("chamber 2") << 2 << "CÂMARA 02 - CONGELADOS";
    }
    void listsByChamber()
    {
        QFETCH(int, camara);
        QFETCH(QString, label);
        auto keep = newRequisicao(5);
        const int expected = available(3, camara);
        QVERIFY(expected > 0);
        QVERIFY(camara != 0 || expected > available(3, 1));
        int rows = -1;
        QString shown, productLabel;
        ui::Script script;
        inBatch(script, [&](Lote* f) {
            QCOMPARE(f->windowTitle(), u"Requisição de Produto em Lote"_s);
            QCOMPARE(f->dbtxt_Camara->text(), u"<Todos>"_s); // every opening starts at 0
            list(f, camara, 1003);
            rows = f->cxGrid1DBTableView1->model()->rowCount();
            shown = f->dbtxt_Camara->text();
            productLabel = f->dbtxt_Produto->text();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(rows, expected);
        QCOMPARE(shown, label);
        QCOMPARE(productLabel, u"COSTELA SUÍNA CONGELADA"_s);
        QCOMPARE(itemsOf(m_req), 0); // leaving without Requisitar writes nothing
    }

    void filterMessages_data()
    {
        QTest::addColumn<int>("camara");
        QTest::addColumn<int>("produto");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        QTest::newRow("unknown chamber") << 99 << 0 << "Camara não cadastrada."
                                         << ".:: Informação ::.";
        QTest::newRow("product not in the chamber")
            << 2 << 1001 << "Produto não cadastrado ou não movimentado no Almoxarifado/Câmara selecionado."
            << ".:: Informação ::.";
        QTest::newRow("no product") << 0 << 0 << "Produto deve ser informado."
                                    << ".:: Advertência ::.";
    }
    void filterMessages()
    {
        QFETCH(int, camara);
        QFETCH(int, produto);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        auto keep = newRequisicao(5);
        ui::Script script;
        script.answer(message);
        bool open = false;
        inBatch(script, [&](Lote* f) {
            set(f, f->edt_Camara, camara, &Lote::edt_CamaraExit);
            set(f, f->edt_Produto, produto, &Lote::edt_ProdutoExit);
            if (produto == 0 && camara == 0) f->b_executa->click();
            open = f->Q_ConsultaGrid->isOpen();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.first().caption, caption);
        QVERIFY(!open);
    }

    // An accounted movement type needs the account, and the account's cost object when
    // the account keeps cost centres; other types need neither.
    void accountingRequirement_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("conta");
        QTest::addColumn<int>("objeto");
        QTest::addColumn<QString>("message");
        QTest::newRow("not accounted, nothing given") << 5 << 0 << 0 << "";
        QTest::newRow("accounted, no account") << 1 << 0 << 0 << "Conta Contábil deve ser informado.";
        QTest::newRow("accounted, cost centre account, no cost object")
            << 1 << 311003 << 0 << "Objeto de Custo deve ser informado.";
        QTest::newRow("accounted, cost centre account and cost object") << 1 << 311003 << 102 << "";
        QTest::newRow("accounted, account without cost centre") << 1 << 311004 << 0 << "";
    }
    void accountingRequirement()
    {
        QFETCH(int, tipo);
        QFETCH(int, conta);
        QFETCH(int, objeto);
        QFETCH(QString, message);
        auto keep = newRequisicao(tipo);
        const int boxes = available(3, 1);
        ui::Script script;
        if (!message.isEmpty()) script.answer(message).answer(message); // listing, then Requisitar
        bool listed = false;
        inBatch(script, [&](Lote* f) {
            list(f, 1, 1003, conta, objeto);
            listed = f->Q_ConsultaGrid->isOpen() && !f->Q_ConsultaGrid->isEmpty();
            if (!listed) {
                // Listed with the requirement met, then the requirement dropped: Requisitar refuses.
                set(f, f->edt_ContaContabil, 311003, &Lote::edt_ContaContabilExit);
                set(f, f->edt_ObjetoCusto, 102, &Lote::edt_ObjetoCustoExit);
                f->b_executa->click();
                set(f, f->edt_ContaContabil, conta, &Lote::edt_ContaContabilExit);
                set(f, f->edt_ObjetoCusto, objeto, &Lote::edt_ObjetoCustoExit);
            }
            f->B_SelecionarTodos_NFS->click();
            f->B_Requisitar->click();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(listed, message.isEmpty());
        QCOMPARE(m_batchClosed, message.isEmpty());
        QCOMPARE(itemsOf(m_req), message.isEmpty() ? boxes : 0);
        if (message.isEmpty()) {
            QCOMPARE(count(u"select count(*) from kolva_ven.requisicao_produto_item where "
                           u"id_requisicao_produto = :id"
                           u" and codigo_empenho is not distinct from :c and codigo_objeto_custo is not "
                           u"distinct from :o"
                           u" and origem = 'P' and usuario = session_user"_s,
                           {{u"id"_s, m_req},
                            {u"c"_s, conta ? QVariant(conta) : QVariant()},
                            {u"o"_s, objeto ? QVariant(objeto) : QVariant()}}),
                     itemsOf(m_req));
            QCOMPARE(m_detailItems, itemsOf(m_req));
        }
    }

    // The value by weight for KG and by quantity otherwise; a quantity typed in the
    // grid is the one stored and used.
    void itemValues_data()
    {
        QTest::addColumn<int>("produto");
        QTest::addColumn<double>("custo");
        QTest::addColumn<QString>("unidade");
        QTest::newRow("KG") << 1003 << 18.75 << "KG";
        QTest::newRow("CX") << 1004 << 22.0 << "CX";
    }
    void itemValues()
    {
        QFETCH(int, produto);
        QFETCH(double, custo);
        QFETCH(QString, unidade);
        auto keep = newRequisicao(5);
        QList<int> afterMark, afterUnmark, afterInvert;
        qlonglong editedBox = 0;
        ui::Script script;
        inBatch(script, [&](Lote* f) {
            list(f, 0, produto);
            auto* grid = f->cxGrid1DBTableView1;
            QVERIFY(grid->model()->rowCount() >= 2);
            f->B_SelecionarTodos_NFS->click();
            afterMark = ticks(f);
            f->B_DesmarcarTodos_NFS->click();
            afterUnmark = ticks(f);
            tick(f, 0);
            f->B_InverterSelecao_NFS->click();
            afterInvert = ticks(f);
            f->B_InverterSelecao_NFS->click(); // back to the first box alone
            tick(f, 1);
            // The first box's quantity typed as 7.
            QAbstractItemModel* m = grid->model();
            QVERIFY(m->setData(m->index(0, 3), 7, Qt::EditRole));
            data::Dataset* q = f->Q_ConsultaGrid;
            editedBox = q->valueAt(grid->datasetRow(0), q->fieldIndex(u"id_lote_entrada"_s)).toLongLong();
            f->B_Requisitar->click();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        const int n = afterMark.size();
        QCOMPARE(afterMark, QList<int>(n, 1));
        QCOMPARE(afterUnmark, QList<int>(n, 0));
        QCOMPARE(afterInvert.count(1), n - 1);
        QVERIFY(m_batchClosed);
        QCOMPARE(itemsOf(m_req), 2);
        QCOMPARE(m_detailItems, 2);
        const data::Result r = sql(
            u"select i.id_lote_entrada, i.quantidade, i.peso, i.valor_unitario, i.valor_total,"
            u" i.codigo_unidade_digitada, l.quantidade, l.peso, i.origem, i.usuario = session_user,"
            u" l.id_requisicao_produto_item = i.id_requisicao_produto_item, i.nome_terminal"
            u" from kolva_ven.requisicao_produto_item i join kolva_pcp.lote_entrada l using (id_lote_entrada)"
            u" where i.id_requisicao_produto = :id order by i.id_requisicao_produto_item"_s,
            {{u"id"_s, m_req}});
        QCOMPARE(r.rowCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const bool edited = r.value(i, 0).toLongLong() == editedBox;
            const double quantidade = edited ? 7 : r.value(i, 6).toDouble();
            QCOMPARE(r.value(i, 1).toDouble(), quantidade);
            QCOMPARE(r.value(i, 2).toDouble(), r.value(i, 7).toDouble());
            QCOMPARE(r.value(i, 3).toDouble(), custo);
            QCOMPARE(r.value(i, 5).toString(), unidade);
            const double total = custo * (unidade == u"KG"_s ? r.value(i, 7).toDouble() : quantidade);
            QVERIFY2(qAbs(r.value(i, 4).toDouble() - total) < 1e-6, qPrintable(r.value(i, 4).toString()));
            QCOMPARE(r.value(i, 8).toString(), u"P"_s);
            QVERIFY(r.value(i, 9).toBool());
            QVERIFY(r.value(i, 10).toBool());
            QCOMPARE(r.value(i, 11).toString(), NomeEstacao()); // the station, as on every other path
        }
        QVERIFY(r.value(0, 0).toLongLong() == editedBox || r.value(1, 0).toLongLong() == editedBox);
    }

    // From the keyboard: leaving a field checks it, F3 opens its lookup, F9 lists.
    void keyboard()
    {
        auto keep = newRequisicao(5);
        int rows = -1;
        QString camaraAfterLookup, focusAfterMessage;
        ui::Script script;
        inBatch(script, [&](Lote* f) {
            QApplication::setActiveWindow(f);
            f->edt_Camara->setFocus();
            QTest::keyClicks(f->edt_Camara, u"77"_s);
            script.answer(u"Camara não cadastrada."_s);
            QTest::keyClick(f->edt_Camara, Qt::Key_Return); // Enter: the next field, after the check
            QCoreApplication::processEvents();
            focusAfterMessage =
                QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            script.modal(QString(), [](QDialog*) { return int(QDialog::Rejected); }); // nothing chosen
            f->edt_Camara->setFocus();
            QTest::keyClick(f->edt_Camara, Qt::Key_F3);
            camaraAfterLookup = f->dbtxt_Camara->text();
            f->edt_Produto->setFocus();
            QTest::keyClicks(f->edt_Produto, u"1003"_s);
            QTest::keyClick(f->edt_Produto, Qt::Key_F9);
            rows = f->cxGrid1DBTableView1->model()->rowCount();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(focusAfterMessage, u"edt_Camara"_s);
        QCOMPARE(camaraAfterLookup, u"<Todos>"_s);
        QCOMPARE(rows, available(3, 0));
    }

    void nothingTickedWritesNothingAndCloses()
    {
        auto keep = newRequisicao(5);
        const qint64 before = count(u"select count(*) from kolva_ven.requisicao_produto_item"_s);
        ui::Script script;
        inBatch(script, [&](Lote* f) {
            list(f, 0, 1003);
            f->B_Requisitar->click();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(m_batchClosed);
        QCOMPARE(count(u"select count(*) from kolva_ven.requisicao_produto_item"_s), before);
        QCOMPARE(m_detailItems, 0);
    }

    // Another station takes a listed box, or closes the requisition, before Requisitar:
    // nothing of the run is stored, the window stays with its ticks and quantities.
    void refusedRunKeepsEverything_data()
    {
        QTest::addColumn<bool>("closeIt");
        QTest::newRow("a box taken by another station") << false;
        QTest::newRow("the requisition closed by another station") << true;
    }
    void refusedRunKeepsEverything()
    {
        QFETCH(bool, closeIt);
        auto keep = newRequisicao(5);
        auto other = m_db->openConnection(1);
        const qlonglong otherReq =
            other
                ->exec(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                       u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao)"
                       u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, 5, 'REQ', "
                       u"'A')"
                       u" returning id_requisicao_produto"_s)
                .value(0, 0)
                .toLongLong();
        auto dropOther = qScopeGuard([&] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{u"id"_s, otherReq}});
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                {{u"id"_s, otherReq}});
        });
        QString takenBox;
        QList<int> ticksBefore, ticksAfter;
        QVariant qtdAfter;
        bool stillOpen = false;
        ui::Script script;
        inBatch(script, [&](Lote* f) {
            list(f, 0, 1003);
            data::Dataset* q = f->Q_ConsultaGrid;
            auto* grid = f->cxGrid1DBTableView1;
            f->B_SelecionarTodos_NFS->click();
            QAbstractItemModel* m = grid->model();
            QVERIFY(m->setData(m->index(0, 3), 4, Qt::EditRole));
            ticksBefore = ticks(f);
            if (closeIt) {
                script.answer(
                    u"Não é possivel alterar itens desta Requisição, pois a mesma já foi Fechada"_s);
                other->exec(
                    u"update kolva_ven.requisicao_produto set situacao = 'F' where id_requisicao_produto = :id"_s,
                    {{u"id"_s, m_req}});
            } else {
                // The third box in the grid goes to the other station's requisition.
                const int pos = grid->datasetRow(2);
                takenBox = q->valueAt(pos, q->fieldIndex(u"Número Caixa"_s)).toString();
                script.answer(u"A caixa %1 não está mais disponível"_s.arg(takenBox));
                other->exec(
                    u"insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item,"
                    u" id_requisicao_produto, id_lote_entrada, sequencial_produto, peso, quantidade,"
                    u" codigo_unidade_digitada, valor_unitario, valor_total, usuario, origem)"
                    u" values (nextval('kolva_ven.sq_requisicao_produto_item'), :r, :l, 3, 1, 1, 'KG', 0, 0,"
                    u" session_user, 'P')"_s,
                    {{u"r"_s, otherReq}, {u"l"_s, q->valueAt(pos, q->fieldIndex(u"id_lote_entrada"_s))}});
            }
            f->B_Requisitar->click();
            stillOpen = f->isVisible();
            ticksAfter = ticks(f);
            qtdAfter = q->valueAt(grid->datasetRow(0), q->fieldIndex(u"Qtd."_s));
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(stillOpen);
        QCOMPARE(itemsOf(m_req), 0);
        QCOMPARE(ticksAfter, ticksBefore);
        QCOMPARE(qtdAfter.toDouble(), 4.0);
        QVERIFY(!db().inTransaction());
        if (!closeIt) QCOMPARE(itemsOf(otherReq), 1);
        // Every box but the taken one is still available.
        QCOMPARE(
            count(u"select count(*) from kolva_pcp.lote_entrada l join kolva_ven.requisicao_produto_item i"
                  u" on i.id_requisicao_produto_item = l.id_requisicao_produto_item"
                  u" where i.id_requisicao_produto = :id"_s,
                  {{u"id"_s, m_req}}),
            0);
    }
};

QTEST_MAIN(TstLote)
#include "tst_lote.moc"
