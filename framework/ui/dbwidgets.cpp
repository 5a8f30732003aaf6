#include "dbwidgets.h"
#include "abort.h"

#include <QButtonGroup>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>
#include <optional>

namespace kolva::ui {

using data::Dataset;
using data::Field;

namespace {

void refocusLater(QWidget* w)
{
    QMetaObject::invokeMethod(
        w,
        [p = QPointer<QWidget>(w)] {
            if (p) p->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

// Focus taken by a popup or by another window (a message box the exit handler
// shows) is not the user leaving the field.
bool leavesField(const QFocusEvent* e)
{
    return e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    if (okA && okB) return x == y;
    return a.toString() == b.toString();
}

} // namespace

// ---------------------------------------------------------------- FieldLink

FieldLink::FieldLink(std::function<void()> refresh, std::function<void()> updateRecord)
    : m_refresh(std::move(refresh)), m_updateRecord(std::move(updateRecord))
{
}

FieldLink::~FieldLink()
{
    unhook();
}

void FieldLink::unhook()
{
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    if (m_bound && m_hook) m_bound->removeUpdateRecordHook(m_hook);
    m_hook = 0;
    m_bound = nullptr;
}

void FieldLink::setDataSource(data::DataSource* ds)
{
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = ds;
    if (ds) connect(ds, &data::DataSource::dataSetChanged, this, &FieldLink::rebind);
    rebind();
}

void FieldLink::setFieldName(const QString& name)
{
    m_fieldName = name;
    if (m_refresh) m_refresh();
}

data::Dataset* FieldLink::dataset() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

data::Field FieldLink::field() const
{
    if (!isLive() || m_fieldName.isEmpty()) return {};
    return m_source->dataSet()->findField(m_fieldName);
}

void FieldLink::rebind()
{
    unhook();
    Dataset* ds = dataset();
    if (ds) {
        m_bound = ds;
        auto refresh = [this] {
            if (m_refresh) m_refresh();
        };
        m_connections << connect(ds, &Dataset::reset, this, refresh)
                      << connect(ds, &Dataset::stateChanged, this, refresh)
                      << connect(ds, &Dataset::currentChanged, this, refresh)
                      << connect(ds, &Dataset::rowRemoved, this, refresh)
                      << connect(ds, &Dataset::rowChanged, this,
                                 [this, ds](int pos) {
                                     if (pos == ds->recNo() && m_refresh) m_refresh();
                                 })
                      << connect(ds, &QObject::destroyed, this, [this] { rebind(); });
        if (m_updateRecord)
            m_hook = ds->addUpdateRecordHook([this] {
                if (m_source && m_source->enabled()) m_updateRecord();
            });
    }
    if (m_refresh) m_refresh();
}

// ---------------------------------------------------------------- DbEdit

DbEdit::DbEdit(QWidget* parent) : QLineEdit(parent), m_link([this] { refresh(); }, [this] { updateRecord(); })
{
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_charCase == CharCase::Normal) return;
        const QString cased = m_charCase == CharCase::Upper ? t.toUpper() : t.toLower();
        if (cased == t) return;
        const int pos = cursorPosition();
        setText(cased);
        setModified(true);
        setCursorPosition(pos);
    });
    refresh();
}

void DbEdit::setCharCase(CharCase c)
{
    m_charCase = c;
}

void DbEdit::setReadOnly(bool on)
{
    m_readOnly = on;
    refresh();
}

QString DbEdit::textFromField(const data::Field& f) const
{
    return f.asString();
}

void DbEdit::refresh()
{
    const Field f = m_link.field();
    QLineEdit::setReadOnly(m_readOnly || !f.isValid());
    setText(f.isValid() ? textFromField(f) : QString());
}

void DbEdit::updateRecord()
{
    if (!isModified()) return;
    Field f = m_link.field();
    if (!f.isValid() || m_readOnly) return;
    f.setValue(valueFromText(text()));
    setModified(false);
}

void DbEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (!leavesField(e) || m_inExit) return;
    m_inExit = true;
    bool ok = guard([this] { updateRecord(); });
    if (ok && onExit) {
        const auto handler = onExit; // the handler may detach itself
        ok = guard([&] { handler(this); });
    }
    m_inExit = false;
    if (!ok) refocusLater(this);
}

