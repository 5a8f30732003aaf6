#include "connection.h"
#include "namedparams.h"

#include <QDateTime>
#include <libpq-fe.h>
#include <vector>

Q_LOGGING_CATEGORY(lcSql, "kolva.sql", QtWarningMsg)

namespace kolva {

static QString composeDbMessage(const QString& state, const QString& primary, const QString& detail,
                                const QString& constraint)
{
    QString text = primary;
    if (!detail.isEmpty()) text += u'\n' + detail;
    if (!state.isEmpty()) text += QStringLiteral("\nSQLSTATE ") + state;
    if (!constraint.isEmpty()) text += QStringLiteral(" constraint ") + constraint;
    return text;
}

DbError::DbError(QString sqlState, QString primary, QString detail, QString constraint, QString statement)
    : Error(composeDbMessage(sqlState, primary, detail, constraint)), m_sqlState(std::move(sqlState)),
      m_primary(std::move(primary)), m_detail(std::move(detail)), m_constraint(std::move(constraint)),
      m_statement(std::move(statement))
{
}

namespace data {

namespace {
struct Timer
{
    Connection::Stats& stats;
    QElapsedTimer t;
    explicit Timer(Connection::Stats& s) : stats(s) { t.start(); }
    ~Timer() { stats.nanoseconds += t.nsecsElapsed(); }
};
} // namespace

Connection::Connection() = default;

Connection::~Connection() { close(); }

void Connection::resetSessionCache()
{
    m_prepared.clear();
    m_backendPid = m_conn ? PQbackendPID(m_conn) : 0;
}

void Connection::attach(pg_conn* handle)
{
    if (m_conn && m_owned) close();
    const bool sameSession = handle && handle == m_conn && PQbackendPID(handle) == m_backendPid;
    m_conn = handle;
    m_owned = false;
    if (!sameSession) resetSessionCache();
    if (m_conn && PQstatus(m_conn) != CONNECTION_OK)
        throw DbError(QStringLiteral("08003"), QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
}

void Connection::detach()
{
    if (m_owned) {
        close();
        return;
    }
    // Prepared statements stay in the host's session; keep the names in case the
    // same session is attached again (attach() checks the backend).
    m_conn = nullptr;
}

void Connection::open(const QString& conninfo)
{
    close();
    pg_conn* c = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        throw DbError(QStringLiteral("08001"), msg);
    }
    PQsetClientEncoding(c, "UTF8");
    m_conn = c;
    m_owned = true;
    resetSessionCache();
    try {
        execDirect(QStringLiteral("SET DateStyle = 'ISO, DMY'"));
        if (afterConnect) afterConnect(*this);
    } catch (...) {
        close();
        throw;
    }
}

void Connection::close()
{
    if (m_conn && m_owned) PQfinish(m_conn);
    m_conn = nullptr;
    m_owned = false;
    m_prepared.clear();
    m_backendPid = 0;
}

void Connection::ensureOpen()
{
    if (m_conn) return;
    if (onDemandLogin) onDemandLogin(*this);
    if (!m_conn) throw DbError(QStringLiteral("08003"), QStringLiteral("Conexão com o banco de dados não está aberta."));
}

void Connection::throwFromResult(pg_result* res, const QString& sql)
{
    auto field = [res](int code) {
        const char* v = res ? PQresultErrorField(res, code) : nullptr;
        return v ? QString::fromUtf8(v) : QString();
    };
    QString state = field(PG_DIAG_SQLSTATE);
    QString primary = field(PG_DIAG_MESSAGE_PRIMARY);
    if (primary.isEmpty()) primary = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    if (state.isEmpty() && PQstatus(m_conn) != CONNECTION_OK) state = QStringLiteral("08006");
    DbError err(state, primary, field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_CONSTRAINT_NAME), sql);
    if (res) PQclear(res);
    qCDebug(lcSql).noquote() << "error" << err.message();
    throw err;
}

Connection::Prepared& Connection::prepare(const QString& sql)
{
    auto it = m_prepared.find(sql);
    if (it != m_prepared.end()) return *it;
    const ParsedSql parsed = parseNamedParams(sql);
    Prepared p;
    p.name = "kolva_s" + QByteArray::number(++m_nextStatement);
    p.params = parsed.names;
    // Parameter types are left to the server: it infers them from where they stand.
    pg_result* res;
    {
        Timer timer(m_stats);
        res = PQprepare(m_conn, p.name.constData(), parsed.sql.toUtf8().constData(), 0, nullptr);
        ++m_stats.roundTrips;
    }
    if (PQresultStatus(res) != PGRES_COMMAND_OK) throwFromResult(res, sql);
    PQclear(res);
    return *m_prepared.insert(sql, p);
}

Result Connection::exec(const QString& sql, const Params& params)
{
    ensureOpen();
    for (int attempt = 0;; ++attempt) {
        Prepared& p = prepare(sql);
        const int n = int(p.params.size());
        std::vector<std::optional<QByteArray>> values(n);
        std::vector<const char*> ptrs(n, nullptr);
        std::vector<int> lengths(n, 0), formats(n, 0);
        for (int i = 0; i < n; ++i) {
            bool binary = false;
            values[i] = toPgText(params.value(p.params[i]), &binary);
            if (values[i]) {
                ptrs[i] = values[i]->constData();
                lengths[i] = int(values[i]->size());
                formats[i] = binary ? 1 : 0;
            }
        }
        pg_result* res;
        {
            Timer timer(m_stats);
            res = PQexecPrepared(m_conn, p.name.constData(), n, ptrs.data(), lengths.data(), formats.data(), 0);
            ++m_stats.roundTrips;
            ++m_stats.statements;
        }
        const auto status = PQresultStatus(res);
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            if (lcSql().isDebugEnabled()) {
                QStringList shown;
                for (int i = 0; i < n; ++i)
                    shown << p.params[i] + u'=' + (values[i] ? QString::fromUtf8(*values[i]) : QStringLiteral("NULL"));
                qCDebug(lcSql).noquote() << sql.simplified() << (shown.isEmpty() ? QString() : u'[' + shown.join(u", ") + u']');
            }
            return Result(res);
        }
        // The statement disappeared (DISCARD ALL by the host) or its plan went stale
        // after a schema change: prepare it again once, when the session allows.
        const char* st = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        const QByteArray state = st ? QByteArray(st) : QByteArray();
        const bool retriable = (state == "26000" || state == "0A000") && attempt == 0
                               && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
        if (!retriable) throwFromResult(res, sql);
        PQclear(res);
        m_prepared.remove(sql);
    }
}

void Connection::execDirect(const QString& sql)
{
    ensureOpen();
    pg_result* res;
    {
        Timer timer(m_stats);
        res = PQexec(m_conn, sql.toUtf8().constData());
        ++m_stats.roundTrips;
        ++m_stats.statements;
    }
    const auto status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throwFromResult(res, sql);
    qCDebug(lcSql).noquote() << sql.simplified();
    PQclear(res);
}

void Connection::startTransaction() { execDirect(QStringLiteral("BEGIN")); }
void Connection::commit()
{
    // COMMIT of a failed transaction succeeds as a rollback; say so instead.
    if (m_conn && PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
        execDirect(QStringLiteral("ROLLBACK"));
        throw DbError(QStringLiteral("25P02"),
                      QStringLiteral("current transaction is aborted, commands ignored until end of transaction block"));
    }
    execDirect(QStringLiteral("COMMIT"));
}
void Connection::rollback() { execDirect(QStringLiteral("ROLLBACK")); }

bool Connection::inTransaction() const
{
    if (!m_conn) return false;
    const auto s = PQtransactionStatus(m_conn);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

} // namespace data
} // namespace kolva
