#include "connection.h"
#include "namedparams.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>
#include <deque>
#include <libpq-fe.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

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

DbError::DbError(Said message, QString sqlState, QString primary, QString detail, QString statement)
    : Error(std::move(message.text)), m_sqlState(std::move(sqlState)), m_primary(std::move(primary)),
      m_detail(std::move(detail)), m_statement(std::move(statement))
{
}

QString DbError::technicalText() const
{
    return composeDbMessage(m_sqlState, m_primary, m_detail, m_constraint);
}

ConnectionLostError::ConnectionLostError(QString sqlState, QString primary, QString detail, QString statement)
    : DbError(Said{userText()}, sqlState.isEmpty() ? u"08006"_s : std::move(sqlState), std::move(primary),
              std::move(detail), std::move(statement))
{
}

QString ConnectionLostError::userText()
{
    return u"A conexão com o banco de dados foi perdida. O que estava sendo gravado não foi gravado."_s;
}

StaleRowError::StaleRowError(qlonglong affected, QString statement)
    : DbError(u"KV002"_s, u"KV002 registro alterado ou excluido por outra estacao"_s,
              u"%1 linhas afetadas, esperada 1"_s.arg(affected), {}, std::move(statement)),
      m_affected(affected)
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

// The values of a statement's parameters in $n order, as both statement kinds send them:
// text (bytea in binary), NULL for a name without a value.
struct Bound
{
    std::vector<std::optional<QByteArray>> values;
    std::vector<const char*> ptrs;
    std::vector<int> lengths, formats;

    Bound(const QStringList& names, const Params& params)
        : values(size_t(names.size())), ptrs(values.size(), nullptr), lengths(values.size(), 0),
          formats(values.size(), 0)
    {
        for (size_t i = 0; i < values.size(); ++i) {
            bool binary = false;
            values[i] = toPgText(params.value(names[qsizetype(i)]), &binary);
            if (values[i]) {
                ptrs[i] = values[i]->constData();
                lengths[i] = int(values[i]->size());
                formats[i] = binary ? 1 : 0;
            }
        }
    }
    int count() const { return int(values.size()); }
};

void trace(const QString& sql, const QStringList& names, const Bound& b, Plan plan)
{
    if (!lcSql().isDebugEnabled()) return;
    QStringList shown;
    for (int i = 0; i < b.count(); ++i)
        shown << names[i] + u'=' +
                     (b.values[size_t(i)] ? QString::fromUtf8(*b.values[size_t(i)]) : u"NULL"_s);
    qCDebug(lcSql).noquote() << (plan == Plan::Prepared ? "prepared" : "unnamed") << sql.simplified()
                             << (shown.isEmpty() ? QString() : u'[' + shown.join(u", ") + u']');
}

// The module reads dates in their ISO form and sends and reads text as UTF-8; a session
// set otherwise would read every date as empty and garble accents. Both settings come
// with the server's ParameterStatus messages, so checking costs no round trip.
QString sessionRefusal(pg_conn* c)
{
    const char* ds = PQparameterStatus(c, "DateStyle");
    const QString dateStyle = ds ? QString::fromUtf8(ds) : QString();
    if (!dateStyle.startsWith(u"ISO")) {
        const QString text =
            u"A sessão do banco de dados usa DateStyle '%1', mas o módulo precisa de DateStyle "
            u"começando por ISO (por exemplo, SET DateStyle = 'ISO, DMY'): ele lê as datas no "
            u"formato ISO."_s;
        return text.arg(dateStyle);
    }
    const char* ce = PQparameterStatus(c, "client_encoding");
    const QString encoding = ce ? QString::fromUtf8(ce) : QString();
    if (encoding.compare(u"UTF8", Qt::CaseInsensitive) != 0) {
        const QString text =
            u"A sessão do banco de dados usa client_encoding '%1', mas o módulo precisa de "
            u"client_encoding UTF8 (SET client_encoding = 'UTF8'): ele envia e lê os textos em "
            u"UTF-8."_s;
        return text.arg(encoding);
    }
    return {};
}

QByteArray newStatementPrefix()
{
    // Random, not counted: a module loaded again starts its counters from zero in the
    // same session, and the old load's statements may still be there.
    return "kolva_" +
           QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0') + '_';
}
} // namespace

Connection::Connection() : m_prefix(newStatementPrefix()) {}

