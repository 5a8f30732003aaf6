/*
 * Implements the lookup dialog family's shared base and its single-choice form. Open wraps the
 * caller's SQL as a subquery followed by a WHERE marker line and an ORDER BY marker line. A search
 * rewrites the lines between the two markers, and a title click rewrites everything from the ORDER
 * BY marker, so searching and sorting never undo each other. Both go through executa, which
 * restores the previous statement and parameters when the database refuses the new one.
 * mostraERetorna runs the modal loop, remembers the search text for that caller's statement,
 * returns the chosen column and closes the query. eventFilter decides what Enter does in the grid,
 * the search text and the rest of the panel.
 */
#include "C_PesquisaGlobal2.h"
#include "abort.h"
#include "connection.h"
#include "dataset.h"
#include "datasource.h"
#include "dbwidgets.h"
#include "lang.h"
#include "ui.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kolva {

// The markers are SQL comments, so the wrapped statement runs unchanged until a condition or order
// line is placed after them; lastLine finds them by their text.
const QString TF_PesquisaLista::ClausulaWhere = QStringLiteral("/* Clausula WHERE */");
const QString TF_PesquisaLista::ClausulaOrderBy = QStringLiteral("/* Clausula ORDER BY */");
// The one bind name that every predicate uses and that linhaCondicao sets on Query.
const QString TF_PesquisaLista::ParametroValor = QStringLiteral("valor_pesquisa");

// Each row pairs an object name with three captions for the languages the host can choose; built
// once and applied on every Open through aplicaTextos.
static const ui::TextTable& listaTexts()
{
    static const ui::TextTable t{
        {QStringLiteral("B_OK"), QStringLiteral("&OK"), QStringLiteral("&OK"), QStringLiteral("&OK")},
        {QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"), QStringLiteral("&Cancela"),
         QStringLiteral("&Cancel")},
        {QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"), QStringLiteral("&Localizar"),
         QStringLiteral("&Find")},
        {QStringLiteral("B_Pesquisa"), QStringLiteral("&Pesquisar"), QStringLiteral("&Buscar"),
         QStringLiteral("&Search")},
        {QStringLiteral("OK1"), QStringLiteral("OK"), QStringLiteral("OK"), QStringLiteral("OK")},
        {QStringLiteral("Cancela1"), QStringLiteral("Cancela"), QStringLiteral("Cancela"),
         QStringLiteral("Cancel")},
        {QStringLiteral("Localizar1"), QStringLiteral("&Localizar"), QStringLiteral("&Localizar"),
         QStringLiteral("&Find")},
        {QStringLiteral("Pesquisar1"), QStringLiteral("&Pesquisar"), QStringLiteral("&Buscar"),
         QStringLiteral("&Search")},
        {QStringLiteral("RadioMaiuscula"), QStringLiteral("&Maiúsculas"), QStringLiteral("&Mayúsculas"),
         QStringLiteral("&Upper case")},
        {QStringLiteral("RadioMinuscula"), QStringLiteral("Mi&núsculas"), QStringLiteral("Mi&núsculas"),
         QStringLiteral("&Lower case")},
        {QStringLiteral("RadioIdentico"), QStringLiteral("&Idêntico"), QStringLiteral("&Idéntico"),
         QStringLiteral("&Exact")},
        {QStringLiteral("F_PesquisaGlobal2"), QStringLiteral("Pesquisa "), QStringLiteral("Búsqueda "),
         QStringLiteral("Search ")},
        {QStringLiteral("F_PesquisaGlobal5"), QStringLiteral("Pesquisa "), QStringLiteral("Búsqueda "),
         QStringLiteral("Search ")},
        {QStringLiteral("F_PesquisaGlobal5Report"), QStringLiteral("Pesquisa "), QStringLiteral("Búsqueda "),
         QStringLiteral("Search ")},
    };
    return t;
}

