/*
 * Dataset keeps a query Result as read-only base rows and stacks per-row layers over it: m_read
 * holds values read back from the database, m_current holds unsaved changes, and m_buffer holds
 * the row being edited. Visible order is m_order, a list of row ids kept sorted by each Row's
 * ordinal. Inserted rows get an ordinal between their neighbours, and positionOf finds a row by
 * binary search. Field is a handle of dataset plus index; its getters read through valueAt, and
 * its setter converts input with Field::convert before writing the buffer. Edits flow edit or
 * insert, then setFieldValue, then post, which logs the row; applyUpdates sends logged rows to the
 * update object, and commitUpdates or cancelUpdates then settles them.
 */
#include "dataset.h"
#include "connection.h"
#include "number.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kolva::data {

namespace {

// Spacing between row ordinals: base row i gets (i+1)·kGap, leaving about a million free values
// between neighbours for inserts before renumber is needed. For example, row 0 gets 1048576 and
// row 1 gets 2097152, so an insert between them takes 1572864.
constexpr qint64 kGap = qint64(1) << 20;

// Maps a column's type oid to a field type; any oid not listed falls back to String.
DataType typeFromOid(unsigned t)
{
    switch (t) {
    case oid::Int2:
    case oid::Int4:
    case oid::Int8:
    case oid::Oid:
        return DataType::Integer;
    case oid::Numeric:
    case oid::Float4:
    case oid::Float8:
        return DataType::Float;
    case oid::Bool:
        return DataType::Boolean;
    case oid::Date:
        return DataType::Date;
    case oid::Timestamp:
    case oid::TimestampTz:
        return DataType::DateTime;
    case oid::Time:
        return DataType::Time;
    case oid::Bytea:
        return DataType::Blob;
    default:
        return DataType::String;
    }
}

// Blob and Memo are the field types whose writes are tracked in the blob-written flags.
bool isBlobType(DataType t)
{
    return t == DataType::Blob || t == DataType::Memo;
}

// Tries each format in order and returns the first valid parse, so the day-first forms are tried
// before the ISO ones. An invalid QDateTime means no format matched.
QDateTime parseDateTimeText(const QString& s)
{
    static const char* formats[] = {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm",    "dd/MM/yyyy", "d/M/yyyy",
                                    "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"};
    for (const char* f : formats) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
        if (dt.isValid()) return dt;
    }
    return {};
}

// The message leaves out the field clause when no field name is given.
[[noreturn]] void conversionError(const QString& text, const char* what, const QString& field)
{
    // (`what` is UTF-8: "numérico".)
    if (field.isEmpty())
        throw InputError(QStringLiteral("'%1' não é %2 válido.").arg(text, QString::fromUtf8(what)));
    throw InputError(
        QStringLiteral("'%1' não é %2 válido para o campo '%3'.").arg(text, QString::fromUtf8(what), field));
}

// A value its column cannot hold, refused here with the field's name rather than by
// the database at the save.
[[noreturn]] void rangeError(const QString& value, const QString& field, const QString& largest)
{
    // The allowed range is shown as symmetric, from -largest to largest, and '?' stands in for a
    // missing field name.
    throw InputError(
        QStringLiteral("%1 não é um valor válido para o campo '%2'. Os valores permitidos vão de "
                       "-%3 a %3.")
            .arg(value, field.isEmpty() ? QStringLiteral("?") : field, largest));
}

// Renders a rejected number for error messages. Text is shown as typed but trimmed; other values
// use 17 significant digits, so the exact double appears, in the current locale without group
// separators.
QString shownNumber(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) return v.toString().trimmed();
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(v.toDouble(), 'g', 17);
}

// Accepts only an optional sign followed by digits; this tells an integer too large for qlonglong
// apart from text that is not a number at all.
bool integerText(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return re.match(s).hasMatch();
}

// Compares a row value (a) with a wanted value (b). Two nulls match, and a null never matches a
// non-null. Numbers of any width compare as doubles, so Int 3 equals Double 3.0.
bool sameValue(const QVariant& a, const QVariant& b, LocateOptions opts)
{
    const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
    if (an || bn) return an && bn;
    const auto numeric = [](const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
        }
    };
    if (numeric(a) && numeric(b)) return a.toDouble() == b.toDouble();
    // If either side is text, both are compared as strings; PartialKey turns this into a prefix
    // test of the row value, so 'Sil' finds 'Silva'.
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString) {
        const QString sa = a.toString(), sb = b.toString();
        const auto cs =
            opts.testFlag(LocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (opts.testFlag(LocateOption::PartialKey)) return sa.startsWith(sb, cs);
        return sa.compare(sb, cs) == 0;
    }
    // A date equals a date-time only at midnight of that day.
    if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDateTime)
        return QDateTime(a.toDate(), QTime(0, 0)) == b.toDateTime();
    if (b.typeId() == QMetaType::QDate && a.typeId() == QMetaType::QDateTime)
        return QDateTime(b.toDate(), QTime(0, 0)) == a.toDateTime();
    return a == b;
}

} // namespace

// ---------------------------------------------------------------- Field

QString Field::name() const
{
    // Reads the dataset's current definition at this index on each call rather than keeping a
    // copy.
    return m_ds->m_fields[size_t(m_index)].name;
}
DataType Field::dataType() const
{
    return m_ds->m_fields[size_t(m_index)].type;
}
int Field::size() const
{
    return m_ds->m_fields[size_t(m_index)].length;
}

// Returns nothing when the dataset is closed or has no current row; otherwise valueAt gives the
// edit buffer value while editing and the row's layered value otherwise.
QVariant Field::value() const
{
    if (!m_ds->isOpen() || m_ds->m_pos < 0) return {};
    return m_ds->valueAt(m_ds->m_pos, m_index);
}

// Returns the value as last read from the database, ignoring both unsaved changes and the edit
// buffer.
QVariant Field::oldValue() const
{
    const int row = m_ds->isOpen() ? m_ds->currentRow() : -1;
    return row < 0 ? QVariant() : m_ds->readValue(row, m_index);
}