Connection::~Connection()
{
    close();
}

void Connection::attach(pg_conn* handle)
{
    // The same session again keeps its statements.
    if (!(handle && handle == m_conn && !m_owned)) close();
    m_refusal = nullptr;
    clearLoss();
    if (!handle) return;
    try {
        if (PQstatus(handle) != CONNECTION_OK)
            throw DbError(u"08003"_s, QString::fromUtf8(PQerrorMessage(handle)).trimmed());
        if (const QString why = sessionRefusal(handle); !why.isEmpty()) throw Error(why);
    } catch (...) {
        // Refused: no statement may run there, nor fall back to a login of our own.
        detach();
        m_refusal = std::current_exception();
        throw;
    }
    m_conn = handle;
    m_owned = false;
}

void Connection::detach()
{
    if (m_owned) {
        close();
        return;
    }
    releaseStatements();
    m_conn = nullptr;
    m_beginPending = false;
}

void Connection::open(const QString& conninfo)
{
    close();
    m_refusal = nullptr;
    clearLoss();
    pg_conn* c = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        throw DbError(u"08001"_s, msg);
    }
    PQsetClientEncoding(c, "UTF8");
    m_conn = c;
    m_owned = true;
    try {
        execDirect(u"SET DateStyle = 'ISO, DMY'"_s);
        if (afterConnect) afterConnect(*this);
    } catch (...) {
        close();
        throw;
    }
}

void Connection::close()
{
    if (m_conn && m_owned) {
        // The session ends, and its statements with it.
        m_prepared.clear();
        m_stale.clear();
        PQfinish(m_conn);
    } else {
        releaseStatements();
    }
    m_conn = nullptr;
    m_owned = false;
    m_beginPending = false;
    // A lost own session is over once closed; a lost host session only when the host
    // gives a new one.
    if (!m_lostHostSession) clearLoss();
}

void Connection::clearLoss()
{
    m_lost = nullptr;
    m_lostHostSession = false;
    m_lostTransaction = false;
}

bool Connection::deallocate(const std::vector<QByteArray>& names)
{
    QByteArray sql;
    for (const QByteArray& n : names)
        sql += "DEALLOCATE " + n + ';';
    pg_result* res;
    {
        Timer timer(m_stats);
        res = PQexec(m_conn, sql.constData());
        ++m_stats.roundTrips;
        m_stats.statements += qint64(names.size());
    }
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    return ok;
}

void Connection::releaseStatements() noexcept
{
    std::vector<QByteArray> names = std::move(m_stale);
    m_stale.clear();
    for (const Prepared& p : std::as_const(m_prepared))
        names.push_back(p.name);
    m_prepared.clear();
    // In a transaction (the host's, perhaps failed) nothing of ours is sent; the names
    // are unique to this object, so leaving them costs a little server memory only.
    if (names.empty() || !m_conn || PQstatus(m_conn) != CONNECTION_OK ||
        PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return;
    try {
        // Each name we made: DEALLOCATE ALL would take the host's statements as well.
        if (deallocate(names)) {
            qCDebug(lcSql) << "deallocated" << names.size() << "statements";
            return;
        }
        // Some were gone already (DISCARD or DEALLOCATE ALL by the host), which stopped
        // the rest: release those that are left.
        const char* args[] = {m_prefix.constData()};
        pg_result* res;
        {
            Timer timer(m_stats);
            res = PQexecParams(m_conn, "select name from pg_prepared_statements where starts_with(name, $1)",
                               1, nullptr, args, nullptr, nullptr, 0);
            ++m_stats.roundTrips;
            ++m_stats.statements;
        }
        std::vector<QByteArray> left;
        if (PQresultStatus(res) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(res); ++i)
                left.emplace_back(PQgetvalue(res, i, 0));
        PQclear(res);
        if (!left.empty() && !deallocate(left))
            qCWarning(lcSql) << "could not release" << left.size() << "prepared statements";
    } catch (...) {
        // Out of memory while detaching: the names stay unique, nothing to undo.
    }
}

QString Connection::sessionUser()
{
    ensureOpen();
    const char* user = PQparameterStatus(m_conn, "session_authorization");
    return user ? QString::fromUtf8(user) : QString();
}

void Connection::ensureOpen()
{
    if (m_conn) return;
    if (m_lost) std::rethrow_exception(m_lost);
    if (m_refusal) std::rethrow_exception(m_refusal);
    if (onDemandLogin) onDemandLogin(*this);
    if (!m_conn) throw DbError(u"08003"_s, u"Conexão com o banco de dados não está aberta."_s);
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
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        // The libpq text says how the session ended ("server closed the connection
        // unexpectedly"); the server's own message, when one came, is the primary.
        QString how = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        if (how == primary) how.clear();
        ConnectionLostError lost(state, primary, how, sql);
        if (res) PQclear(res);
        qCDebug(lcSql).noquote() << "session lost:" << lost.technicalText();
        sessionLost(lost);
        throw lost;
    }
    if (state.isEmpty() && PQstatus(m_conn) != CONNECTION_OK) state = u"08006"_s;
    DbError err(state, primary, field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_CONSTRAINT_NAME), sql);
    if (res) PQclear(res);
    qCDebug(lcSql).noquote() << "error" << err.message();
    throw err;
}