// Embedded double quotes are doubled, so a column named a"b becomes "a""b" and cannot end the
// identifier early.
QString TF_PesquisaLista::quoteIdent(const QString& name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// Example: the text a\b becomes a\\b, which under ESCAPE '\' matches one literal backslash, while
// 10% keeps its % as a wildcard.
QString TF_PesquisaLista::escapeLike(const QString& text)
{
    QString s;
    s.reserve(text.size() + 4);
    for (const QChar c : text) {
        // The user's own % and _ stay wildcards; only a backslash is taken as typed.
        if (c == u'\\') s += u'\\';
        s += c;
    }
    return s;
}

// Scans from the end, so a marker that also appears inside the caller's own SQL is never taken
// when a later one exists; returns -1 when the marker is absent.
static qsizetype lastLine(const QStringList& sql, const QString& marker)
{
    for (qsizetype i = sql.size() - 1; i >= 0; --i)
        if (sql[i].contains(marker)) return i;
    return -1;
}

// Trace with Open's statement [SELECT * FROM (, sql, ) pesquisa, WHERE marker, ORDER marker]:
// where=3 and orderBy=4, so one line is removed and the marker plus the condition are put back at
// 3 and 4. A second search finds orderBy=5 and removes two lines, replacing the old condition
// rather than adding to it.
void TF_PesquisaLista::trocaCondicao(QStringList& sql, const QString& condicao)
{
    const qsizetype where = lastLine(sql, ClausulaWhere);
    const qsizetype orderBy = lastLine(sql, ClausulaOrderBy);
    // A missing ORDER BY marker gives -1, which is below any found WHERE marker, so it fails this
    // test too.
    if (where < 0 || orderBy < where)
        throw Error(QStringLiteral("Comando de pesquisa sem as marcas de cláusula."));
    sql.remove(where, orderBy - where);
    sql.insert(where, ClausulaWhere);
    sql.insert(where + 1, condicao);
}

// Cuts the last ORDER BY marker and every line after it, then appends the marker and a new order
// line; without a marker both are simply appended. The condition line sits before the marker, so
// it survives.
void TF_PesquisaLista::trocaOrdem(QStringList& sql, const QString& field)
{
    const qsizetype orderBy = lastLine(sql, ClausulaOrderBy);
    if (orderBy >= 0) sql.resize(orderBy);
    sql << ClausulaOrderBy << QStringLiteral("ORDER BY ") + quoteIdent(field);
}

// Builds the tool buttons, both menus, the dataset and the search panel; the grid is left to the
// subclass, which must hand it over with setGrid.
TF_PesquisaLista::TF_PesquisaLista(data::Connection* connection, QObject* owner, const QString& formName,
                                   const QStringList& operadores, const QString& searchName,
                                   const QString& searchCaption, const QString& searchHint,
                                   const QString& searchItemName, const QString& searchItemCaption)
    : TF_Global_Form5(qobject_cast<QWidget*>(owner)), m_connection(connection), m_operadores(operadores)
{
    setObjectName(formName);
    setWindowTitle(QStringLiteral("Pesquisa "));
    setSizeGripEnabled(true);
    resize(560, 420);
    // The module's application object is not a widget: the dialog goes with it.
    if (owner && !qobject_cast<QWidget*>(owner))
        connect(owner, &QObject::destroyed, this, [this] { delete this; });

    B_OK = addToolButton(QStringLiteral("B_OK"), QStringLiteral("&OK"), QStringLiteral("Confirma a seleção"));
    B_Cancela = addToolButton(QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"),
                              QStringLiteral("Cancela a seleção"));
    // The subclass names this button, so the text table entry under that name relabels it.
    m_searchButton = addToolButton(searchName, searchCaption, searchHint);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Enter is not a window shortcut: in the search panel it searches (see eventFilter).
    OK1 = PopupMenu1->addAction(QStringLiteral("OK"));
    OK1->setObjectName(QStringLiteral("OK1"));
    OK1->setShortcut(QKeySequence(Qt::Key_Return));
    connect(OK1, &QAction::triggered, B_OK, &QToolButton::click);
    Cancela1 = addMenuItem(PopupMenu1, QStringLiteral("Cancela1"), QStringLiteral("Cancela"),
                           {QKeySequence(Qt::Key_Escape)}, B_Cancela);
    m_searchItem = addMenuItem(PopupMenu1, searchItemName, searchItemCaption, {QKeySequence(Qt::Key_F3)},
                               m_searchButton);
    setWindowPopup(PopupMenu1);

    connect(B_OK, &QToolButton::clicked, this, [this] { accept(); });
    connect(B_Cancela, &QToolButton::clicked, this, [this] { reject(); });
    connect(m_searchButton, &QToolButton::clicked, this, [this] { ui::guard([this] { pesquisa(); }); });

    // Query and DataSource1 are children of the dialog and live as long as it does; the grid reads
    // Query through DataSource1.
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
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setMinimumWidth(120);
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    // The operator list is fixed here; selecionaPadrao and Predicado rely on these exact texts.
    ComboBox2->addItems(m_operadores);
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    // Room for a name as it is typed: 30 average characters and the frame's margins.
    Word_Search->setMinimumWidth(Word_Search->fontMetrics().averageCharWidth() * 32);
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    // A new dialog therefore starts by ignoring case, with the typed text upper-cased.
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
    panel->addWidget(ComboBox1);
    panel->addWidget(ComboBox2);
    panel->addWidget(Word_Search, 1);
    panel->addWidget(RadioMaiuscula);
    panel->addWidget(RadioMinuscula);
    panel->addWidget(RadioIdentico);
    clientLayout()->addWidget(Panel1);

    PopupMenu2 = new QMenu(Panel1);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Localizar2 = PopupMenu2->addAction(searchItemCaption);
    Localizar2->setObjectName(QStringLiteral("Localizar2"));
    Localizar2->setShortcut(QKeySequence(Qt::Key_Return));
    connect(Localizar2, &QAction::triggered, this, [this] {
        ui::guard([this] { pesquisa(); });
        // Nothing found: the keyboard stays in the search text, ready for another try,
        // not in an empty grid where typing goes nowhere.
        if (!isVisible()) return;
        if (m_grid && temLinha()) {
            m_grid->setFocus();
        } else if (Word_Search->isVisible()) {
            Word_Search->setFocus();
            Word_Search->selectAll();
        }
    });
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu2->exec(Panel1->mapToGlobal(p)); });

    // Each panel control gets the filter, so Enter in any of them reaches the panel rule in
    // eventFilter.
    for (QWidget* w : {static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(ComboBox2),
                       static_cast<QWidget*>(Word_Search), static_cast<QWidget*>(RadioMaiuscula),
                       static_cast<QWidget*>(RadioMinuscula), static_cast<QWidget*>(RadioIdentico)})
        w->installEventFilter(this);
}

