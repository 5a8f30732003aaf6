/*
 * Data-aware widgets that show and edit one field of a data source's current record, and a grid
 * over the whole dataset. FieldLink is the wiring the field widgets share: it follows the source's
 * dataset, calls the widget's refresh on each dataset signal that can change the shown value, and
 * registers a hook through which pending typed text is written to the field. Editors write their
 * text when focus leaves them, inside guard, and take focus back when that fails. DbGrid shows a
 * DatasetModel through a filtering, sorting proxy and shares the viewport's width among columns
 * from measured content, keeping widths the user dragged.
 */
#include "dbwidgets.h"
#include "abort.h"
#include "lang.h"
#include "ui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFocusEvent>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>
#include <optional>

using namespace Qt::StringLiterals;

namespace kolva::ui {

using data::Dataset;
using data::Field;

namespace {

// QLineEdit's own limit, i.e. none.
constexpr int kNoLengthLimit = 32767;
// Rows measured for a column's width: enough to be representative, few enough for a
// list of 100k rows.
constexpr int kSampleRows = 200;
// Past this many average characters a text is cut (elided) before it widens its column.
constexpr int kLongTextChars = 60;

// Column widths the user dragged, by window, grid and field, for the module's life.
QHash<QString, int>& userWidths()
{
    // Static, so a width dragged in one grid survives that grid and applies to the next one with
    // the same key.
    static QHash<QString, int> widths;
    return widths;
}

void refocusLater(QWidget* w)
{
    // Queued so focus is set after the focus change in progress ends; the QPointer skips a widget
    // deleted meanwhile.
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
    // Every other reason counts as leaving, so the exit handling runs.
    return e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    // Unlike the model's comparison, numeric strings count as numbers too: "1" and "01" are equal,
    // since both convert to 1.0.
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
    // The hook and connections are removed here so the dataset never calls into a destroyed link.
    unhook();
}

void FieldLink::unhook()
{
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    // The hook is removed from the dataset it was added to, which may no longer be the source's
    // dataset.
    if (m_bound && m_hook) m_bound->removeUpdateRecordHook(m_hook);
    m_hook = 0;
    m_bound = nullptr;
}

void FieldLink::setDataSource(data::DataSource* ds)
{
    // Every connection from the old source to this link goes.
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = ds;
    // A source switching datasets rebinds the link.
    if (ds) connect(ds, &data::DataSource::dataSetChanged, this, &FieldLink::rebind);
    rebind();
}

void FieldLink::setFieldName(const QString& name)
{
    m_fieldName = name;
    // The widget shows the new field at once.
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
    // Always starts unhooked, so rebinding never doubles connections or hooks.
    unhook();
    Dataset* ds = dataset();
    if (ds) {
        m_bound = ds;
        auto refresh = [this] {
            if (m_refresh) m_refresh();
        };
        // A removed row may move the current record, so the widget reloads.
        m_connections << connect(ds, &Dataset::reset, this, refresh)
                      << connect(ds, &Dataset::stateChanged, this, refresh)
                      << connect(ds, &Dataset::currentChanged, this, refresh)
                      << connect(ds, &Dataset::rowRemoved, this, refresh)
                      << connect(ds, &Dataset::rowChanged, this,
                                 [this, ds](int pos) {
                                     // Only edits to the current record concern this widget.
                                     if (pos == ds->recNo() && m_refresh) m_refresh();
                                 })
                      << connect(ds, &QObject::destroyed, this, [this] { rebind(); });
        // Only editors passing updateRecord get a hook, and it writes nothing while the source is
        // disabled.
        if (m_updateRecord)
            m_hook = ds->addUpdateRecordHook([this] {
                if (m_source && m_source->enabled()) m_updateRecord();
            });
    }
    // Runs with no dataset too, so the widget clears.
    if (m_refresh) m_refresh();
}

// ---------------------------------------------------------------- paste length

namespace {
// True when the clipboard's text fits the line edit whole; otherwise the user is told.
bool pasteFits(QLineEdit* edit)
{
    // Room is the length limit minus the text that stays once the selection is replaced: limit 10,
    // 8 characters with 3 selected, leaves 5, so a 6-character paste is refused.
    const qsizetype room = edit->maxLength() - (edit->text().size() - edit->selectedText().size());
    const QString clip = QGuiApplication::clipboard()->text();
    if (clip.size() <= room) return true;
    // The message runs guarded so an exception from it never leaves the event filter.
    guard([&] {
        // A negative room is shown as 0.
        messageDlg(mensagemColagemLonga(clip.size(), std::max<qsizetype>(room, 0)), DlgType::Warning);
    });
    return false;
}

class PasteLengthCheck : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // Read-only and masked edits are left to QLineEdit.
        if (!edit || edit->isReadOnly() || !edit->inputMask().isEmpty()) return false;
        if (e->type() == QEvent::ContextMenu) {
            // QLineEdit's own menu, its paste going through the same check.
            QMenu* menu = edit->createStandardContextMenu();
            // The menu deletes itself once closed.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // Its paste item is the one showing the paste shortcut.
            const QString atalho =
                u'\t' + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
            for (QAction* a : menu->actions())
                if (a->text().endsWith(atalho)) {
                    // The item's own paste is cut, so only the checked one below runs.
                    disconnect(a, &QAction::triggered, nullptr, nullptr);
                    // Its refusal is a message with an event loop of its own, which would
                    // free the menu (deleted on close) under QMenu's activation: next turn.
                    connect(a, &QAction::triggered, edit, [edit] {
                        postToNextTurn(edit, [edit] {
                            if (pasteFits(edit)) edit->paste();
                        });
                    });
                }
            menu->popup(static_cast<QContextMenuEvent*>(e)->globalPos());
            // Consumed, so QLineEdit does not open its own menu.
            return true;
        }
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        // Returning true eats the key press, so a paste that does not fit never reaches the edit.
        if (k->matches(QKeySequence::Paste)) return !pasteFits(edit);
        // A character of two UTF-16 units with room for one would be cut in half.
        const qsizetype room = edit->maxLength() - (edit->text().size() - edit->selectedText().size());
        const QString t = k->text();
        // A character of more than one unit, such as a surrogate pair, is eaten when it does not
        // fit; Ctrl and Alt combinations are left alone.
        return t.size() > 1 && t.size() > room && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    }
};
} // namespace