void DbEdit::keyPressEvent(QKeyEvent* e)
{
    // Esc drops what was typed before the window gets it.
    if (e->key() == Qt::Key_Escape && isModified()) {
        refresh();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------- DbDateEdit

DbDateEdit::DbDateEdit(QWidget* parent) : DbEdit(parent)
{
    setInputMask(QStringLiteral("99/99/9999;_"));
    refresh();
}

QString DbDateEdit::textFromField(const data::Field& f) const
{
    return f.isNull() ? QString() : f.asDate().toString(QStringLiteral("dd/MM/yyyy"));
}

QVariant DbDateEdit::valueFromText(const QString& text) const
{
    QString digits = text;
    digits.remove(u'/').remove(u'_').remove(u' ');
    if (digits.isEmpty()) return {};
    const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid()) throw Error(QStringLiteral("'%1' não é uma data válida.").arg(text));
    return d;
}

QDate DbDateEdit::date() const
{
    try {
        return valueFromText(text()).toDate();
    } catch (const Error&) {
        return {};
    }
}

// ---------------------------------------------------------------- DbText

DbText::DbText(QWidget* parent) : QLabel(parent), m_link([this] { refresh(); }) {}

void DbText::refresh()
{
    const Field f = m_link.field();
    if (!f.isValid()) {
        setText(QString());
        return;
    }
    setText(m_format.isEmpty() ? f.asString() : DatasetModel::formatValue(f.value(), m_format));
}

// ---------------------------------------------------------------- DbCheckBox

DbCheckBox::DbCheckBox(QWidget* parent) : QCheckBox(parent), m_link([this] { refresh(); })
{
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        if (!guard([&] {
                Field f = m_link.field();
                if (f.isValid()) f.setValue(checked ? m_checked : m_unchecked);
            }))
            refresh();
    });
    refresh();
}

void DbCheckBox::setValues(const QVariant& checked, const QVariant& unchecked)
{
    m_checked = checked;
    m_unchecked = unchecked;
    refresh();
}

void DbCheckBox::refresh()
{
    const Field f = m_link.field();
    setEnabled(f.isValid() && !m_readOnly);
    const QSignalBlocker block(this);
    setChecked(f.isValid() && sameValue(f.value(), m_checked));
}

// ---------------------------------------------------------------- DbRadioGroup

DbRadioGroup::DbRadioGroup(QWidget* parent)
    : QGroupBox(parent), m_link([this] { refresh(); }), m_group(new QButtonGroup(this))
{
    new QVBoxLayout(this);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (!guard([&] {
                Field f = m_link.field();
                if (f.isValid() && id >= 0 && id < m_values.size()) f.setValue(m_values[id]);
            }))
            refresh();
    });
}

void DbRadioGroup::setItems(const QStringList& captions, const QVariantList& values)
{
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    m_values = values;
    for (int i = 0; i < captions.size(); ++i) {
        auto* b = new QRadioButton(captions[i], this);
        layout()->addWidget(b);
        m_group->addButton(b, i);
    }
    refresh();
}

QAbstractButton* DbRadioGroup::button(int i) const
{
    return m_group->button(i);
}

int DbRadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

void DbRadioGroup::setItemIndex(int i)
{
    if (QAbstractButton* b = m_group->button(i)) b->click();
}

void DbRadioGroup::refresh()
{
    const Field f = m_link.field();
    for (QAbstractButton* b : m_group->buttons())
        b->setEnabled(f.isValid() && !m_readOnly);
    int index = -1;
    if (f.isValid())
        for (int i = 0; i < m_values.size() && index < 0; ++i)
            if (sameValue(f.value(), m_values[i])) index = i;
    m_group->setExclusive(false);
    for (QAbstractButton* b : m_group->buttons())
        b->setChecked(m_group->id(b) == index);
    m_group->setExclusive(true);
}

// ---------------------------------------------------------------- DbMemo

DbMemo::DbMemo(QWidget* parent)
    : QPlainTextEdit(parent), m_link([this] { refresh(); }, [this] { updateRecord(); })
{
    refresh();
}

void DbMemo::setReadOnly(bool on)
{
    m_readOnly = on;
    refresh();
}

void DbMemo::refresh()
{
    const Field f = m_link.field();
    QPlainTextEdit::setReadOnly(m_readOnly || !f.isValid());
    const QString text = f.isValid() ? f.asString() : QString();
    if (toPlainText() != text) setPlainText(text);
    document()->setModified(false);
}