void Field::setValue(const QVariant& v)
{
    // Goes through setFieldValue, which converts the value and can throw before anything changes.
    m_ds->setFieldValue(m_index, v);
}

bool Field::isNull() const
{
    const QVariant v = value();
    return !v.isValid() || v.isNull();
}

QString Field::asString() const
{
    return toText(value(), dataType());
}
double Field::asDouble() const
{
    return value().toDouble();
}
qlonglong Field::asInteger() const
{
    const QVariant v = value();
    // A double is rounded to the nearest integer rather than truncated, so 2.6 gives 3.
    return v.typeId() == QMetaType::Double ? qRound64(v.toDouble()) : v.toLongLong();
}
QDateTime Field::asDateTime() const
{
    const QVariant v = value();
    // A plain date becomes midnight of that day, and text is parsed with the same formats accepted
    // on input.
    if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
    if (v.typeId() == QMetaType::QString) return parseDateTimeText(v.toString());
    return v.toDateTime();
}
QDate Field::asDate() const
{
    return asDateTime().date();
}
bool Field::asBoolean() const
{
    return value().toBool();
}

// True only for a Blob or Memo field written since the last commit or cancel of updates, either in
// the current edit buffer or in the flags posted for the row.
bool Field::isModified() const
{
    if (!isBlob() || !m_ds->isOpen()) return false;
    const int row = m_ds->currentRow();
    if (row < 0) return false;
    if (m_ds->isEditing() && m_index < int(m_ds->m_bufferBlobWritten.size()) &&
        m_ds->m_bufferBlobWritten[size_t(m_index)])
        return true;
    const auto it = m_ds->m_blobWritten.find(row);
    return it != m_ds->m_blobWritten.end() && it->second[size_t(m_index)];
}

// Formats a value for display. Doubles use up to 15 significant digits with no group separator,
// dates are day-first, and a date-time at exactly midnight shows as a date only. Booleans become
// True/False and bytes are read as Latin-1. Null gives an empty string, and the type argument is
// not used.
QString Field::toText(const QVariant& v, DataType)
{
    if (!v.isValid() || v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        QLocale loc;
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        return loc.toString(v.toDouble(), 'g', 15);
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (dt.time() == QTime(0, 0)) return dt.date().toString(QStringLiteral("dd/MM/yyyy"));
        return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return QString::fromLatin1(v.toByteArray());
    default:
        return v.toString();
    }
}

// Converts a value to what a field of type t stores, throwing InputError that names the field when
// it cannot. Null, invalid and empty text all become null, so clearing a field stores null rather
// than 0 or ''.
QVariant Field::convert(const QVariant& v, DataType t, const QString& field)
{
    if (!v.isValid() || v.isNull()) return {};
    const bool isText = v.typeId() == QMetaType::QString;
    if (isText && v.toString().isEmpty()) return {};
    bool ok = true;
    switch (t) {
    case DataType::Unknown:
    case DataType::String:
    case DataType::Memo:
        return isText ? v : QVariant(toText(v, t));
    case DataType::Integer: {
        // The 64-bit limits apply to every Integer field here; a narrower column's own limits are
        // checked afterwards by checkFits.
        const NumberLimits bigint = NumberLimits::of(oid::Int8, -1);
        if (isText) {
            const QString s = v.toString().trimmed();
            const qlonglong n = s.toLongLong(&ok);
            // Digits that overflow qlonglong get the range message, and any other unreadable text
            // gets the not-an-integer message. For example, '99999999999999999999' gives the first
            // and '12a' the second.
            if (!ok && integerText(s)) rangeError(s, field, bigint.largestText());
            if (!ok) conversionError(s, "um valor inteiro", field);
            return n;
        }
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            const double d = v.toDouble();
            // NaN and infinity are refused as not integers; finite doubles outside the 64-bit
            // range are refused before rounding.
            if (!std::isfinite(d)) conversionError(shownNumber(v), "um valor inteiro", field);
            if (!bigint.holds(d)) rangeError(shownNumber(v), field, bigint.largestText());
            return qRound64(d);
        }
        const qlonglong n = v.toLongLong(&ok);
        if (!ok) conversionError(v.toString(), "um valor inteiro", field);
        return n;
    }
    case DataType::Float: {
        // Typed text means what the user meant: see parseTypedNumber.
        std::optional<double> d;
        if (isText)
            d = parseTypedNumber(v.toString());
        else if (const double x = v.toDouble(&ok); ok && std::isfinite(x))
            d = x;
        if (!d) conversionError(isText ? v.toString() : shownNumber(v), "um valor numérico", field);
        return *d;
    }
    case DataType::Boolean:
        if (isText) {
            const QString s = v.toString().trimmed().toLower();
            // Only true, 1, t, s and sim are true, in any case and trimmed. Every other text
            // becomes false rather than an error.
            return s == u"true" || s == u"1" || s == u"t" || s == u"s" || s == u"sim";
        }
        return v.toBool();
    case DataType::Date:
    case DataType::DateTime: {
        QDateTime dt;
        // Both Date and DateTime accept either Qt type or text in the parseDateTimeText formats; a
        // Date field keeps only the date part.
        if (v.typeId() == QMetaType::QDate)
            dt = QDateTime(v.toDate(), QTime(0, 0));
        else if (v.typeId() == QMetaType::QDateTime)
            dt = v.toDateTime();
        else
            dt = parseDateTimeText(v.toString().trimmed());
        if (!dt.isValid()) conversionError(v.toString(), "uma data válida e", field);
        return t == DataType::Date ? QVariant(dt.date()) : QVariant(dt);
    }
    case DataType::Time: {
        QTime tm;
        if (v.typeId() == QMetaType::QTime)
            tm = v.toTime();
        else if (v.typeId() == QMetaType::QDateTime)
            tm = v.toDateTime().time();
        else {
            const QString s = v.toString().trimmed();
            // Seconds are optional: '14:30' fails the first format and is read by the second.
            tm = QTime::fromString(s, QStringLiteral("HH:mm:ss"));
            if (!tm.isValid()) tm = QTime::fromString(s, QStringLiteral("HH:mm"));
        }
        if (!tm.isValid()) conversionError(v.toString(), "uma hora válida e", field);
        return tm;
    }
    case DataType::Blob:
        // Bytes are kept as given; anything else is stored as its text encoded in UTF-8.
        return v.typeId() == QMetaType::QByteArray ? v : QVariant(v.toString().toUtf8());
    }
    // Reached only for a type value outside the cases listed above, which is returned unchanged.
    return v;
}