// Called once by the subclass with the grid that Enter, double click and title clicks act on.
void TF_PesquisaLista::setGrid(QAbstractItemView* grid)
{
    m_grid = grid;
    // A name or description wide enough to tell the rows apart.
    if (auto* g = qobject_cast<ui::DbGrid*>(grid)) g->setMinimumTextChars(40);
    grid->installEventFilter(this);
    connect(grid, &QAbstractItemView::doubleClicked, this,
            [this] { ui::guard([this] { gridDoubleClick(); }); });
    // Only table views get clickable titles, so other item views never sort by clicking.
    if (auto* table = qobject_cast<QTableView*>(grid)) {
        table->horizontalHeader()->setSectionsClickable(true);
        table->horizontalHeader()->setHighlightSections(true);
        connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this](int column) { ui::guard([this, column] { titleClick(column); }); });
    }
}

// The three Enter rules are checked in order: grid, blank search text, any other panel control.
// Keypad Enter counts, but Enter with Shift, Ctrl or Alt falls through to the base form.
bool TF_PesquisaLista::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        const bool enter = (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) &&
                           (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (enter && watched == m_grid) {
            // An empty list has nothing to choose: Enter does not close it with nothing.
            if (temLinha()) {
                ui::guard([this] { gridEnter(); });
            } else if (Word_Search->isVisible()) {
                Word_Search->setFocus();
                Word_Search->selectAll();
            }
            // Consumed in both branches, so the grid itself never sees this Enter.
            return true;
        }
        // Enter in a blank search text over the list as opened chooses the row shown
        // as current; with a search in force it lists every row again.
        if (enter && watched == Word_Search && m_enterVazioEscolhe &&
            Word_Search->text().trimmed().isEmpty() && !condicaoEmVigor() && temLinha()) {
            ui::guard([this] { gridEnter(); });
            return true;
        }
        // The ancestor test covers the combo boxes and radio buttons as well as the text box.
        if (enter && qobject_cast<QWidget*>(watched) &&
            Panel1->isAncestorOf(static_cast<QWidget*>(watched))) {
            Localizar2->trigger();
            return true;
        }
    }
    return TF_Global_Form5::eventFilter(watched, event);
}