void DbMemo::updateRecord()
{
    if (!document()->isModified()) return;
    Field f = m_link.field();
    if (!f.isValid() || m_readOnly) return;
    f.setValue(toPlainText());
    document()->setModified(false);
}

void DbMemo::focusOutEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusOutEvent(e);
    if (!leavesField(e)) return;
    if (!guard([this] { updateRecord(); })) refocusLater(this);
}

// ---------------------------------------------------------------- DbGrid

void DatasetFilterProxy::setColumnFilter(int column, const QString& text)
{
    if (text.isEmpty())
        m_filters.remove(column);
    else
        m_filters[column] = text;
    invalidateRowsFilter();
}

void DatasetFilterProxy::clearFilters()
{
    m_filters.clear();
    invalidateRowsFilter();
}

bool DatasetFilterProxy::filterAcceptsRow(int row, const QModelIndex& parent) const
{
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
        const QString shown = sourceModel()->index(row, it.key(), parent).data(Qt::DisplayRole).toString();
        if (!shown.contains(it.value(), Qt::CaseInsensitive)) return false;
    }
    return true;
}

void DatasetFilterProxy::setSourceModel(QAbstractItemModel* model)
{
    m_datasetModel = qobject_cast<DatasetModel*>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

namespace {

template<typename T>
const T& as(const QVariant& v)
{
    return *static_cast<const T*>(v.constData());
}

// QSortFilterProxyModel::lessThan's rules for two values of the same type (an
// invalid value sorts after everything); nullopt leaves the rest to Qt.
std::optional<bool> typedLess(const QVariant& l, const QVariant& r, Qt::CaseSensitivity cs, bool localeAware)
{
    if (!l.isValid()) return false;
    if (!r.isValid()) return true;
    if (l.typeId() != r.typeId()) return std::nullopt;
    switch (l.typeId()) {
    case QMetaType::LongLong:
        return as<qlonglong>(l) < as<qlonglong>(r);
    case QMetaType::Double:
        return as<double>(l) < as<double>(r);
    case QMetaType::QDate:
        return as<QDate>(l) < as<QDate>(r);
    case QMetaType::QDateTime:
        return as<QDateTime>(l) < as<QDateTime>(r);
    case QMetaType::QString:
        return localeAware ? as<QString>(l).localeAwareCompare(as<QString>(r)) < 0
                           : as<QString>(l).compare(as<QString>(r), cs) < 0;
    default:
        return std::nullopt;
    }
}

} // namespace

bool DatasetFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const DatasetModel* m = m_datasetModel.data();
    if (m && sortRole() == DatasetModel::ValueRole && left.model() == m && right.model() == m &&
        left.column() == right.column()) {
        const std::vector<QVariant>& keys = m->sortKeys(left.column());
        const size_t l = size_t(left.row()), r = size_t(right.row());
        if (l < keys.size() && r < keys.size())
            if (const auto less = typedLess(keys[l], keys[r], sortCaseSensitivity(), isSortLocaleAware())) return *less;
    }
    return QSortFilterProxyModel::lessThan(left, right);
}

DbGrid::DbGrid(QWidget* parent)
    : QTableView(parent), m_model(new DatasetModel(this)), m_proxy(new DatasetFilterProxy(this))
{
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(DatasetModel::ValueRole);
    setModel(m_proxy);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // One line per row, like a list: long texts are cut, not wrapped.
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    m_model->bindSelection(selectionModel(), m_proxy);
}

void DbGrid::setDataSource(data::DataSource* ds)
{
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = ds;
    auto bind = [this] {
        m_model->setDataset(m_source && m_source->enabled() ? m_source->dataSet() : nullptr);
    };
    if (ds) connect(ds, &data::DataSource::dataSetChanged, this, bind);
    bind();
}

void DbGrid::setLocalSort(bool on)
{
    if (on) horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(on);
    if (!on) m_proxy->sort(-1);
}

int DbGrid::datasetRow(int viewRow) const
{
    return m_proxy->mapToSource(m_proxy->index(viewRow, 0)).row();
}

void DbGrid::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && state() != QAbstractItemView::EditingState && currentIndex().isValid()) {
        // Enter walks the columns; from the last one back to the first.
        const int columns = m_proxy->columnCount();
        int col = currentIndex().column();
        for (int step = 0; step < columns; ++step) {
            col = (col + 1) % columns;
            if (!isColumnHidden(col)) break;
        }
        setCurrentIndex(m_proxy->index(currentIndex().row(), col));
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

} // namespace kolva::ui