// ---------------------------------------------------------------- Dataset

Dataset::Dataset(QObject* parent) : QObject(parent) {}
Dataset::~Dataset() = default;

void Dataset::checkActive() const
{
    if (!isOpen()) throw Error(QStringLiteral("Operação não permitida em um dataset fechado."));
}

// Declares a field not in the query result, or changes the type of a result column. A repeated
// name, compared case-insensitively, only updates the type. Takes effect at the next buildFields.
void Dataset::addField(const QString& name, DataType type)
{
    for (auto& f : m_added)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) {
            f.type = type;
            return;
        }
    m_added.push_back({name, type, -1});
}

// Case-insensitive linear search; the first match wins, and -1 means there is no such field.
int Dataset::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

Field Dataset::field(const QString& name)
{
    const int i = fieldIndex(name);
    if (i < 0) throw Error(QStringLiteral("Campo '%1' não encontrado.").arg(name));
    return Field(this, i);
}

// Result columns come first, in result order, each with its column index. Added fields then either
// retype the result column of the same name or are appended with column -1, meaning the result has
// no data for them.
void Dataset::buildFields()
{
    m_fields.clear();
    m_resultColumns = m_result.columnCount();
    for (int c = 0; c < m_resultColumns; ++c)
        m_fields.push_back({m_result.columnName(c), typeFromOid(m_result.columnType(c)), c,
                            m_result.columnLength(c), m_result.columnType(c),
                            m_result.columnTypeModifier(c)});
    for (const auto& a : m_added) {
        const int i = fieldIndex(a.name);
        if (i >= 0)
            m_fields[size_t(i)].type = a.type;
        else
            m_fields.push_back({a.name, a.type, -1});
    }
}

// Sizes per-row bookkeeping to the result: row i gets ordinal (i+1)·kGap and position i. All
// layers, the change log, the edit buffer and the blob flags are dropped. Bumping the generation
// makes every earlier bookmark invalid.
void Dataset::resetStorage()
{
    m_baseRows = m_result.rowCount();
    m_rows.assign(size_t(m_baseRows), Row{});
    m_order.resize(size_t(m_baseRows));
    for (int i = 0; i < m_baseRows; ++i) {
        m_rows[size_t(i)].ordinal = (qint64(i) + 1) * kGap;
        m_order[size_t(i)] = i;
    }
    m_current.clear();
    m_read.clear();
    m_blobWritten.clear();
    m_log.clear();
    m_readBackRow = -1;
    m_buffer.clear();
    m_bufferBlobWritten.clear();
    m_modified = false;
    m_insertedRow = -1;
    ++m_generation;
}

void Dataset::open()
{
    if (isOpen()) return;
    if (!m_connection) throw Error(QStringLiteral("Dataset sem conexão."));
    fire(BeforeOpen);
    // Runs the statement synchronously and hands its result to open(Result).
    open(m_connection->exec(m_sql, m_params, m_plan));
}

// Returns the dataset's statement with the given values added to or overriding its parameters,
// without changing the dataset.
Statement Dataset::openStatement(const Params& values) const
{
    Statement s = openStatement();
    for (qsizetype i = 0; i < values.size(); ++i)
        s.params.set(values.nameAt(i), values.valueAt(i));
    return s;
}

// Unlike open(), this closes first and keeps the new parameter values in the dataset before
// running the statement through pre.
void Dataset::reopen(const Params& values, Prefetch& pre)
{
    close();
    for (qsizetype i = 0; i < values.size(); ++i)
        m_params.set(values.nameAt(i), values.valueAt(i));
    fire(BeforeOpen);
    open(pre.exec(openStatement()));
}

void Dataset::open(Result prefetched)
{
    if (isOpen()) return;
    m_result = std::move(prefetched);
    // Fields must be built before storage, and the state set to Browse before notifying, so
    // listeners that read back find an open dataset on row 0.
    buildFields();
    resetStorage();
    m_pos = m_order.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_order.empty();
    m_state = DatasetState::Browse;
    notifyReset();
    fire(AfterOpen);
    if (!isEmpty()) fire(AfterScroll);
}

void Dataset::close()
{
    if (!isOpen()) return;
    fire(BeforeClose);
    m_state = DatasetState::Inactive;
    m_result = Result();
    m_fields.clear();
    // resetStorage runs on the now-empty result, so it sizes everything to zero and bumps the
    // generation.
    resetStorage();
    m_rows.clear();
    m_order.clear();
    m_pos = -1;
    m_bof = m_eof = true;
    notifyReset();
    fire(AfterClose);
}

// Re-runs the query and tries to stay on the same record. It saves the key field values of the
// current row, then looks for a row with equal values. Without key fields or a match, it keeps the
// old position clamped to the new row count. Unsaved changes and the change log are discarded.
void Dataset::refresh()
{
    checkActive();
    checkBrowseMode();
    QVariantList key;
    const int oldPos = m_pos;
    if (m_pos >= 0)
        for (const QString& k : m_keyFields)
            key << field(k).value();
    Result r = m_connection->exec(m_sql, m_params, m_plan);
    m_result = std::move(r);
    buildFields();
    resetStorage();
    m_pos = m_order.empty() ? -1 : std::clamp(oldPos, 0, int(m_order.size()) - 1);
    if (!key.isEmpty()) {
        QList<int> idx;
        for (const QString& k : m_keyFields)
            idx << fieldIndex(k);
        for (int p = 0; p < int(m_order.size()); ++p) {
            bool all = true;
            for (qsizetype i = 0; i < idx.size() && all; ++i)
                all = idx[i] >= 0 && sameValue(rowValue(m_order[size_t(p)], idx[i]), key[i], {});
            if (all) {
                m_pos = p;
                break;
            }
        }
    }
    m_bof = m_pos <= 0;
    m_eof = m_order.empty();
    notifyReset();
    if (!isEmpty()) fire(AfterScroll);
}