// Without a grid, an open query with rows is enough; with one, the grid must also have a current
// cell.
bool TF_PesquisaLista::temLinha() const
{
    return Query->isOpen() && !Query->isEmpty() && (!m_grid || m_grid->currentIndex().isValid());
}

// True only when linhaCondicao's line, which always starts with "WHERE ", follows the marker. The
// statement Open builds has the ORDER BY marker there instead, so it gives false.
bool TF_PesquisaLista::condicaoEmVigor() const
{
    const QStringList& sql = Query->sql();
    const qsizetype where = lastLine(sql, ClausulaWhere);
    return where >= 0 && where + 1 < sql.size() && sql[where + 1].startsWith(u"WHERE "_s);
}

// m_textos is keyed by the caller's SQL text exactly as passed to Open, and mostraERetorna writes
// it back when the dialog closes.
void TF_PesquisaLista::textoDaPesquisa(const QString& sql)
{
    // Each lookup (its statement) opens with the text of its own last use, never with
    // another lookup's.
    m_lookupAtual = sql;
    Word_Search->setText(m_textos.value(sql));
}

// Examples: Contendo with " ab " gives LIKE with %ab%; Iniciado gives ab%; = with " 12 " gives "=
// :valor_pesquisa" bound to 12.
TPredicado TF_PesquisaLista::Predicado(const QString& operador, const QString& valor) const
{
    const QString v = valor.trimmed();
    const QString like = QStringLiteral("LIKE :%1 ESCAPE '\\'").arg(ParametroValor);
    if (operador == QLatin1String("Contendo")) return {like, u'%' + escapeLike(v) + u'%'};
    if (operador == QLatin1String("Iniciado")) return {like, escapeLike(v) + u'%'};
    if (operador == QLatin1String("Finalizado")) return {like, u'%' + escapeLike(v)};
    // Any other operator text goes into the SQL verbatim, so it must be one of the dialog's own
    // operator entries.
    return {operador + QStringLiteral(" :") + ParametroValor, v};
}

// Trace: column Nome, Contendo, Maiúsculas and text câm give valor CÂM. The line becomes WHERE
// kolva.f_unaccent(lower(CAST("Nome" AS text))) LIKE kolva.f_unaccent(lower(:valor_pesquisa))
// ESCAPE '\', with %CÂM% bound.
QString TF_PesquisaLista::linhaCondicao()
{
    const QString operador = ComboBox2->currentText();
    const bool like = operador == QLatin1String("Contendo") || operador == QLatin1String("Iniciado") ||
                      operador == QLatin1String("Finalizado");
    const QString coluna = quoteIdent(ComboBox1->currentText());
    // LIKE needs text; a comparison under Idêntico keeps the column's own type so
    // numbers and dates compare as such (the server converts the bound text).
    const QString comoTexto = QStringLiteral("CAST(%1 AS text)").arg(coluna);
    QString expressao;
    QString valor = Word_Search->text();
    const bool ignoraCaixa = !RadioIdentico->isChecked();
    // Minúsculas lower-cases the text, and Idêntico leaves it as typed.
    if (RadioMaiuscula->isChecked()) {
        valor = valor.toUpper();
    } else if (RadioMinuscula->isChecked()) {
        valor = valor.toLower();
    }
    // Ignoring case ignores accents too ("camara" finds "CÂMARA"): both sides without
    // accents and in lower case, the form the trigram indexes on names hold.
    if (ignoraCaixa)
        expressao = u"kolva.f_unaccent(lower(%1))"_s.arg(comoTexto);
    else
        expressao = like ? comoTexto : coluna;
    TPredicado p = Predicado(operador, valor);
    // Nothing typed compares as null, as the original database read an empty text: no
    // row is equal to it (bound as '' it would match empty texts, or fail on a number).
    Query->setParam(ParametroValor, p.valor.isEmpty() ? QVariant() : QVariant(p.valor));
    // Wraps the parameter in the same function as the column, so both sides are normalised alike.
    if (ignoraCaixa)
        p.comparacao.replace(u':' + ParametroValor, u"kolva.f_unaccent(lower(:%1))"_s.arg(ParametroValor));
    return QStringLiteral("WHERE ") + expressao + u' ' + p.comparacao;
}

