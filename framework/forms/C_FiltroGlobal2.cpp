/*
 * Implements a modal dialog where the user builds criteria rows (connector, column, operator,
 * values) and turns them into a WHERE condition for a browse dataset's SQL. The rows live only in
 * the in-memory dataset Q_Criterio. CriterioCtrlGrid keeps one CriterioPanel per row, reloads
 * panels when that dataset signals, and writes user edits back through write(); m_writing stops
 * the reload from overwriting the control being typed in. Filtro shows the dialog, cuts the SQL at
 * its last WHERE and ORDER BY markers, and appends montaCondicao's lines with every value bound as
 * a parameter. It checks the statement with TestaCriterio before reopening the table, and
 * runFilterBuilder copies the criteria rows in before that call and back out after it.
 */
#include "C_FiltroGlobal2.h"
#include "C_EntryGrid5.h"
#include "connection.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "namedparams.h"
#include "number.h"
#include "ui.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kolva {

namespace {

// Filtro cuts the browse SQL at the last line holding these markers, and montaCondicao writes
// kWhereMarker again ahead of its WHERE, so a later filter finds and replaces the conditions
// written by this one.
const QString kWhereMarker = QStringLiteral("/* Clausula WHERE */");
const QString kOrderMarker = QStringLiteral("/* Clausula ORDER BY */");
// Field names of Q_Criterio, matching the column aliases of its select statement.
const QString kConector = QStringLiteral("CONECTOR");
const QString kCampo = QStringLiteral("CAMPO");
const QString kOperador = QStringLiteral("OPERADOR");
const QString kValor1 = QStringLiteral("VALOR1");
const QString kValor2 = QStringLiteral("VALOR2");

// The last line holding the marker; a marker on the first line does not count.
qsizetype lastMarker(const QStringList& sql, const QString& marker)
{
    // The loop stops before index 0, so 0 doubles as "not found"; callers test for > 0.
    for (qsizetype i = sql.size() - 1; i > 0; --i)
        if (sql[i].contains(marker)) return i;
    return 0;
}

// Embedded double quotes are doubled and the whole name wrapped, e.g. a"b becomes "a""b", so the
// column is written exactly as the browse query spells it.
QString quoteIdent(QString name)
{
    name.replace(u'"', QStringLiteral("\"\""));
    return u'"' + name + u'"';
}

} // namespace

namespace filtro {

// A "DENTRO" list: elements split at commas; an element in double quotes may hold
// commas ("" inside stands for one quote). Unquoted elements are trimmed.
QStringList splitList(const QString& text)
{
    // Trace of `a, "b,c", "x""y"`: "a" is flushed trimmed, "b,c" keeps its comma because the comma
    // came while inQuotes, and the doubled quote yields x"y. Empty text still flushes once, giving
    // one empty element.
    QStringList out;
    QString cur;
    bool inQuotes = false, quoted = false;
    const auto flush = [&] {
        out << (quoted ? cur : cur.trimmed());
        cur.clear();
        quoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cur += c;
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                cur += c;
            }
        } else if (c == u',') {
            flush();
        } else if (c == u'"' && !quoted && cur.trimmed().isEmpty()) {
            cur.clear();
            inQuotes = quoted = true;
        } else if (!quoted || !c.isSpace()) {
            cur += c;
        }
    }
    // The final flush means a trailing comma produces a trailing empty element.
    flush();
    return out;
}

// A number as typed, by the module's one rule for typed numbers.
bool parseNumber(const QString& text, double* value)
{
    // On failure *value is left untouched; only the return value tells success.
    const std::optional<double> d = data::parseTypedNumber(text);
    if (d) *value = *d;
    return d.has_value();
}

QDate parseDate(const QString& text)
{
    const QString s = text.trimmed();
    // The strict two-digit form is tried first; the d/M form then accepts single-digit day and
    // month.
    QDate d = QDate::fromString(s, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid()) d = QDate::fromString(s, QStringLiteral("d/M/yyyy"));
    return d;
}

} // namespace filtro

namespace {

using filtro::parseDate;
using filtro::parseNumber;
using filtro::splitList;

// Signals are blocked so loading a value does not fire currentIndexChanged and write it back;
// findText gives -1 for empty or unknown text, which clears the selection.
void setComboText(QComboBox* combo, const QString& text)
{
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(combo->findText(text.trimmed()));
}

// Skipping an identical setText keeps the cursor position and undo history of the edit while the
// row is reloaded.
void setEditText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text) edit->setText(text);
}

// No entry is preselected; load then selects the row's stored column.
void fillCombo(QComboBox* combo, const QStringList& items)
{
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(-1);
}

// A field the dataset lacks reads as an empty string instead of failing.
QString fieldText(data::Dataset* ds, int pos, const QString& name)
{
    const int f = ds->fieldIndex(name);
    return f < 0 ? QString() : ds->valueAt(pos, f).toString();
}