// ---------------------------------------------------------------- storage

std::optional<Statement> Dataset::rowStatement(const QVariantList& keys) const
{
    // Wraps the dataset's own SQL as a subquery filtered on the key fields, so one row comes back
    // with the same columns in the same order. For key field id this adds kolva_linha.id =
    // :kolva_chave_0. Returns nullopt without key fields, on a key-count mismatch, or when any key
    // is null.
    if (m_keyFields.isEmpty() || keys.size() != m_keyFields.size()) return std::nullopt;
    // Starts from the dataset's parameters so the ones used inside the wrapped SQL still bind.
    Params params = m_params;
    QStringList where;
    for (qsizetype i = 0; i < m_keyFields.size(); ++i) {
        if (keys[i].isNull()) return std::nullopt;
        const QString name = u"kolva_chave_%1"_s.arg(i);
        params.set(name, keys[i]);
        where << u"kolva_linha.%1 = :%2"_s.arg(m_keyFields[i], name);
    }
    // The statement's own columns, in its own order: the row's values take their places.
    return Statement{u"select * from (\n"_s + m_sql.join(u'\n') + u"\n) kolva_linha where "_s +
                         where.join(u" and "_s),
                     params, Plan::Prepared};
}

// Stores a one-row result as the row's values: result columns by index, while added fields (column
// -1) keep the row's present value. With asRead, the values go into the read layer and unsaved
// changes are dropped; otherwise they become the unsaved layer. Returns false unless the result
// has exactly one row and the open result's column count.
bool Dataset::takeRowValues(int row, const Result& r, bool asRead)
{
    if (r.rowCount() != 1 || r.columnCount() != m_resultColumns) return false;
    Values v(m_fields.size());
    for (size_t f = 0; f < v.size(); ++f) {
        const int col = m_fields[f].column;
        v[f] = col >= 0 ? r.value(0, col) : rowValue(row, int(f));
    }
    if (asRead) {
        m_read[row] = std::move(v);
        m_current.erase(row);
    } else {
        m_current[row] = std::move(v); // the row's changes, as stored
    }
    // Rows not in m_order get no signal.
    if (const int pos = positionOf(row); pos >= 0) notifyRow(pos);
    return true;
}

bool Dataset::refreshCurrentRow()
{
    checkActive();
    checkBrowseMode();
    // A row with changes not applied yet keeps them.
    if (m_pos < 0 || !m_connection || m_rows[size_t(currentRow())].logged) return false;
    QVariantList keys;
    for (const QString& k : std::as_const(m_keyFields))
        keys << field(k).value();
    const std::optional<Statement> s = rowStatement(keys);
    if (!s) return false;
    const int row = currentRow();
    // The re-read replaces m_read, so later OLD_ parameters for this row use the fresh values.
    return takeRowValues(row, m_connection->exec(s->sql, s->params, s->plan), true);
}

// Returns the last read values: a re-read row from m_read, otherwise the base result cell. Rows
// inserted after the result have ids of at least m_baseRows, and they and added fields give null.
QVariant Dataset::readValue(int row, int f) const
{
    if (const auto it = m_read.find(row); it != m_read.end()) return it->second[size_t(f)];
    const int col = m_fields[size_t(f)].column;
    if (row < m_baseRows && col >= 0) return m_result.value(row, col);
    return {};
}

// Unsaved values win over read ones; this layering is used everywhere outside the edit buffer.
QVariant Dataset::rowValue(int row, int f) const
{
    if (const auto it = m_current.find(row); it != m_current.end()) return it->second[size_t(f)];
    return readValue(row, f);
}

Dataset::Values Dataset::rowValues(int row) const
{
    Values v(m_fields.size());
    for (size_t f = 0; f < v.size(); ++f)
        v[f] = rowValue(row, int(f));
    return v;
}

Dataset::Values Dataset::readValues(int row) const
{
    Values v(m_fields.size());
    for (size_t f = 0; f < v.size(); ++f)
        v[f] = readValue(row, int(f));
    return v;
}

// Maps pos through m_order to a row id. The current position in edit state reads from the buffer
// instead. A pos or f out of range gives an invalid value.
QVariant Dataset::valueAt(int pos, int f) const
{
    if (pos < 0 || pos >= int(m_order.size()) || f < 0 || f >= int(m_fields.size())) return {};
    const int row = m_order[size_t(pos)];
    if (pos == m_pos && isEditing()) return m_buffer[size_t(f)];
    return rowValue(row, f);
}

// Reads a whole column in display order with the same layering as valueAt. For timestamp columns,
// untouched base cells are converted once per distinct raw text and the result reused. The cache
// stops growing at 65536 distinct texts; later new texts are converted each time.
std::vector<QVariant> Dataset::columnValues(int f) const
{
    std::vector<QVariant> out(m_order.size());
    if (f < 0 || f >= int(m_fields.size())) return out;
    const int col = m_fields[size_t(f)].column;
    const unsigned type = col >= 0 ? m_result.columnType(col) : 0;
    const bool memo = type == oid::Timestamp || type == oid::TimestampTz;
    constexpr size_t kMaxDistinct = 1 << 16; // beyond that, convert without keeping
    std::unordered_map<std::string_view, QVariant> converted;
    for (size_t pos = 0; pos < out.size(); ++pos) {
        const int row = m_order[pos];
        if (int(pos) == m_pos && isEditing()) {
            out[pos] = m_buffer[size_t(f)];
        } else if (!memo || row >= m_baseRows || m_current.count(row) || m_read.count(row) ||
                   m_result.isNull(row, col)) {
            out[pos] = rowValue(row, f);
        } else {
            const std::string_view text = m_result.rawText(row, col);
            if (const auto it = converted.find(text); it != converted.end()) {
                out[pos] = it->second;
                continue;
            }
            out[pos] = m_result.value(row, col);
            if (converted.size() < kMaxDistinct) converted.emplace(text, out[pos]);
        }
    }
    return out;
}