void Connection::sessionLost(const ConnectionLostError& err)
{
    // Nothing of the session is usable: its prepared statements went with it.
    m_prepared.clear();
    m_stale.clear();
    if (m_owned) PQfinish(m_conn);
    // The host's handle is the host's to finish; it is not touched again.
    m_lostHostSession = !m_owned;
    m_conn = nullptr;
    m_owned = false;
    m_lostTransaction = m_inTransaction;
    m_beginPending = false;
    // Statements of the transaction that died must not run in a new session outside it.
    if (m_lostHostSession || m_lostTransaction) m_lost = std::make_exception_ptr(err);
}

Connection::Prepared& Connection::prepare(const QString& sql)
{
    auto it = m_prepared.find(sql);
    if (it != m_prepared.end()) return *it;
    const ParsedSql parsed = parseNamedParams(sql);
    Prepared p;
    p.name = m_prefix + QByteArray::number(++m_nextStatement);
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

Result Connection::exec(const QString& sql, const Params& params, Plan plan)
{
    ensureOpen();
    // Prepared and run in the same round trip the first time; a transaction's BEGIN goes
    // with its first statement.
    if (m_beginPending || (plan == Plan::Prepared && !m_prepared.contains(sql)))
        return std::move(execBatch({{sql, params, plan}}).front());
    m_inTransaction = inTransaction();
    if (onStatement) onStatement(sql, params);
    if (plan == Plan::PerExecution) {
        const ParsedSql parsed = parseNamedParams(sql);
        const Bound b(parsed.names, params);
        pg_result* res;
        {
            Timer timer(m_stats);
            res = PQexecParams(m_conn, parsed.sql.toUtf8().constData(), b.count(), nullptr, b.ptrs.data(),
                               b.lengths.data(), b.formats.data(), 0);
            ++m_stats.roundTrips;
            ++m_stats.statements;
            ++m_stats.unnamedExecutions;
        }
        const auto status = PQresultStatus(res);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) throwFromResult(res, sql);
        trace(sql, parsed.names, b, plan);
        return Result(res);
    }
    for (int attempt = 0;; ++attempt) {
        Prepared& p = prepare(sql);
        const Bound b(p.params, params);
        pg_result* res;
        {
            Timer timer(m_stats);
            res = PQexecPrepared(m_conn, p.name.constData(), b.count(), b.ptrs.data(), b.lengths.data(),
                                 b.formats.data(), 0);
            ++m_stats.roundTrips;
            ++m_stats.statements;
            ++m_stats.preparedExecutions;
        }
        const auto status = PQresultStatus(res);
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            trace(sql, p.params, b, plan);
            return Result(res);
        }
        // The statement disappeared (DISCARD ALL by the host) or its plan went stale
        // after a schema change: prepare it again once, when the session allows.
        const char* st = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        const QByteArray state = st ? QByteArray(st) : QByteArray();
        const bool retriable = (state == "26000" || state == "0A000") && attempt == 0 &&
                               PQtransactionStatus(m_conn) == PQTRANS_IDLE;
        if (!retriable) throwFromResult(res, sql);
        PQclear(res);
        if (state == "0A000") m_stale.push_back(p.name); // still in the session: released with the rest
        m_prepared.remove(sql);
    }
}