// The caller's list replaces Query's statement only for this run; the statement and parameters in
// force before it are kept for the failure path.
void TF_PesquisaLista::executa(const QStringList& sql)
{
    const QStringList before = Query->sql();
    const data::Params paramsBefore = Query->params();
    Query->sql() = sql;
    try {
        Query->connection()->keepingTransaction([this] {
            if (Query->isOpen()) {
                // On a refusal the rows on screen stay as they were.
                Query->refresh();
                // After a refresh the current row goes back to the first, so Enter chooses a row
                // of the new result.
                if (!Query->isEmpty()) Query->first();
            } else {
                Query->open();
            }
        });
    } catch (...) {
        Query->sql() = before;
        Query->params() = paramsBefore;
        throw;
    }
    // Runs only when the statement succeeded, since the rethrow skips it.
    depoisDeAbrir();
}

void TF_PesquisaLista::aplicaTextos()
{
    listaTexts().apply(this);
}

// Hiding the action hides the button's slot in the tool bar; the F3 item is disabled rather than
// hidden.
void TF_PesquisaLista::mostraPesquisa(bool on)
{
    // A tool-bar widget is shown and hidden through its action.
    for (QAction* a : ToolBar1->actions())
        if (ToolBar1->widgetForAction(a) == m_searchButton) a->setVisible(on);
    Panel1->setVisible(on);
    m_searchItem->setEnabled(on);
}

// Positions are 1-based, so 0 gives index -1 and leaves the combo box with no entry chosen.
void TF_PesquisaLista::selecionaPadrao(const QVariant& defaultField, const QVariant& defaultOperator)
{
    ComboBox1->setCurrentIndex(defaultField.toInt() - 1);
    ComboBox2->setCurrentIndex(defaultOperator.toInt() - 1);
}

// ---------------------------------------------------------------- TF_PesquisaGlobal2

TF_PesquisaGlobal2::TF_PesquisaGlobal2(data::Connection* connection, QObject* owner)
    : TF_PesquisaLista(connection, owner, QStringLiteral("F_PesquisaGlobal2"),
                       {QStringLiteral("Contendo"), QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
                        QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"),
                        QStringLiteral(">="), QStringLiteral("<>")},
                       QStringLiteral("B_Pesquisa"), QStringLiteral("&Pesquisar"),
                       QStringLiteral("Pesquisa os registros"), QStringLiteral("Pesquisar1"),
                       QStringLiteral("&Pesquisar"))
{
    // The base builds these under the names passed above; here they get their published field
    // names.
    B_Pesquisa = searchButton();
    Pesquisar1 = searchItem();
    // Single-choice: Enter in a blank search text over the unfiltered list confirms the current
    // row.
    m_enterVazioEscolhe = true;
    DBGrid1 = new ui::DbGrid(clientArea());
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setReadOnly(true);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->horizontalHeader()->setMouseTracking(true);
    clientLayout()->addWidget(DBGrid1, 1);
    // Comes after the grid is in the layout, so Enter, double click and title clicks reach it.
    setGrid(DBGrid1);
}