// Binary search on the row's ordinal over m_order, which stays sorted by ordinal, then a scan over
// equal ordinals for this exact id. Returns -1 for rows not shown, such as deleted or cancelled
// ones.
int Dataset::positionOf(int row) const
{
    if (row < 0 || row >= int(m_rows.size())) return -1;
    const qint64 ord = m_rows[size_t(row)].ordinal;
    auto it = std::lower_bound(m_order.begin(), m_order.end(), ord,
                               [this](int id, qint64 o) { return m_rows[size_t(id)].ordinal < o; });
    for (; it != m_order.end() && m_rows[size_t(*it)].ordinal == ord; ++it)
        if (*it == row) return int(it - m_order.begin());
    return -1;
}

// Respaces every row that is not Gone to kGap, 2·kGap, and so on, in present ordinal order.
// Deleted rows are included so cancelUpdates can still put them back in place.
void Dataset::renumber()
{
    std::vector<int> ids;
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[size_t(i)].status != RowStatus::Gone) ids.push_back(i);
    std::stable_sort(ids.begin(), ids.end(),
                     [this](int a, int b) { return m_rows[size_t(a)].ordinal < m_rows[size_t(b)].ordinal; });
    qint64 o = kGap;
    for (int id : ids) {
        m_rows[size_t(id)].ordinal = o;
        o += kGap;
    }
}

// Returns the ordinal for a new row placed at pos: the midpoint between the rows now at pos-1 and
// pos. Before the first row, lo is 0; after the last, hi is lo+2·kGap. Neighbours 1048576 and
// 2097152 give 1572864, and appending after 3145728 gives 4194304. Adjacent neighbours leave no
// room, so all rows are renumbered first.
qint64 Dataset::ordinalFor(int pos)
{
    const int n = int(m_order.size());
    auto ordAt = [this](int p) { return m_rows[size_t(m_order[size_t(p)])].ordinal; };
    qint64 lo = pos > 0 ? ordAt(pos - 1) : 0;
    qint64 hi = pos < n ? ordAt(pos) : lo + 2 * kGap;
    if (hi - lo < 2) {
        renumber();
        lo = pos > 0 ? ordAt(pos - 1) : 0;
        hi = pos < n ? ordAt(pos) : lo + 2 * kGap;
    }
    return lo + (hi - lo) / 2;
}

// Gone rows, Unmodified rows and the absence of a current row all read as Unmodified.
UpdateStatus Dataset::updateStatus() const
{
    const int row = isOpen() ? currentRow() : -1;
    if (row < 0) return UpdateStatus::Unmodified;
    switch (m_rows[size_t(row)].status) {
    case RowStatus::Modified:
        return UpdateStatus::Modified;
    case RowStatus::Inserted:
        return UpdateStatus::Inserted;
    case RowStatus::Deleted:
        return UpdateStatus::Deleted;
    default:
        return UpdateStatus::Unmodified;
    }
}

// The logged flag keeps m_log free of duplicates, and m_log's order is the order applyUpdates
// sends rows.
void Dataset::logRow(int row)
{
    Row& r = m_rows[size_t(row)];
    if (r.logged) return;
    r.logged = true;
    m_log.push_back(row);
}

void Dataset::unlogRow(int row)
{
    Row& r = m_rows[size_t(row)];
    if (!r.logged) return;
    r.logged = false;
    m_log.erase(std::remove(m_log.begin(), m_log.end(), row), m_log.end());
}

// ---------------------------------------------------------------- notifications

void Dataset::setState(DatasetState s)
{
    // Signals are held back while m_disabled is nonzero; enableControls later sends one full
    // reset.
    if (m_state == s) return;
    m_state = s;
    if (!m_disabled) emit stateChanged();
}

void Dataset::notifyCurrent()
{
    if (!m_disabled) emit currentChanged(m_pos);
}

void Dataset::notifyRow(int pos)
{
    if (!m_disabled && pos >= 0) emit rowChanged(pos);
}

void Dataset::notifyReset()
{
    if (m_disabled) return;
    emit reset();
    emit stateChanged();
    emit currentChanged(m_pos);
}

void Dataset::enableControls()
{
    // m_disabled is a counter, and only reaching zero re-notifies, with a full reset because
    // single-row signals were dropped meanwhile.
    if (m_disabled > 0 && --m_disabled == 0) notifyReset();
}

int Dataset::addUpdateRecordHook(std::function<void()> hook)
{
    // Ids start at 1 and are never reused within this dataset, so removeUpdateRecordHook cannot
    // hit a newer hook.
    m_hooks.emplace_back(++m_nextHook, std::move(hook));
    return m_nextHook;
}

void Dataset::removeUpdateRecordHook(int id)
{
    m_hooks.erase(
        std::remove_if(m_hooks.begin(), m_hooks.end(), [id](const auto& h) { return h.first == id; }),
        m_hooks.end());
}

// ---------------------------------------------------------------- cursor

void Dataset::scrollTo(int pos, bool setBof, bool setEof)
{
    // Every cursor move comes here so BeforeScroll and AfterScroll fire around it; the caller sets
    // the bof and eof flags.
    fire(BeforeScroll);
    m_pos = pos;
    m_bof = setBof;
    m_eof = setEof;
    notifyCurrent();
    fire(AfterScroll);
}

void Dataset::first()
{
    checkActive();
    checkBrowseMode();
    // An empty dataset gets position -1 with both flags set.
    scrollTo(isEmpty() ? -1 : 0, true, isEmpty());
}

void Dataset::last()
{
    checkActive();
    checkBrowseMode();
    scrollTo(recordCount() - 1, isEmpty(), true);
}

void Dataset::next()
{
    checkActive();
    checkBrowseMode();
    // Stepping past the last row only sets eof, without moving or firing scroll events, so a loop
    // that tests eof before each next() ends after the last row.
    if (m_eof) return;
    if (m_pos + 1 >= recordCount()) {
        m_eof = true;
        return;
    }
    scrollTo(m_pos + 1, false, false);
}

void Dataset::prior()
{
    checkActive();
    checkBrowseMode();
    // Stepping before the first row only sets bof, with no move and no scroll events.
    if (m_bof) return;
    if (m_pos <= 0) {
        m_bof = true;
        return;
    }
    scrollTo(m_pos - 1, false, false);
}