std::vector<Result> Connection::execBatch(const std::vector<Statement>& statements,
                                          const std::function<void(size_t)>& onResult)
{
    std::vector<Result> results;
    if (statements.empty()) return results;
    // One statement that needs no preparing goes as exec() sends it.
    if (statements.size() == 1 && !m_beginPending &&
        (statements[0].plan == Plan::PerExecution || m_prepared.contains(statements[0].sql))) {
        results.push_back(exec(statements[0].sql, statements[0].params, statements[0].plan));
        return results;
    }
    ensureOpen();
    m_inTransaction = inTransaction();
    // Every value is converted before anything goes out: one that cannot be sent (a text
    // with a NUL) stops the batch here, with the session untouched and still out of
    // pipeline mode, and a BEGIN waiting for this batch still waiting.
    std::vector<ParsedSql> parsed;
    std::deque<Bound> bound;
    parsed.reserve(statements.size());
    for (const Statement& s : statements) {
        // A statement prepared already binds by the names it was prepared with: its text
        // is parsed only if it has to be prepared again.
        const auto known = s.plan == Plan::Prepared ? m_prepared.constFind(s.sql) : m_prepared.constEnd();
        parsed.push_back(known != m_prepared.constEnd() ? ParsedSql{QString(), known->params}
                                                        : parseNamedParams(s.sql));
        bound.emplace_back(parsed.back().names, s.params);
    }
    for (int attempt = 0;; ++attempt) {
        results.clear();
        // What went out, in order: a statement's prepare (when it had none yet) and its run.
        struct Sent
        {
            size_t statement;
            bool prepare;
        };
        std::vector<Sent> sent;
        // The transaction's BEGIN, when it has not gone out yet, opens the batch.
        constexpr size_t kBegin = size_t(-1);
        const bool withBegin = std::exchange(m_beginPending, false);
        auto sqlOf = [&](size_t statement) {
            return statement == kBegin ? u"BEGIN"_s : statements[statement].sql;
        };
        // Prepared in this batch: kept only once the server has accepted them.
        QHash<QString, Prepared> fresh;
        pg_result* failure = nullptr;
        size_t failedStatement = 0;
        bool retry = false;
        {
            Timer timer(m_stats);
            if (PQenterPipelineMode(m_conn) != 1) throwFromResult(nullptr, statements[0].sql);
            bool sentAll = true;
            if (withBegin) {
                sentAll = PQsendQueryParams(m_conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
                sent.push_back({kBegin, false});
                ++m_stats.statements;
                if (sentAll) qCDebug(lcSql) << "BEGIN";
            }
            for (size_t i = 0; i < statements.size() && sentAll; ++i) {
                const Statement& s = statements[i];
                if (onStatement) onStatement(s.sql, s.params);
                const Bound& b = bound[i];
                if (s.plan == Plan::PerExecution) {
                    sentAll =
                        PQsendQueryParams(m_conn, parsed[i].sql.toUtf8().constData(), b.count(), nullptr,
                                          b.ptrs.data(), b.lengths.data(), b.formats.data(), 0) == 1;
                    sent.push_back({i, false});
                    ++m_stats.unnamedExecutions;
                    if (sentAll) trace(s.sql, parsed[i].names, b, s.plan);
                    continue;
                }
                const Prepared* p = nullptr;
                if (auto it = m_prepared.constFind(s.sql); it != m_prepared.constEnd())
                    p = &*it;
                else if (auto f = fresh.constFind(s.sql); f != fresh.constEnd())
                    p = &*f;
                if (!p) {
                    if (parsed[i].sql.isEmpty()) parsed[i] = parseNamedParams(s.sql);
                    Prepared np;
                    np.name = m_prefix + QByteArray::number(++m_nextStatement);
                    np.params = parsed[i].names;
                    sentAll = PQsendPrepare(m_conn, np.name.constData(), parsed[i].sql.toUtf8().constData(),
                                            0, nullptr) == 1;
                    sent.push_back({i, true});
                    p = &*fresh.insert(s.sql, np);
                    if (!sentAll) break;
                }
                sentAll = PQsendQueryPrepared(m_conn, p->name.constData(), b.count(), b.ptrs.data(),
                                              b.lengths.data(), b.formats.data(), 0) == 1;
                sent.push_back({i, false});
                ++m_stats.preparedExecutions;
                if (sentAll) trace(s.sql, p->params, b, s.plan);
            }
            if (!sentAll || PQpipelineSync(m_conn) != 1) throwFromResult(nullptr, statements[0].sql);
            ++m_stats.roundTrips;
            m_stats.statements += qint64(statements.size());
            // Every answer is read, up to the end of the batch, whatever failed on the way.
            // Each command's answers end with an empty one; two empty ones in a row mean
            // the session broke.
            size_t next = 0;
            int empty = 0;
            for (;;) {
                pg_result* res = PQgetResult(m_conn);
                if (!res) {
                    if (PQstatus(m_conn) == CONNECTION_BAD || ++empty > 1) {
                        if (failure) PQclear(failure);
                        throwFromResult(nullptr, sqlOf(sent[std::min(next, sent.size() - 1)].statement));
                    }
                    continue;
                }
                empty = 0;
                const auto status = PQresultStatus(res);
                if (status == PGRES_PIPELINE_SYNC) {
                    PQclear(res);
                    break;
                }
                if (next >= sent.size()) {
                    // After the last statement: the implicit transaction's commit, at the
                    // sync (a deferred constraint fails there). Nothing of the batch is stored.
                    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !failure) {
                        failure = res;
                        failedStatement = sent.back().statement;
                    } else {
                        PQclear(res);
                    }
                    continue;
                }
                const Sent& s = sent[next++];
                if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
                    if (s.statement == kBegin) {
                        PQclear(res);
                    } else if (s.prepare) {
                        PQclear(res);
                        const QString& sql = statements[s.statement].sql;
                        m_prepared.insert(sql, fresh.value(sql));
                    } else {
                        results.emplace_back(res);
                        if (onResult) onResult(s.statement);
                    }
                } else if (status == PGRES_PIPELINE_ABORTED || failure) {
                    PQclear(res);
                } else {
                    failure = res;
                    failedStatement = s.statement;
                    if (PQstatus(m_conn) == CONNECTION_BAD) throwFromResult(res, sqlOf(s.statement));
                }
            }
            if (PQexitPipelineMode(m_conn) != 1) {
                if (failure) PQclear(failure);
                throwFromResult(nullptr, statements[0].sql);
            }
        }
        if (!failure) return results;
        if (failedStatement == kBegin) throwFromResult(failure, sqlOf(kBegin));
        // A prepared statement that disappeared (DISCARD ALL by the host) or went stale
        // after a schema change: the batch goes again once, when the session allows.
        const Statement& failed = statements[failedStatement];
        const char* st = PQresultErrorField(failure, PG_DIAG_SQLSTATE);
        const QByteArray state = st ? QByteArray(st) : QByteArray();
        retry = (state == "26000" || state == "0A000") && attempt == 0 && failed.plan == Plan::Prepared &&
                PQtransactionStatus(m_conn) == PQTRANS_IDLE && m_prepared.contains(failed.sql);
        if (!retry) throwFromResult(failure, failed.sql);
        PQclear(failure);
        // What removed one (DISCARD, DEALLOCATE ALL, a schema change) may have removed its
        // siblings: all of the batch are prepared again.
        for (const Statement& s : statements) {
            const auto it = m_prepared.constFind(s.sql);
            if (it == m_prepared.constEnd()) continue;
            if (state == "0A000") m_stale.push_back(it->name);
            m_prepared.erase(it);
        }
    }
}

