#pragma once
// The query with cached updates the windows are written against.
//
// Order of events (each step runs only if the one before did not throw; a throw in a
// Before* handler, kolva::Abort included, leaves the dataset as it was):
//   open:    BeforeOpen, fetch, state Browse, AfterOpen, AfterScroll (only when rows came)
//   insert/append: (a row in edit is posted if modified, else cancelled)
//            BeforeInsert, BeforeScroll, new row shown, state Insert, OnNewRecord
//            (a throw here drops the row again), AfterInsert, AfterScroll
//   edit:    BeforeEdit, state Edit, AfterEdit. On an empty dataset edit() inserts.
//   post:    bound controls write pending text, BeforePost, row stored and logged,
//            state Browse, AfterPost. A throw in BeforePost keeps the row in
//            Edit/Insert with its values; AfterPost may apply and commit the log.
//   cancel:  BeforeCancel, row restored (a new row disappears), state Browse, AfterCancel
//   remove:  in Insert it is cancel(). Otherwise BeforeDelete, BeforeScroll, row
//            removed and logged, state Browse, AfterDelete, AfterScroll.
//   close:   BeforeClose, state Inactive (pending changes are dropped), AfterClose
//   first/next/prior/last/moveTo/locate/gotoBookmark: a row in edit is posted if
//            modified, else cancelled; then BeforeScroll, move, AfterScroll.
#include "connection.h"
#include "errors.h"
#include "params.h"
#include "result.h"
#include "updatesql.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kolva::data {

class Dataset;

enum class DataType { Unknown, String, Memo, Integer, Float, Boolean, Date, DateTime, Time, Blob };
enum class DatasetState { Inactive, Browse, Edit, Insert };
enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

enum class LocateOption { CaseInsensitive = 1, PartialKey = 2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)

// Marks a row; stays valid while the row exists in the same opening of the dataset.
struct Bookmark
{
    int row = -1;
    quint64 generation = 0;
    bool isNull() const { return row < 0; }
};

// A light handle on one field of a dataset's current row.
class Field
{
public:
    Field() = default;
    Field(Dataset* ds, int index) : m_ds(ds), m_index(index) {}

    bool isValid() const { return m_ds && m_index >= 0; }
    int index() const { return m_index; }
    QString name() const;
    DataType dataType() const;
    // The most characters the column takes (char(n), varchar(n)); -1 when unbounded.
    int size() const;
    bool isBlob() const { return dataType() == DataType::Blob || dataType() == DataType::Memo; }

    QVariant value() const;
    QVariant oldValue() const; // as read from the database (null on a new row)
    // Converts to the field's type; empty text becomes null. Puts a browsing dataset
    // in edit. Throws Error when the text does not convert.
    void setValue(const QVariant& v);
    void clear() { setValue(QVariant()); }

    bool isNull() const;
    QString asString() const;
    double asDouble() const;
    qlonglong asInteger() const;
    QDateTime asDateTime() const;
    QDate asDate() const;
    bool asBoolean() const;
    // Binary or memo content written since the row was read.
    bool isModified() const;

    // The text form used for comparisons and edit boxes.
    static QString toText(const QVariant& v, DataType t);
    // Throws Error naming `field` (when given) for what does not convert; a number
    // typed as text is read by parseTypedNumber.
    static QVariant convert(const QVariant& v, DataType t, const QString& field = {});

private:
    Dataset* m_ds = nullptr;
    int m_index = -1;
};

class Dataset : public QObject
{
    Q_OBJECT
public:
    using Event = std::function<void(Dataset&)>;

    explicit Dataset(QObject* parent = nullptr);
    ~Dataset() override;

    // --- events (plain C++ calls: a throw reaches the caller of the operation)
    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    Event BeforeInsert, OnNewRecord, AfterInsert;
    Event BeforeEdit, AfterEdit;
    Event BeforePost, AfterPost;
    Event BeforeCancel, AfterCancel;
    Event BeforeDelete, AfterDelete;
    Event BeforeScroll, AfterScroll;

    // --- statement
    QStringList& sql() { return m_sql; }
    const QStringList& sql() const { return m_sql; }
    void setSql(const QStringList& lines) { m_sql = lines; }
    Params& params() { return m_params; }
    void setParam(const QString& name, const QVariant& value) { m_params.set(name, value); }
    QVariant param(const QString& name) const { return m_params.value(name); }
    void setConnection(Connection* c) { m_connection = c; }
    Connection* connection() const { return m_connection; }
    // How open() and refresh() have the statement planned. Datasets are mostly lists
    // and searches whose filters come and go with their parameters, so the default is
    // Plan::PerExecution; a dataset read by key many times may ask for Plan::Prepared.
    void setPlan(Plan plan) { m_plan = plan; }
    Plan plan() const { return m_plan; }
    void setUpdateObject(UpdateSql* u) { m_update = u; }
    UpdateSql* updateObject() const { return m_update; }
    // Columns that identify a row, so refresh() can find it again.
    void setKeyFields(const QStringList& names) { m_keyFields = names; }