QString mensagemColagemLonga(qsizetype colado, qsizetype cabe)
{
    return QStringLiteral(
               "O texto colado tem %1 caracteres, mas só cabem mais %2 neste campo. Nada foi colado.")
        .arg(colado)
        .arg(cabe);
}

void refuseTruncatingPaste(QLineEdit* edit)
{
    // Parented to the edit, the filter lives and dies with it.
    edit->installEventFilter(new PasteLengthCheck(edit));
}

// ---------------------------------------------------------------- DbEdit

DbEdit::DbEdit(QWidget* parent) : QLineEdit(parent), m_link([this] { refresh(); }, [this] { updateRecord(); })
{
    // Runs on user edits only, not on setText, so loading a field's text is never re-cased.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_charCase == CharCase::Normal) return;
        // One character for one: a full mapping ("ß" to "SS") would grow the text past the
        // field's length, and setText() would cut its end off unseen.
        QString cased;
        cased.reserve(t.size());
        // Case is changed per code point, keeping the length: each code point becomes exactly one.
        for (const char32_t c : QStringView(t).toUcs4()) {
            const char32_t m = m_charCase == CharCase::Upper ? QChar::toUpper(c) : QChar::toLower(c);
            cased += QString::fromUcs4(&m, 1);
        }
        // Text already in the right case is left alone, so the cursor and undo are kept.
        if (cased == t) return;
        const int pos = cursorPosition();
        // setText clears the modified flag and moves the cursor; both are set back so the edit is
        // still written and typing continues in place.
        setText(cased);
        setModified(true);
        setCursorPosition(pos);
    });
    // Fitted before the first refresh so the initial text obeys the field's length.
    refuseTruncatingPaste(this);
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

void DbEdit::setMaxLength(int length)
{
    m_maxLength = length;
    applyMaxLength(m_link.field());
}

void DbEdit::applyMaxLength(const data::Field& f)
{
    // An input mask sets the length itself.
    if (!inputMask().isEmpty()) return;
    // An own limit of zero or less means none.
    int limit = m_maxLength > 0 ? m_maxLength : kNoLengthLimit;
    // The column's length: more would only fail at the save, naming no field.
    const int column = f.isValid() ? f.size() : -1;
    // Own limit 50 on a field of size 30 gives 30; no own limit and a field of size 0 gives
    // kNoLengthLimit.
    if (column > 0) limit = std::min(limit, column);
    if (maxLength() != limit) QLineEdit::setMaxLength(limit);
}

