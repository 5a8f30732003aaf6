/*
 * A search window over one dataset: a panel with a search mode, a search word and a search button
 * sits above a read-only grid, and OK or Cancel on the tool bar ends it. Open shows it modally
 * and, when it is accepted with the query open and not empty, returns one field of the query's
 * current record and keeps all of that record's values for GetResults. FormShow runs on every show
 * the application asks for: it sets up the panel only when WordSearch is on and reopens the query,
 * with the WordSearch parameter built from the typed word and the mode. Enter in the grid means OK
 * and Enter in the panel means search, and a click on a column header rewrites the query's order
 * by.
 */
#include "C_PesquisaGlobal.h"
#include "abort.h"
#include "dataset.h"
#include "datasource.h"
#include "dbwidgets.h"
#include "lang.h"
#include "ui.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kolva {

// One row per object name, followed by three captions; FormShow applies the table to the window
// each time it is shown.
static const ui::TextTable& pesquisaTexts()
{
    static const ui::TextTable t{
        {QStringLiteral("F_PesquisaGlobal"), QStringLiteral("Pesquisa "), QStringLiteral("Búsqueda "),
         QStringLiteral("Search ")},
        {QStringLiteral("B_OK"), QStringLiteral("&OK"), QStringLiteral("&OK"), QStringLiteral("&OK")},
        {QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"), QStringLiteral("&Cancela"),
         QStringLiteral("&Cancel")},
        {QStringLiteral("B_Pesquisa"), QStringLiteral("&Pesquisar"), QStringLiteral("&Buscar"),
         QStringLiteral("&Search")},
        {QStringLiteral("Pesquisar1"), QStringLiteral("&Pesquisar"), QStringLiteral("&Buscar"),
         QStringLiteral("&Search")},
        {QStringLiteral("Localizar2"), QStringLiteral("&Localizar"), QStringLiteral("&Localizar"),
         QStringLiteral("&Find")},
        {QStringLiteral("Label1"), QStringLiteral("Modo de Pesquisa:"), QStringLiteral("Modo de Búsqueda:"),
         QStringLiteral("Search mode:")},
        {QStringLiteral("RadioButton1"), QStringLiteral("Conteúdo"), QStringLiteral("Contenido"),
         QStringLiteral("Contents")},
        {QStringLiteral("RadioButton2"), QStringLiteral("Iniciado por"), QStringLiteral("Iniciado por"),
         QStringLiteral("Starting with")},
        {QStringLiteral("RadioButton3"), QStringLiteral("Finalizado por"), QStringLiteral("Finalizado por"),
         QStringLiteral("Ending with")},
    };
    return t;
}