    // A field that is not a column of the statement (kept in memory only, e.g. a
    // mark), or a column whose type should be taken as given. Before open.
    void addField(const QString& name, DataType type);
    void clearAddedFields() { m_added.clear(); }

    // --- life
    void open();
    // The statement open() runs, with the dataset's values and plan (to send it with
    // others in one batch), and open() on its result read that way (BeforeOpen does not
    // run: the statement was read before).
    Statement openStatement() const { return {m_sql.join(u'\n'), m_params, m_plan}; }
    // The same with these values set over the dataset's own (the dataset left as it is).
    Statement openStatement(const Params& values) const;
    void open(Result prefetched);
    // Closed, given these values and opened again on pre's read of its statement: the one
    // sent ahead when it is the same, else read now. BeforeOpen runs before the statement
    // is taken.
    void reopen(const Params& values, Prefetch& pre);
    void close();
    // Runs the statement again; the cursor stays on the same key (or index) when it
    // still exists. Pending cached changes are dropped.
    void refresh();
    // Reads the current row again, by its key fields, through the dataset's own
    // statement: what the database holds now (defaults, joined descriptions) without
    // reading every other row again. False, and the row as it was, when the statement
    // no longer yields it or the dataset has no key fields.
    bool refreshCurrentRow();
    // A row inserted alone outside a transaction is read back, through the same statement,
    // in the round trip of its insert (needs key fields). Off by default.
    void setReadBackInserted(bool on) { m_readBackInserted = on; }
    // The current row holds the values read back with its insert, unchanged since.
    bool currentRowReadBack() const { return m_pos >= 0 && currentRow() == m_readBackRow; }
    bool isOpen() const { return m_state != DatasetState::Inactive; }
    bool active() const { return isOpen(); }
    DatasetState state() const { return m_state; }
    bool isEmpty() const { return m_order.empty(); }
    int recordCount() const { return int(m_order.size()); }

    // --- cursor (positions are 0-based; -1 when empty)
    int recNo() const { return m_pos; }
    void first();
    void next();
    void prior();
    void last();
    void moveTo(int pos);
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool locate(const QString& field, const QVariant& value, LocateOptions opts = {});
    bool locate(const QStringList& fields, const QVariantList& values, LocateOptions opts = {});
    Bookmark bookmark() const;
    bool bookmarkValid(const Bookmark& b) const;
    void gotoBookmark(const Bookmark& b);

    // --- editing
    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void remove();
    // Posts a modified row in edit, cancels an unmodified one.
    void checkBrowseMode();
    // One field of many rows at once (marking every row of a long list): for each
    // position, newValue(current value) is stored and the row logged as edit + post
    // would, but no row events run; one reset tells the views. A row in edit is
    // posted or cancelled first.
    void setFieldOnRows(int field, const std::vector<int>& positions,
                        const std::function<QVariant(const QVariant&)>& newValue);
    bool isModified() const { return m_modified; }
    bool isEditing() const { return m_state == DatasetState::Edit || m_state == DatasetState::Insert; }

    // --- fields
    int fieldCount() const { return int(m_fields.size()); }
    QString fieldName(int i) const { return m_fields[size_t(i)].name; }
    DataType fieldType(int i) const { return m_fields[size_t(i)].type; }
    // The most characters field i takes (char(n), varchar(n)); -1 when unbounded.
    int fieldLength(int i) const { return m_fields[size_t(i)].length; }
    int fieldIndex(const QString& name) const; // -1 when absent
    Field field(int i) { return Field(this, i); }
    Field field(const QString& name); // throws Error when absent
    Field findField(const QString& name) { return Field(this, fieldIndex(name)); }
    Field operator[](const QString& name) { return field(name); }

    // Value of a field at a position, as the current row shows it (the edit buffer
    // for the row being edited).
    QVariant valueAt(int pos, int fieldIndex) const;
    // valueAt(pos, fieldIndex) for every position, in one pass. Each distinct
    // date-time text is converted once: the conversion asks the system for the
    // time zone every time, which dominates sorting a long list by a date.
    std::vector<QVariant> columnValues(int fieldIndex) const;
    UpdateStatus updateStatus() const;