void Connection::keepingTransaction(const std::function<void()>& work)
{
    if (!isOpen() || !inTransaction()) {
        work();
        return;
    }
    execDirect(QStringLiteral("SAVEPOINT kolva_consulta"));
    try {
        work();
    } catch (const ConnectionLostError&) {
        throw; // the transaction went with the session: no savepoint to go back to
    } catch (...) {
        try {
            execDirect(QStringLiteral("ROLLBACK TO SAVEPOINT kolva_consulta"));
            execDirect(QStringLiteral("RELEASE SAVEPOINT kolva_consulta"));
        } catch (const std::exception& e) {
            qCWarning(lcSql, "could not roll back to the savepoint: %s", e.what());
        }
        throw;
    }
    execDirect(QStringLiteral("RELEASE SAVEPOINT kolva_consulta"));
}

void Connection::execDirect(const QString& sql)
{
    ensureOpen();
    m_inTransaction = inTransaction();
    // A transaction's BEGIN not sent yet goes first, in the same simple query.
    const bool withBegin = std::exchange(m_beginPending, false);
    const QString text = withBegin ? u"BEGIN; "_s + sql : sql;
    pg_result* res;
    {
        Timer timer(m_stats);
        res = PQexec(m_conn, text.toUtf8().constData());
        ++m_stats.roundTrips;
        m_stats.statements += withBegin ? 2 : 1;
    }
    const auto status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throwFromResult(res, text);
    qCDebug(lcSql).noquote() << text.simplified();
    PQclear(res);
}

