// The libpq connection: named parameters, prepared statements, values, errors,
// transactions.
#include "connection.h"
#include "namedparams.h"
#include "testdb.h"

#include <QtTest>
#include <libpq-fe.h>

using namespace kolva;
using namespace kolva::data;

class TstConnection : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    std::unique_ptr<Connection> m_c;

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_c = std::make_unique<Connection>();
        m_c->open(m_db->conninfo());
        m_c->exec(QStringLiteral("create table public.t (id integer primary key, nome text, valor numeric, quando timestamp(0), dia date, foto bytea, ok boolean)"));
    }
    void cleanupTestCase()
    {
        m_c.reset();
        m_db.reset();
    }

    void parse_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("repeated name, any case") << "select :a, :B, :A" << "select $1, $2, $1" << QStringList{"A", "B"};
        QTest::newRow("numeric name") << "where k = :1" << "where k = $1" << QStringList{"1"};
        QTest::newRow("cast") << "select :x::text" << "select $1::text" << QStringList{"X"};
        QTest::newRow("in quotes") << "select ':a', \":b\", :c" << "select ':a', \":b\", $1" << QStringList{"C"};
        QTest::newRow("escaped quote") << "select 'it''s :a', :b" << "select 'it''s :a', $1" << QStringList{"B"};
        QTest::newRow("comments") << "select 1 /* :a */ -- :b\n, :c" << "select 1 /* :a */ -- :b\n, $1" << QStringList{"C"};
        QTest::newRow("dollar quoted") << "do $$ begin perform :a; end $$" << "do $$ begin perform :a; end $$" << QStringList{};
        QTest::newRow("tagged dollar") << "select $f$:a$f$, :b" << "select $f$:a$f$, $1" << QStringList{"B"};
        QTest::newRow("OLD_ prefix") << "where id = :OLD_id and x = :id" << "where id = $1 and x = $2" << QStringList{"OLD_ID", "ID"};
        QTest::newRow("lone colon") << "select 1 : 2" << "select 1 : 2" << QStringList{};
    }
    void parse()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QFETCH(QStringList, names);
        const ParsedSql p = parseNamedParams(in);
        QCOMPARE(p.sql, out);
        QCOMPARE(p.names, names);
    }

    void valuesRoundTrip()
    {
        const QByteArray blob("\x00\x01\xff'\\", 5);
        const QDateTime when(QDate(2026, 12, 16), QTime(8, 30, 15));
        m_c->exec(QStringLiteral("insert into public.t values (:id, :nome, :valor, :quando, :dia, :foto, :ok)"),
                  {{"id", 1}, {"nome", QStringLiteral("ação ' ; --")}, {"valor", 1234.5678}, {"quando", when},
                   {"dia", QDate(2026, 2, 28)}, {"foto", blob}, {"ok", true}});
        const Result r = m_c->exec(QStringLiteral("select * from public.t where id = :id"), {{"ID", 1}});
        QCOMPARE(r.rowCount(), 1);
        QCOMPARE(r.value(0, "id").typeId(), int(QMetaType::LongLong));
        QCOMPARE(r.value(0, "nome").toString(), QStringLiteral("ação ' ; --"));
        QCOMPARE(r.value(0, "valor").typeId(), int(QMetaType::Double));
        QCOMPARE(r.value(0, "valor").toDouble(), 1234.5678);
        QCOMPARE(r.value(0, "quando").toDateTime(), when);
        QCOMPARE(r.value(0, "dia").toDate(), QDate(2026, 2, 28));
        QCOMPARE(r.value(0, "foto").toByteArray(), blob);
        QCOMPARE(r.value(0, "ok").toBool(), true);
        QCOMPARE(r.columnIndex(QStringLiteral("NOME")), 1);
    }

    void nullsAndMissingParameters()
    {
        m_c->exec(QStringLiteral("insert into public.t (id, nome) values (:id, :nome)"), {{"id", 2}});
        const Result r = m_c->exec(QStringLiteral("select nome, valor from public.t where id = 2"));
        QVERIFY(r.value(0, 0).isNull());
        QVERIFY(r.value(0, 1).isNull());
        QVERIFY(r.isNull(0, 0));
    }

    void decimalPointWhateverTheLocale()
    {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        const Result r = m_c->exec(QStringLiteral("select :v::numeric * 2"), {{"v", 0.1}});
        QLocale::setDefault(QLocale::c());
        QCOMPARE(r.value(0, 0).toDouble(), 0.2);
    }

    void oneRoundTripPerExecutionOnceprepared()
    {
        const QString sql = QStringLiteral("select count(*) from public.t where id > :id");
        m_c->exec(sql, {{"id", 0}});
        const int prepared = m_c->preparedCount();
        m_c->resetStats();
        for (int i = 0; i < 5; ++i) m_c->exec(sql, {{"id", i}});
        QCOMPARE(m_c->stats().statements, 5);
        QCOMPARE(m_c->stats().roundTrips, 5);
        QCOMPARE(m_c->preparedCount(), prepared);
    }

    void preparedStatementDroppedByTheSession()
    {
        const QString sql = QStringLiteral("select 41 + :n");
        QCOMPARE(m_c->exec(sql, {{"n", 1}}).value(0, 0).toInt(), 42);
        m_c->execDirect(QStringLiteral("DEALLOCATE ALL"));
        QCOMPARE(m_c->exec(sql, {{"n", 2}}).value(0, 0).toInt(), 43);
    }

    void errorsCarrySqlStateAndConstraint()
    {
        try {
            m_c->exec(QStringLiteral("insert into public.t (id) values (1)"));
            QFAIL("no error");
        } catch (const DbError& e) {
            QCOMPARE(e.sqlState(), QStringLiteral("23505"));
            QCOMPARE(e.constraint(), QStringLiteral("t_pkey"));
            QVERIFY(e.message().contains(QStringLiteral("SQLSTATE 23505")));
            QVERIFY(e.message().contains(QStringLiteral("t_pkey")));
        }
        // The session is still usable.
        QCOMPARE(m_c->exec(QStringLiteral("select 1")).value(0, 0).toInt(), 1);
    }

    void transactions()
    {
        QVERIFY(!m_c->inTransaction());
        m_c->startTransaction();
        QVERIFY(m_c->inTransaction());
        m_c->exec(QStringLiteral("insert into public.t (id) values (10)"));
        m_c->rollback();
        QVERIFY(!m_c->inTransaction());
        QCOMPARE(m_c->exec(QStringLiteral("select count(*) from public.t where id = 10")).value(0, 0).toInt(), 0);

        m_c->startTransaction();
        m_c->exec(QStringLiteral("insert into public.t (id) values (11)"));
        QVERIFY_THROWS_EXCEPTION(DbError, m_c->exec(QStringLiteral("insert into public.t (id) values (11)")));
        QVERIFY(m_c->inTransaction());
        // Committing a failed transaction is reported, not taken for success.
        QVERIFY_THROWS_EXCEPTION(DbError, m_c->commit());
        QVERIFY(!m_c->inTransaction());
        QCOMPARE(m_c->exec(QStringLiteral("select count(*) from public.t where id = 11")).value(0, 0).toInt(), 0);
    }

    void attachedSessionIsShared()
    {
        PGconn* host = PQconnectdb(m_db->conninfo().toUtf8().constData());
        QCOMPARE(PQstatus(host), CONNECTION_OK);
        PQclear(PQexec(host, "BEGIN"));
        PQclear(PQexec(host, "insert into public.t (id) values (20)"));
        Connection module;
        module.attach(host);
        QVERIFY(module.isAttached());
        // Same session, same transaction: the uncommitted row is visible.
        QVERIFY(module.inTransaction());
        QCOMPARE(module.exec(QStringLiteral("select count(*) from public.t where id = 20")).value(0, 0).toInt(), 1);
        module.rollback();
        module.detach();
        QCOMPARE(PQstatus(host), CONNECTION_OK); // detaching leaves the host's session open
        PQfinish(host);
    }
};

QTEST_MAIN(TstConnection)
#include "tst_connection.moc"