void DbEdit::refresh()
{
    const Field f = m_link.field();
    // Without a field the edit is read-only.
    QLineEdit::setReadOnly(m_readOnly || !f.isValid());
    applyMaxLength(f);
    // setText also clears the modified flag, so a refresh drops what was typed.
    setText(f.isValid() ? textFromField(f) : QString());
}

void DbEdit::updateRecord()
{
    // Only typed text is written, so text loaded from the field is never written back.
    if (!isModified()) return;
    Field f = m_link.field();
    if (!f.isValid() || m_readOnly) return;
    // If valueFromText throws, the modified flag stays set, guard reports the failure and focus
    // comes back.
    f.setValue(valueFromText(text()));
    setModified(false);
}

void DbEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // m_inExit keeps focus moves made by the exit handling from running it a second time.
    if (!leavesField(e) || m_inExit) return;
    m_inExit = true;
    bool ok = guard([this] { updateRecord(); });
    if (ok && onExit) {
        const auto handler = onExit; // the handler may detach itself
        ok = guard([&] { handler(this); });
    }
    m_inExit = false;
    // A refused write or exit handler puts focus back on the field.
    if (!ok) refocusLater(this);
}

void DbEdit::keyPressEvent(QKeyEvent* e)
{
    // Esc drops what was typed before the window gets it.
    if (e->key() == Qt::Key_Escape && isModified()) {
        // refresh reloads the field's text and clears the modified flag.
        refresh();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------- DbDateEdit

DbDateEdit::DbDateEdit(QWidget* parent) : DbEdit(parent)
{
    // Blank positions show as "_" and are removed again by valueFromText.
    setInputMask(QStringLiteral("99/99/9999;_"));
    refresh();
}

QString DbDateEdit::textFromField(const data::Field& f) const
{
    // A null field shows an empty mask.
    return f.isNull() ? QString() : f.asDate().toString(QStringLiteral("dd/MM/yyyy"));
}

QVariant DbDateEdit::valueFromText(const QString& text) const
{
    QString digits = text;
    // With the slashes, blanks and spaces gone, an untouched mask has no digits and gives a null
    // value, clearing the field.
    digits.remove(u'/').remove(u'_').remove(u' ');
    if (digits.isEmpty()) return {};
    // Parsing is strict: a partly filled date such as "12/__/2024" is not valid and throws.
    const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid()) throw InputError(QStringLiteral("'%1' não é uma data válida.").arg(text));
    return d;
}

QDate DbDateEdit::date() const
{
    // For callers that want no exception: an Error from valueFromText gives a null QDate.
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
    // With a format the text comes from DatasetModel::formatValue, the same as a grid column with
    // that format.
    setText(m_format.isEmpty() ? f.asString() : DatasetModel::formatValue(f.value(), m_format));
}

// ---------------------------------------------------------------- DbCheckBox

DbCheckBox::DbCheckBox(QWidget* parent) : QCheckBox(parent), m_link([this] { refresh(); })
{
    // clicked fires on user clicks only, so refresh's setChecked never writes back; a failed write
    // restores the box from the field.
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
    // No field or read-only: disabled.
    setEnabled(f.isValid() && !m_readOnly);
    // Other listeners do not see a refresh as a change of the box.
    const QSignalBlocker block(this);
    // Checked only when the field matches the checked value; any other value, null included, shows
    // unchecked.
    setChecked(f.isValid() && sameValue(f.value(), m_checked));
}

// ---------------------------------------------------------------- DbRadioGroup

DbRadioGroup::DbRadioGroup(QWidget* parent)
    : QGroupBox(parent), m_link([this] { refresh(); }), m_group(new QButtonGroup(this))
{
    // The layout belongs to the group box; buttons added by setItems go into it.
    new QVBoxLayout(this);
    // A button's id is its position in m_values; an id with no value writes nothing.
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
    // The old buttons are taken out of the group and deleted before new ones are made.
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    m_values = values;
    for (int i = 0; i < captions.size(); ++i) {
        auto* b = new QRadioButton(captions[i], this);
        layout()->addWidget(b);
        // Id i pairs button i with values[i].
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
    // A click, so the choice goes through the same path as the user's and writes the field.
    if (QAbstractButton* b = m_group->button(i)) b->click();
}

void DbRadioGroup::refresh()
{
    const Field f = m_link.field();
    for (QAbstractButton* b : m_group->buttons())
        b->setEnabled(f.isValid() && !m_readOnly);
    int index = -1;
    // The first value that matches wins; none matching leaves index at -1.
    if (f.isValid())
        for (int i = 0; i < m_values.size() && index < 0; ++i)
            if (sameValue(f.value(), m_values[i])) index = i;
    // An exclusive group cannot have every button unchecked, which index -1 needs.
    m_group->setExclusive(false);
    for (QAbstractButton* b : m_group->buttons())
        b->setChecked(m_group->id(b) == index);
    m_group->setExclusive(true);
}

// ---------------------------------------------------------------- DbMemo

DbMemo::DbMemo(QWidget* parent)
    : QPlainTextEdit(parent), m_link([this] { refresh(); }, [this] { updateRecord(); })
{
    // Runs on every change, including setPlainText.
    connect(this, &QPlainTextEdit::textChanged, this, &DbMemo::dropExcess);
    refresh();
}

void DbMemo::dropExcess()
{
    // m_trimming ignores the textChanged caused by the trimming itself.
    if (m_maxLength < 0 || m_trimming) return;
    // characterCount includes one closing paragraph separator, hence the -1. Limit 10 with 12
    // characters gives an excess of 2.
    const int excess = document()->characterCount() - 1 - m_maxLength;
    if (excess <= 0) return;
    // What was just typed or pasted ends at the cursor: the excess goes from there.
    QTextCursor c = textCursor();
    // With the cursor at 12 the characters 10 to 12 go; a cursor before the excess takes them from
    // the end.
    const int end = c.position() >= excess ? c.position() : document()->characterCount() - 1;
    c.setPosition(end - excess);
    c.setPosition(end, QTextCursor::KeepAnchor);
    m_trimming = true;
    c.removeSelectedText();
    m_trimming = false;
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
    // -1 means no limit.
    m_maxLength = f.isValid() && f.size() > 0 ? f.size() : -1;
    const QString text = f.isValid() ? f.asString() : QString();
    // Setting only a changed text keeps the cursor and scroll position when nothing changed.
    if (toPlainText() != text) setPlainText(text);
    // Loaded text is not an edit, so updateRecord ignores it.
    document()->setModified(false);
}

void DbMemo::updateRecord()
{
    // Only an edited document is written.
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
    // Unlike DbEdit there is no exit handler; a refused write only puts focus back.
    if (!guard([this] { updateRecord(); })) refocusLater(this);
}

// ---------------------------------------------------------------- DbGrid

void DatasetFilterProxy::setColumnFilter(int column, const QString& text)
{
    // Composed form, as the database sends accented letters.
    const QString filter = text.trimmed().normalized(QString::NormalizationForm_C);
    // An unchanged filter does nothing; an empty one removes the column's filter.
    if (filter == m_filters.value(column)) return;
    if (filter.isEmpty())
        m_filters.remove(column);
    else
        m_filters[column] = filter;
    // Only the row filter runs again.
    invalidateRowsFilter();
    // The header repaints so the column's bold title and funnel appear or go.
    emit headerDataChanged(Qt::Horizontal, column, column);
    emit filtersChanged();
}

void DatasetFilterProxy::clearFilters()
{
    if (m_filters.isEmpty()) return;
    // Taken before clearing, so the header repaints the sections that had filters.
    const QList<int> columns = m_filters.keys();
    m_filters.clear();
    invalidateRowsFilter();
    emit headerDataChanged(Qt::Horizontal, columns.first(), columns.last());
    emit filtersChanged();
}

namespace {

QIcon funnelIcon()
{
    // Drawn in the palette's text colour, so the funnel follows the theme.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QApplication::palette().color(QPalette::WindowText));
    p.drawPolygon(QPolygonF{QPointF(1.5, 2.5), QPointF(14.5, 2.5), QPointF(9.5, 8.5), QPointF(9.5, 14.5),
                            QPointF(6.5, 12.5), QPointF(6.5, 8.5)});
    return QIcon(pm);
}

} // namespace

QVariant DatasetFilterProxy::headerData(int section, Qt::Orientation o, int role) const
{
    // Only titles of filtered columns change; everything else comes from Qt.
    if (o == Qt::Horizontal && m_filters.contains(section)) {
        switch (role) {
        case Qt::FontRole: {
            QFont f = QApplication::font("QHeaderView");
            f.setBold(true);
            return f;
        }
        // The title of a selected row's columns is bold already: the colour tells too.
        case Qt::ForegroundRole:
            return QApplication::palette().brush(QPalette::Highlight);
        case Qt::DecorationRole:
            // Built once, on first use.
            if (m_funnel.isNull()) m_funnel = funnelIcon();
            return m_funnel;
        case Qt::ToolTipRole:
            return gridText(u"GridFilterHint"_s, u"Filtro: %1"_s).arg(m_filters.value(section));
        default:
            break;
        }
    }
    return QSortFilterProxyModel::headerData(section, o, role);
}

bool DatasetFilterProxy::filterAcceptsRow(int row, const QModelIndex& parent) const
{
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
        // The shown, formatted text is matched, so a filter finds what the user sees; each filter
        // must match, as a substring ignoring case.
        const QString shown = sourceModel()->index(row, it.key(), parent).data(Qt::DisplayRole).toString();
        if (!shown.contains(it.value(), Qt::CaseInsensitive)) return false;
    }
    return true;
}

void DatasetFilterProxy::setSourceModel(QAbstractItemModel* model)
{
    // Set only when the source is a DatasetModel; otherwise lessThan always uses Qt's comparison.
    m_datasetModel = qobject_cast<DatasetModel*>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

namespace {

template <typename T> const T& as(const QVariant& v)
{
    // Reads the stored value without converting; callers check the type first.
    return *static_cast<const T*>(v.constData());
}

// QSortFilterProxyModel::lessThan's rules for two values of the same type (an
// invalid value sorts after everything); nullopt leaves the rest to Qt.
std::optional<bool> typedLess(const QVariant& l, const QVariant& r, Qt::CaseSensitivity cs, bool localeAware)
{
    // Both invalid gives false; only the left invalid, false; only the right invalid, true, so
    // invalid values go last in an ascending sort.
    if (!l.isValid()) return false;
    if (!r.isValid()) return true;
    // Mixed types are left to Qt's comparison.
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
    // The cached keys are used only when both indexes come from the DatasetModel, in one column,
    // sorted by ValueRole.
    if (m && sortRole() == DatasetModel::ValueRole && left.model() == m && right.model() == m &&
        left.column() == right.column()) {
        const std::vector<QVariant>& keys = m->sortKeys(left.column());
        const size_t l = size_t(left.row()), r = size_t(right.row());
        // A row past the cache falls back to Qt.
        if (l < keys.size() && r < keys.size())
            if (const auto less = typedLess(keys[l], keys[r], sortCaseSensitivity(), isSortLocaleAware()))
                return *less;
    }
    return QSortFilterProxyModel::lessThan(left, right);
}

DbGrid::DbGrid(QWidget* parent)
    : QTableView(parent), m_model(new DatasetModel(this)), m_proxy(new DatasetFilterProxy(this))
{
    // The proxy gets its source before setModel; bindSelection comes after, since selectionModel()
    // belongs to the model just set.
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(DatasetModel::ValueRole);
    setModel(m_proxy);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // One line per row, like a list: long texts are cut, not wrapped.
    setWordWrap(false);
    // One text line plus 6 pixels per row.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The proxy is passed so the model can map view rows to dataset rows.
    m_model->bindSelection(selectionModel(), m_proxy);
    // The row the commands act on is always the one shown selected: a click in the empty
    // area under the rows, or a Ctrl+click, would otherwise leave the current row unmarked.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QItemSelectionModel* s = selectionModel();
        const QModelIndex current = s->currentIndex();
        // Skipped when selection is off, there is no current cell or its row is already selected.
        if (selectionMode() == NoSelection || !current.isValid() || s->isRowSelected(current.row(), {}))
            return;
        s->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    // Rows arriving one by one (an item appended, filled and posted) are measured again,
    // once per turn of the event loop: widths taken from an empty or shorter list would
    // cut their texts.
    const auto refitRows = [this](int first) {
        // Only rows inside the measured sample can change widths; exchange queues one refit per
        // turn, so 50 rows appended in one turn give one fitColumns.
        if (first >= kSampleRows || !m_fit || std::exchange(m_rowsRefitQueued, true)) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_rowsRefitQueued = false;
                fitColumns();
            },
            Qt::QueuedConnection);
    };
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this,
            [refitRows](const QModelIndex&, int first) { refitRows(first); });
    connect(m_proxy, &QAbstractItemModel::dataChanged, this,
            [refitRows](const QModelIndex& topLeft) { refitRows(topLeft.row()); });

    QHeaderView* header = horizontalHeader();
    connect(header, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The filter menu opens only when enabled by setColumnFilterMenu.
        if (m_filterMenu) showFilterMenu(pos);
    });
    // Widths: measured again when the rows, the columns or a title change; a section
    // resized while the user holds the mouse on the header is the user's width.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] { fitColumns(); });
    connect(m_proxy, &QAbstractItemModel::columnsInserted, this, [this] { fitColumns(); });
    connect(m_proxy, &QAbstractItemModel::columnsRemoved, this, [this] { fitColumns(); });
    connect(m_proxy, &DatasetFilterProxy::filtersChanged, this, [this] { fitColumns(); });
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int oldSize, int newSize) {
        // Resizes made by shareWidth itself are ignored.
        if (m_fitting) return;
        // A column hidden or shown: the others share its width again.
        if (!m_headerPressed && (oldSize == 0 || newSize == 0)) {
            // One queued refit per turn, however many columns were hidden or shown.
            if (m_fit && !std::exchange(m_refitQueued, true))
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_refitQueued = false;
                        if (m_fit && isVisible()) shareWidth();
                    },
                    Qt::QueuedConnection);
            return;
        }
        // A resize without the mouse held on the header is not the user's; each column is noted
        // once per press.
        if (!m_headerPressed || m_dragged.contains(column)) return;
        // The stretched last section follows the others; it is not the user's.
        if (horizontalHeader()->stretchLastSection() && column == lastVisibleColumn()) return;
        // The width is stored on release, in eventFilter.
        m_dragged << column;
    });
    // Presses and releases on the header are seen through eventFilter.
    header->viewport()->installEventFilter(this);
}

