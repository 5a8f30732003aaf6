// The libpq connection: named parameters, statement kinds and names, values, errors,
// transactions.
#include "connection.h"
#include "dataset.h"
#include "namedparams.h"
#include "testdb.h"

#include <QScopeGuard>
#include <QtTest>
#include <libpq-fe.h>

using namespace kolva;
using namespace kolva::data;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(kolva::data::Plan)
Q_DECLARE_METATYPE(kolva::data::TransactionScope::Option)

namespace {
// A statement on a raw libpq session, as the host runs them.
QString rawExec(PGconn* c, const char* sql)
{
    PGresult* r = PQexec(c, sql);
    const QString value = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0
                              ? QString::fromUtf8(PQgetvalue(r, 0, 0))
                              : QString();
    PQclear(r);
    return value;
}

// Statements in that session whose names start with prefix.
int statementsNamed(PGconn* c, const QByteArray& prefix)
{
    const char* args[] = {prefix.constData()};
    PGresult* r = PQexecParams(c, "select count(*) from pg_prepared_statements where starts_with(name, $1)",
                               1, nullptr, args, nullptr, nullptr, 0);
    const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(r, 0, 0)).toInt() : -1;
    PQclear(r);
    return n;
}
} // namespace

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
        m_c->exec(QStringLiteral("create table public.t (id integer primary key, nome text, valor numeric, "
                                 "quando timestamp(0), dia date, foto bytea, ok boolean)"));
        m_c->exec(u"create table public.plano (id integer primary key, grupo integer not null, nome text)"_s);
        m_c->exec(u"insert into public.plano select i, i % 4, 'n' || i from generate_series(1, 40) i"_s);
        m_c->exec(u"create table public.escopo (id integer primary key)"_s);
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
        QTest::newRow("repeated name, any case") << "select :a, :B, :A"
                                                 << "select $1, $2, $1" << QStringList{"A", "B"};
        QTest::newRow("numeric name") << "where k = :1"
                                      << "where k = $1" << QStringList{"1"};
        QTest::newRow("cast") << "select :x::text"
                              << "select $1::text" << QStringList{"X"};
        QTest::newRow("in quotes") << "select ':a', \":b\", :c"
                                   << "select ':a', \":b\", $1" << QStringList{"C"};
        QTest::newRow("escaped quote") << "select 'it''s :a', :b"
                                       << "select 'it''s :a', $1" << QStringList{"B"};
        QTest::newRow("comments") << "select 1 /* :a */ -- :b\n, :c"
                                  << "select 1 /* :a */ -- :b\n, $1" << QStringList{"C"};
        QTest::newRow("dollar quoted") << "do $$ begin perform :a; end $$"
                                       << "do $$ begin perform :a; end $$" << QStringList{};
        QTest::newRow("tagged dollar") << "select $f$:a$f$, :b"
                                       << "select $f$:a$f$, $1" << QStringList{"B"};
        QTest::newRow("OLD_ prefix") << "where id = :OLD_id and x = :id"
                                     << "where id = $1 and x = $2" << QStringList{"OLD_ID", "ID"};
        QTest::newRow("lone colon") << "select 1 : 2"
                                    << "select 1 : 2" << QStringList{};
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

    // Both statement kinds bind the same way: text, numbers whatever the locale, dates,
    // bytea in binary, one value for every occurrence of a name.
    void valuesRoundTrip_data()
    {
        QTest::addColumn<Plan>("plan");
        QTest::addColumn<int>("id");
        QTest::newRow("prepared") << Plan::Prepared << 1;
        QTest::newRow("planned per execution") << Plan::PerExecution << 3;
    }
    void valuesRoundTrip()
    {
        QFETCH(Plan, plan);
        QFETCH(int, id);
        const QByteArray blob("\x00\x01\xff'\\", 5);
        const QDateTime when(QDate(2026, 12, 16), QTime(8, 30, 15));
        const QString nome = QStringLiteral("ação ' ; --");
        m_c->exec(
            QStringLiteral("insert into public.t values (:id, :nome, :valor, :quando, :dia, :foto, :ok)"),
            {{"id", id},
             {"nome", nome},
             {"valor", 1234.5678},
             {"quando", when},
             {"dia", QDate(2026, 2, 28)},
             {"foto", blob},
             {"ok", true}},
            plan);
        const Result r =
            m_c->exec(QStringLiteral("select *, nome = :nome as same_text, foto = :foto as same_blob,"
                                     " :NOME || :nome as twice from public.t where id = :id"),
                      {{"ID", id}, {"Nome", nome}, {"foto", blob}}, plan);
        QCOMPARE(r.rowCount(), 1);
        QCOMPARE(r.value(0, "id").typeId(), int(QMetaType::LongLong));
        QCOMPARE(r.value(0, "nome").toString(), nome);
        QCOMPARE(r.value(0, "valor").typeId(), int(QMetaType::Double));
        QCOMPARE(r.value(0, "valor").toDouble(), 1234.5678);
        QCOMPARE(r.value(0, "quando").toDateTime(), when);
        QCOMPARE(r.value(0, "dia").toDate(), QDate(2026, 2, 28));
        QCOMPARE(r.value(0, "foto").toByteArray(), blob);
        QCOMPARE(r.value(0, "ok").toBool(), true);
        QCOMPARE(r.value(0, "same_text").toBool(), true);
        QCOMPARE(r.value(0, "same_blob").toBool(), true);
        QCOMPARE(r.value(0, "twice").toString(), nome + nome);
        QCOMPARE(r.columnIndex(QStringLiteral("NOME")), 1);
    }

    // A search with optional filters runs as the unnamed statement, planned with its
    // values each time and never kept in the session; a key lookup is prepared once and
    // reused. Either way one round trip per execution once prepared.
    void statementKinds_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<bool>("viaDataset");
        QTest::addColumn<int>("plan"); // -1: the default of exec() or the dataset
        QTest::addColumn<bool>("prepared");
        const QString search =
            u"select id, nome from public.plano where (:grupo = 0 or grupo = :grupo) order by id"_s;
        const QString lookup = u"select nome from public.plano where id = :id"_s;
        QTest::newRow("list search, dataset default")
            << search << "grupo" << QVariantList{0, 2} << QList<int>{40, 10} << true << -1 << false;
        QTest::newRow("search asked per execution")
            << search + u" /*2*/"_s << "grupo" << QVariantList{1, 0} << QList<int>{10, 40} << false
            << int(Plan::PerExecution) << false;
        QTest::newRow("key lookup, exec default")
            << lookup << "id" << QVariantList{7, 8} << QList<int>{1, 1} << false << -1 << true;
        QTest::newRow("key lookup, dataset asked to prepare")
            << lookup + u" /*2*/"_s << "id" << QVariantList{7, 99} << QList<int>{1, 0} << true
            << int(Plan::Prepared) << true;
    }
    void statementKinds()
    {
        QFETCH(QString, sql);
        QFETCH(QString, param);
        QFETCH(QVariantList, values);
        QFETCH(QList<int>, rows);
        QFETCH(bool, viaDataset);
        QFETCH(int, plan);
        QFETCH(bool, prepared);
        Dataset ds;
        ds.setConnection(m_c.get());
        ds.setSql({sql});
        if (viaDataset && plan >= 0) ds.setPlan(Plan(plan));
        auto run = [&](const QVariant& v) {
            if (viaDataset) {
                ds.close();
                ds.setParam(param, v);
                ds.open();
                return ds.recordCount();
            }
            const Params p{{param, v}};
            return (plan < 0 ? m_c->exec(sql, p) : m_c->exec(sql, p, Plan(plan))).rowCount();
        };
        for (int i = 0; i < values.size(); ++i) {
            const Connection::Stats before = m_c->stats();
            QCOMPARE(run(values[i]), rows[i]);
            const Connection::Stats& after = m_c->stats();
            QCOMPARE(after.statements - before.statements, 1);
            // The first run of a prepared statement prepares it in the same round trip.
            QCOMPARE(after.roundTrips - before.roundTrips, 1);
            QCOMPARE(after.preparedExecutions - before.preparedExecutions, prepared ? 1 : 0);
            QCOMPARE(after.unnamedExecutions - before.unnamedExecutions, prepared ? 0 : 1);
        }
        // What the session holds: one statement run by every execution, or none.
        const Result held = m_c->exec(u"select count(*), coalesce(sum(generic_plans + custom_plans), 0)"
                                      u" from pg_prepared_statements where statement = :s"_s,
                                      {{"s", parseNamedParams(sql).sql}}, Plan::PerExecution);
        QCOMPARE(held.value(0, 0).toInt(), prepared ? 1 : 0);
        QCOMPARE(held.value(0, 1).toInt(), prepared ? int(values.size()) : 0);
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

    void wholeDoublesBindToIntegerColumns_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("a million") << 1e6;
        QTest::newRow("a large key") << 123456789012.0;
        QTest::newRow("negative") << -2e7;
    }
    void wholeDoublesBindToIntegerColumns()
    {
        QFETCH(double, value);
        const Result r =
            m_c->exec(QStringLiteral("select cast(:v as bigint) = :v, cast(:v as bigint)"), {{"v", value}});
        QVERIFY(r.value(0, 0).toBool());
        QCOMPARE(r.value(0, 1).toDouble(), value);
        QCOMPARE(
            m_c->exec(QStringLiteral("select :v::numeric * 10"), {{"v", 1.5e7 + 0.5}}).value(0, 0).toDouble(),
            150000005.0);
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
        QCOMPARE(m_c->exec(QStringLiteral("select count(*) from public.t where id = 10")).value(0, 0).toInt(),
                 0);

        m_c->startTransaction();
        m_c->exec(QStringLiteral("insert into public.t (id) values (11)"));
        QVERIFY_THROWS_EXCEPTION(DbError, m_c->exec(QStringLiteral("insert into public.t (id) values (11)")));
        QVERIFY(m_c->inTransaction());
        // Committing a failed transaction is reported, not taken for success.
        QVERIFY_THROWS_EXCEPTION(DbError, m_c->commit());
        QVERIFY(!m_c->inTransaction());
        QCOMPARE(m_c->exec(QStringLiteral("select count(*) from public.t where id = 11")).value(0, 0).toInt(),
                 0);
    }

    // A transaction's BEGIN costs no round trip of its own: it goes with the first statement
    // sent in it, whichever way that is sent, and a transaction that sends nothing sends
    // neither BEGIN nor COMMIT.
    void beginGoesWithTheFirstStatement_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("id");
        int id = 700;
        for (const char* way : {"exec, a statement new to the session", "exec, a statement prepared before",
                                "exec, planned with its values", "batch", "simple query"})
            QTest::newRow(way) << QString::fromLatin1(way) << id++;
    }

    void beginGoesWithTheFirstStatement()
    {
        QFETCH(QString, way);
        QFETCH(int, id);
        PGconn* other = PQconnectdb(m_db->conninfo().toUtf8().constData());
        const auto finish = qScopeGuard([&] { PQfinish(other); });
        QCOMPARE(PQstatus(other), CONNECTION_OK);
        m_c->exec(u"delete from public.escopo where id between 700 and 799"_s);
        // Each row its own text, so that "new to the session" is new.
        const QString insert = u"insert into public.escopo (id) select :id where '%1' <> ''"_s.arg(way);
        if (way == u"exec, a statement prepared before"_s) {
            m_c->exec(insert, {{u"id"_s, 799}});
            m_c->exec(u"delete from public.escopo where id = 799"_s);
        }
        auto seenByOther = [&] {
            return rawExec(other, qPrintable(u"select count(*) from public.escopo where id = %1"_s.arg(id)))
                .toInt();
        };

        const qint64 before = m_c->stats().roundTrips;
        m_c->startTransaction();
        QVERIFY(m_c->inTransaction());
        QCOMPARE(m_c->stats().roundTrips, before);
        if (way.startsWith(u"exec"_s))
            m_c->exec(insert, {{u"id"_s, id}},
                      way == u"exec, planned with its values"_s ? Plan::PerExecution : Plan::Prepared);
        else if (way == u"batch"_s)
            m_c->execBatch({{insert, {{u"id"_s, id}}}, {u"select 1"_s, {}}});
        else
            m_c->execDirect(u"insert into public.escopo (id) values (%1)"_s.arg(id));
        QCOMPARE(m_c->stats().roundTrips, before + 1);
        // Inside the transaction: not stored for anyone else until the commit, and gone
        // with the rollback.
        QCOMPARE(seenByOther(), 0);
        QCOMPARE(PQtransactionStatus(m_c->handle()), PQTRANS_INTRANS);
        m_c->rollback();
        QVERIFY(!m_c->inTransaction());
        QCOMPARE(seenByOther(), 0);

        // Committed, it is there.
        m_c->startTransaction();
        m_c->execDirect(u"insert into public.escopo (id) values (%1)"_s.arg(id));
        m_c->commit();
        QCOMPARE(seenByOther(), 1);

        // Nothing sent in between: nothing sent at all, and the session is as before.
        for (bool commit : {true, false}) {
            const qint64 idle = m_c->stats().roundTrips;
            m_c->startTransaction();
            if (commit)
                m_c->commit();
            else
                m_c->rollback();
            QVERIFY(!m_c->inTransaction());
            QCOMPARE(m_c->stats().roundTrips, idle);
            QCOMPARE(PQtransactionStatus(m_c->handle()), PQTRANS_IDLE);
        }
        // A statement after them runs on its own, committed by the server.
        m_c->exec(u"delete from public.escopo where id = :id"_s, {{u"id"_s, id}});
        QCOMPARE(seenByOther(), 0);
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
        QCOMPARE(
            module.exec(QStringLiteral("select count(*) from public.t where id = 20")).value(0, 0).toInt(),
            1);
        module.rollback();
        module.detach();
        QCOMPARE(PQstatus(host), CONNECTION_OK); // detaching leaves the host's session open
        PQfinish(host);
    }

    // A module loaded again into the same session makes a new Connection whose counters
    // start over; its statements must not meet the old ones, and the old object leaves
    // nothing behind when it can.
    void statementNamesAcrossObjects_data()
    {
        QTest::addColumn<QByteArray>("sessionBeforeDetach");
        QTest::addColumn<QByteArray>("sessionAfterDetach");
        QTest::addColumn<int>("leftBehind");
        QTest::newRow("idle: released") << QByteArray() << QByteArray() << 0;
        QTest::newRow("in the host's transaction: forgotten")
            << QByteArray("BEGIN") << QByteArray("ROLLBACK") << 2;
        QTest::newRow("in a failed transaction: forgotten")
            << QByteArray("BEGIN; select 1/0") << QByteArray("ROLLBACK") << 2;
        QTest::newRow("dropped by the host already") << QByteArray("DEALLOCATE ALL") << QByteArray() << 0;
    }
    void statementNamesAcrossObjects()
    {
        QFETCH(QByteArray, sessionBeforeDetach);
        QFETCH(QByteArray, sessionAfterDetach);
        QFETCH(int, leftBehind);
        PGconn* host = m_db->openRaw();
        const auto closeHost = qScopeGuard([host] { PQfinish(host); });
        rawExec(host, "PREPARE do_host AS select 1");
        const QString lookup = u"select nome from public.plano where id = :id"_s;
        const QString sum = u"select :a::int + :b::int"_s;

        auto first = std::make_unique<Connection>();
        first->attach(host);
        QCOMPARE(first->exec(lookup, {{"id", 5}}).value(0, 0).toString(), u"n5"_s);
        QCOMPARE(first->exec(sum, {{"a", 2}, {"b", 3}}).value(0, 0).toInt(), 5);
        QCOMPARE(statementsNamed(host, first->statementPrefix()), 2);
        if (!sessionBeforeDetach.isEmpty()) rawExec(host, sessionBeforeDetach.constData());
        first->detach();
        QCOMPARE(first->preparedCount(), 0);
        if (!sessionAfterDetach.isEmpty()) rawExec(host, sessionAfterDetach.constData());
        QCOMPARE(statementsNamed(host, first->statementPrefix()), leftBehind);
        const QByteArray firstPrefix = first->statementPrefix();
        first.reset();

        Connection second;
        QVERIFY(second.statementPrefix() != firstPrefix);
        second.attach(host);
        QCOMPARE(second.exec(lookup, {{"id", 6}}).value(0, 0).toString(), u"n6"_s);
        QCOMPARE(second.exec(sum, {{"a", 4}, {"b", 5}}).value(0, 0).toInt(), 9);
        second.detach();
        QCOMPARE(statementsNamed(host, second.statementPrefix()), 0);
        // The host's own statements are the host's.
        if (sessionBeforeDetach != "DEALLOCATE ALL")
            QCOMPARE(rawExec(host, "select count(*) from pg_prepared_statements where name = 'do_host'"),
                     u"1"_s);
        QCOMPARE(PQstatus(host), CONNECTION_OK);
    }

    // TransactionScope: begins only when nothing is open, commits what it began (or
    // the caller's too with CommitOuter), rolls back what it began and did not commit.
    void transactionScope_data()
    {
        QTest::addColumn<bool>("callerTransaction");
        QTest::addColumn<TransactionScope::Option>("option");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("commits");
        QTest::addColumn<bool>("openAfter");
        QTest::addColumn<int>("savedRows"); // as another station sees them
        using S = TransactionScope;
        QTest::newRow("own, committed") << false << S::JoinOuter << false << true << false << 1;
        QTest::newRow("own, left without commit") << false << S::JoinOuter << false << false << false << 0;
        QTest::newRow("own, failing statement") << false << S::JoinOuter << true << true << false << 0;
        QTest::newRow("caller's, committed later by the caller")
            << true << S::JoinOuter << false << true << true << 0;
        QTest::newRow("caller's, failing statement") << true << S::JoinOuter << true << true << true << 0;
        QTest::newRow("caller's, CommitOuter") << true << S::CommitOuter << false << true << false << 1;
        QTest::newRow("own, CommitOuter") << false << S::CommitOuter << false << true << false << 1;
    }
    void transactionScope()
    {
        QFETCH(bool, callerTransaction);
        QFETCH(TransactionScope::Option, option);
        QFETCH(bool, failing);
        QFETCH(bool, commits);
        QFETCH(bool, openAfter);
        QFETCH(int, savedRows);
        Connection& c = *m_c;
        const auto cleanUp = qScopeGuard([&c] {
            if (c.inTransaction()) c.rollback();
            c.exec(u"delete from public.escopo"_s);
        });
        auto station = m_db->openConnection();
        if (callerTransaction) c.startTransaction();
        bool began = false;
        QString error;
        try {
            TransactionScope tx(c, option);
            began = tx.started();
            c.exec(u"insert into public.escopo (id) values (:id)"_s, {{"id", 1}});
            if (failing) c.exec(u"insert into public.escopo (id) values (:id)"_s, {{"id", 1}});
            if (commits) tx.commit();
        } catch (const DbError& e) {
            error = e.sqlState();
        }
        QCOMPARE(began, !callerTransaction);
        QCOMPARE(error, failing ? u"23505"_s : QString());
        QCOMPARE(c.inTransaction(), openAfter);
        QCOMPARE(station->exec(u"select count(*) from public.escopo"_s).value(0, 0).toInt(), savedRows);
    }

    // Ends a session from outside, as an administrator does, and waits until it is gone.
    void terminate(qlonglong pid)
    {
        m_c->exec(u"select pg_terminate_backend(:pid)"_s, {{"pid", pid}});
        for (int i = 0; i < 1000 && m_c->exec(u"select count(*) from pg_stat_activity where pid = :pid"_s,
                                              {{"pid", pid}}, Plan::PerExecution)
                                            .value(0, 0)
                                            .toInt() > 0;
             ++i)
            QThread::msleep(10);
    }
    int escopoRows() { return m_c->exec(u"select count(*) from public.escopo"_s).value(0, 0).toInt(); }

    // The session ends under a statement, outside or inside a transaction, on an own login
    // or on the host's session: the statement fails with the user's text and the server's
    // words kept; nothing it or its transaction wrote stays; a rollback is quiet; an own
    // login logs in again once the dead transaction is ended, the host's session stays
    // lost without being touched until a live one is attached.
    void lostSession_data()
    {
        QTest::addColumn<bool>("host");
        QTest::addColumn<bool>("transaction");
        QTest::newRow("own login, single statement") << false << false;
        QTest::newRow("own login, inside a transaction") << false << true;
        QTest::newRow("host's session, single statement") << true << false;
        QTest::newRow("host's session, inside a transaction") << true << true;
    }
    void lostSession()
    {
        QFETCH(bool, host);
        QFETCH(bool, transaction);
        const auto cleanUp = qScopeGuard([this] { m_c->exec(u"delete from public.escopo"_s); });
        Connection c;
        int logins = 0;
        PGconn* hostSession = nullptr;
        const auto closeHost = qScopeGuard([&] {
            c.detach();
            if (hostSession) PQfinish(hostSession);
        });
        if (host) {
            hostSession = m_db->openRaw();
            c.attach(hostSession);
        } else {
            c.onDemandLogin = [&](Connection& self) {
                ++logins;
                self.open(m_db->conninfo());
            };
        }
        const QString insert = u"insert into public.escopo (id) values (:id)"_s;
        const qlonglong pid = c.exec(u"select pg_backend_pid()"_s).value(0, 0).toLongLong();
        QVERIFY(c.preparedCount() > 0);
        if (transaction) {
            c.startTransaction();
            c.exec(insert, {{"id", 1}});
        }
        terminate(pid);

        const auto lostOn = [&](const std::function<void()>& statement) {
            try {
                statement();
            } catch (const ConnectionLostError& e) {
                return e;
            }
            return ConnectionLostError(u"none"_s, u"no error"_s);
        };
        const ConnectionLostError first = lostOn([&] { c.exec(insert, {{"id", 2}}); });
        QCOMPARE(first.message(), ConnectionLostError::userText());
        QCOMPARE(QString::fromUtf8(first.what()), ConnectionLostError::userText());
        QVERIFY2(first.sqlState() == u"57P01"_s || first.sqlState() == u"08006"_s,
                 qPrintable(first.sqlState()));
        QVERIFY2(first.technicalText().contains(u"terminating connection"_s) ||
                     first.technicalText().contains(u"server closed the connection"_s),
                 qPrintable(first.technicalText()));
        QCOMPARE(first.statement(), insert);
        QCOMPARE(c.preparedCount(), 0);
        QVERIFY(!c.isOpen());
        QCOMPARE(c.isLost(), host || transaction);
        QCOMPARE(escopoRows(), 0);

        // Inside the dead transaction (and on the host's session at all) statements fail at
        // once, with the same error and without a round trip or a new login.
        if (host || transaction) {
            const qint64 trips = c.stats().roundTrips;
            const ConnectionLostError again = lostOn([&] { c.exec(insert, {{"id", 3}}); });
            QCOMPARE(again.message(), ConnectionLostError::userText());
            QCOMPARE(again.statement(), insert);
            QCOMPARE(c.stats().roundTrips, trips);
            QCOMPARE(c.inTransaction(), transaction);
        }
        if (transaction) {
            // Committing what died is not reported as stored.
            QCOMPARE(lostOn([&] { c.commit(); }).message(), ConnectionLostError::userText());
            QVERIFY(!c.inTransaction());
        }
        c.rollback(); // nothing to end: quiet
        QVERIFY(!c.inTransaction());

        if (host) {
            QVERIFY_THROWS_EXCEPTION(ConnectionLostError, c.exec(u"select 1"_s));
            QVERIFY_THROWS_EXCEPTION(ConnectionLostError, c.execDirect(u"select 1"_s));
            QVERIFY(!c.isOpen());
            // The host hands over a live session: the module works again.
            PGconn* fresh = m_db->openRaw();
            c.attach(fresh);
            PQfinish(hostSession);
            hostSession = fresh;
            QVERIFY(!c.isLost());
        }
        QCOMPARE(c.exec(insert, {{"id", 4}}).rowCount(), 0);
        QVERIFY(c.exec(u"select pg_backend_pid()"_s).value(0, 0).toLongLong() != pid);
        QCOMPARE(logins, host ? 0 : 2);
        // The failed statements were never sent again.
        QCOMPARE(m_c->exec(u"select string_agg(id::text, ',') from public.escopo"_s).value(0, 0).toString(),
                 u"4"_s);
    }

    // The session dies under an open scope: the error on its way out reaches the caller,
    // not the rollback's.
    void transactionScopeOnALostSession_data()
    {
        QTest::addColumn<bool>("statementAfterLoss");
        QTest::newRow("a check of the window fails") << false;
        QTest::newRow("the next statement fails") << true;
    }
    void transactionScopeOnALostSession()
    {
        QFETCH(bool, statementAfterLoss);
        auto c = m_db->openConnection();
        const qlonglong pid = c->exec(u"select pg_backend_pid()"_s).value(0, 0).toLongLong();
        const QString insert = u"insert into public.escopo (id) values (:id)"_s;
        QString caught;
        QString statement;
        try {
            TransactionScope tx(*c);
            c->exec(insert, {{"id", 7}});
            terminate(pid);
            // Otherwise the scope's rollback is the first to meet the ended session: the
            // transaction is over on the server, nothing to say.
            if (statementAfterLoss) c->exec(insert, {{"id", 8}});
            throw Error(u"Quantidade inválida."_s);
        } catch (const ConnectionLostError& e) {
            caught = u"ConnectionLostError"_s;
            statement = e.statement();
        } catch (const Error& e) {
            caught = e.message();
        }
        if (statementAfterLoss) {
            QCOMPARE(caught, u"ConnectionLostError"_s);
            QCOMPARE(statement, insert);
        } else {
            QCOMPARE(caught, u"Quantidade inválida."_s);
        }
        QCOMPARE(m_c->exec(u"select count(*) from public.escopo"_s).value(0, 0).toInt(), 0);
    }

    // Statements sent together: one round trip, whether or not they were prepared before,
    // results in order, every value as exec() reads it.
    void batchIsOneRoundTrip()
    {
        Connection c;
        c.open(m_db->conninfo());
        const std::vector<Statement> batch{
            {u"select :n + 1"_s, {{"n", 41}}},
            {u"select nome from public.plano where id = :id"_s, {{"id", 7}}, Plan::PerExecution},
            {u"select count(*) from public.plano where grupo = :g"_s, {{"g", 2}}}};
        for (int run = 0; run < 2; ++run) {
            const auto before = c.stats();
            const std::vector<Result> r = c.execBatch(batch);
            QCOMPARE(c.stats().roundTrips - before.roundTrips, 1);
            QCOMPARE(c.stats().statements - before.statements, 3);
            QCOMPARE(r.size(), size_t(3));
            QCOMPARE(r[0].value(0, 0).toInt(), 42);
            QCOMPARE(r[1].value(0, 0).toString(), u"n7"_s);
            QCOMPARE(r[2].value(0, 0).toInt(), 10);
            QCOMPARE(c.preparedCount(), 2);
        }
        // The statements it prepared serve exec() as well.
        const auto before = c.stats();
        QCOMPARE(c.exec(u"select :n + 1"_s, {{"n", 1}}).value(0, 0).toInt(), 2);
        QCOMPARE(c.stats().roundTrips - before.roundTrips, 1);
    }

    // A failing statement throws as exec() would; outside a transaction nothing of the
    // batch is kept, inside one the transaction has failed as after any failed statement.
    void batchFailureKeepsNothing_data()
    {
        QTest::addColumn<bool>("transaction");
        QTest::newRow("outside a transaction") << false;
        QTest::newRow("inside a transaction") << true;
    }
    void batchFailureKeepsNothing()
    {
        QFETCH(bool, transaction);
        const auto cleanUp = qScopeGuard([this] { m_c->exec(u"delete from public.escopo"_s); });
        m_c->exec(u"insert into public.escopo values (1)"_s);
        const QString insert = u"insert into public.escopo values (:id)"_s;
        if (transaction) m_c->startTransaction();
        try {
            m_c->execBatch({{insert, {{"id", 100}}}, {insert, {{"id", 1}}}, {insert, {{"id", 101}}}});
            QFAIL("no error");
        } catch (const DbError& e) {
            QCOMPARE(e.sqlState(), u"23505"_s);
        }
        QCOMPARE(m_c->inTransaction(), transaction);
        if (transaction) QVERIFY_THROWS_EXCEPTION(DbError, m_c->commit());
        QCOMPARE(m_c->exec(u"select string_agg(id::text, ',' order by id) from public.escopo"_s).value(0, 0),
                 QVariant(u"1"_s));
        // The session goes on, the failed statement's siblings included.
        QCOMPARE(m_c->execBatch({{insert, {{"id", 102}}}, {u"select count(*) from public.escopo"_s, {}}})[1]
                     .value(0, 0)
                     .toInt(),
                 2);
    }

    // A transaction's last statements, its COMMIT and a read of what it stored: one round trip
    // (the BEGIN too, when nothing went before); a failure keeps nothing.
    void commitWithItsLastStatements_data()
    {
        QTest::addColumn<bool>("sentBefore");
        QTest::addColumn<int>("last"); // the key the last insert writes; 1 is taken already
        QTest::newRow("statements sent before") << true << 3;
        QTest::newRow("nothing sent before") << false << 3;
        QTest::newRow("the last statement fails") << true << 1;
        QTest::newRow("the only statement fails") << false << 1;
    }
    void commitWithItsLastStatements()
    {
        QFETCH(bool, sentBefore);
        QFETCH(int, last);
        const auto cleanUp = qScopeGuard([this] { m_c->exec(u"delete from public.escopo"_s); });
        m_c->exec(u"insert into public.escopo values (1)"_s);
        const QString insert = u"insert into public.escopo values (:id)"_s;
        const Statement count{u"select string_agg(id::text, ',' order by id) from public.escopo"_s, {}};
        TransactionScope tx(*m_c);
        if (sentBefore) m_c->exec(insert, {{"id", 2}});
        const qint64 before = m_c->stats().roundTrips;
        std::vector<size_t> told;
        try {
            const std::vector<Result> r = tx.commitWith({{insert, {{"id", 4}}}, {insert, {{"id", last}}}},
                                                        {count}, [&](size_t i) { told.push_back(i); });
            QCOMPARE(last, 3);
            QCOMPARE(r.size(), size_t(3));
            QCOMPARE(r[2].value(0, 0).toString(), sentBefore ? u"1,2,3,4"_s : u"1,3,4"_s);
            QCOMPARE(told, (std::vector<size_t>{0, 1, 2}));
        } catch (const DbError& e) {
            QCOMPARE(last, 1);
            QCOMPARE(e.sqlState(), u"23505"_s);
        }
        // A failure's rollback is a round trip of its own.
        QCOMPARE(m_c->stats().roundTrips, before + (last == 1 ? 2 : 1));
        QVERIFY(!m_c->inTransaction());
        QCOMPARE(PQtransactionStatus(m_c->handle()), PQTRANS_IDLE);
        QCOMPARE(m_c->exec(count.sql).value(0, 0).toString(),
                 last == 1 ? u"1"_s : (sentBefore ? u"1,2,3,4"_s : u"1,3,4"_s));
    }

    // Outside a transaction a batch commits at its end: a deferred check failing there
    // fails the batch, and nothing of it is stored.
    void batchFailingAtItsCommit()
    {
        m_c->exec(u"create table public.diferida (id integer references public.escopo (id)"
                  u" deferrable initially deferred)"_s);
        const auto cleanUp = qScopeGuard([this] { m_c->exec(u"drop table public.diferida"_s); });
        try {
            m_c->execBatch({{u"insert into public.diferida values (:id)"_s, {{"id", 999}}},
                            {u"select count(*) from public.diferida"_s, {}}});
            QFAIL("no error");
        } catch (const DbError& e) {
            QCOMPARE(e.sqlState(), u"23503"_s);
        }
        QVERIFY(!m_c->inTransaction());
        QCOMPARE(m_c->exec(u"select count(*) from public.diferida"_s).value(0, 0).toInt(), 0);
    }

    // A value that cannot be sent (a text with a NUL) is refused before anything goes out:
    // the session is as it was, a transaction's BEGIN not sent yet included.
    void batchWithAValueThatCannotBeSent_data()
    {
        QTest::addColumn<bool>("transaction");
        QTest::newRow("outside a transaction") << false;
        QTest::newRow("a transaction begun, nothing sent yet") << true;
    }
    void batchWithAValueThatCannotBeSent()
    {
        QFETCH(bool, transaction);
        const auto cleanUp = qScopeGuard([this] { m_c->exec(u"delete from public.escopo"_s); });
        if (transaction) m_c->startTransaction();
        const QString insert =
            u"insert into public.escopo select :id where cast(:nome as text) is not null"_s;
        QVERIFY_THROWS_EXCEPTION(Error, m_c->execBatch({{insert, {{"id", 1}, {"nome", u"a"_s}}},
                                                        {insert, {{"id", 2}, {"nome", u"b\0c"_s}}}}));
        QVERIFY_THROWS_EXCEPTION(Error, m_c->exec(insert, {{"id", 3}, {"nome", QString(QChar(0))}}));
        QCOMPARE(m_c->inTransaction(), transaction);
        m_c->exec(insert, {{"id", 4}, {"nome", u"d"_s}});
        if (transaction) {
            // The statement went in the transaction: gone with it.
            QCOMPARE(PQtransactionStatus(m_c->handle()), PQTRANS_INTRANS);
            m_c->rollback();
        }
        QCOMPARE(m_c->exec(u"select count(*) from public.escopo"_s).value(0, 0).toInt(), transaction ? 0 : 1);
    }

    void batchAfterTheSessionDroppedItsStatements()
    {
        const std::vector<Statement> batch{{u"select :n * 2"_s, {{"n", 21}}},
                                           {u"select :n * 3"_s, {{"n", 2}}}};
        QCOMPARE(m_c->execBatch(batch)[0].value(0, 0).toInt(), 42);
        m_c->execDirect(u"DEALLOCATE ALL"_s);
        const std::vector<Result> r = m_c->execBatch(batch);
        QCOMPARE(r[0].value(0, 0).toInt(), 42);
        QCOMPARE(r[1].value(0, 0).toInt(), 6);
    }

    void batchOnALostSession()
    {
        Connection c;
        c.onDemandLogin = [this](Connection& self) { self.open(m_db->conninfo()); };
        terminate(c.exec(u"select pg_backend_pid()"_s).value(0, 0).toLongLong());
        const std::vector<Statement> batch{{u"select 1"_s, {}}, {u"select 2"_s, {}}};
        QVERIFY_THROWS_EXCEPTION(ConnectionLostError, c.execBatch(batch));
        // An own login logs in again at the next statement.
        QCOMPARE(c.execBatch(batch)[1].value(0, 0).toInt(), 2);
    }

    // Reads sent ahead are handed out only to the same statement with the same values, once;
    // anything else runs when asked. One that fails ahead fails again only in its turn, and
    // a transaction around them stays usable.
    void readsSentAhead_data()
    {
        QTest::addColumn<bool>("transaction");
        QTest::newRow("outside a transaction") << false;
        QTest::newRow("inside a transaction") << true;
    }
    void readsSentAhead()
    {
        QFETCH(bool, transaction);
        const auto cleanUp = qScopeGuard([this] {
            if (m_c->inTransaction()) m_c->rollback();
            m_c->exec(u"delete from public.escopo"_s);
        });
        if (transaction) m_c->startTransaction();
        const QString byId = u"select nome from public.plano where id = :id"_s;
        const QString divide = u"select 10 / :n"_s;
        // A batch that fails as a whole (division by zero): its reads run in their turn.
        Prefetch pre(*m_c);
        pre.send({{byId, {{"id", 3}}}, {divide, {{"n", 0}}}, {byId, {{"id", 4}}}});
        auto before = m_c->stats();
        QCOMPARE(pre.exec(byId, {{"id", 4}}).value(0, 0).toString(), u"n4"_s);
        QCOMPARE(pre.exec(byId, {{"id", 3}}).value(0, 0).toString(), u"n3"_s);
        QCOMPARE(m_c->stats().roundTrips - before.roundTrips, 2);
        QCOMPARE(m_c->inTransaction(), transaction);
        m_c->exec(u"insert into public.escopo values (7)"_s);
        if (transaction) m_c->commit();
        QCOMPARE(m_c->exec(u"select count(*) from public.escopo where id = 7"_s).value(0, 0).toInt(), 1);
        try {
            pre.exec(divide, {{"n", 0}});
            QFAIL("no error");
        } catch (const DbError& e) {
            QCOMPARE(e.sqlState(), u"22012"_s);
        }
        // A batch that succeeds: each read handed out once, to the same values, without a trip.
        Prefetch good(*m_c);
        good.send({{byId, {{"id", 8}}}, {divide, {{"n", 5}}}});
        before = m_c->stats();
        QCOMPARE(good.exec(divide, {{"n", 5}}).value(0, 0).toInt(), 2);
        QCOMPARE(good.exec(byId, {{"id", 8}}).value(0, 0).toString(), u"n8"_s);
        QCOMPARE(m_c->stats().roundTrips - before.roundTrips, 0);
        QCOMPARE(good.exec(byId, {{"id", 9}}).value(0, 0).toString(), u"n9"_s);
        QCOMPARE(good.exec(byId, {{"id", 8}}).value(0, 0).toString(), u"n8"_s);
        QCOMPARE(m_c->stats().roundTrips - before.roundTrips, 2);
    }

    // Reads sent ahead in one snapshot: one round trip in a read-only repeatable-read
    // transaction that ends with it; nothing sent inside a transaction (each of its reads
    // sees its own snapshot) or kept when the batch fails, and no transaction left behind.
    // An answer given for another statement is handed out to that statement, once.
    void readsSentAheadInOneSnapshot()
    {
        const auto cleanUp = qScopeGuard([this] {
            if (m_c->inTransaction()) m_c->rollback();
        });
        const QString setting = u"select current_setting(:name)"_s;
        const Statement isolation{setting, {{"name", u"transaction_isolation"_s}}};
        const Statement readOnly{setting, {{"name", u"transaction_read_only"_s}}};
        const QString byId = u"select nome from public.plano where id = :id"_s;

        Prefetch pre(*m_c);
        auto before = m_c->stats();
        QVERIFY(pre.sendConsistent({isolation, readOnly, {byId, {{"id", 3}}}}));
        QCOMPARE(m_c->stats().roundTrips - before.roundTrips, 1);
        QVERIFY(!m_c->inTransaction());
        QCOMPARE(pre.exec(isolation).value(0, 0).toString(), u"repeatable read"_s);
        QCOMPARE(pre.exec(readOnly).value(0, 0).toString(), u"on"_s);
        // The read of id 3 answers the read of id -1, as a caller that knows they agree says.
        pre.answer({byId, {{"id", -1}}}, pre.exec(byId, {{"id", 3}}));
        QCOMPARE(pre.exec(byId, {{"id", -1}}).value(0, 0).toString(), u"n3"_s);
        QCOMPARE(m_c->stats().roundTrips - before.roundTrips, 1);
        QCOMPARE(pre.exec(byId, {{"id", -1}}).rowCount(), 0); // asked again: the database's answer
        QCOMPARE(m_c->stats().roundTrips - before.roundTrips, 2);

        // A batch that fails: nothing kept, no transaction left, each read in its turn.
        Prefetch failed(*m_c);
        before = m_c->stats();
        QVERIFY(!failed.sendConsistent({{byId, {{"id", 4}}}, {u"select 10 / :n"_s, {{"n", 0}}}}));
        QVERIFY(!m_c->inTransaction());
        QVERIFY(!failed.has({byId, {{"id", 4}}}));
        QCOMPARE(failed.exec(byId, {{"id", 4}}).value(0, 0).toString(), u"n4"_s);
        QCOMPARE(m_c->exec(setting, {{"name", u"transaction_isolation"_s}}).value(0, 0).toString(),
                 u"read committed"_s);

        // Inside a transaction: nothing sent.
        m_c->startTransaction();
        m_c->exec(u"select nome from public.plano where id = 1"_s);
        Prefetch inside(*m_c);
        before = m_c->stats();
        QVERIFY(!inside.sendConsistent({{byId, {{"id", 5}}}}));
        QCOMPARE(m_c->stats().roundTrips - before.roundTrips, 0);
        QVERIFY(!inside.has({byId, {{"id", 5}}}));
        m_c->rollback();
    }
};

QTEST_MAIN(TstConnection)
#include "tst_connection.moc"
