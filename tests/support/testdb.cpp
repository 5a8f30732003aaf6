/*
 * Gives each test process a PostgreSQL database of its own, copied from a template, and opens
 * sessions on it. adminExec runs one statement against the "postgres" maintenance database, which
 * CREATE and DROP DATABASE need because neither can run inside the database they act on. The
 * constructor derives the name, then drops and recreates the database; the destructor drops it
 * again. openRaw and openConnection both work from conninfo() and set the company on each new
 * session.
 */
#include "testdb.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <libpq-fe.h>
#include <stdexcept>

namespace kolva::test {

static QString templateName()
{
    const QString t = qEnvironmentVariable("KOLVA_TEMPLATE_DB");
    return t.isEmpty() ? QStringLiteral("kolva_template") : t;
}

// Wraps a conninfo value in single quotes. Backslashes are doubled before quotes are escaped, so
// the backslash added before a quote is not doubled again; O'B becomes 'O\'B'.
static QString quoteConninfo(const QString& v)
{
    QString s = v;
    s.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + s + u'\'';
}

static void adminExec(const QString& sql)
{
    PGconn* c = PQconnectdb(("dbname=" + quoteConninfo(QStringLiteral("postgres"))).toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string msg = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("test database server not reachable: " + msg);
    }
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    // Only PGRES_COMMAND_OK counts as success, so a statement that returns rows would throw here.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string msg = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error(sql.toStdString() + ": " + msg);
}

TestDb::TestDb(const QString& name)
{
    QString base = name;
    if (base.isEmpty()) base = qEnvironmentVariable("KOLVA_TEST_NAME");
    if (base.isEmpty()) base = QCoreApplication::applicationName();
    // The name is lower-cased and every character outside [a-z0-9_] becomes an underscore; base
    // "Tst-Stress" with pid 4242 gives kt_tst_stress_4242.
    m_name = QStringLiteral("kt_%1_%2")
                 .arg(base.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")),
                                             QStringLiteral("_")))
                 .arg(QCoreApplication::applicationPid());
    // A database left behind by an earlier process with the same name and pid would make CREATE
    // fail, so it is dropped first.
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(m_name));
    adminExec(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE \"%2\"").arg(m_name, templateName()));
}

TestDb::~TestDb()
{
    try {
        // WITH (FORCE) ends sessions still connected. Failures are only logged, because a
        // destructor must not throw.
        adminExec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_name));
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    }
}

QString TestDb::conninfo() const
{
    return "dbname=" + quoteConninfo(m_name);
}

pg_conn* TestDb::openRaw(int company) const
{
    PGconn* c = PQconnectdb(conninfo().toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string msg = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error(msg);
    }
    const QString setup =
        QStringLiteral("SET DateStyle = 'ISO, DMY'; SELECT kolva.pkg_kolva_set_empresa(%1)").arg(company);
    PGresult* r = PQexec(c, setup.toUtf8().constData());
    // With two statements, PQexec returns the result of the last one, the SELECT, so success here
    // is PGRES_TUPLES_OK.
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    const std::string msg = PQerrorMessage(c);
    PQclear(r);
    if (!ok) {
        PQfinish(c);
        throw std::runtime_error("session set-up failed: " + msg);
    }
    return c;
}

std::unique_ptr<data::Connection> TestDb::openConnection(int company) const
{
    auto conn = std::make_unique<data::Connection>();
    // The hook is assigned before open(), and it captures the company by value.
    conn->afterConnect = [company](data::Connection& c) {
        c.exec(QStringLiteral("select kolva.pkg_kolva_set_empresa(:e)"), {{QStringLiteral("e"), company}});
    };
    conn->open(conninfo());
    return conn;
}

QString describe(const QStringList& problems)
{
    return problems.isEmpty() ? QString() : problems.join(u'\n');
}

} // namespace kolva::test