// Every row of `from` into `to`, field by field by position; `to` starts empty.
void copyRows(data::Dataset& from, data::Dataset& to)
{
    // The target is emptied by close/open even when the source is closed, in which case it stays
    // open and empty.
    to.close();
    to.open();
    if (!from.isOpen()) return;
    from.checkBrowseMode();
    // Fields are matched by position, not by name; columns beyond the shorter of the two field
    // lists are ignored.
    const int fields = std::min(from.fieldCount(), to.fieldCount());
    for (int pos = 0; pos < from.recordCount(); ++pos) {
        to.append();
        for (int f = 0; f < fields; ++f)
            to.field(f).setValue(from.valueAt(pos, f));
        to.post();
    }
    // The copy leaves the target on its first row.
    if (!to.isEmpty()) to.first();
}

} // namespace

// ---------------------------------------------------------------- CriterioPanel

CriterioPanel::CriterioPanel(int row, QWidget* parent) : QFrame(parent), m_row(row)
{
    // Object names are numbered from 1, one per row.
    setObjectName(QStringLiteral("DBCtrlGrid1Panel%1").arg(row + 1));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    DBComboBox3 = new QComboBox(this);
    DBComboBox3->setObjectName(QStringLiteral("DBComboBox3"));
    DBComboBox3->addItems({QStringLiteral("E"), QStringLiteral("OU")});
    DBComboBox3->setFixedWidth(56);
    DBComboBox1 = new QComboBox(this);
    DBComboBox1->setObjectName(QStringLiteral("DBComboBox1"));
    DBComboBox1->setMinimumWidth(170);
    DBComboBox1->setMaxVisibleItems(20);
    DBComboBox2 = new QComboBox(this);
    DBComboBox2->setObjectName(QStringLiteral("DBComboBox2"));
    DBComboBox2->addItems(TF_FiltroGlobal2::operadores());
    DBComboBox2->setMaxVisibleItems(12);
    DBComboBox2->setMinimumWidth(120);
    DBEdit1 = new QLineEdit(this);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setMaxLength(40);
    DBEdit1->setMinimumWidth(170);
    DBEdit2 = new QLineEdit(this);
    DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    DBEdit2->setMaxLength(40);
    DBEdit2->setMinimumWidth(130);
    ui::refuseTruncatingPaste(DBEdit1);
    ui::refuseTruncatingPaste(DBEdit2);
    // All three drop-downs start with nothing selected until load fills them.
    for (QComboBox* c : {DBComboBox3, DBComboBox1, DBComboBox2})
        c->setCurrentIndex(-1);

    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 3, 4, 3);
    lay->addWidget(DBComboBox3);
    lay->addWidget(DBComboBox1);
    lay->addWidget(DBComboBox2);
    lay->addWidget(DBEdit1);
    lay->addWidget(DBEdit2);
    // Tab order within the row; sync chains each row's last edit to the next row's first combo.
    setTabOrder(DBComboBox3, DBComboBox1);
    setTabOrder(DBComboBox1, DBComboBox2);
    setTabOrder(DBComboBox2, DBEdit1);
    setTabOrder(DBEdit1, DBEdit2);
}

// ---------------------------------------------------------------- CriterioCtrlGrid

CriterioCtrlGrid::CriterioCtrlGrid(TF_FiltroGlobal2* form, QWidget* parent)
    : QScrollArea(parent), m_form(form), m_body(new QWidget)
{
    setObjectName(QStringLiteral("DBCtrlGrid1"));
    setFocusPolicy(Qt::StrongFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* lay = new QVBoxLayout(m_body);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addStretch(1);
    setWidget(m_body);

    // Eight rows visible.
    CriterioPanel probe(0);
    // The probe panel is only measured: height is eight rows plus the frame, width leaves room for
    // the always-shown vertical scrollbar.
    setFixedHeight(RowsVisible * probe.sizeHint().height() + 2 * frameWidth());
    setMinimumWidth(probe.sizeHint().width() + verticalScrollBar()->sizeHint().width() + 2 * frameWidth());

    // Keep the focused row in view, whichever way the focus got there.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && panelOf(now)) ensureWidgetVisible(now);
    });
}

void CriterioCtrlGrid::setDataSource(data::DataSource* ds)
{
    // Connections to a previous dataset are dropped first so its signals no longer drive this
    // grid.
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_source = ds;
    if (data::Dataset* d = dataset()) {
        // Row count changes rebuild the panels via sync; a current-row change only reloads to move
        // the sunken highlight; a changed row reloads its one panel, skipping m_writing so the
        // control being typed in keeps its text.
        m_connections << connect(d, &data::Dataset::reset, this, &CriterioCtrlGrid::sync)
                      << connect(d, &data::Dataset::rowInserted, this, &CriterioCtrlGrid::sync)
                      << connect(d, &data::Dataset::rowRemoved, this, &CriterioCtrlGrid::sync)
                      << connect(d, &data::Dataset::currentChanged, this, &CriterioCtrlGrid::loadAll)
                      << connect(d, &data::Dataset::rowChanged, this, [this](int pos) {
                             if (CriterioPanel* p = panel(pos)) load(p, m_writing);
                         });
    }
    // Called even with no dataset, which brings the panel count to zero.
    sync();
}

