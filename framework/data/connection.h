#pragma once
#include "errors.h"
#include "params.h"
#include "result.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QStringList>
#include <exception>
#include <functional>
#include <vector>

struct pg_conn;

Q_DECLARE_LOGGING_CATEGORY(lcSql)

namespace kolva::data {

// How the server plans a statement.
enum class Plan {
    // A named server-side statement, planned once per session and then executed in one
    // round trip. For statements whose best plan does not depend on the values: inserts,
    // updates and deletes by key, sequence values, lookups by key. After five executions
    // the server may keep a generic plan.
    Prepared,
    // The unnamed statement, parsed and planned with its values on every execution (still
    // one round trip). For searches with optional filters (":x = 0 or ...", "case when
    // :x = 0 ..."), where a generic plan cannot drop the filters that are switched off.
    PerExecution,
};

// One database session: either attached to a connection someone else opened (the
// host's), or an own login. Statements outside startTransaction()/commit() are
// committed by the server one by one.
// One statement of a batch: its text, its values and how the server plans it.
struct Statement
{
    QString sql;
    Params params;
    Plan plan = Plan::Prepared;
};

class Connection
{
public:
    struct Stats
    {
        qint64 statements = 0;         // statements executed
        qint64 roundTrips = 0;         // client-server exchanges (a batch counts one)
        qint64 nanoseconds = 0;        // time spent waiting for the server
        qint64 preparedExecutions = 0; // exec() runs of a named prepared statement
        qint64 unnamedExecutions = 0;  // exec() runs planned with their values (Plan::PerExecution)
    };

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Use a session opened by somebody else. Nothing runs on attach; the session's
    // DateStyle and client_encoding (reported by the server at login and on every
    // change) must be ISO and UTF8, else Error, and every later statement fails with the
    // same message instead of logging in on its own.
    void attach(pg_conn* handle);
    // Leave the attached session open (it is not ours), releasing the statements this
    // object prepared in it when the session is idle; otherwise they are only forgotten
    // (their names are unique to this object, so nothing can collide with them).
    void detach();
    // Log in with a libpq connection string (empty: libpq's environment defaults),
    // then run afterConnect.
    void open(const QString& conninfo);
    // Close an own login, or detach.
    void close();
    bool isOpen() const { return m_conn != nullptr; }
    bool isAttached() const { return m_conn && !m_owned; }
    pg_conn* handle() const { return m_conn; }
    // A session that died under a statement (terminated by the server, socket gone) is
    // reported once as ConnectionLostError and never used again. An own login is closed
    // and the next statement logs in again, except inside the transaction that died:
    // that one fails at once until commit() (which throws) or rollback() ends it. An
    // attached session cannot be reopened here: every statement fails at once, without
    // touching the handle, until attach() is given a live session. A failed statement
    // is never sent again by itself.
    bool isLost() const { return m_lost != nullptr; }
    // The session's user (session_user), as the server reports it with every change: no
    // round trip. Empty when the server has not said.
    QString sessionUser();

    // Runs after an own login (never on attach); a throw makes the login fail.
    std::function<void(Connection&)> afterConnect;
    // Runs when a statement is needed and no session is open (own login on demand).
    std::function<void(Connection&)> onDemandLogin;
    // Sees every statement exec() is about to run, with its values (benchmarks replay
    // them raw through libpq). Must not run statements on this connection.
    std::function<void(const QString& sql, const Params& params)> onStatement;

    // Binds ":name" parameters as $n (one value per name, any case) and runs the
    // statement in one round trip (a Prepared statement's first run also prepares it,
    // in the same trip).
    Result exec(const QString& sql, const Params& params = {}, Plan plan = Plan::Prepared);
    Result exec(const QStringList& lines, const Params& params = {}, Plan plan = Plan::Prepared)
    {
        return exec(lines.join(u'\n'), params, plan);
    }
    // Statements that do not need each other's results, sent together and answered
    // together: one round trip for all of them (libpq's pipeline mode), statements not
    // prepared yet included. Their results come back in order. Outside a transaction
    // they run in one implicit transaction of their own: all their writes are stored or
    // none. The first that fails throws as exec() would, and none after it runs.
    // onResult, when set, is told the index of each statement as its answer comes in (a
    // progress bar over a long batch).
    std::vector<Result> execBatch(const std::vector<Statement>& statements,
                                  const std::function<void(size_t)>& onResult = {});
    // A statement with no parameters, sent as a simple query (no prepared statement):
    // transaction control, SET, anonymous blocks run once.
    void execDirect(const QString& sql);
    // Runs work; inside an open transaction a failing statement is first rolled back to a
    // savepoint, so the caller's transaction stays usable (a rejected search must not abort
    // the host's work). Outside a transaction it just runs.
    void keepingTransaction(const std::function<void()>& work);