void DbGrid::setDataSource(data::DataSource* ds)
{
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = ds;
    auto bind = [this] {
        // A disabled source shows no dataset, so the grid empties.
        m_model->setDataset(m_source && m_source->enabled() ? m_source->dataSet() : nullptr);
    };
    if (ds) connect(ds, &data::DataSource::dataSetChanged, this, bind);
    bind();
}

void DbGrid::setLocalSort(bool on)
{
    // The indicator is cleared first so enabling sorting does not sort at once by a column.
    if (on) horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(on);
    // Sorting by -1 puts the proxy back in dataset order.
    if (!on) m_proxy->sort(-1);
}

int DbGrid::datasetRow(int viewRow) const
{
    // A view row that does not exist gives -1.
    return m_proxy->mapToSource(m_proxy->index(viewRow, 0)).row();
}

void DbGrid::setColumnFilterMenu(bool on)
{
    m_filterMenu = on;
    horizontalHeader()->setContextMenuPolicy(on ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
}

void DbGrid::showFilterMenu(const QPoint& pos)
{
    // A position on no section gives -1, and the filter item is disabled.
    const int column = horizontalHeader()->logicalIndexAt(pos);
    auto* menu = new QMenu(this);
    menu->setObjectName(u"GridFilterMenu"_s);
    // Deleted once hidden, chosen or not.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    QAction* filter = menu->addAction(gridText(u"GridFilterColumn"_s, u"Filtrar esta coluna..."_s));
    filter->setEnabled(column >= 0);
    QAction* clear = menu->addAction(gridText(u"GridClearFilters"_s, u"Limpar filtros"_s));
    clear->setEnabled(m_proxy->hasFilters());
    // The prompt runs its own event loop, which would free the menu (deleted once hidden)
    // while QMenu is still inside the activation that called us: it opens on the next turn.
    connect(filter, &QAction::triggered, this,
            [this, column] { postToNextTurn(this, [this, column] { askFilter(column); }); });
    connect(clear, &QAction::triggered, this, [this] { clearFilters(); });
    // popup(), not exec(): no event loop of its own.
    menu->popup(horizontalHeader()->viewport()->mapToGlobal(pos));
}

void DbGrid::askFilter(int column)
{
    QInputDialog prompt(this);
    prompt.setObjectName(u"GridFilterDialog"_s);
    prompt.setWindowTitle(gridText(u"GridFilterTitle"_s, u"Filtro"_s));
    // The proxy filters only rows, so the model's column number titles the prompt.
    prompt.setLabelText(m_model->headerData(column, Qt::Horizontal).toString());
    // The filter in force, selected: typing replaces it, the arrows edit it.
    prompt.setTextValue(columnFilter(column));
    if (auto* edit = prompt.findChild<QLineEdit*>()) edit->selectAll();
    // Anything but acceptance keeps the filter as it was.
    if (showModal(&prompt) != QDialog::Accepted) return;
    setColumnFilter(column, prompt.textValue());
}

// ---------------------------------------------------------------- column widths

void DbGrid::setColumnFit(bool on)
{
    // Turning fitting on measures again; off, widths stay as they are.
    m_fit = on;
    fitColumns();
}

void DbGrid::setMinimumTextChars(int chars)
{
    m_minTextChars = chars;
    fitColumns();
}

int DbGrid::lastVisibleColumn() const
{
    const QHeaderView* header = horizontalHeader();
    // Walks visual order from the right and returns the logical index of the rightmost visible
    // section.
    for (int v = header->count() - 1; v >= 0; --v)
        if (!header->isSectionHidden(header->logicalIndex(v))) return header->logicalIndex(v);
    return -1;
}

QString DbGrid::widthKey(int column) const
{
    // A column without a field gets no key, so its dragged width is not remembered.
    const QString field = m_model->fieldOfColumn(column);
    if (field.isEmpty()) return {};
    // The field is lowered, so "Name" and "name" share one key, such as "w/g/name".
    return window()->objectName() + u'/' + objectName() + u'/' + field.toLower();
}

void DbGrid::measureColumns()
{
    ensurePolished();
    QHeaderView* header = horizontalHeader();
    header->ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // At least 1, so the limits below never collapse to 0.
    const int average = std::max(1, fontMetrics().averageCharWidth());
    const int cap = average * kLongTextChars;
    // Only the first kSampleRows rows in view order are measured.
    const int rows = std::min(m_proxy->rowCount(), kSampleRows);
    const int columns = m_proxy->columnCount();
    // Hidden columns stay unmeasured, which shareWidth takes as stale when they are shown.
    m_needs = QList<ColumnNeed>(columns);
    for (int c = 0; c < columns; ++c) {
        if (isColumnHidden(c)) continue;
        // The title's hint has its margins, a bold font, the funnel and the sort arrow.
        const int title = header->sectionSizeHint(c);
        int text = 0;
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = m_proxy->index(r, c);
            // Each cell's delegate hint, so the width counts its format, font and margins.
            text = std::max(text, itemDelegateForIndex(index)->sizeHint(option, index).width());
        }
        // The grid line takes a pixel of the cell, as in QTableView::sizeHintForColumn.
        if (text > 0 && showGrid()) ++text;
        ColumnNeed& need = m_needs[c];
        need.measured = true;
        // Natural width is the title or the text up to the cap: with a 7-pixel character the cap
        // is 420, so a 600-pixel text gives 420 unless the title is wider.
        need.natural = std::max(title, std::min(text, cap));
        if (m_model->isTextColumn(c)) {
            // A text column may shrink to m_minTextChars characters, but never below its title or
            // a shorter content, and shares spare width by its content width.
            need.floor = std::max(title, std::min(text, average * m_minTextChars));
            need.weight = text > 0 ? std::min(text, cap) : title;
        } else {
            // Other columns never shrink below their natural width.
            need.floor = need.natural;
        }
    }
}