void CriterioCtrlGrid::setCampos(const QStringList& campos)
{
    m_campos = campos;
    // fillCombo clears the selection, so every panel is reloaded afterwards to select its row's
    // column again.
    for (CriterioPanel* p : std::as_const(m_panels))
        fillCombo(p->DBComboBox1, campos);
    loadAll();
}

CriterioPanel* CriterioCtrlGrid::currentPanel() const
{
    data::Dataset* ds = dataset();
    // Null when the dataset is missing or closed, or when no panel exists for the current record
    // number.
    return ds && ds->isOpen() ? panel(ds->recNo()) : nullptr;
}

void CriterioCtrlGrid::focusCurrent()
{
    if (CriterioPanel* p = currentPanel())
        p->DBComboBox3->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

CriterioPanel* CriterioCtrlGrid::panelOf(QObject* o) const
{
    // Walks up the parents; the first CriterioPanel found counts only while it is still in
    // m_panels, so panels sync has taken away but not yet deleted give null.
    for (; o; o = o->parent())
        if (auto* p = qobject_cast<CriterioPanel*>(o)) return m_panels.contains(p) ? p : nullptr;
    return nullptr;
}

void CriterioCtrlGrid::sync()
{
    data::Dataset* ds = dataset();
    // A missing or closed dataset means zero rows.
    const int rows = ds && ds->isOpen() ? ds->recordCount() : 0;
    auto* lay = static_cast<QVBoxLayout*>(m_body->layout());
    // Panels are removed only from the end and created with index m_panels.size(), so each panel's
    // row always equals its position in m_panels.
    while (m_panels.size() > rows) {
        // The panel may be the sender of what got us here: let it go later.
        CriterioPanel* p = m_panels.takeLast();
        p->hide();
        // Detaching at once takes the panel out of the body and its layout before the deferred
        // delete happens.
        p->setParent(nullptr);
        p->deleteLater();
    }
    while (m_panels.size() < rows) {
        auto* p = new CriterioPanel(int(m_panels.size()), m_body);
        fillCombo(p->DBComboBox1, m_campos);
        if (!m_panels.isEmpty()) setTabOrder(m_panels.last()->DBEdit2, p->DBComboBox3);
        // Inserted before the trailing stretch, which stays last so the panels pack at the top.
        lay->insertWidget(lay->count() - 1, p);
        for (QWidget* w : {static_cast<QWidget*>(p->DBComboBox3), static_cast<QWidget*>(p->DBComboBox1),
                           static_cast<QWidget*>(p->DBComboBox2), static_cast<QWidget*>(p->DBEdit1),
                           static_cast<QWidget*>(p->DBEdit2)})
            w->installEventFilter(this);
        // Since loading blocks the combo's signals, these writes come from user changes.
        connect(p->DBComboBox3, &QComboBox::currentIndexChanged, this,
                [this, p] { write(p, p->DBComboBox3, kConector, p->DBComboBox3->currentText()); });
        connect(p->DBComboBox1, &QComboBox::currentIndexChanged, this,
                [this, p] { write(p, p->DBComboBox1, kCampo, p->DBComboBox1->currentText()); });
        // The operator is stored first, which makes p's row current, so DBComboBox2Change then
        // clears values on that same row.
        connect(p->DBComboBox2, &QComboBox::currentIndexChanged, this, [this, p] {
            write(p, p->DBComboBox2, kOperador, p->DBComboBox2->currentText());
            ui::guard([&] { m_form->DBComboBox2Change(p); });
        });
        // textEdited fires only for user typing, not for setText during load, so a reload never
        // writes back.
        connect(p->DBEdit1, &QLineEdit::textEdited, this,
                [this, p](const QString& t) { write(p, p->DBEdit1, kValor1, t); });
        connect(p->DBEdit2, &QLineEdit::textEdited, this,
                [this, p](const QString& t) { write(p, p->DBEdit2, kValor2, t); });
        m_panels << p;
        p->show();
    }
    // Fills the new panels and refreshes every row's highlight and read-only state.
    loadAll();
}

void CriterioCtrlGrid::loadAll()
{
    for (CriterioPanel* p : std::as_const(m_panels))
        load(p, m_writing);
}

void CriterioCtrlGrid::load(CriterioPanel* p, QWidget* skip)
{
    data::Dataset* ds = dataset();
    // A panel whose row is beyond the record count is left as it is.
    if (!ds || !ds->isOpen() || p->row() >= ds->recordCount()) return;
    const int pos = p->row();
    if (skip != p->DBComboBox3) setComboText(p->DBComboBox3, fieldText(ds, pos, kConector));
    if (skip != p->DBComboBox1) setComboText(p->DBComboBox1, fieldText(ds, pos, kCampo));
    if (skip != p->DBComboBox2) setComboText(p->DBComboBox2, fieldText(ds, pos, kOperador));
    if (skip != p->DBEdit1) setEditText(p->DBEdit1, fieldText(ds, pos, kValor1));
    if (skip != p->DBEdit2) setEditText(p->DBEdit2, fieldText(ds, pos, kValor2));
    // The current row is drawn sunken, all others raised.
    p->setFrameShadow(pos == ds->recNo() ? QFrame::Sunken : QFrame::Raised);
    // The value boxes' read-only state is recomputed from the operator on every load.
    m_form->DBEdit1Click(p);
    m_form->DBEdit2Click(p);
}

void CriterioCtrlGrid::makeCurrent(CriterioPanel* p)
{
    data::Dataset* ds = dataset();
    // Moves only when p's row exists and is not already current.
    if (ds && ds->isOpen() && p->row() < ds->recordCount() && ds->recNo() != p->row()) ds->moveTo(p->row());
}

void CriterioCtrlGrid::write(CriterioPanel* p, QWidget* source, const QString& field, const QVariant& value)
{
    // p is checked through alive before the reload, since the write can lead to sync taking its
    // panel away.
    const QPointer<CriterioPanel> alive(p);
    const bool ok = ui::guard([&] {
        data::Dataset* ds = dataset();
        if (!ds || !ds->isOpen()) return;
        // m_writing marks the source control for the write's duration; the scope guard clears it
        // even when setValue throws.
        m_writing = source;
        const auto done = qScopeGuard([this] { m_writing = nullptr; });
        makeCurrent(p);
        ds->field(field).setValue(value);
    });
    // After a refused write the panel is reloaded in full, so every control shows the stored value
    // again.
    if (!ok && alive) load(p);
}

void CriterioCtrlGrid::insertRow()
{
    if (data::Dataset* ds = dataset()) {
        // Focus then goes to whichever row is current after the insert.
        ds->insert();
        focusCurrent();
    }
}

void CriterioCtrlGrid::appendRow()
{
    if (data::Dataset* ds = dataset()) {
        ds->append();
        focusCurrent();
    }
}

void CriterioCtrlGrid::deleteRow()
{
    data::Dataset* ds = dataset();
    // Nothing to remove when closed, or when empty and not in an unposted edit; isEditing lets a
    // new row be removed before it is posted.
    if (!ds || !ds->isOpen() || (ds->isEmpty() && !ds->isEditing())) return;
    // No confirmation: a criteria row is cheap to type again.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget()) || hasFocus();
    ds->remove();
    if (hadFocus) focusCurrent();
}

bool CriterioCtrlGrid::handleKey(CriterioPanel* p, QWidget* w, QKeyEvent* e)
{
    // The keypad modifier is masked out so keypad Insert and Delete act like the main keys.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_Insert && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
        ui::guard([&] {
            // p is null when the key reached the grid itself; the action then works on the
            // dataset's current row.
            if (p) makeCurrent(p);
            if (mods == Qt::ControlModifier)
                appendRow();
            else
                insertRow();
        });
        return true;
    }
    if (e->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
        ui::guard([&] {
            if (p) makeCurrent(p);
            deleteRow();
        });
        return true;
    }
    // Only line edits move up and down; combo boxes keep their own arrow-key behaviour.
    if (p && qobject_cast<QLineEdit*>(w) && mods == Qt::NoModifier &&
        (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
        const int target = p->row() + (e->key() == Qt::Key_Up ? -1 : 1);
        if (CriterioPanel* q = panel(target)) {
            // The neighbour's control is found by object name, which is the same in every panel;
            // at the first or last row panel() returns null and nothing moves.
            if (QWidget* same = q->findChild<QWidget*>(w->objectName())) same->setFocus(Qt::TabFocusReason);
        }
        // The arrow key is consumed even with no neighbour row, so it never reaches the edit.
        return true;
    }
    return false;
}

bool CriterioCtrlGrid::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    CriterioPanel* p = w ? panelOf(w) : nullptr;
    // Events of widgets outside this grid's panels are passed on untouched.
    if (!p) return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        // Focusing any control of a panel makes its row current; entering the second value box
        // also refreshes its read-only state.
        ui::guard([&] { makeCurrent(p); });
        if (w == p->DBEdit2) m_form->DBEdit2Click(p);
        break;
    case QEvent::MouseButtonPress:
        if (w == p->DBEdit1) m_form->DBEdit1Click(p);
        if (w == p->DBEdit2) m_form->DBEdit2Click(p);
        break;
    case QEvent::MouseButtonDblClick:
        if (w == p->DBEdit2) m_form->DBEdit2Click(p);
        break;
    case QEvent::KeyPress:
        if (handleKey(p, w, static_cast<QKeyEvent*>(event))) return true;
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void CriterioCtrlGrid::keyPressEvent(QKeyEvent* e)
{
    // With no rows there is no panel to focus, so Insert and Ctrl+Insert on the grid itself still
    // add a row.
    if (!handleKey(nullptr, this, e)) QScrollArea::keyPressEvent(e);
}

// ---------------------------------------------------------------- TF_FiltroGlobal2

const QStringList& TF_FiltroGlobal2::operadores()
{
    // Alphabetical, the order the operator drop-down shows.
    static const QStringList ops{
        QStringLiteral("CONTENDO"), QStringLiteral("DENTRO"),      QStringLiteral("DIFERENTE"),
        QStringLiteral("ENTRE"),    QStringLiteral("FINALIZADO"),  QStringLiteral("IGUAL"),
        QStringLiteral("INICIADO"), QStringLiteral("MAIOR"),       QStringLiteral("MAIOR IGUAL"),
        QStringLiteral("MENOR"),    QStringLiteral("MENOR IGUAL"), QStringLiteral("NULO")};
    return ops;
}

TF_FiltroGlobal2::TF_FiltroGlobal2(data::Connection* connection, QWidget* parent)
    : TF_Global_Form5(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("F_FiltroGlobal2"));
    setWindowTitle(QStringLiteral("Filtro"));
    // A dialog frame with only a title and a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setKeyPreview(true);

    B_OK = addToolButton(QStringLiteral("B_OK"), QStringLiteral("&OK"), QString());
    B_Cancela = addToolButton(QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"), QString());
    connect(B_OK, &QToolButton::clicked, this, [this] { ui::guard([this] { B_OK1Click(); }); });
    connect(B_Cancela, &QToolButton::clicked, this, [this] { ui::guard([this] { B_Cancela1Click(); }); });

    Q_Criterio = new data::Dataset(this);
    Q_Criterio->setObjectName(QStringLiteral("Q_Criterio"));
    Q_Criterio->setConnection(connection);
    // The statement yields no rows; it only gives the dataset five typed columns whose sizes match
    // the 40-character limit of the value edits.
    Q_Criterio->sql() = QStringList{
        QStringLiteral("select cast(null as varchar(2)) \"CONECTOR\", cast(null as varchar(30)) \"CAMPO\","),
        QStringLiteral(
            "       cast(null as varchar(15)) \"OPERADOR\", cast(null as varchar(40)) \"VALOR1\","),
        QStringLiteral("       cast(null as varchar(40)) \"VALOR2\""),
        QStringLiteral("  from dual where 1 = 0")};
    // The update object is owned here; the destructor detaches it from Q_Criterio before this
    // pointer frees it.
    m_updCriterio = std::make_unique<data::UpdateSql>();
    upd_Criterio = m_updCriterio.get();
    upd_Criterio->modifySql = QStringList{QStringLiteral("/* inserido para permitir alterar */")};
    upd_Criterio->insertSql = QStringList{QStringLiteral("/* inserido para permitir inserir */")};
    upd_Criterio->deleteSql = QStringList{QStringLiteral("/* inserido para permitir excluir */")};
    Q_Criterio->setUpdateObject(upd_Criterio);
    // Runs for every new row, whether inserted or appended.
    Q_Criterio->AfterInsert = [this](data::Dataset&) { Q_CriterioAfterInsert(); };
    DS_Criterio = new data::DataSource(Q_Criterio, this);
    DS_Criterio->setObjectName(QStringLiteral("DS_Criterio"));

    QryTeste = new data::Dataset(this);
    QryTeste->setObjectName(QStringLiteral("QryTeste"));
    QryTeste->setConnection(connection);

    Panel2 = new QFrame(clientArea());
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::StyledPanel);
    auto* head = new QGridLayout(Panel2);
    head->setContentsMargins(6, 4, 6, 4);
    lblCriterio = new QLabel(QStringLiteral("Critério de Seleção"), Panel2);
    lblCriterio->setObjectName(QStringLiteral("lblCriterio"));
    QFont bold = lblCriterio->font();
    bold.setBold(true);
    lblCriterio->setFont(bold);
    lblCampo = new QLabel(QStringLiteral("Campo"), Panel2);
    lblCampo->setObjectName(QStringLiteral("lblCampo"));
    lblOperador = new QLabel(QStringLiteral("Operador"), Panel2);
    lblOperador->setObjectName(QStringLiteral("lblOperador"));
    lblValor = new QLabel(QStringLiteral("Valor"), Panel2);
    lblValor->setObjectName(QStringLiteral("lblValor"));

    DBNavigator1 = new QFrame(Panel2);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto* nav = new QHBoxLayout(DBNavigator1);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(1);
    nbInsert = new QToolButton(DBNavigator1);
    nbInsert->setObjectName(QStringLiteral("nbInsert"));
    nbInsert->setText(QStringLiteral("+"));
    nbInsert->setToolTip(QStringLiteral("Inserir registro"));
    nbDelete = new QToolButton(DBNavigator1);
    nbDelete->setObjectName(QStringLiteral("nbDelete"));
    nbDelete->setText(QStringLiteral("\u2212"));
    nbDelete->setToolTip(QStringLiteral("Excluir registro"));
    for (QToolButton* b : {nbInsert, nbDelete}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(24, 22);
        nav->addWidget(b);
    }

    DBCtrlGrid1 = new CriterioCtrlGrid(this, clientArea());
    connect(nbInsert, &QToolButton::clicked, this,
            [this] { ui::guard([this] { DBCtrlGrid1->insertRow(); }); });
    connect(nbDelete, &QToolButton::clicked, this,
            [this] { ui::guard([this] { DBCtrlGrid1->deleteRow(); }); });

    // Column titles over the panels' controls (connector, column, operator, values).
    head->addWidget(lblCriterio, 0, 0, 1, 3);
    head->addWidget(DBNavigator1, 0, 4, Qt::AlignRight);
    // The 56-pixel spacer matches the connector combo's fixed width, and the minimum widths mirror
    // the panel controls, so the titles sit over their columns.
    head->addItem(new QSpacerItem(56, 0, QSizePolicy::Fixed), 1, 0);
    head->addWidget(lblCampo, 1, 1);
    head->addWidget(lblOperador, 1, 2);
    head->addWidget(lblValor, 1, 3);
    head->setColumnMinimumWidth(1, 170);
    head->setColumnMinimumWidth(2, 120);
    head->setColumnStretch(4, 1);

    clientLayout()->addWidget(Panel2);
    clientLayout()->addWidget(DBCtrlGrid1);
    // The layout fixes the dialog to its size hint, so it cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize); // a fixed border

    // Bound last, after the dataset, data source and grid all exist; sync then builds panels for
    // any rows present.
    DBCtrlGrid1->setDataSource(DS_Criterio);
}

