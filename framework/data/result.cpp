/*
 * Wraps a libpq result and converts between its text-form values and QVariant. Result holds the
 * PGresult in a shared_ptr whose deleter is PQclear, so copies share the rows, freed with the last
 * copy; value reads a cell through fromPgText by the column's type oid, and toPgText gives the
 * bytes a parameter is bound with.
 */
#include "result.h"
#include "errors.h"

#include <cmath>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cstdlib>
#include <libpq-fe.h>

namespace kolva::data {

Result::Result(pg_result* res) : m_res(res, &PQclear) {}

int Result::rowCount() const
{
    // A default-constructed Result counts no rows and no columns; the other accessors hand the
    // held pointer to libpq and expect a result to be held.
    return m_res ? PQntuples(m_res.get()) : 0;
}
int Result::columnCount() const
{
    return m_res ? PQnfields(m_res.get()) : 0;
}

QString Result::columnName(int col) const
{
    return QString::fromUtf8(PQfname(m_res.get(), col));
}

int Result::columnIndex(const QString& name) const
{
    const int n = columnCount();
    // The first column whose name matches wins when two names differ only in case.
    for (int c = 0; c < n; ++c)
        if (name.compare(QLatin1StringView(PQfname(m_res.get(), c)), Qt::CaseInsensitive) == 0) return c;
    return -1;
}

unsigned Result::columnType(int col) const
{
    return PQftype(m_res.get(), col);
}

int Result::columnTypeModifier(int col) const
{
    return PQfmod(m_res.get(), col);
}

int Result::columnLength(int col) const
{
    const unsigned type = PQftype(m_res.get(), col);
    if (type != oid::Bpchar && type != oid::Varchar) return -1;
    // The type modifier of (var)char carries the length plus the varlena header.
    const int mod = PQfmod(m_res.get(), col);
    // varchar(20) carries modifier 24 and gives 20; an unbounded varchar has -1.
    return mod >= 4 ? mod - 4 : -1;
}

bool Result::isNull(int row, int col) const
{
    return PQgetisnull(m_res.get(), row, col);
}

QString Result::text(int row, int col) const
{
    return QString::fromUtf8(PQgetvalue(m_res.get(), row, col), PQgetlength(m_res.get(), row, col));
}

std::string_view Result::rawText(int row, int col) const
{
    return {PQgetvalue(m_res.get(), row, col), size_t(PQgetlength(m_res.get(), row, col))};
}

QVariant Result::value(int row, int col) const
{
    if (PQgetisnull(m_res.get(), row, col)) return {};
    return fromPgText(PQftype(m_res.get(), col), PQgetvalue(m_res.get(), row, col),
                      PQgetlength(m_res.get(), row, col));
}

QVariant Result::value(int row, const QString& column) const
{
    const int c = columnIndex(column);
    return c < 0 ? QVariant() : value(row, c);
}

qlonglong Result::affectedRows() const
{
    if (!m_res) return 0;
    // PQcmdTuples gives the count as text, "3" after "UPDATE 3", and an empty string for commands
    // without one, which atoll reads as 0.
    return std::atoll(PQcmdTuples(m_res.get()));
}

static QDate parseDate(const char* s, int len)
{
    // YYYY-MM-DD (DateStyle ISO is forced on every connection)
    if (len < 10) return {};
    // Digits are read by position without checks: year at 0-3, month at 5-6, day at 8-9, the
    // dashes skipped.
    auto num = [&](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count; ++i)
            v = v * 10 + (s[i] - '0');
        return v;
    };
    return QDate(num(0, 4), num(5, 2), num(8, 2));
}

QVariant fromPgText(unsigned typeOid, const char* s, int len)
{
    switch (typeOid) {
    case oid::Int2:
    case oid::Int4:
    case oid::Int8:
    case oid::Oid:
        return QVariant(qlonglong(std::strtoll(s, nullptr, 10)));
    case oid::Numeric:
    case oid::Float4:
    case oid::Float8:
        return QVariant(std::strtod(s, nullptr));
    case oid::Bool:
        return QVariant(len > 0 && s[0] == 't');
    case oid::Date:
        return QVariant(parseDate(s, len));
    case oid::Timestamp:
    case oid::TimestampTz: {
        const QDate d = parseDate(s, len);
        QTime t(0, 0);
        if (len >= 19) {
            // HH:MM:SS[.ffffff][+TZ]; the digits read in place (QTime::fromString's
            // format parser is slow over long lists), the same fields it would read.
            const char* h = s + 11;
            const int rest = len - 11;
            const auto digit = [](char c) { return c >= '0' && c <= '9'; };
            if (digit(h[0]) && digit(h[1]) && h[2] == ':' && digit(h[3]) && digit(h[4]) && h[5] == ':' &&
                digit(h[6]) && digit(h[7]))
                t = QTime((h[0] - '0') * 10 + h[1] - '0', (h[3] - '0') * 10 + h[4] - '0',
                          (h[6] - '0') * 10 + h[7] - '0');
            else
                t = QTime::fromString(QString::fromLatin1(h, 8), QStringLiteral("HH:mm:ss"));
            // Only the first three fraction digits are read and a shorter fraction is padded: ".5"
            // gives 5, then 500 ms; ".123456" gives 123 ms. Nothing after the fraction, such as a
            // zone offset, is read.
            if (rest > 9 && h[8] == '.') {
                int msec = 0, digits = 0;
                for (int i = 9; i < rest && digit(h[i]) && digits < 3; ++i, ++digits)
                    msec = msec * 10 + (h[i] - '0');
                while (digits++ < 3)
                    msec *= 10;
                t = t.addMSecs(msec);
            }
        }
        return QVariant(QDateTime(d, t));
    }
    case oid::Bytea: {
        size_t outLen = 0;
        // Decodes the bytea text form into a buffer libpq allocates, copied into the QByteArray
        // before PQfreemem releases it.
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(s), &outLen);
        QByteArray bytes(reinterpret_cast<const char*>(raw), qsizetype(outLen));
        PQfreemem(raw);
        return QVariant(bytes);
    }
    default:
        // Text, character, time and every other type not listed arrive as their UTF-8 text.
        return QVariant(QString::fromUtf8(s, len));
    }
}

std::optional<QByteArray> toPgText(const QVariant& v, bool* binary)
{
    *binary = false;
    // An invalid or null variant binds as SQL NULL.
    if (!v.isValid() || v.isNull()) return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QByteArray(v.toBool() ? "true" : "false");
    case QMetaType::Double:
    case QMetaType::Float: {
        // Keys and codes travel as doubles: a whole number goes as digits, never as
        // "1e+06", which an integer column refuses.
        const double d = v.toDouble();
        // Below 2^53 every whole double is exact, so 1e6 goes as "1000000"; larger or fractional
        // values use the shortest round-trip "g" form.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
            return QByteArray::number(qint64(d));
        // Always a point as the decimal separator, whatever the workstation's locale.
        return QString::number(d, 'g', QLocale::FloatingPointShortest).toLatin1();
    }
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QDateTime:
        // Milliseconds, no zone; a QTime goes the same way without the date.
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QByteArray:
        *binary = true;
        return v.toByteArray();
    default: {
        // libpq takes a text value up to its first NUL, and the database's text cannot hold
        // one: the rest would be lost without an error.
        QByteArray text = v.toString().toUtf8();
        if (text.contains('\0'))
            throw Error(QStringLiteral("O texto contém um caractere nulo, que não pode ser gravado."));
        return text;
    }
    }
}

} // namespace kolva::data
