/*
 * Reads a number typed in a field and tells whether a value fits a numeric column.
 * parseTypedNumber checks the characters, decides what the separators mean, rewrites the text with
 * a point as decimal separator and converts it with the C locale; NumberLimits is built from a
 * column's type oid and modifier.
 */
#include "number.h"
#include "result.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace kolva::data {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// "1.234.567,89" as the locale shows it: groups of three behind a first group of one to
// three digits, and the decimal part after the decimal separator.
bool groupedAsShown(const QString& s, const QLocale& shown)
{
    const QString group = shown.groupSeparator(), decimal = shown.decimalPoint();
    // Grouping is read only with two distinct one-character separators; since the caller refuses
    // any character but digits, "." and ",", only locales grouping with one of those can match.
    // Patterns are cached per thread by separator pair.
    if (group.size() != 1 || decimal.size() != 1 || group == decimal) return false;
    const QString g = QRegularExpression::escape(group), d = QRegularExpression::escape(decimal);
    static thread_local QHash<QString, QRegularExpression> patterns;
    const QString key = group + decimal;
    auto it = patterns.find(key);
    if (it == patterns.end())
        it = patterns.insert(
            key, QRegularExpression(QStringLiteral("^[0-9]{1,3}(%1[0-9]{3})+(%2[0-9]+)?$").arg(g, d)));
    return it->match(s).hasMatch();
}

} // namespace

std::optional<double> parseTypedNumber(const QString& text, const QLocale& shown)
{
    QString s = text.trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s.remove(0, 1);
    }
    int separators = 0, digits = 0;
    for (const QChar c : s) {
        if (isDigit(c))
            ++digits;
        else if (c == u'.' || c == u',')
            ++separators;
        else
            return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    QString plain;
    // One separator at most is the decimal separator, whichever it is: "1.250" and "1,250" both
    // become 1.25. Two or more pass only as the locale's grouping: in Portuguese "1.234,56"
    // becomes "1234.56"; "1.2.3" is refused.
    if (separators <= 1) {
        plain = s;
        plain.replace(u',', u'.');
    } else if (groupedAsShown(s, shown)) {
        plain = s;
        plain.remove(shown.groupSeparator()).replace(shown.decimalPoint(), QStringLiteral("."));
    } else {
        return std::nullopt;
    }
    // A separator at either end gets a zero so the C locale accepts it: ".5" reads as 0.5 and "5."
    // as 5.
    if (plain.startsWith(u'.')) plain.prepend(u'0');
    if (plain.endsWith(u'.')) plain.append(u'0');
    bool ok = false;
    const double d = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    if (d == 0) return 0.0; // no "-0"
    return negative ? -d : d;
}

bool NumberLimits::holds(double v) const
{
    if (!std::isfinite(v)) return false;
    const double m = std::fabs(v);
    // (2^63 itself rounds to the largest bigint as a double, and does not fit.)
    if (largestInteger >= 0) return std::round(m) <= double(largestInteger) && std::round(m) < 0x1p63;
    if (precision > 0) {
        // What is left of the point after rounding to the scale has p - s digits at most.
        const double factor = std::pow(10.0, scale);
        // For numeric(5,2), 999.996 times 100 rounds to 100000, back to 1000, not below 10^3, so
        // it does not fit; 999.99 does.
        return std::round(m * factor) / factor < std::pow(10.0, precision - scale);
    }
    return true;
}

QString NumberLimits::largestText(const QLocale& locale) const
{
    if (largestInteger >= 0) return QString::number(largestInteger);
    if (precision <= 0) return {};
    // numeric(5,2) gives "999", the locale's decimal point and "99"; numeric(2,2) has no integer
    // digits and starts with "0".
    QString t(precision - scale, u'9');
    if (t.isEmpty()) t = QStringLiteral("0");
    if (scale > 0) t += locale.decimalPoint() + QString(scale, u'9');
    return t;
}

NumberLimits NumberLimits::of(unsigned typeOid, int typeModifier)
{
    NumberLimits l;
    switch (typeOid) {
    case oid::Int2:
        l.largestInteger = std::numeric_limits<qint16>::max();
        break;
    case oid::Int4:
    case oid::Oid:
        l.largestInteger = std::numeric_limits<qint32>::max();
        break;
    case oid::Int8:
        l.largestInteger = std::numeric_limits<qint64>::max();
        break;
    case oid::Numeric:
        // numeric(p,s): the modifier is ((p << 16) | s) + 4; -1 for a bare numeric.
        if (typeModifier >= 4) {
            // numeric(10,2) arrives as 655366: less 4 it is (10 << 16) | 2, so p is 10 and s is 2.
            // A bare numeric or a scale above the precision leaves the limits unbounded.
            const int p = ((typeModifier - 4) >> 16) & 0xffff;
            const int s = (typeModifier - 4) & 0xffff;
            if (p > 0 && s <= p) {
                l.precision = p;
                l.scale = s;
            }
        }
        break;
    default:
        break;
    }
    return l;
}

} // namespace kolva::data