int DbGrid::naturalColumnsWidth()
{
    // With fitting off the header's current length is the answer.
    if (!m_fit) return horizontalHeader()->length();
    measureColumns();
    int total = 0;
    for (int c = 0; c < m_needs.size(); ++c) {
        if (isColumnHidden(c)) continue;
        const auto stored = userWidths().constFind(widthKey(c));
        // A width the user dragged counts instead of the measured one.
        total += stored != userWidths().cend() ? *stored : m_needs[c].natural;
    }
    return total;
}

void DbGrid::fitColumns()
{
    // Measurements are dropped so the next shareWidth measures again; a hidden grid waits for
    // showEvent.
    m_needs.clear();
    if (m_fit && isVisible()) shareWidth();
}

void DbGrid::shareWidth()
{
    if (!m_fit) return;
    QHeaderView* header = horizontalHeader();
    const int columns = m_proxy->columnCount();
    // Stale when the column count changed or a visible column was never measured.
    bool stale = m_needs.size() != columns;
    for (int c = 0; c < columns && !stale; ++c)
        stale = !isColumnHidden(c) && !m_needs[c].measured;
    if (stale) measureColumns();

    // A stretched last section is the header's to size.
    const int qtSized = header->stretchLastSection() ? lastVisibleColumn() : -1;

    QList<int> width(columns, 0);
    QList<bool> flexible(columns, false);
    // Spare starts at the viewport's width and loses each visible column's width.
    int spare = viewport()->width();
    qint64 weights = 0;
    int lastFlexible = -1, lastOwn = -1;
    for (int c = 0; c < columns; ++c) {
        if (isColumnHidden(c)) continue;
        const auto stored = userWidths().constFind(widthKey(c));
        // A dragged width is fixed: the column neither gains nor loses.
        if (stored != userWidths().cend()) {
            width[c] = *stored;
        } else {
            width[c] = m_needs[c].natural;
            // The stretched last section is fixed too; every other column is flexible.
            if (c != qtSized) {
                flexible[c] = true;
                lastOwn = c;
                if (m_needs[c].weight > 0) {
                    weights += m_needs[c].weight;
                    lastFlexible = c;
                }
            }
        }
        spare -= width[c];
    }
    // With a stretched last section the header gives it the spare, so nothing is shared here.
    if (spare > 0 && qtSized < 0) {
        if (weights > 0) {
            int given = 0;
            for (int c = 0; c < columns; ++c) {
                if (!flexible[c] || m_needs[c].weight <= 0) continue;
                // Spare 100 with weights 300 and 100: the first gets 75 and the last takes 100 -
                // 75 = 25, so rounding never loses a pixel.
                const int share =
                    c == lastFlexible ? spare - given : int(spare * m_needs[c].weight / weights);
                width[c] += share;
                given += share;
            }
        } else if (lastOwn >= 0) {
            // No weights: the last flexible column takes all the spare.
            width[lastOwn] += spare;
        }
    } else if (spare < 0) {
        // Short of width: the text columns give back towards their floor when that makes
        // every column fit. When nothing does, the grid scrolls sideways and the texts
        // stay whole.
        qint64 room = 0;
        for (int c = 0; c < columns; ++c)
            if (flexible[c]) room += width[c] - m_needs[c].floor;
        // Shrinking happens only when it makes everything fit.
        if (room >= -spare) {
            const qint64 take = -spare;
            qint64 left = take;
            for (int c = 0; c < columns; ++c) {
                if (!flexible[c] || room == 0) continue;
                // 60 pixels short with rooms of 80 and 40 gives room 120 and cuts of 40 and 20.
                const int cut = int((width[c] - m_needs[c].floor) * take / room);
                width[c] -= cut;
                left -= cut;
            }
            // What the rounding left over, from whoever still has room.
            for (int c = 0; c < columns && left > 0; ++c) {
                if (!flexible[c]) continue;
                // No column goes below its floor here either.
                const int cut = int(std::min<qint64>(left, width[c] - m_needs[c].floor));
                width[c] -= cut;
                left -= cut;
            }
        }
    }

    // sectionResized ignores these resizes, so they never count as the user's.
    m_fitting = true;
    for (int c = 0; c < columns; ++c)
        if (!isColumnHidden(c) && c != qtSized && header->sectionSize(c) != width[c])
            header->resizeSection(c, width[c]);
    m_fitting = false;
    // Remembered so resizeEvent refits only when the viewport's width really changed.
    m_fittedWidth = viewport()->width();
}