void Dataset::moveTo(int pos)
{
    checkActive();
    // The range is checked against positions as they are before a pending edit is settled.
    if (pos < 0 || pos >= recordCount())
        throw Error(QStringLiteral("Registro %1 fora do intervalo.").arg(pos));
    if (pos == m_pos) return;
    // Posting or cancelling the row in edit may remove a row: follow the target by id.
    const int target = m_order[size_t(pos)];
    checkBrowseMode();
    pos = positionOf(target);
    if (pos < 0 || pos == m_pos) return;
    scrollTo(pos, false, false);
}

bool Dataset::locate(const QString& fieldName, const QVariant& value, LocateOptions opts)
{
    return locate(QStringList{fieldName}, QVariantList{value}, opts);
}

// Scans from the first position for the first row whose values match every given field, moving
// there on success and staying put otherwise. Without PartialKey, text searched in a non-text
// field is converted first, so '10' finds Integer 10. Text that cannot convert returns false, and
// missing values compare as null.
bool Dataset::locate(const QStringList& fields, const QVariantList& values, LocateOptions opts)
{
    checkActive();
    checkBrowseMode();
    std::vector<int> idx;
    std::vector<DataType> types;
    for (const QString& f : fields) {
        // field() throws on an unknown name.
        idx.push_back(field(f).index());
        types.push_back(m_fields[size_t(idx.back())].type);
    }
    for (int p = 0; p < recordCount(); ++p) {
        const int row = m_order[size_t(p)];
        bool all = true;
        for (size_t i = 0; i < idx.size() && all; ++i) {
            QVariant want = i < size_t(values.size()) ? values[qsizetype(i)] : QVariant();
            if (!opts.testFlag(LocateOption::PartialKey) && want.typeId() == QMetaType::QString &&
                types[i] != DataType::String && types[i] != DataType::Memo) {
                try {
                    want = Field::convert(want, types[i]);
                } catch (const Error&) {
                    return false;
                }
            }
            all = sameValue(rowValue(row, idx[i]), want, opts);
        }
        if (all) {
            scrollTo(p, false, false);
            return true;
        }
    }
    return false;
}

Bookmark Dataset::bookmark() const
{
    // Holds the row id rather than the position, so it survives inserts and deletes elsewhere; the
    // generation ties it to this open.
    return Bookmark{isOpen() ? currentRow() : -1, m_generation};
}

bool Dataset::bookmarkValid(const Bookmark& b) const
{
    // Invalid after a reopen or refresh, and for deleted or removed rows.
    if (!isOpen() || b.generation != m_generation || b.row < 0 || b.row >= int(m_rows.size())) return false;
    const RowStatus s = m_rows[size_t(b.row)].status;
    return s != RowStatus::Deleted && s != RowStatus::Gone;
}

void Dataset::gotoBookmark(const Bookmark& b)
{
    checkActive();
    checkBrowseMode();
    const int pos = bookmarkValid(b) ? positionOf(b.row) : -1;
    if (pos < 0) throw Error(QStringLiteral("Registro não encontrado."));
    scrollTo(pos, false, false);
}

// ---------------------------------------------------------------- editing

void Dataset::checkBrowseMode()
{
    // Settles a pending edit before an operation that needs browse state. Hooks run first so late
    // control values reach the buffer. A modified buffer is then posted, which runs the hooks
    // again; an unmodified one is cancelled, which removes a blank inserted row.
    checkActive();
    if (!isEditing()) return;
    // Iterates over a copy, so a hook that adds or removes hooks does not disturb the loop.
    for (auto hooks = m_hooks; auto& [id, hook] : hooks)
        hook();
    if (m_modified)
        post();
    else
        cancel();
}

void Dataset::insert()
{
    checkActive();
    checkBrowseMode();
    // Inserts before the current row, or at 0 when there is none.
    doInsert(m_pos < 0 ? 0 : m_pos);
}

void Dataset::append()
{
    checkActive();
    checkBrowseMode();
    doInsert(recordCount());
}

// Creates the row at once with a fresh id at the end of m_rows, so it appears in m_order while its
// values live only in the buffer. If OnNewRecord throws, the row is cancelled and the exception
// passed on. m_modified is cleared after OnNewRecord, so defaults set by that handler alone leave
// a buffer that checkBrowseMode cancels.
void Dataset::doInsert(int pos)
{
    fire(BeforeInsert);
    fire(BeforeScroll);
    // Computed before the row enters m_order, since ordinalFor reads the neighbours at pos.
    const qint64 ord = ordinalFor(pos);
    const int row = int(m_rows.size());
    m_rows.push_back(Row{ord, RowStatus::Inserted, false});
    m_order.insert(m_order.begin() + pos, row);
    m_insertedRow = row;
    m_buffer.assign(m_fields.size(), QVariant());
    m_bufferBlobWritten.assign(m_fields.size(), false);
    m_pos = pos;
    m_bof = m_eof = false;
    if (!m_disabled) emit rowInserted(pos);
    setState(DatasetState::Insert);
    try {
        fire(OnNewRecord);
    } catch (...) {
        m_modified = false;
        cancel();
        throw;
    }
    m_modified = false;
    notifyCurrent();
    fire(AfterInsert);
    fire(AfterScroll);
}

void Dataset::edit()
{
    checkActive();
    if (isEditing()) return;
    // On an empty dataset, edit starts an insert instead.
    if (isEmpty()) {
        insert();
        return;
    }
    fire(BeforeEdit);
    // The buffer is a full copy of the row's layered values, so unsaved changes from an earlier
    // post are kept.
    m_buffer = rowValues(currentRow());
    m_bufferBlobWritten.assign(m_fields.size(), false);
    m_modified = false;
    setState(DatasetState::Edit);
    fire(AfterEdit);
}