    // --- cached updates
    bool updatesPending() const { return !m_log.empty(); }
    // Runs the update object's statements for every logged row, in log order. On a
    // statement error nothing in memory changes and the error propagates. Without a
    // transaction in progress the statements run in one of their own.
    void applyUpdates();
    // Forget the log: the rows as they are now count as read.
    void commitUpdates();
    // Every row back to how it was read: new rows vanish, deleted rows return.
    void cancelUpdates();

    // Controls write their pending text before a post; the hook may throw to stop it.
    int addUpdateRecordHook(std::function<void()> hook);
    void removeUpdateRecordHook(int id);

    // Batch work without repainting bound controls; the last enable resets them.
    void disableControls() { ++m_disabled; }
    void enableControls();
    bool controlsDisabled() const { return m_disabled > 0; }

signals:
    void stateChanged();
    void currentChanged(int pos);
    void rowChanged(int pos);
    void rowInserted(int pos);
    void rowRemoved(int pos);
    // Opened, closed, refreshed or many rows changed at once.
    void reset();

private:
    friend class Field;
    struct FieldDef
    {
        QString name;
        DataType type = DataType::Unknown;
        int column = -1;       // in the result; -1 for fields kept in memory only
        int length = -1;       // declared length of a (var)char column
        unsigned typeOid = 0;  // the column's PostgreSQL type, 0 for fields kept in memory
        int typeModifier = -1; // numeric(p,s) and the like
    };
    // Refuses, naming the field, a number its column cannot hold.
    void checkFits(const FieldDef& def, const QVariant& converted, const QVariant& given) const;
    enum class RowStatus : quint8 { Unmodified, Modified, Inserted, Deleted, Gone };
    struct Row
    {
        qint64 ordinal = 0;
        RowStatus status = RowStatus::Unmodified;
        bool logged = false;
    };
    using Values = std::vector<QVariant>;

    void checkActive() const;
    int currentRow() const { return m_pos >= 0 ? m_order[size_t(m_pos)] : -1; }
    QVariant readValue(int row, int f) const;
    QVariant rowValue(int row, int f) const;
    Values rowValues(int row) const;
    Values readValues(int row) const;
    int positionOf(int row) const;
    qint64 ordinalFor(int pos);
    void renumber();
    void doInsert(int pos);
    void scrollTo(int pos, bool setBof, bool setEof);
    void setState(DatasetState s);
    void fire(const Event& e)
    {
        if (e) e(*this);
    }
    void notifyCurrent();
    void notifyRow(int pos);
    void notifyReset();
    void setFieldValue(int f, const QVariant& v);
    void buildFields();
    void logRow(int row);
    void unlogRow(int row);
    Params paramsFor(int row, bool withNew) const;
    void resetStorage();
    // The statement that reads the row with these key values again; none without keys.
    std::optional<Statement> rowStatement(const QVariantList& keys) const;
    // Takes the row's values from a read of rowStatement(): false when it found no row.
    bool takeRowValues(int row, const Result& r, bool asRead);

    QStringList m_sql;
    Params m_params;
    Connection* m_connection = nullptr;
    Plan m_plan = Plan::PerExecution;
    UpdateSql* m_update = nullptr;
    QStringList m_keyFields;
    std::vector<FieldDef> m_added;
    std::vector<FieldDef> m_fields;
    int m_resultColumns = 0;

    DatasetState m_state = DatasetState::Inactive;
    Result m_result;
    int m_baseRows = 0;
    std::vector<Row> m_rows;                   // by row id; ids below m_baseRows are result rows
    std::vector<int> m_order;                  // ids of the rows shown, ordered by ordinal
    std::unordered_map<int, Values> m_current; // values changed since read
    std::unordered_map<int, Values> m_read;    // rows whose "as read" values differ from the result
    std::unordered_map<int, std::vector<bool>> m_blobWritten; // binary fields written since read
    std::vector<int> m_log;                                   // changed rows, in order of first change
    bool m_readBackInserted = false;
    int m_readBackRow = -1; // the row read back with its insert
    quint64 m_generation = 0;

    int m_pos = -1;
    bool m_bof = true, m_eof = true;
    Values m_buffer; // the row in Edit/Insert
    std::vector<bool> m_bufferBlobWritten;
    bool m_modified = false;
    int m_insertedRow = -1; // the row being inserted

    std::vector<std::pair<int, std::function<void()>>> m_hooks;
    int m_nextHook = 0;
    int m_disabled = 0;
};

} // namespace kolva::data

Q_DECLARE_OPERATORS_FOR_FLAGS(kolva::data::LocateOptions)
