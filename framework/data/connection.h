#pragma once
#include "errors.h"
#include "params.h"
#include "result.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QStringList>
#include <functional>

struct pg_conn;

Q_DECLARE_LOGGING_CATEGORY(lcSql)

namespace kolva::data {

// One database session: either attached to a connection someone else opened (the
// host's), or an own login. Each distinct SQL text is prepared once per session and
// then executed in one round trip. Statements outside startTransaction()/commit()
// are committed by the server one by one.
class Connection
{
public:
    struct Stats
    {
        qint64 statements = 0;  // statements executed
        qint64 roundTrips = 0;  // client-server exchanges (prepare + execute count two)
        qint64 nanoseconds = 0; // time spent waiting for the server
    };

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Use a session opened by somebody else. Nothing runs on attach.
    void attach(pg_conn* handle);
    // Forget the attached session (it stays open: it is not ours).
    void detach();
    // Log in with a libpq connection string (empty: libpq's environment defaults),
    // then run afterConnect.
    void open(const QString& conninfo);
    // Close an own login, or detach.
    void close();
    bool isOpen() const { return m_conn != nullptr; }
    bool isAttached() const { return m_conn && !m_owned; }
    pg_conn* handle() const { return m_conn; }

    // Runs after an own login (never on attach); a throw makes the login fail.
    std::function<void(Connection&)> afterConnect;
    // Runs when a statement is needed and no session is open (own login on demand).
    std::function<void(Connection&)> onDemandLogin;

    Result exec(const QString& sql, const Params& params = {});
    Result exec(const QStringList& lines, const Params& params = {}) { return exec(lines.join(u'\n'), params); }
    // A statement with no parameters, sent as a simple query (no prepared statement):
    // transaction control, SET, anonymous blocks run once.
    void execDirect(const QString& sql);

    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;

    const Stats& stats() const { return m_stats; }
    void resetStats() { m_stats = {}; }
    int preparedCount() const { return int(m_prepared.size()); }

private:
    struct Prepared
    {
        QByteArray name;
        QStringList params;
    };
    void ensureOpen();
    Prepared& prepare(const QString& sql);
    [[noreturn]] void throwFromResult(pg_result* res, const QString& sql);
    void resetSessionCache();

    pg_conn* m_conn = nullptr;
    bool m_owned = false;
    int m_backendPid = 0;
    QHash<QString, Prepared> m_prepared;
    int m_nextStatement = 0;
    Stats m_stats;
};

} // namespace kolva::data
