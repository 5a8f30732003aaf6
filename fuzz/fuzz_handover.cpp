// The host's hand-over: NAME=VALUE rows joined by line breaks and read back by name.
// The input is split at NUL bytes into names and values.
#include "U_Datamodule_Library.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = fuzz::bytes(data, size).split('\0');
    QStringList lines;
    QList<std::pair<QString, QString>> rows;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = QString::fromUtf8(parts[i]);
        const QString value = QString::fromUtf8(parts[i + 1]);
        // Row names never hold '=' or a line break and values no line break: that is
        // what the host's session table keeps.
        if (name.contains(u'=') || name.contains(u'\n') || value.contains(u'\n')) continue;
        rows.append({name, value});
        lines << name + u'=' + value;
    }
    const QString joined = lines.join(u'\n');
    const QStringList params = joined.isEmpty() ? QStringList() : joined.split(u'\n');
    for (const auto& [name, value] : rows) {
        // The first row of that name, whatever its case, gives the value.
        QString expected;
        for (const auto& [n, v] : rows)
            if (n.compare(name, Qt::CaseInsensitive) == 0) {
                expected = v;
                break;
            }
        fuzz::check(kolva::paramValue(params, name) == expected, "a row reads back by its name", name);
    }
    if (rows.isEmpty())
        fuzz::check(kolva::paramValue(params, QStringLiteral("LANGUAGE")).isEmpty(), "no rows, no value");
    return 0;
}
