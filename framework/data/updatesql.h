#pragma once
#include "params.h"

#include <QStringList>

namespace kolva::data {

class Connection;

enum class UpdateKind { Modify, Insert, Delete };

// The statements a cached-update dataset writes its rows with. Parameters are named
// after the dataset's columns; OLD_<column> is the value as read. A statement made of
// comments only writes nothing: in-memory tables use that to allow editing.
class UpdateSql
{
public:
    QStringList insertSql;
    QStringList modifySql;
    QStringList deleteSql;

    void setConnection(Connection* c) { m_connection = c; }
    Connection* connection() const { return m_connection; }

    QStringList& sql(UpdateKind kind);
    const QStringList& sql(UpdateKind kind) const;

    // Standalone use: set the parameters, then exec(kind).
    Params& params() { return m_params; }
    void setParams(const Params& p) { m_params = p; }
    void exec(UpdateKind kind);
    // Runs the statement of this kind with the given parameters on c; returns false
    // when there was nothing to run. A modify or delete must affect exactly one row,
    // else StaleRowError (the caller's transaction is left to the caller).
    bool exec(UpdateKind kind, Connection& c, const Params& params) const;

    // True when the text holds no statement (empty, blanks, comments).
    static bool isNoOp(const QStringList& lines);

private:
    Connection* m_connection = nullptr;
    Params m_params;
};

} // namespace kolva::data