void DbGrid::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    // Also reached from the resizes shareWidth makes, hence the m_fitting check.
    if (m_fit && !m_fitting && viewport()->width() != m_fittedWidth) shareWidth();
}

void DbGrid::showEvent(QShowEvent* e)
{
    QTableView::showEvent(e);
    // Widths are shared on each show, measuring if fitColumns left them stale.
    if (m_fit) shareWidth();
}

bool DbGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == horizontalHeader()->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A new press starts a new set of dragged columns.
            m_dragged.clear();
            m_headerPressed = true;
            break;
        case QEvent::MouseButtonDblClick: // a double click on a border fits the column
            // Resizes from a double click count as the user's, so the fitted width is kept.
            m_headerPressed = true;
            break;
        case QEvent::MouseButtonRelease:
            m_headerPressed = false;
            for (int c : std::as_const(m_dragged)) {
                const QString key = widthKey(c);
                // Dragged widths are stored on release, under the column's key.
                if (!key.isEmpty()) userWidths()[key] = columnWidth(c);
            }
            m_dragged.clear();
            break;
        default:
            break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void DbGrid::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // While editing, Enter goes to the editor instead.
    if (enter && state() != QAbstractItemView::EditingState && currentIndex().isValid()) {
        // Enter walks the columns; from the last one back to the first.
        const int columns = m_proxy->columnCount();
        int col = currentIndex().column();
        for (int step = 0; step < columns; ++step) {
            // Wraps from the last column to the first and skips hidden ones: with 4 columns,
            // column 3 goes to 0.
            col = (col + 1) % columns;
            if (!isColumnHidden(col)) break;
        }
        // The row stays; only the column changes.
        setCurrentIndex(m_proxy->index(currentIndex().row(), col));
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

} // namespace kolva::ui
