// Statements with ":name" placeholders: the rewrite must never touch text without a
// colon and must number each name once, every number used.
#include "fuzz.h"
#include "namedparams.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString sql = QString::fromUtf8(fuzz::bytes(data, size));
    const kolva::data::ParsedSql parsed = kolva::data::parseNamedParams(sql);

    if (!sql.contains(u':')) {
        fuzz::check(parsed.sql == sql, "text without a colon is left as it is", sql);
        fuzz::check(parsed.names.isEmpty(), "text without a colon has no parameter", sql);
    }
    QSet<QString> seen;
    for (const QString& name : parsed.names) {
        fuzz::check(!name.isEmpty(), "a parameter has a name", sql);
        fuzz::check(name == name.toUpper(), "names are upper case", name);
        fuzz::check(!seen.contains(name), "a name is numbered once", name);
        seen.insert(name);
        fuzz::check(!name.contains(u':') && !name.contains(u'$') && !name.contains(u'\''),
                    "a name holds no quote, colon or dollar", name);
    }
    // Every name numbered has its number in the statement.
    for (qsizetype i = 0; i < parsed.names.size(); ++i)
        fuzz::check(parsed.sql.contains(u'$' + QString::number(i + 1)), "each number is used", sql);
    return 0;
}
