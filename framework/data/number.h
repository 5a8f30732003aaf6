#pragma once
// Numbers as the user types them, and whether a value fits the column it goes to.
#include <QLocale>
#include <QString>
#include <optional>

namespace kolva::data {

/// A number typed by the user. A point or a comma is the decimal separator, one of them
/// at most, whatever the session's language: scale weights have three places and the
/// keypad's separator gives a point on many keyboards, so "1.250" is one and a quarter
/// and so is "1,250". Grouping is never read from what is typed; only a number written
/// exactly as `shown` displays it with grouping ("1.234,56" in Portuguese, "1,234.56" in
/// English) reads as that number, which is how a copied value comes back. ASCII digits,
/// an optional leading sign, no exponent; nothing that is not finite. Nothing when the
/// text is no such number.
std::optional<double> parseTypedNumber(const QString& text, const QLocale& shown = QLocale());

/// The limits of a column that holds numbers, from its PostgreSQL type and modifier.
struct NumberLimits
{
    qint64 largestInteger = -1; // an integer type's largest value; -1 for other types
    int precision = -1;         // numeric(p,s); -1 when not declared
    int scale = -1;

    bool bounded() const { return largestInteger >= 0 || precision > 0; }
    // Whether the column holds v: finite and, rounded as the column rounds it (numeric
    // to its scale, integers to a whole number), within its range.
    bool holds(double v) const;
    // The largest value as the locale writes it ("99999999999999,9999").
    QString largestText(const QLocale& locale = QLocale()) const;
    static NumberLimits of(unsigned typeOid, int typeModifier);
};

} // namespace kolva::data