// Example: sql SELECT codigo, nome FROM t becomes five lines, SELECT * FROM (, the sql, )
// pesquisa, then the two markers. Old parameters are cleared, and opening before the dialog shows
// means a failing statement throws without a window.
QVariant TF_PesquisaGlobal2::Open(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                  pgStyle style)
{
    aplicaTextos();
    Query->close();
    Query->sql() = QStringList{QStringLiteral("SELECT * FROM ("), sql, QStringLiteral(") pesquisa"),
                               ClausulaWhere, ClausulaOrderBy};
    Query->params().clear();
    Query->open();
    if (style == pgWordSearch) {
        mostraPesquisa(true);
        ComboBox1->clear();
        // The column list comes from the opened result, so it follows whatever columns the
        // caller's SQL returns.
        for (int i = 0; i < Query->fieldCount(); ++i)
            ComboBox1->addItem(Query->fieldName(i));
        selecionaPadrao(defaultField, defaultOperator);
    } else {
        mostraPesquisa(false);
    }
    // Loads the text last used with this same statement, or an empty text the first time.
    textoDaPesquisa(sql);
    return mostraERetorna(resultField);
}

// Only a DbGrid that reports a column fit is considered; other grids keep the window's size.
void TF_PesquisaLista::alargaParaColunas()
{
    auto* g = qobject_cast<ui::DbGrid*>(m_grid);
    if (!g || !g->hasColumnFit()) return;
    // Activating the layout first makes the widths below current before the window is shown.
    if (layout()) layout()->activate();
    // Around the columns: the window's margins, the grid's frame and its scroll bar.
    const int around =
        width() - g->width() + 2 * g->frameWidth() + g->verticalScrollBar()->sizeHint().width();
    // Example: window 560 and grid 540 with frame 1 and scroll bar 17 give around 39; natural
    // columns 700 give wanted 739, so the window grows to 739 or the screen's available width. It
    // is never narrowed.
    const int wanted = g->naturalColumnsWidth() + around;
    const QScreen* s = screen();
    const int most = s ? s->availableGeometry().width() : wanted;
    if (wanted > width()) resize(std::min(wanted, most), height());
}

// Returns only after the modal loop ends.
QVariant TF_PesquisaLista::mostraERetorna(int resultField)
{
    alargaParaColunas();
    QVariant result;
    const int r = ui::showModal(this);
    // Saved whether the dialog was confirmed or cancelled.
    if (!m_lookupAtual.isNull()) m_textos.insert(m_lookupAtual, Word_Search->text());
    if (r == QDialog::Accepted && Query->isOpen() && !Query->isEmpty())
        result = Query->field(resultField - 1).value();
    // Closed on every path, so the next Open starts from a closed query.
    Query->close();
    return result;
}

void TF_PesquisaGlobal2::showEvent(QShowEvent* e)
{
    TF_PesquisaLista::showEvent(e);
    // Focus goes to the search text only when the dialog is shown by the program.
    if (e->spontaneous()) return; // restored from the taskbar, not opened again
    if (Word_Search->isVisibleTo(this) && Word_Search->isEnabled()) Word_Search->setFocus();
}

void TF_PesquisaGlobal2::B_PesquisaClick()
{
    ui::WaitCursor wait;
    // Edits a copy, so a refused search leaves Query's statement untouched.
    QStringList sql = Query->sql();
    trocaCondicao(sql, linhaCondicao());
    executa(sql);
}

void TF_PesquisaGlobal2::DBGrid1TitleClick(int column)
{
    ordenaPorColuna(column);
}

void TF_PesquisaLista::ordenaPorColuna(int column)
{
    ui::WaitCursor wait;
    // The header reports 0-based columns; a closed query or a column out of range does nothing.
    if (!Query->isOpen() || column < 0 || column >= Query->fieldCount()) return;
    QStringList sql = Query->sql();
    trocaOrdem(sql, Query->fieldName(column));
    executa(sql);
}

} // namespace kolva