TF_FiltroGlobal2::~TF_FiltroGlobal2()
{
    // Members are destroyed before the Qt children, so Q_Criterio is detached here and never
    // refers to the freed update object.
    Q_Criterio->setUpdateObject(nullptr);
}

void TF_FiltroGlobal2::B_OK1Click()
{
    done(QDialog::Accepted);
}
void TF_FiltroGlobal2::B_Cancela1Click()
{
    done(QDialog::Rejected);
}

void TF_FiltroGlobal2::Q_CriterioAfterInsert()
{
    // Every new row starts with connector E and operator IGUAL; the column is given CampoDefault,
    // the browse query's first column, only if the row has none.
    Q_Criterio->field(kConector).setValue(QStringLiteral("E"));
    Q_Criterio->field(kOperador).setValue(QStringLiteral("IGUAL"));
    if (Q_Criterio->field(kCampo).asString().trimmed().isEmpty())
        Q_Criterio->field(kCampo).setValue(CampoDefault);
}

void TF_FiltroGlobal2::DBComboBox2Change(CriterioPanel* p)
{
    const QString op = p->DBComboBox2->currentText();
    // Writes to Q_Criterio's current row, which is p's row because the operator write just made it
    // current. NULO clears both values, ENTRE keeps both, every other operator clears only the
    // second.
    if (op == u"NULO") {
        Q_Criterio->field(kValor1).clear();
        Q_Criterio->field(kValor2).clear();
    } else if (op != u"ENTRE") {
        Q_Criterio->field(kValor2).clear();
    }
}

