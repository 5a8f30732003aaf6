#pragma once
#include <QString>
#include <QStringList>

namespace kolva::data {

// A statement with ":name" placeholders rewritten to "$n". A name that occurs more
// than once gets one number, so it carries one value. Names compare without regard to
// case. Placeholders inside quotes, comments, dollar-quoted bodies and "::" casts are
// left alone.
struct ParsedSql
{
    QString sql;       // with $1, $2, ...
    QStringList names; // upper-cased, in $n order
};

ParsedSql parseNamedParams(const QString& sql);

} // namespace kolva::data