void Connection::startTransaction()
{
    // Inside a transaction already: the server's warning, as before.
    if (inTransaction()) {
        execDirect(QStringLiteral("BEGIN"));
        return;
    }
    // BEGIN goes out with the transaction's first statement, in its round trip; a
    // transaction that sends nothing costs none.
    ensureOpen();
    m_beginPending = true;
}
void Connection::checkCommittable()
{
    if (m_lostTransaction) {
        // The transaction died with its session: nothing of it is stored.
        const std::exception_ptr lost = m_lost;
        endLostTransaction();
        std::rethrow_exception(lost);
    }
    // Logging in only to commit would report a transaction that never was as stored.
    if (!m_conn) {
        if (m_lost) std::rethrow_exception(m_lost);
        throw DbError(u"08003"_s, u"Conexão com o banco de dados não está aberta."_s);
    }
    // COMMIT of a failed transaction succeeds as a rollback; say so instead.
    if (!m_beginPending && PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
        execDirect(QStringLiteral("ROLLBACK"));
        throw DbError(QStringLiteral("25P02"),
                      QStringLiteral(
                          "current transaction is aborted, commands ignored until end of transaction block"));
    }
}

void Connection::commit()
{
    checkCommittable();
    // Nothing was sent in it: there is nothing to commit.
    if (std::exchange(m_beginPending, false)) return;
    try {
        execDirect(QStringLiteral("COMMIT"));
    } catch (const ConnectionLostError&) {
        endLostTransaction(); // told once, here
        throw;
    }
}

std::vector<Result> Connection::commitWith(const std::vector<Statement>& last,
                                           const std::vector<Statement>& after,
                                           const std::function<void(size_t)>& onResult)
{
    checkCommittable();
    std::vector<Statement> all = last;
    all.push_back({u"COMMIT"_s, {}, Plan::PerExecution});
    all.insert(all.end(), after.begin(), after.end());
    const size_t commitAt = last.size();
    std::vector<Result> results;
    try {
        results = execBatch(all, onResult ? std::function<void(size_t)>([&](size_t i) {
                                if (i != commitAt) onResult(i < commitAt ? i : i - 1);
                            })
                                          : std::function<void(size_t)>());
    } catch (const ConnectionLostError&) {
        endLostTransaction(); // told once, here
        throw;
    } catch (...) {
        // A statement before the COMMIT failed: the transaction is over, nothing of it kept.
        try {
            if (inTransaction()) rollback();
        } catch (const std::exception& e) {
            qCWarning(lcSql) << "rollback failed:" << e.what();
        }
        throw;
    }
    results.erase(results.begin() + qsizetype(commitAt));
    return results;
}

void Connection::rollback()
{
    if (m_lostTransaction) {
        endLostTransaction();
        return;
    }
    if (!m_conn) return;                              // no session, no transaction
    if (std::exchange(m_beginPending, false)) return; // nothing was sent in it
    try {
        execDirect(QStringLiteral("ROLLBACK"));
    } catch (const ConnectionLostError&) {
        // The server rolled back as the session ended.
        endLostTransaction();
    }
}

void Connection::endLostTransaction()
{
    m_lostTransaction = false;
    // An own login logs in again at the next statement; the host's session stays lost.
    if (!m_lostHostSession) m_lost = nullptr;
}