void Dataset::setFieldValue(int f, const QVariant& v)
{
    checkActive();
    // Any write to the row read back after the last lone insert drops that mark.
    if (currentRow() == m_readBackRow) m_readBackRow = -1;
    if (f < 0 || f >= fieldCount()) throw Error(QStringLiteral("Campo inexistente."));
    const FieldDef& def = m_fields[size_t(f)];
    const DataType t = def.type;
    // Before edit(): a bad value changes nothing.
    const QVariant converted = Field::convert(v, t, def.name);
    checkFits(def, converted, v);
    // Edit state begins on the first write, via insert when the dataset is empty.
    if (!isEditing()) edit();
    m_buffer[size_t(f)] = converted;
    if (isBlobType(t)) m_bufferBlobWritten[size_t(f)] = true;
    m_modified = true;
    notifyRow(m_pos);
}

// Applies the column's own numeric limits, taken from its type oid and modifier, to Integer and
// Float fields. Unbounded types pass, and the message shows the value as given rather than
// converted.
void Dataset::checkFits(const FieldDef& def, const QVariant& converted, const QVariant& given) const
{
    if (converted.isNull() || (def.type != DataType::Float && def.type != DataType::Integer)) return;
    const NumberLimits limits = NumberLimits::of(def.typeOid, def.typeModifier);
    if (!limits.bounded() || limits.holds(converted.toDouble())) return;
    rangeError(shownNumber(given), def.name, limits.largestText());
}

// Bulk edit that bypasses the edit buffer. For each position, newValue gets the row's present
// value; its result is converted, range-checked and written into the row's unsaved layer, copied
// from the layered values on first touch. Rows become Modified unless already Inserted, and are
// logged. Out-of-range positions are skipped, and one reset is sent at the end.
void Dataset::setFieldOnRows(int f, const std::vector<int>& positions,
                             const std::function<QVariant(const QVariant&)>& newValue)
{
    checkActive();
    if (f < 0 || f >= fieldCount()) throw Error(QStringLiteral("Campo inexistente."));
    checkBrowseMode();
    const FieldDef& def = m_fields[size_t(f)];
    const DataType t = def.type;
    for (const int pos : positions) {
        if (pos < 0 || pos >= int(m_order.size())) continue;
        const int row = m_order[size_t(pos)];
        auto it = m_current.find(row);
        const QVariant given = newValue(it != m_current.end() ? it->second[size_t(f)] : readValue(row, f));
        const QVariant v = Field::convert(given, t, def.name);
        checkFits(def, v, given);
        if (it == m_current.end()) it = m_current.emplace(row, rowValues(row)).first;
        it->second[size_t(f)] = v;
        Row& r = m_rows[size_t(row)];
        if (r.status == RowStatus::Unmodified) r.status = RowStatus::Modified;
        logRow(row);
    }
    notifyReset();
}

// Moves the buffer into the row's unsaved layer and logs the row. An insert is kept even when
// nothing was typed; an edit without changes stores nothing and leaves the row's status alone.
// Blob flags are ORed into the row's posted flags, so earlier writes stay marked.
void Dataset::post()
{
    checkActive();
    if (!isEditing()) return;
    for (auto hooks = m_hooks; auto& [id, hook] : hooks)
        hook();
    fire(BeforePost);
    const int row = currentRow();
    Row& r = m_rows[size_t(row)];
    if (m_state == DatasetState::Insert) {
        m_current[row] = std::move(m_buffer);
        r.status = RowStatus::Inserted;
        logRow(row);
        m_insertedRow = -1;
    } else if (m_modified) {
        m_current[row] = std::move(m_buffer);
        if (r.status == RowStatus::Unmodified) r.status = RowStatus::Modified;
        logRow(row);
    }
    if (std::find(m_bufferBlobWritten.begin(), m_bufferBlobWritten.end(), true) !=
        m_bufferBlobWritten.end()) {
        auto& flags = m_blobWritten[row];
        flags.resize(m_fields.size(), false);
        for (size_t i = 0; i < flags.size(); ++i)
            flags[i] = flags[i] || m_bufferBlobWritten[i];
    }
    m_buffer.clear();
    m_bufferBlobWritten.clear();
    m_modified = false;
    setState(DatasetState::Browse);
    notifyRow(m_pos);
    fire(AfterPost);
}

// Cancelling an edit drops the buffer and keeps the row; cancelling an insert also removes the new
// row.
void Dataset::cancel()
{
    checkActive();
    if (!isEditing()) return;
    fire(BeforeCancel);
    const bool wasInsert = m_state == DatasetState::Insert;
    m_buffer.clear();
    m_bufferBlobWritten.clear();
    m_modified = false;
    if (!wasInsert) {
        setState(DatasetState::Browse);
        notifyRow(m_pos);
        fire(AfterCancel);
        return;
    }
    // The cursor and the state are settled before anyone hears of the removal: a control
    // that reads the current record from its slot must not find the emptied edit buffer.
    const int pos = m_pos;
    // The row becomes Gone but keeps its id in m_rows, so ids never shift. The cursor then takes
    // the row that followed, or the new last one.
    m_rows[size_t(m_order[size_t(pos)])].status = RowStatus::Gone;
    m_order.erase(m_order.begin() + pos);
    m_insertedRow = -1;
    m_pos = std::min(pos, recordCount() - 1);
    m_bof = m_eof = isEmpty();
    setState(DatasetState::Browse);
    if (!m_disabled) emit rowRemoved(pos);
    notifyCurrent();
    fire(AfterCancel);
}

