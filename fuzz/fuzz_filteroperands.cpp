// The filter builder's operands as typed: "DENTRO" lists, numbers and dates.
#include "C_FiltroGlobal2.h"
#include "fuzz.h"

#include <cmath>

using namespace kolva::filtro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));

    // A list written back with every element quoted reads as the same list.
    const QStringList items = splitList(text);
    fuzz::check(!items.isEmpty(), "a list has at least one element", text);
    QStringList quoted;
    for (QString item : items)
        quoted << u'"' + item.replace(u'"', QStringLiteral("\"\"")) + u'"';
    const QStringList again = splitList(quoted.join(u','));
    fuzz::check(again == items, "quoted elements read back the same", text + u'\n' + quoted.join(u','));

    double number = 0;
    if (parseNumber(text, &number)) fuzz::check(std::isfinite(number), "a number read is finite", text);

    const QDate d = parseDate(text);
    if (d.isValid())
        fuzz::check(parseDate(d.toString(QStringLiteral("dd/MM/yyyy"))) == d, "a date read writes back",
                    text);
    return 0;
}
