#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <string_view>

struct pg_result;

namespace kolva::data {

// The rows of one statement, kept in libpq's own compact form; values are converted
// to QVariant when read: numeric and floating types -> double, integers -> qlonglong,
// text -> QString, timestamp -> QDateTime, date -> QDate, bytea -> QByteArray,
// boolean -> bool, SQL NULL -> a null QVariant.
class Result
{
public:
    Result() = default;
    explicit Result(pg_result* res);

    bool isEmpty() const { return rowCount() == 0; }
    int rowCount() const;
    int columnCount() const;
    QString columnName(int col) const;
    int columnIndex(const QString& name) const; // -1 when absent; case-insensitive
    unsigned columnType(int col) const;         // the PostgreSQL type oid
    // The declared length of a char(n) or varchar(n) column; -1 for any other type
    // and for an unbounded or computed text.
    int columnLength(int col) const;
    // The column's type modifier (numeric(p,s), varchar(n)); -1 when it has none.
    int columnTypeModifier(int col) const;
    bool isNull(int row, int col) const;
    QVariant value(int row, int col) const;
    QVariant value(int row, const QString& column) const;
    QString text(int row, int col) const;             // the raw text form
    std::string_view rawText(int row, int col) const; // the same, uncopied, while the result lives
    qlonglong affectedRows() const;                   // for INSERT/UPDATE/DELETE
    pg_result* raw() const { return m_res.get(); }

private:
    std::shared_ptr<pg_result> m_res;
};

// Conversions between QVariant and the text form of a PostgreSQL type.
QVariant fromPgText(unsigned typeOid, const char* text, int length);
// The text a value is bound with; a null optional means SQL NULL.
// Sets *binary for values that go in binary form (bytea).
std::optional<QByteArray> toPgText(const QVariant& v, bool* binary);

namespace oid {
constexpr unsigned Bool = 16, Bytea = 17, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25, Oid = 26, Float4 = 700,
                   Float8 = 701, Bpchar = 1042, Varchar = 1043, Date = 1082, Time = 1083, Timestamp = 1114,
                   TimestampTz = 1184, Numeric = 1700;
}

} // namespace kolva::data