void TF_FiltroGlobal2::DBEdit1Click(CriterioPanel* p)
{
    // NULO takes no value, so the first box is locked.
    const bool locked = p->DBComboBox2->currentText() == u"NULO";
    p->DBEdit1->setReadOnly(locked);
    p->DBEdit1->setCursor(locked ? Qt::ForbiddenCursor : Qt::IBeamCursor);
}

void TF_FiltroGlobal2::DBEdit2Click(CriterioPanel* p)
{
    // Only ENTRE uses a second value.
    const bool locked = p->DBComboBox2->currentText() != u"ENTRE";
    p->DBEdit2->setReadOnly(locked);
    p->DBEdit2->setCursor(locked ? Qt::ForbiddenCursor : Qt::IBeamCursor);
}

struct TF_FiltroGlobal2::Condicao
{
    QStringList lines;
    data::Params operands;
    // The build continues past invalid rows so every row gets its line and parameter numbers;
    // Filtro then refuses the result.
    bool valid = true; // false: a value or a column the statement cannot take
};

namespace {
struct DataInvalida
{
};
} // namespace

bool TF_FiltroGlobal2::montaCondicao(Condicao& c)
{
    // An operator missing from this table maps to an empty string and marks the condition invalid.
    static const QHash<QString, QString> sqlOps{{QStringLiteral("ENTRE"), QStringLiteral("BETWEEN")},
                                                {QStringLiteral("INICIADO"), QStringLiteral("LIKE")},
                                                {QStringLiteral("FINALIZADO"), QStringLiteral("LIKE")},
                                                {QStringLiteral("CONTENDO"), QStringLiteral("LIKE")},
                                                {QStringLiteral("IGUAL"), QStringLiteral("=")},
                                                {QStringLiteral("MAIOR"), QStringLiteral(">")},
                                                {QStringLiteral("MAIOR IGUAL"), QStringLiteral(">=")},
                                                {QStringLiteral("MENOR"), QStringLiteral("<")},
                                                {QStringLiteral("MENOR IGUAL"), QStringLiteral("<=")},
                                                {QStringLiteral("DIFERENTE"), QStringLiteral("<>")},
                                                {QStringLiteral("NULO"), QStringLiteral("IS NULL")},
                                                {QStringLiteral("DENTRO"), QStringLiteral("IN")}};

    try {
        // One line per criteria row, in table order.
        for (int pos = 0; pos < Q_Criterio->recordCount(); ++pos) {
            const QString conector = fieldText(Q_Criterio, pos, kConector).trimmed();
            const QString campo = fieldText(Q_Criterio, pos, kCampo).trimmed();
            const QString operador = fieldText(Q_Criterio, pos, kOperador).trimmed();
            const QString valor1 = fieldText(Q_Criterio, pos, kValor1).trimmed();
            const QString valor2 = fieldText(Q_Criterio, pos, kValor2).trimmed();

            // Only the browse query's own columns; the name as the query spells it.
            const int f = m_table->fieldIndex(campo);
            // An unknown column still produces a line, with the typed name quoted and its operands
            // treated as text.
            if (f < 0) c.valid = false;
            const QString coluna = f < 0 ? campo : m_table->fieldName(f);
            const data::DataType type = f < 0 ? data::DataType::String : m_table->fieldType(f);
            // Unknown types count as text, so their operands are bound as strings.
            const bool isText = type == data::DataType::String || type == data::DataType::Memo ||
                                type == data::DataType::Unknown;
            const bool isDate = type == data::DataType::Date || type == data::DataType::DateTime;

            const QString sqlOp = sqlOps.value(operador);
            if (sqlOp.isEmpty()) c.valid = false;

            // Parameter numbers restart per row: row 2 with ENTRE gives :F_2_1 AND :F_2_2, and
            // DENTRO with "a, b, c" on row 1 gives (:F_1_1, :F_1_2, :F_1_3).
            int n = 0;
            const auto bind = [&](const QString& text) {
                const QString name = QStringLiteral("F_%1_%2").arg(pos + 1).arg(++n);
                QVariant v;
                if (isText) {
                    // An empty operand is null, as the original database read it.
                    v = text.isEmpty() ? QVariant() : QVariant(text);
                } else if (isDate) {
                    const QDate d = parseDate(text);
                    // A bad date aborts the whole build through the exception caught below.
                    if (!d.isValid()) throw DataInvalida();
                    // A DateTime column compares against midnight of the typed day.
                    v = type == data::DataType::Date ? QVariant(d) : QVariant(QDateTime(d, QTime(0, 0)));
                } else {
                    double number = 0;
                    if (parseNumber(text, &number))
                        v = number;
                    else
                        c.valid = false;
                }
                c.operands.set(name, v);
                return u':' + name;
            };

            QString operand;
            // NULO binds nothing; its line ends with IS NULL.
            if (operador == u"NULO") {
            } else if (operador == u"ENTRE") {
                operand = bind(valor1);
                operand += QStringLiteral(" AND ") + bind(valor2);
            } else if (operador == u"DENTRO") {
                QStringList holders;
                for (const QString& item : splitList(valor1))
                    holders << bind(item);
                operand = u'(' + holders.join(QStringLiteral(", ")) + u')';
            } else if (operador == u"INICIADO") {
                // Wildcards are added to the bound value, not to the SQL, so the LIKE pattern
                // travels as a parameter.
                operand = bind(valor1 + u'%');
            } else if (operador == u"FINALIZADO") {
                operand = bind(u'%' + valor1);
            } else if (operador == u"CONTENDO") {
                operand = bind(u'%' + valor1 + u'%');
            } else {
                operand = bind(valor1);
            }

            // The first row's connector is ignored; two rows give the marker, then WHERE, then `
            // "NOME" LIKE :F_1_1` and `OR  "UF" = :F_2_1`.
            if (pos == 0) c.lines << kWhereMarker << QStringLiteral("WHERE ");
            // Written in table order without parentheses: AND binds before OR.
            const QString sqlConector = pos == 0            ? QString()
                                        : conector == u"OU" ? QStringLiteral("OR")
                                                            : QStringLiteral("AND");
            c.lines << sqlConector + QStringLiteral("  ") + quoteIdent(coluna) + u' ' + sqlOp + u' ' +
                           operand;
        }
    } catch (const DataInvalida&) {
        // On a bad date no lines are kept; Filtro returns without touching the table.
        ui::messageDlg(QStringLiteral("Data Inválida!\n\rFormato válido : DD/MM/AAAA"), ui::DlgType::Error,
                       QMessageBox::Ok);
        return false;
    }
    return true;
}