// In insert state, deleting means cancelling the new row. Otherwise any edit buffer is discarded
// without posting and the row leaves m_order. A row inserted but not yet applied is dropped
// entirely, while an existing row is marked Deleted and logged so applyUpdates sends a delete.
void Dataset::remove()
{
    checkActive();
    if (m_state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (isEmpty()) throw Error(QStringLiteral("Não é possível executar esta operação em um dataset vazio."));
    fire(BeforeDelete);
    fire(BeforeScroll);
    m_buffer.clear();
    m_bufferBlobWritten.clear();
    m_modified = false;
    const int pos = m_pos;
    const int row = currentRow();
    Row& r = m_rows[size_t(row)];
    if (r.status == RowStatus::Inserted) {
        // Never written: forget it altogether.
        unlogRow(row);
        r.status = RowStatus::Gone;
        m_current.erase(row);
    } else {
        r.status = RowStatus::Deleted;
        logRow(row);
    }
    m_order.erase(m_order.begin() + pos);
    m_pos = std::min(pos, recordCount() - 1);
    m_bof = m_eof = isEmpty();
    setState(DatasetState::Browse);
    if (!m_disabled) emit rowRemoved(pos);
    notifyCurrent();
    fire(AfterDelete);
    fire(AfterScroll);
}

// ---------------------------------------------------------------- cached updates

Params Dataset::paramsFor(int row, bool withNew) const
{
    // Binds each field by name to its present value when withNew is set, and OLD_name to its last
    // read value. For example, field qty read as 3 and changed to 5 gives qty=5 and OLD_qty=3.
    Params p;
    for (size_t f = 0; f < m_fields.size(); ++f) {
        const QString& n = m_fields[f].name;
        if (withNew) p.set(n, rowValue(row, int(f)));
        p.set(QStringLiteral("OLD_") + n, readValue(row, int(f)));
    }
    return p;
}

// Sends logged rows to the update object, in log order, inside one transaction. It does not clear
// the log; commitUpdates or cancelUpdates must follow. A throw before tx.commit leaves the
// transaction uncommitted.
void Dataset::applyUpdates()
{
    checkActive();
    checkBrowseMode();
    if (m_log.empty()) return;
    if (!m_update) throw Error(QStringLiteral("Dataset sem objeto de atualização."));
    // The update object's own connection is used first, then the dataset's.
    Connection* c = m_update->connection() ? m_update->connection() : m_connection;
    if (!c) throw Error(QStringLiteral("Dataset sem conexão."));
    // One new row outside a transaction is one statement, atomic on its own: no
    // transaction around it (two round trips fewer for every scanned box).
    if (m_log.size() == 1 && m_rows[size_t(m_log.front())].status == RowStatus::Inserted &&
        !c->inTransaction()) {
        const int row = m_log.front();
        const Params values = paramsFor(row, true);
        std::optional<Statement> readBack;
        // Read-back needs the option on, the dataset's own connection and an insert statement that
        // does something. It also needs non-null key values on the new row, or rowStatement gives
        // nothing.
        if (m_readBackInserted && c == m_connection &&
            !UpdateSql::isNoOp(m_update->sql(UpdateKind::Insert))) {
            QVariantList keys;
            for (const QString& k : std::as_const(m_keyFields))
                keys << rowValue(row, fieldIndex(k));
            readBack = rowStatement(keys);
        }
        if (!readBack) {
            m_update->exec(UpdateKind::Insert, *c, values);
            return;
        }
        // Both or neither: they run in one implicit transaction.
        const std::vector<Result> r =
            c->execBatch({{m_update->sql(UpdateKind::Insert).join(u'\n'), values}, *readBack});
        // Result 1 is the read-back. Its values become the row's unsaved layer, and m_readBackRow
        // marks the row until a field of it is written.
        if (takeRowValues(row, r[1], false)) m_readBackRow = row;
        return;
    }
    TransactionScope tx(*c);
    for (int row : m_log) {
        switch (m_rows[size_t(row)].status) {
        case RowStatus::Inserted:
            m_update->exec(UpdateKind::Insert, *c, paramsFor(row, true));
            break;
        case RowStatus::Modified:
            m_update->exec(UpdateKind::Modify, *c, paramsFor(row, true));
            break;
        case RowStatus::Deleted:
            // Deletes also get the new values, so OLD_ and plain names are both bound.
            m_update->exec(UpdateKind::Delete, *c, paramsFor(row, true));
            break;
        default:
            break;
        }
    }
    tx.commit();
}

// Makes applied changes the new baseline. Deleted rows become Gone and lose their layers; the
// others become Unmodified, and their unsaved layer becomes the read layer, so later OLD_
// parameters use the saved values. Blob flags are cleared, and no signals are sent.
void Dataset::commitUpdates()
{
    checkActive();
    for (int row : m_log) {
        Row& r = m_rows[size_t(row)];
        r.logged = false;
        m_blobWritten.erase(row);
        if (r.status == RowStatus::Deleted) {
            r.status = RowStatus::Gone;
            m_current.erase(row);
            m_read.erase(row);
            continue;
        }
        r.status = RowStatus::Unmodified;
        if (auto it = m_current.find(row); it != m_current.end()) {
            m_read[row] = std::move(it->second);
            m_current.erase(it);
        }
    }
    m_log.clear();
}

// Undoes every logged change after ending any edit. Inserted rows leave m_order and become Gone,
// deleted rows return to m_order at their ordinal, and unsaved layers and blob flags are dropped.
// The cursor stays on the same row if it is still shown, otherwise at the old position clamped.
void Dataset::cancelUpdates()
{
    checkActive();
    if (isEditing()) cancel();
    const int current = currentRow();
    const int oldPos = m_pos;
    for (int row : m_log) {
        Row& r = m_rows[size_t(row)];
        r.logged = false;
        m_current.erase(row);
        m_blobWritten.erase(row);
        if (r.status == RowStatus::Inserted) {
            const int p = positionOf(row);
            if (p >= 0) m_order.erase(m_order.begin() + p);
            r.status = RowStatus::Gone;
        } else if (r.status == RowStatus::Deleted) {
            r.status = RowStatus::Unmodified;
            // upper_bound on the ordinal keeps m_order sorted, since renumber also spaces deleted
            // rows.
            const auto it =
                std::upper_bound(m_order.begin(), m_order.end(), r.ordinal,
                                 [this](qint64 o, int id) { return o < m_rows[size_t(id)].ordinal; });
            m_order.insert(it, row);
        } else {
            r.status = RowStatus::Unmodified;
        }
    }
    m_log.clear();
    m_pos = positionOf(current);
    // When the old row was removed, the old position is reused, clamped to the new row count.
    if (m_pos < 0) m_pos = isEmpty() ? -1 : std::clamp(oldPos, 0, recordCount() - 1);
    m_bof = m_eof = isEmpty();
    notifyReset();
}

} // namespace kolva::data