bool Connection::inTransaction() const
{
    // A transaction that died with its session stays open for the caller until it ends it.
    if (!m_conn) return m_lostTransaction;
    if (m_beginPending) return true;
    const auto s = PQtransactionStatus(m_conn);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

// The reads between `before` and `after` in one round trip, kept for exec(); on a failure
// `undo` puts the session back and nothing is kept.
bool Prefetch::sendBetween(const Statement* before, const std::vector<Statement>& statements,
                           const Statement* after, const std::function<void()>& undo)
{
    std::vector<Statement> all;
    all.reserve(statements.size() + 2);
    if (before) all.push_back(*before);
    all.insert(all.end(), statements.begin(), statements.end());
    if (after) all.push_back(*after);
    std::vector<Result> results;
    try {
        results = m_c.execBatch(all);
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const DbError& e) {
        qCDebug(lcSql) << "reads sent ahead failed, each runs in its turn:" << e.what();
        undo();
        return false;
    }
    const size_t first = before ? 1 : 0;
    for (size_t i = 0; i < statements.size(); ++i)
        m_ready.emplace_back(statements[i], std::move(results[first + i]));
    return true;
}

void Prefetch::send(const std::vector<Statement>& statements)
{
    if (statements.empty()) return;
    // A read sent ahead that fails is nobody's refusal yet: it runs again in its turn, if
    // its turn comes. Inside a transaction the batch stands under a savepoint, set and
    // released in the same round trip, so that a failure leaves the transaction usable.
    if (!m_c.inTransaction()) {
        sendBetween(nullptr, statements, nullptr, [] {});
        return;
    }
    const Statement set{u"SAVEPOINT kolva_leitura_antecipada"_s, {}, Plan::PerExecution};
    const Statement release{u"RELEASE SAVEPOINT kolva_leitura_antecipada"_s, {}, Plan::PerExecution};
    sendBetween(&set, statements, &release, [this] {
        m_c.execDirect(u"ROLLBACK TO SAVEPOINT kolva_leitura_antecipada"_s);
        m_c.execDirect(u"RELEASE SAVEPOINT kolva_leitura_antecipada"_s);
    });
}

bool Prefetch::sendConsistent(const std::vector<Statement>& statements)
{
    if (statements.empty() || m_c.inTransaction()) return false;
    const Statement begin{u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s, {}, Plan::PerExecution};
    const Statement commit{u"COMMIT"_s, {}, Plan::PerExecution};
    // A failure leaves the batch's transaction aborted, not ended.
    return sendBetween(&begin, statements, &commit, [this] {
        if (m_c.inTransaction()) m_c.rollback();
    });
}

void Prefetch::answer(const Statement& s, Result r)
{
    m_ready.emplace(m_ready.begin(), s, std::move(r));
}

namespace {
bool sameValues(const Params& a, const Params& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QVariant& x = a.valueAt(i);
        const QVariant y = b.value(a.nameAt(i));
        if (!b.contains(a.nameAt(i)) || x.isNull() != y.isNull() || x.typeId() != y.typeId() || x != y)
            return false;
    }
    return true;
}
} // namespace

bool Prefetch::has(const Statement& s) const
{
    return std::any_of(m_ready.begin(), m_ready.end(), [&](const auto& r) {
        return r.first.sql == s.sql && sameValues(r.first.params, s.params);
    });
}

Result Prefetch::exec(const Statement& s)
{
    for (auto it = m_ready.begin(); it != m_ready.end(); ++it) {
        if (it->first.sql != s.sql || !sameValues(it->first.params, s.params)) continue;
        Result r = std::move(it->second);
        m_ready.erase(it);
        return r;
    }
    return m_c.exec(s.sql, s.params, s.plan);
}

TransactionScope::TransactionScope(Connection& c, Option option) : m_c(c), m_option(option)
{
    if (c.inTransaction()) return;
    c.startTransaction();
    m_started = true;
}

TransactionScope::~TransactionScope()
{
    if (!m_started || m_finished) return;
    try {
        if (m_c.inTransaction()) m_c.rollback();
    } catch (const std::exception& e) {
        // The error that brought us here is the one to report (often the same cause:
        // the connection is gone).
        qCWarning(lcSql) << "rollback failed:" << e.what();
    } catch (...) {
    }
}

std::vector<Result> TransactionScope::commitWith(const std::vector<Statement>& last,
                                                 const std::vector<Statement>& after,
                                                 const std::function<void(size_t)>& onResult)
{
    if (m_finished || (!m_started && m_option != CommitOuter)) {
        std::vector<Statement> all = last;
        all.insert(all.end(), after.begin(), after.end());
        return m_c.execBatch(all, onResult);
    }
    m_finished = true;
    return m_c.commitWith(last, after, onResult);
}

void TransactionScope::commit()
{
    if (m_finished || (!m_started && m_option != CommitOuter)) return;
    // A COMMIT that fails ends the transaction as well: nothing left to roll back.
    m_finished = true;
    m_c.commit();
}

} // namespace data
} // namespace kolva