bool TF_FiltroGlobal2::TestaCriterio(const QStringList& sql, const data::Params& params)
{
    QStringList trial = sql;
    // Rows mean the lines already opened a WHERE, so the trial extends it; no rows mean no
    // condition was written, so the trial adds its own.
    trial << (Q_Criterio->isOpen() && !Q_Criterio->isEmpty() ? QStringLiteral("AND 1 = 0")
                                                             : QStringLiteral("WHERE 1 = 0"));
    QryTeste->close();
    QryTeste->setSql(trial);
    QryTeste->params() = params;
    // Inside the host's transaction a failed statement would spoil it: the trial runs
    // under a savepoint there.
    data::Connection* c = QryTeste->connection();
    // Stays false unless open completes; any exception leaves it false.
    bool opened = false;
    const auto attempt = [&] {
        QryTeste->open();
        opened = QryTeste->isOpen();
    };
    try {
        if (c)
            c->keepingTransaction(attempt);
        else
            attempt();
    } catch (...) {
        // A refused trial is the answer, not an error.
    }
    // Closed in every case, so the trial never keeps rows or a cursor.
    QryTeste->close();
    return opened;
}

void TF_FiltroGlobal2::Filtro(data::Dataset* MTable)
{
    // m_table is read by montaCondicao; the cleanup guard resets it and the parameter lists at
    // every exit, including early returns and the rethrow.
    m_table = MTable;
    QStringList campos;
    for (int i = 0; i < MTable->fieldCount(); ++i)
        campos << MTable->fieldName(i);
    DBCtrlGrid1->setCampos(campos);
    // value(0) gives an empty string when the table has no fields.
    CampoDefault = campos.value(0);

    const auto cleanup = qScopeGuard([this] {
        ParametersValues.clear();
        m_parameterNames.clear();
        m_table = nullptr;
    });
    // The parameters are captured by position before the dialog runs.
    for (qsizetype i = 0; i < MTable->params().size(); ++i) {
        m_parameterNames << MTable->params().nameAt(i);
        ParametersValues << MTable->params().valueAt(i);
    }
    QStringList sql = MTable->sql();
    QStringList order;

    // Opened only once; rows copied in by runFilterBuilder stay.
    if (!Q_Criterio->isOpen()) Q_Criterio->open();
    if (!Q_Criterio->isEmpty()) Q_Criterio->first();
    // OK is reset so every return before the end reports that no filter was applied.
    OK = false;
    DBCtrlGrid1->focusCurrent();
    // Cancel leaves the browse table untouched.
    if (ui::showModal(this) != QDialog::Accepted) return;

    Q_Criterio->checkBrowseMode();
    if (!Q_Criterio->isEmpty()) Q_Criterio->first();
    const qsizetype where = lastMarker(sql, kWhereMarker);
    const qsizetype orderBy = lastMarker(sql, kOrderMarker);
    if (orderBy > 0) {
        order = sql.mid(orderBy);
        sql = sql.mid(0, orderBy);
    }
    QStringList oldConditions;
    if (where > 0 && where < sql.size()) {
        oldConditions = sql.mid(where);
        sql = sql.mid(0, where);
    }

    Condicao cond;
    // A bad date ends here with the table unchanged.
    if (!montaCondicao(cond)) return;
    sql << cond.lines;

    // The browse query's parameters by position; the operands of the conditions just
    // dropped go with them.
    const QStringList newSql = sql + order;
    // A parameter is left out only when it appears in the removed conditions and nowhere in the
    // new statement. If the old filter had F_1_1 and F_1_2 and the new one only F_1_1, F_1_2 is
    // dropped.
    const QStringList kept = data::parseNamedParams(newSql.join(u'\n')).names;
    QStringList dropped = data::parseNamedParams(oldConditions.join(u'\n')).names;
    data::Params params;
    for (qsizetype i = 0; i < ParametersValues.size(); ++i) {
        const QString name = m_parameterNames[i];
        if (dropped.contains(name.toUpper()) && !kept.contains(name.toUpper())) continue;
        params.set(name, ParametersValues[i]);
    }
    // Operands are set last, so a kept parameter of the same name, such as F_1_1 above, takes its
    // new value.
    for (qsizetype i = 0; i < cond.operands.size(); ++i)
        params.set(cond.operands.nameAt(i), cond.operands.valueAt(i));

    // The trial uses the statement without its ORDER BY lines; on failure the table is untouched.
    if (!cond.valid || !TestaCriterio(sql, params)) {
        ui::messageDlg(QStringLiteral("Erro no Critério de Seleção!"), ui::DlgType::Error, QMessageBox::Ok);
        return;
    }

    // The old statement and parameters are saved so a failed real open can restore them.
    ui::WaitCursor wait;
    const QStringList oldSql = MTable->sql();
    const data::Params oldParams = MTable->params();
    MTable->close();
    MTable->setSql(newSql);
    MTable->params() = params;
    try {
        MTable->open();
    } catch (...) {
        // The trial passed but the real open did not: the list goes back to what it was.
        MTable->setSql(oldSql);
        MTable->params() = oldParams;
        // The reopen is guarded so a second failure does not replace the original exception, which
        // is rethrown with OK still false.
        ui::guard([MTable] { MTable->open(); });
        throw;
    }
    OK = true;
}

// ---------------------------------------------------------------- the browse form's command

bool runFilterBuilder(TF_EntryGrid5* owner, data::Dataset* criteria)
{
    // The unique_ptr deletes the builder on return and when Filtro throws.
    std::unique_ptr<TF_FiltroGlobal2> builder(new TF_FiltroGlobal2(owner->MainTable->connection(), owner));
    owner->F_FiltroGlobal2 = builder.get();
    // The kept criteria reappear in the dialog; they are copied back only when a filter was
    // applied, so a cancelled or refused filter leaves `criteria` as it was.
    copyRows(*criteria, *builder->Q_Criterio);
    builder->Filtro(owner->MainTable);
    const bool ok = builder->OK;
    if (ok) copyRows(*builder->Q_Criterio, *criteria);
    return ok;
}

} // namespace kolva