// Embedded double quotes are doubled, so a"b becomes "a""b" with the outer quotes;
// OrdenarPorColuna looks for the same quoted form in the old SQL to pick the sort direction.
static QString quoteIdent(const QString& name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

TF_PesquisaGlobal::TF_PesquisaGlobal(data::Connection* connection, QObject* owner)
    : TF_Global_Form5(qobject_cast<QWidget*>(owner))
{
    setObjectName(QStringLiteral("F_PesquisaGlobal"));
    setWindowTitle(QStringLiteral("Pesquisa "));
    setSizeGripEnabled(true);
    resize(560, 420);
    // An owner that is not a widget cannot be the window's parent, so the window deletes itself
    // when that owner is destroyed.
    if (owner && !qobject_cast<QWidget*>(owner))
        connect(owner, &QObject::destroyed, this, [this] { delete this; });

    B_OK = addToolButton(QStringLiteral("B_OK"), QStringLiteral("&OK"), QStringLiteral("Confirma a seleção"));
    // Its name makes addToolButton mark it as leaving pending input, so cancelling discards what
    // is being typed instead of completing it.
    B_Cancela = addToolButton(QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"),
                              QStringLiteral("Cancela a seleção"));
    connect(B_OK, &QToolButton::clicked, this, [this] { accept(); });
    connect(B_Cancela, &QToolButton::clicked, this, [this] { reject(); });

    Query = new data::Dataset(this);
    Query->setObjectName(QStringLiteral("Query"));
    Query->setConnection(connection);
    DataSource1 = new data::DataSource(Query, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    Panel1 = new QFrame(clientArea());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto* panel = new QHBoxLayout(Panel1);
    panel->setContentsMargins(4, 4, 4, 4);
    Label1 = new QLabel(QStringLiteral("Modo de Pesquisa:"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    RadioButton1 = new QRadioButton(QStringLiteral("Conteúdo"), Panel1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setToolTip(QStringLiteral("Considera o conteúdo do campo para executar a pesquisa"));
    // Contents is the default mode, which wraps the word in % on both sides.
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("Iniciado por"), Panel1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setToolTip(QStringLiteral("Considera o início do campo para executar a pesquisa"));
    RadioButton3 = new QRadioButton(QStringLiteral("Finalizado por"), Panel1);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    RadioButton3->setToolTip(QStringLiteral("Considera o final do campo para executar a pesquisa"));
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    B_Pesquisa = new QToolButton(Panel1);
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    B_Pesquisa->setText(QStringLiteral("&Pesquisar"));
    // Having no focus makes it a command button for the base window, so a click first completes
    // the typed input while the keyboard stays in Word_Search.
    B_Pesquisa->setFocusPolicy(Qt::NoFocus);
    panel->addWidget(Label1);
    panel->addWidget(RadioButton1);
    panel->addWidget(RadioButton2);
    panel->addWidget(RadioButton3);
    panel->addWidget(Word_Search, 1);
    panel->addWidget(B_Pesquisa);
    clientLayout()->addWidget(Panel1);
    connect(B_Pesquisa, &QToolButton::clicked, this, [this] { ui::guard([this] { B_PesquisaClick(); }); });

    DBGrid1 = new ui::DbGrid(clientArea());
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setReadOnly(true);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    clientLayout()->addWidget(DBGrid1, 1);
    // A double click on a row works the same as OK.
    connect(DBGrid1, &QAbstractItemView::doubleClicked, B_OK, &QToolButton::click);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { ui::guard([this, column] { OrdenarPorColuna(DBGrid1, column); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Enter is not a window shortcut: in the search panel it searches.
    OK1 = PopupMenu1->addAction(QStringLiteral("OK"));
    OK1->setObjectName(QStringLiteral("OK1"));
    OK1->setShortcut(QKeySequence(Qt::Key_Return));
    // The Return shortcut of a menu-only action works only while the menu is open; Enter in the
    // grid reaches OK through eventFilter instead.
    connect(OK1, &QAction::triggered, B_OK, &QToolButton::click);
    Cancela1 = addMenuItem(PopupMenu1, QStringLiteral("Cancela1"), QStringLiteral("Cancela"),
                           {QKeySequence(Qt::Key_Escape)}, B_Cancela);
    Pesquisar1 = addMenuItem(PopupMenu1, QStringLiteral("Pesquisar1"), QStringLiteral("&Pesquisar"),
                             {QKeySequence(Qt::Key_F3)}, B_Pesquisa);
    setWindowPopup(PopupMenu1);

    // Only the panel opens this menu, and Enter in the panel triggers its single action through
    // eventFilter.
    PopupMenu2 = new QMenu(Panel1);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Localizar2 = PopupMenu2->addAction(QStringLiteral("&Localizar"));
    Localizar2->setObjectName(QStringLiteral("Localizar2"));
    Localizar2->setShortcut(QKeySequence(Qt::Key_Return));
    connect(Localizar2, &QAction::triggered, this, [this] {
        ui::guard([this] { B_PesquisaClick(); });
        // The grid takes the focus even when the search was refused, because the guard has already
        // handled the failure.
        DBGrid1->setFocus();
    });
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu2->exec(Panel1->mapToGlobal(p)); });
    // Only the widgets present now are filtered, so a child added to the panel later will not turn
    // Enter into a search.
    for (QWidget* w : Panel1->findChildren<QWidget*>())
        w->installEventFilter(this);
    DBGrid1->installEventFilter(this);
}

bool TF_PesquisaGlobal::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        const bool enter = (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) &&
                           (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // Only the grid widget itself matches here, not its viewport.
        if (enter && watched == DBGrid1) {
            B_OK->click();
            return true;
        }
        // The check covers any widget inside the panel, so Enter on a radio button also searches.
        if (enter && qobject_cast<QWidget*>(watched) &&
            Panel1->isAncestorOf(static_cast<QWidget*>(watched))) {
            Localizar2->trigger();
            return true;
        }
    }
    return TF_Global_Form5::eventFilter(watched, event);
}

void TF_PesquisaGlobal::showEvent(QShowEvent* e)
{
    TF_Global_Form5::showEvent(e);
    // The system shows the window again after it is restored, and that must not reset the word or
    // reopen the query.
    if (e->spontaneous()) return; // restored from the taskbar, not opened again
    ui::guard([this] { FormShow(); });
}

void TF_PesquisaGlobal::FormShow()
{
    pesquisaTexts().apply(this);
    // With WordSearch off, the panel is hidden and searching is disabled, and the query opens
    // without its parameter being set here.
    Pesquisar1->setEnabled(WordSearch);
    B_Pesquisa->setEnabled(WordSearch);
    Word_Search->clear();
    Panel1->setVisible(WordSearch);
    if (WordSearch) {
        Word_Search->setFocus();
        // The parameter is set before the first open, so an empty word in Contents mode binds
        // "%%".
        setParametro();
    } else {
        DBGrid1->setFocus();
    }
    Query->close();
    Query->open();
}

void TF_PesquisaGlobal::setParametro()
{
    // The user's own % and _ are wildcards; a backslash is taken as typed (it is LIKE's escape).
    QString text = Word_Search->text().trimmed().toUpper();
    // Example: " ab\c " in Starting with mode becomes AB\\C%.
    text.replace(u'\\', QStringLiteral("\\\\"));
    if (RadioButton2->isChecked())
        text = text + u'%';
    else if (RadioButton3->isChecked())
        text = u'%' + text;
    else
        text = u'%' + text + u'%';
    Query->setParam(QStringLiteral("WordSearch"), text);
}

void TF_PesquisaGlobal::B_PesquisaClick()
{
    ui::WaitCursor wait;
    setParametro();
    Query->close();
    Query->open();
}

QVariant TF_PesquisaGlobal::Open()
{
    QVariant result;
    const int r = ui::showModal(this);
    // Cancelling, or a closed or empty query, gives an invalid QVariant and leaves Results as they
    // were from the last accepted use.
    if (r == QDialog::Accepted && Query->isOpen() && !Query->isEmpty()) {
        // ResultField counts from 1: a value of 1 reads field 0.
        result = Query->field(ResultField - 1).value();
        Results.clear();
        for (int i = 0; i < Query->fieldCount(); ++i)
            Results << Query->field(i).value();
    }
    // The query is closed on every path, so the next FormShow opens it again.
    Query->close();
    return result;
}

QVariant TF_PesquisaGlobal::GetResults(int index) const
{
    // Index 1 is the first field, and an index out of range gives an invalid QVariant.
    return Results.value(index - 1);
}

void TF_PesquisaGlobal::OrdenarPorColuna(ui::DbGrid* grid, int column)
{
    ui::WaitCursor wait;
    data::Dataset* ds = grid && grid->dataSource() ? grid->dataSource()->dataSet() : nullptr;
    if (!ds || !ds->isOpen()) return;
    const auto& cols = grid->datasetModel()->columns();
    // When the grid defines its own columns, the header position picks one of them; otherwise it
    // picks a dataset field by position.
    const QString field = cols.isEmpty() ? ds->fieldName(column) : cols.value(column).field;
    if (field.isEmpty()) return;

    const QStringList oldSql = ds->sql();
    QString text = oldSql.join(u'\n');
    if (text.endsWith(u'\n')) text.chop(1);
    // Both keywords are found by plain text search, and leading keeps everything before whichever
    // of the two comes first.
    const qsizetype where = text.indexOf(QLatin1String("where"), 0, Qt::CaseInsensitive);
    const qsizetype orderBy = text.indexOf(QLatin1String("order by"), 0, Qt::CaseInsensitive);
    qsizetype first = text.size();
    if (where >= 0) first = std::min(first, where);
    if (orderBy >= 0) first = std::min(first, orderBy);
    const QString leading = text.left(first);
    QString condition;
    if (where >= 0) {
        // The 6 skips "where" and the character after it, and 9 on the order by line skips "order
        // by ".
        const qsizetype from = where + 6;
        const qsizetype to = orderBy > where ? orderBy : text.size();
        condition = text.mid(from, to - from).trimmed();
    }
    const QString oldOrder = orderBy >= 0 ? text.mid(orderBy + 9) : QString();

    const QString quoted = quoteIdent(field);
    QString newText = leading;
    if (!condition.isEmpty()) newText += QStringLiteral(" where ") + condition;
    // Clicking NAME three times gives ASC first, then DESC because the ASC text is found, then ASC
    // again because only DESC is found.
    const bool wasAscending = text.contains(
        QStringLiteral(" order by ") + quoted + QStringLiteral(" ASC /* ORDER ASC */"), Qt::CaseInsensitive);
    const QString direction =
        wasAscending ? QStringLiteral(" DESC /* ORDER DESC */") : QStringLiteral(" ASC /* ORDER ASC */");
    // The order by is left out only when the old order text is exactly the quoted column, with no
    // direction.
    if (oldOrder.trimmed() != quoted) newText += QStringLiteral(" order by ") + quoted + direction;

    try {
        ds->close();
        ds->sql() = QStringList{newText};
        ds->connection()->keepingTransaction([ds] { ds->open(); });
    } catch (const std::exception&) {
        ui::messageDlg(QStringLiteral("Erro no filtro!"), ui::DlgType::Error);
        ds->close();
        ds->sql() = oldSql;
        ds->open();
        abortSilently();
    }
}

} // namespace kolva
