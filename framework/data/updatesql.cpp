/*
 * Holds the insert, modify and delete statements of a cached-update dataset and runs the one for a
 * kind on a Connection, treating comment-only text as nothing to run and a modify or delete that
 * touches other than one row as a stale row.
 */
#include "updatesql.h"
#include "connection.h"

using namespace Qt::StringLiterals;

namespace kolva::data {

QStringList& UpdateSql::sql(UpdateKind kind)
{
    switch (kind) {
    case UpdateKind::Insert:
        return insertSql;
    case UpdateKind::Delete:
        return deleteSql;
    case UpdateKind::Modify:
        break;
    }
    // Modify, and any value outside the enum, falls through to modifySql.
    return modifySql;
}

const QStringList& UpdateSql::sql(UpdateKind kind) const
{
    return const_cast<UpdateSql*>(this)->sql(kind);
}

bool UpdateSql::isNoOp(const QStringList& lines)
{
    const QString text = lines.join(u'\n');
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace() || c == u';') {
            ++i;
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            while (i < n && text[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0) return true;
            i = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

bool UpdateSql::exec(UpdateKind kind, Connection& c, const Params& params) const
{
    const QStringList& lines = sql(kind);
    if (isNoOp(lines)) return false;
    const Result r = c.exec(lines, params);
    // A row changed or deleted elsewhere matches nothing; saying "saved" then would
    // lose the user's edit without a word.
    if (kind != UpdateKind::Insert && r.affectedRows() != 1)
        throw StaleRowError(r.affectedRows(), lines.join(u'\n'));
    return true;
}

void UpdateSql::exec(UpdateKind kind)
{
    // Standalone use needs setConnection first.
    if (!m_connection) throw Error(QStringLiteral("Objeto de atualização sem conexão."));
    exec(kind, *m_connection, m_params);
}

} // namespace kolva::data
