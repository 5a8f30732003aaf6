/*
 * Presents a Dataset as a flat Qt table model and keeps a view's current row in step with the
 * dataset's cursor. The model keeps its own row count, changed only from the dataset's signals and
 * always between the matching begin and end notifications. Columns are either the dataset's fields
 * in order or an explicit Column list whose field indexes are cached in m_fieldOfColumn. Writes
 * from the view run inside guard, so a refused move, write or post comes back as false instead of
 * an exception. A cache of one column's raw values feeds the filter proxy's sort, and any change
 * to rows or columns drops it.
 */
#include "datasetmodel.h"

#include "abort.h"
#include <utility>

#include <QAbstractProxyModel>
#include <QItemSelectionModel>

namespace kolva::ui {

using data::Dataset;
using data::Field;

namespace {

// Only native numeric types count, so a numeric string is left to the text comparison and to the
// plain text formatting.
bool isNumber(const QVariant& v)
{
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
}

// Compares a field value with a check box's marked value. Nulls match only each other. When either
// side is a number both are read as doubles, so 1 matches 1.0 and "1". Otherwise, or when one side
// will not convert, the texts are compared, so "S" matches only "S".
bool sameMark(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    if (isNumber(a) || isNumber(b)) {
        bool okA = false, okB = false;
        const double x = a.toDouble(&okA), y = b.toDouble(&okB);
        if (okA && okB) return x == y;
    }
    return a.toString() == b.toString();
}

} // namespace

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

DatasetModel::DatasetModel(Dataset* ds, QObject* parent) : QAbstractTableModel(parent)
{
    setDataset(ds);
}

void DatasetModel::setDataset(Dataset* ds)
{
    // Only the connections this model made are cut, so other listeners of the old dataset keep
    // theirs.
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_ds = ds;
    if (ds) {
        // The destroyed connection resets the model, so the rows of a dataset that is going away
        // stop being offered to the view.
        m_connections << connect(ds, &Dataset::reset, this, &DatasetModel::onReset)
                      << connect(ds, &Dataset::rowChanged, this, &DatasetModel::onRowChanged)
                      << connect(ds, &Dataset::rowInserted, this, &DatasetModel::onRowInserted)
                      << connect(ds, &Dataset::rowRemoved, this, &DatasetModel::onRowRemoved)
                      << connect(ds, &Dataset::currentChanged, this, &DatasetModel::onCurrentChanged)
                      << connect(ds, &QObject::destroyed, this, [this] { onReset(); });
    }
    // Runs with a null dataset too: the view empties and the column mapping is rebuilt as all -1.
    onReset();
}

void DatasetModel::setColumns(const QList<Column>& columns)
{
    // The cached sort keys belong to the old column layout, so they go before the reset.
    dropSortKeys();
    beginResetModel();
    m_columns = columns;
    m_fieldOfColumn.clear();
    for (const Column& c : m_columns)
        m_fieldOfColumn.push_back(m_ds ? m_ds->fieldIndex(c.field) : -1);
    endResetModel();
}

// Appends one column without a reset; its field index is resolved now against the current dataset
// and is rebuilt on the next reset.
int DatasetModel::addColumn(const Column& c)
{
    const int at = int(m_columns.size());
    dropSortKeys();
    beginInsertColumns({}, at, at);
    m_columns << c;
    m_fieldOfColumn.push_back(m_ds ? m_ds->fieldIndex(c.field) : -1);
    endInsertColumns();
    return at;
}

int DatasetModel::columnOfField(const QString& field) const
{
    // Without explicit columns a field's index is its column. With them the first column whose
    // field name matches, ignoring case, wins.
    if (m_columns.isEmpty()) return m_ds ? m_ds->fieldIndex(field) : -1;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString DatasetModel::fieldOfColumn(int column) const
{
    if (!m_columns.isEmpty())
        return column >= 0 && column < m_columns.size() ? m_columns[column].field : QString();
    return m_ds && m_ds->isOpen() && column >= 0 && column < m_ds->fieldCount() ? m_ds->fieldName(column)
                                                                                : QString();
}

bool DatasetModel::isTextColumn(int column) const
{
    // A check-box column or a column outside the list is never text, even when its field holds a
    // string.
    if (!m_columns.isEmpty() && (column < 0 || column >= m_columns.size() || m_columns[column].checkBox))
        return false;
    const int f = fieldOf(column);
    if (!m_ds || !m_ds->isOpen() || f < 0) return false;
    const data::DataType t = m_ds->fieldType(f);
    return t == data::DataType::String || t == data::DataType::Memo;
}

int DatasetModel::fieldOf(int column) const
{
    // Without explicit columns a column is its field's index; with them, an unknown field or an
    // out-of-range column gives -1, which data() and flags() treat as empty and not editable.
    if (m_columns.isEmpty()) return column;
    return column >= 0 && column < int(m_fieldOfColumn.size()) ? m_fieldOfColumn[size_t(column)] : -1;
}

int DatasetModel::effectiveColumnCount() const
{
    if (!m_columns.isEmpty()) return int(m_columns.size());
    return m_ds && m_ds->isOpen() ? m_ds->fieldCount() : 0;
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    // m_rows, not the dataset's current record count: Qt must see the count it was last told about
    // until the matching end notification.
    return parent.isValid() ? 0 : m_rows;
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : effectiveColumnCount();
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    // A row past m_rows can still be asked for while a change is being announced; it shows
    // nothing.
    if (!m_ds || !m_ds->isOpen() || !index.isValid() || index.row() >= m_rows) return {};
    const int f = fieldOf(index.column());
    if (f < 0) return {};
    const Column* col = m_columns.isEmpty() ? nullptr : &m_columns[index.column()];
    const QVariant v = m_ds->valueAt(index.row(), f);
    switch (role) {
    case Qt::DisplayRole:
        // A check-box column paints only its box, not the raw mark value next to it.
        if (col && col->checkBox) return {};
        return formatValue(v, col ? col->displayFormat : QString());
    case Qt::EditRole:
        // The editor starts from the field's own text for its type, not the column's display
        // format, so "1.234,50" is not what gets edited back.
        return Field::toText(v, m_ds->fieldType(f));
    case Qt::CheckStateRole:
        if (col && col->checkBox) return sameMark(v, col->checkedValue) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole: {
        // A non-empty alignment set on the column wins; otherwise integers and floats go right and
        // everything else left.
        if (col && col->alignment) return int(col->alignment);
        const auto t = m_ds->fieldType(f);
        if (t == data::DataType::Integer || t == data::DataType::Float)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    case ValueRole:
        // The unconverted value, which the proxy sorts on and sortKeys caches.
        return v;
    case Qt::ForegroundRole:
    case Qt::BackgroundRole:
        // Rows are in dataset order, so the view row is the dataset position rowStyle expects.
        return rowStyle ? rowStyle(index.row(), role) : QVariant();
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, o, role);
    if (!m_columns.isEmpty()) {
        if (section < 0 || section >= m_columns.size()) return {};
        const Column& c = m_columns[section];
        // A column without a caption is titled by its field name.
        return c.caption.isEmpty() ? c.field : c.caption;
    }
    return m_ds && section < m_ds->fieldCount() ? m_ds->fieldName(section) : QVariant();
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A read-only model, a closed dataset or a column without a field stays selectable but never
    // editable.
    if (m_readOnly || !m_ds || !m_ds->isOpen() || fieldOf(index.column()) < 0) return f;
    const Column* col = m_columns.isEmpty() ? nullptr : &m_columns[index.column()];
    if (col && col->readOnly) return f;
    // A check-box column is made user-checkable instead of editable, so a click toggles it rather
    // than opening an editor.
    return f | (col && col->checkBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Anything flags() does not allow is refused here too, including invalid indexes and read-only
    // columns.
    if (!(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
    const int f = fieldOf(index.column());
    const Column* col = m_columns.isEmpty() ? nullptr : &m_columns[index.column()];
    Dataset* ds = m_ds;
    if (col && col->checkBox) {
        if (role != Qt::CheckStateRole) return false;
        // Compared with Qt::Checked, so a partially checked state counts as unchecked.
        const bool checked = value.toInt() == Qt::Checked;
        // A mark is posted at once, like a click on a check box outside a grid.
        return guard([&] {
            // The cursor moves to the clicked row first so the write and the post act on it; if
            // the move throws, the field is not touched and setData returns false.
            ds->moveTo(index.row());
            // Runs with the clicked row already current, and can cancel the mark by throwing.
            if (beforeCheck) beforeCheck(index.row(), index.column());
            ds->field(f).setValue(checked ? col->checkedValue : col->uncheckedValue);
            ds->post();
        });
    }
    if (role != Qt::EditRole) return false;
    // A text edit is written into the field of the edited row but not posted here.
    return guard([&] {
        ds->moveTo(index.row());
        ds->field(f).setValue(value);
    });
}

void DatasetModel::onReset()
{
    dropSortKeys();
    beginResetModel();
    // Rows and field indexes are read again because an open, a refresh or a new dataset can change
    // both.
    m_rows = m_ds && m_ds->isOpen() ? m_ds->recordCount() : 0;
    m_fieldOfColumn.clear();
    for (const Column& c : m_columns)
        m_fieldOfColumn.push_back(m_ds ? m_ds->fieldIndex(c.field) : -1);
    endResetModel();
    // A reset loses the view's current index; this puts it back on the dataset's row.
    syncViewToDataset();
}

void DatasetModel::onRowChanged(int pos)
{
    // A position the model has not been told about is ignored.
    if (pos < 0 || pos >= m_rows) return;
    // Before the signal: a sorted proxy re-sorts the row as soon as it hears of it.
    if (m_sortKeysColumn >= 0 && pos < int(m_sortKeys.size()))
        m_sortKeys[size_t(pos)] = sortValue(pos, m_sortKeysColumn);
    // With no columns both ends of the range are column 0.
    emit dataChanged(index(pos, 0), index(pos, std::max(0, columnCount() - 1)));
}

// A row coming or going moves the view's current row as a side effect; the dataset
// is in the middle of its own change then, so the view must not drive it. The
// dataset tells where its cursor ended with currentChanged right after.
void DatasetModel::onRowInserted(int pos)
{
    // m_syncing stops syncViewToDataset and the view's current-row handler from reacting to the
    // moves Qt makes while rows shift; exchange keeps an outer true when calls nest.
    const bool was = std::exchange(m_syncing, true);
    dropSortKeys();
    beginInsertRows({}, pos, pos);
    ++m_rows;
    endInsertRows();
    m_syncing = was;
}

void DatasetModel::onRowRemoved(int pos)
{
    const bool was = std::exchange(m_syncing, true);
    dropSortKeys();
    beginRemoveRows({}, pos, pos);
    --m_rows;
    endRemoveRows();
    m_syncing = was;
}

void DatasetModel::onCurrentChanged(int)
{
    // The dataset's cursor moved: the view's current row follows.
    syncViewToDataset();
}

QVariant DatasetModel::sortValue(int row, int column) const
{
    const int f = fieldOf(column);
    // An unmapped column or a closed dataset sorts as invalid values.
    return m_ds && m_ds->isOpen() && f >= 0 ? m_ds->valueAt(row, f) : QVariant();
}

const std::vector<QVariant>& DatasetModel::sortKeys(int column) const
{
    // The cache is rebuilt only when another column is asked for; a negative column rebuilds on
    // every call.
    if (m_sortKeysColumn != column || column < 0) {
        const int f = fieldOf(column);
        // When the dataset still has exactly m_rows records its whole column is taken at once;
        // otherwise each model row is read, giving invalid values where the field is missing.
        if (m_ds && m_ds->isOpen() && f >= 0 && m_ds->recordCount() == m_rows) {
            m_sortKeys = m_ds->columnValues(f);
        } else {
            m_sortKeys.clear();
            m_sortKeys.resize(size_t(m_rows));
            for (int r = 0; r < m_rows; ++r)
                m_sortKeys[size_t(r)] = sortValue(r, column);
        }
        // Recorded after filling; the members are mutable so a const sort can fill them.
        m_sortKeysColumn = column;
    }
    return m_sortKeys;
}

void DatasetModel::dropSortKeys()
{
    m_sortKeysColumn = -1;
    // Swapping with an empty vector frees the storage, which clear() would keep.
    std::vector<QVariant>().swap(m_sortKeys);
}

void DatasetModel::bindSelection(QItemSelectionModel* selection, QAbstractProxyModel* proxy)
{
    // Only the old selection model's connections to this model are cut.
    if (m_selection) disconnect(m_selection, nullptr, this, nullptr);
    m_selection = selection;
    m_proxy = proxy;
    if (!selection) return;
    // The view-to-dataset direction: a row chosen in the view moves the dataset's cursor.
    connect(selection, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // m_syncing is set while the model itself moves the view or rows shift; acting then would
        // drive the dataset from its own change.
        if (m_syncing || !m_ds || !m_ds->isOpen() || !current.isValid()) return;
        // Proxy rows are mapped back, since the dataset counts in source rows.
        const QModelIndex src = m_proxy ? m_proxy->mapToSource(current) : current;
        // Already on that row: no move is made.
        if (!src.isValid() || src.row() == m_ds->recNo()) return;
        const int row = src.row();
        // A refused post keeps the dataset where it was; the view follows it back.
        if (!guard([&] { m_ds->moveTo(row); })) syncViewToDataset();
    });
    syncViewToDataset();
}

void DatasetModel::syncViewToDataset()
{
    // The dataset-to-view direction, skipped while the view is already being moved by this model.
    if (!m_selection || m_syncing || !m_ds) return;
    const int pos = m_ds->isOpen() ? m_ds->recNo() : -1;
    QModelIndex cur = m_selection->currentIndex();
    // A closed dataset, or a cursor past the rows the view knows, leaves the view where it is.
    if (pos < 0 || pos >= m_rows) return;
    // The current cell's column is kept, so moving the cursor does not jump the view to the first
    // column; with no current cell column 0 is used.
    QModelIndex src =
        index(pos, cur.isValid() ? (m_proxy ? m_proxy->mapToSource(cur).column() : cur.column()) : 0);
    if (!src.isValid()) src = index(pos, 0);
    const QModelIndex target = m_proxy ? m_proxy->mapFromSource(src) : src;
    // An invalid target means the row is filtered out by the proxy; the view is left alone.
    if (!target.isValid() || target == cur) return;
    // Set around setCurrentIndex so the currentRowChanged handler does not move the dataset back.
    m_syncing = true;
    m_selection->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
}

QString DatasetModel::toQtDateFormat(const QString& format)
{
    // Delphi-style patterns: m is the month unless it follows an hour (then minutes), n minutes.
    QString out;
    QChar prev;
    // Each run of one letter, any case, is translated as a whole. "dd/mm/yyyy hh:nn" gives
    // "dd/MM/yyyy HH:mm"; in "hh:mm" the m run follows an h and becomes "mm", minutes.
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i].toLower();
        qsizetype n = 1;
        while (i + n < format.size() && format[i + n].toLower() == c)
            ++n;
        switch (c.unicode()) {
        case 'd':
            out += QString(n, u'd');
            break;
        case 'y':
            out += QString(n, u'y');
            break;
        case 'h':
            out += QString(n, u'H');
            break;
        case 'n':
            out += QString(n, u'm');
            break;
        case 's':
            out += QString(n, u's');
            break;
        case 'm':
            out += QString(n, prev == u'h' ? u'm' : u'M');
            break;
        default:
            // Anything else, such as separators, is copied as it stands.
            out += format.mid(i, n);
            break;
        }
        // Only letters update prev, so the ":" between an hour and m does not break the minutes
        // rule.
        if (c.isLetter()) prev = c;
        i += n;
    }
    return out;
}

QString DatasetModel::formatValue(const QVariant& v, const QString& format)
{
    // Null and invalid values show nothing, whatever the format.
    if (!v.isValid() || v.isNull()) return {};
    if (format.isEmpty()) return Field::toText(v, data::DataType::Unknown);
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt =
            v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        return dt.toString(toQtDateFormat(format));
    }
    if (isNumber(v)) {
        // Only the part before the first ";" is used. Decimals are the run of 0 or # after the
        // dot: ",0.00" gives 2, "0.000" gives 3.
        const QString pattern = format.section(u';', 0, 0);
        const qsizetype dot = pattern.indexOf(u'.');
        int decimals = 0;
        if (dot >= 0)
            for (qsizetype i = dot + 1; i < pattern.size() && (pattern[i] == u'0' || pattern[i] == u'#'); ++i)
                ++decimals;
        QLocale loc(QLocale::Portuguese, QLocale::Brazil);
        // A comma in the pattern keeps group separators: 1234.5 with ",0.00" shows "1.234,50",
        // with "0.000" shows "1234,500".
        if (!pattern.contains(u',')) loc.setNumberOptions(QLocale::OmitGroupSeparator);
        return loc.toString(v.toDouble(), 'f', decimals);
    }
    return Field::toText(v, data::DataType::Unknown);
}

} // namespace kolva::ui