    // BEGIN is not sent here: it goes with the transaction's first statement, in the same
    // round trip (a commit or rollback with nothing sent in between sends nothing).
    // inTransaction() is true from here on.
    void startTransaction();
    // Throws ConnectionLostError when the transaction died with its session (nothing of it
    // was stored) or when there is no session to commit in.
    void commit();
    // The transaction's last statements, its COMMIT and statements to run after it (reads of
    // what was stored), in one round trip; the results of all but the COMMIT, in order.
    // A failing statement ends the transaction with nothing of it stored (rolled back), and
    // throws as exec() would; so does a failing COMMIT.
    std::vector<Result> commitWith(const std::vector<Statement>& last,
                                   const std::vector<Statement>& after = {},
                                   const std::function<void(size_t)>& onResult = {});
    // Ends the transaction; one that died with its session is already over on the server,
    // so that is no error (the loss was reported by the statement that met it).
    void rollback();
    bool inTransaction() const;

    const Stats& stats() const { return m_stats; }
    void resetStats() { m_stats = {}; }
    // Statements this object has prepared in the current session.
    int preparedCount() const { return int(m_prepared.size()); }
    // The start of every statement name this object gives the server: unique to the
    // object, so a module loaded again into the same session never meets its old names.
    const QByteArray& statementPrefix() const { return m_prefix; }

private:
    struct Prepared
    {
        QByteArray name;
        QStringList params;
    };
    void ensureOpen();
    Prepared& prepare(const QString& sql);
    [[noreturn]] void throwFromResult(pg_result* res, const QString& sql);
    // The session died: forget it (an own one is closed) and remember what later
    // statements must be told.
    void sessionLost(const ConnectionLostError& err);
    void endLostTransaction();
    // Throws what a commit must tell instead of committing: the transaction lost with its
    // session, no session, or a failed transaction (rolled back here).
    void checkCommittable();
    void clearLoss();
    bool deallocate(const std::vector<QByteArray>& names);
    void releaseStatements() noexcept;

    pg_conn* m_conn = nullptr;
    bool m_owned = false;
    std::exception_ptr m_refusal;   // why the last session handed to attach() was refused
    std::exception_ptr m_lost;      // the loss every statement is told of until a new session
    bool m_lostHostSession = false; // m_lost is of an attached session: only attach() ends it
    bool m_inTransaction = false;   // a transaction was open at the last statement sent
    bool m_beginPending = false;    // startTransaction()'s BEGIN, to go with the next statement
    bool m_lostTransaction = false; // that transaction died with the session, not yet ended
    QByteArray m_prefix;
    QHash<QString, Prepared> m_prepared;
    std::vector<QByteArray> m_stale; // replaced after a schema change, still in the session
    int m_nextStatement = 0;
    Stats m_stats;
};

// Reads sent ahead in one batch, handed out when the same statement with the same values
// is asked for; a read not sent ahead, or whose values changed meanwhile, runs when it is
// asked for. For a sequence of checks that only read: each still decides, in its order,
// from a read of exactly its own inputs.
class Prefetch
{
public:
    explicit Prefetch(Connection& c) : m_c(c) {}
    void send(const std::vector<Statement>& statements);
    // As send(), all the reads seeing one snapshot of the database: they go in a read-only
    // repeatable-read transaction begun and ended in the same round trip, so a read keyed
    // by what another of the batch finds (the product of the box read) finds what it would
    // have found asked afterwards with that value. Inside a transaction (where each read
    // sees its own snapshot), or when the batch fails, nothing is kept and false is
    // returned: each read then runs in its turn.
    bool sendConsistent(const std::vector<Statement>& statements);
    // `r` is the answer a later exec(s) gets: a read sent ahead under another form, once
    // what the batch found says which statement it answers.
    void answer(const Statement& s, Result r);
    Result exec(const Statement& s);
    Result exec(const QString& sql, const Params& params = {}, Plan plan = Plan::Prepared)
    {
        return exec(Statement{sql, params, plan});
    }
    // Whether exec(s) would be answered from what was sent ahead.
    bool has(const Statement& s) const;

private:
    bool sendBetween(const Statement* before, const std::vector<Statement>& statements,
                     const Statement* after, const std::function<void()>& undo);
    Connection& m_c;
    std::vector<std::pair<Statement, Result>> m_ready;
};

// A transaction for one unit of work (KMyMoney's MyMoneyFileTransaction): starts one
// only when none is open and remembers whether it did. commit() commits what it
// started; the destructor rolls back what it started and did not commit, and never
// throws (a failing rollback neither escapes nor replaces the error on its way out).
//
//   TransactionScope tx(conn);
//   ...statements...
//   tx.commit();
class TransactionScope
{
public:
    enum Option {
        JoinOuter,   // inside the caller's transaction: leave it to the caller
        CommitOuter, // commit() also commits a transaction the caller started
    };
    explicit TransactionScope(Connection& c, Option option = JoinOuter);
    ~TransactionScope();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

    void commit();
    // Connection::commitWith() for the transaction this scope began (or, with CommitOuter,
    // joined); inside the caller's transaction the statements just run, with `after`.
    std::vector<Result> commitWith(const std::vector<Statement>& last,
                                   const std::vector<Statement>& after = {},
                                   const std::function<void(size_t)>& onResult = {});
    // True when this scope began the transaction.
    bool started() const { return m_started; }

private:
    Connection& m_c;
    Option m_option;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace kolva::data
