/*
 * The browse window over one query: the constructor builds the tool buttons, a popup menu whose
 * actions are tied to those buttons, the main query with its update object and data source, and an
 * empty criteria table for the filter builder. On the first show after each opening, FormShow
 * sends the criteria open, the restrictions read, the main query open and any descendant reads in
 * one round trip, then consumes them in that order. Ativa_Desativa_Botoes sets the commands from
 * the user's rights and from whether a row is shown, and followShownRows keeps the current row
 * among the shown ones after each change to the grid's model. Title clicks rewrite the query text
 * with resortSql and reopen it.
 */
#include "C_EntryGrid5.h"
#include "U_Listagem5.h"
#include "connection.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "lang.h"
#include "ui.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QToolButton>
#include <stdexcept>

namespace kolva {

// Empty until the module sets it; B_FiltroClick throws a logic_error while it is unset.
std::function<bool(TF_EntryGrid5*, data::Dataset*)> TF_EntryGrid5::filterBuilder;

// Built once, on the first call, and shared by the constructor's apply(this) and by text(); each
// row is an id followed by three captions, one per language.
static const ui::TextTable& entryTexts()
{
    static const ui::TextTable t{
        {QStringLiteral("B_Novo"), QStringLiteral("&Novo"), QStringLiteral("&Nuevo"), QStringLiteral("&New")},
        {QStringLiteral("Novo1"), QStringLiteral("&Novo"), QStringLiteral("&Nuevo"), QStringLiteral("&New")},
        {QStringLiteral("B_Altera"), QStringLiteral("&Altera"), QStringLiteral("&Edita"),
         QStringLiteral("&Edit")},
        {QStringLiteral("Altera1"), QStringLiteral("&Altera"), QStringLiteral("&Edita"),
         QStringLiteral("&Edit")},
        {QStringLiteral("B_Exclui"), QStringLiteral("&Exclui"), QStringLiteral("&Borra"),
         QStringLiteral("&Delete")},
        {QStringLiteral("Exclui1"), QStringLiteral("&Exclui"), QStringLiteral("&Borra"),
         QStringLiteral("&Delete")},
        {QStringLiteral("B_Localiza"), QStringLiteral("&Localiza"), QStringLiteral("En&contra"),
         QStringLiteral("&Find")},
        {QStringLiteral("B_Filtro"), QStringLiteral("&Filtro"), QStringLiteral("&Filtro"),
         QStringLiteral("Fil&ter")}, // "&Filter" would share Alt+F with "&Find"
        {QStringLiteral("Filtro1"), QStringLiteral("&Filtro"), QStringLiteral("&Filtro"),
         QStringLiteral("&Filter")},
        {QStringLiteral("B_Print"), QStringLiteral("&Imprime"), QStringLiteral("&Imprime"),
         QStringLiteral("&Print")},
        {QStringLiteral("Imprime1"), QStringLiteral("&Imprime"), QStringLiteral("&Imprime"),
         QStringLiteral("&Print")},
        {QStringLiteral("B_Sair"), QStringLiteral("&Sair"), QStringLiteral("&Salir"),
         QStringLiteral("E&xit")},
        {QStringLiteral("Sair1"), QStringLiteral("&Sair"), QStringLiteral("&Salir"), QStringLiteral("E&xit")},
        {QStringLiteral("IDS_0"), QStringLiteral("Listagem "), QStringLiteral("Listado"),
         QStringLiteral("Report")},
    };
    return t;
}

// Worked example, Browse rule: the lines "select ...", the WHERE marker, "where x = 1", the ORDER
// BY marker and ORDER BY "A", re-sorted by B with no direction, lose the last two lines; the WHERE
// marker exists, so none is added, and the result ends with the ORDER BY marker and ORDER BY "B".
// Under the Editor rule the same input gives the same output, since a marker was found.
QStringList resortSql(const QStringList& sql, const QString& field, const QString& direction, ResortRule rule)
{
    static const QString where = QStringLiteral("/* Clausula WHERE */");
    static const QString orderBy = QStringLiteral("/* Clausula ORDER BY */");
    QStringList out = sql;
    // The whole text is searched, so a WHERE marker sharing a line with other text still counts.
    const bool hasWhere = out.join(u'\n').contains(where);
    qsizetype found = -1;
    for (qsizetype i = out.size() - 1; i > 0; --i)
        if (out[i].contains(orderBy)) {
            found = i;
            break;
        }
    // Keeps only the lines before the marker; the marker line and the old ORDER BY after it go.
    if (found > 0) out = out.mid(0, found);
    const bool addWhere = rule == ResortRule::Browse ? !hasWhere : found <= 0;
    if (addWhere) out << where;
    QString quoted = field;
    // Doubling embedded quotes keeps the name one quoted identifier: a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    out << orderBy
        << QStringLiteral("ORDER BY \"") + quoted + u'"' +
               (direction.isEmpty() ? QString() : u' ' + direction);
    return out;
}

TF_EntryGrid5::TF_EntryGrid5(data::Connection* connection, QWidget* parent)
    : TF_Global_Form5(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("F_EntryGrid5"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // Buttons come before the menu items because each item is built with its button.
    Template_Panel1 = Panel_ToolBar;
    B_Novo = addToolButton(QStringLiteral("B_Novo"), QStringLiteral("&Novo"),
                           QStringLiteral("Cria um novo registro"));
    B_Altera = addToolButton(QStringLiteral("B_Altera"), QStringLiteral("&Altera"),
                             QStringLiteral("Altera o registro corrente"));
    B_Exclui = addToolButton(QStringLiteral("B_Exclui"), QStringLiteral("&Exclui"),
                             QStringLiteral("Exclui o registro corrente"));
    B_Localiza = addToolButton(QStringLiteral("B_Localiza"), QStringLiteral("&Localiza"),
                               QStringLiteral("Localiza um registro"));
    B_Pesquisa_Principal = addToolButton(QStringLiteral("B_Pesquisa_Principal"), QStringLiteral("&Pesquisa"),
                                         QStringLiteral("Localiza um registro"));
    // The search button exists but starts hidden, so Ativa_Desativa_Botoes leaves it alone.
    setToolButtonVisible(B_Pesquisa_Principal, false);
    B_Filtro = addToolButton(QStringLiteral("B_Filtro"), QStringLiteral("&Filtro"),
                             QStringLiteral("Filtra os dados"));
    B_Print = addToolButton(QStringLiteral("B_Print"), QStringLiteral("&Imprime"),
                            QStringLiteral("Imprime relatório de conferência"));
    B_Sair =
        addToolButton(QStringLiteral("B_Sair"), QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Novo1 = addMenuItem(PopupMenu1, QStringLiteral("Novo1"), QStringLiteral("&Novo"),
                        {QKeySequence(Qt::Key_Insert)}, B_Novo);
    Altera1 = addMenuItem(PopupMenu1, QStringLiteral("Altera1"), QStringLiteral("&Altera"),
                          {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)},
                          B_Altera);
    Exclui1 = addMenuItem(PopupMenu1, QStringLiteral("Exclui1"), QStringLiteral("&Exclui"),
                          {QKeySequence(Qt::CTRL | Qt::Key_Delete)}, B_Exclui);
    Filtro1 = addMenuItem(PopupMenu1, QStringLiteral("Filtro1"), QStringLiteral("&Filtro"),
                          {QKeySequence(Qt::CTRL | Qt::Key_F)}, B_Filtro);
    Imprime1 = addMenuItem(PopupMenu1, QStringLiteral("Imprime1"), QStringLiteral("&Imprime"),
                           {QKeySequence(Qt::CTRL | Qt::Key_P)}, B_Print);
    Sair1 = addMenuItem(PopupMenu1, QStringLiteral("Sair1"), QStringLiteral("&Sair"),
                        {QKeySequence(Qt::ALT | Qt::Key_F4)}, B_Sair);
    setWindowPopup(PopupMenu1);

    // The handlers are virtual, so a descendant's override runs on each click, inside ui::guard.
    connect(B_Novo, &QToolButton::clicked, this, [this] { ui::guard([this] { B_NovoClick(); }); });
    connect(B_Altera, &QToolButton::clicked, this, [this] { ui::guard([this] { B_AlteraClick(); }); });
    connect(B_Exclui, &QToolButton::clicked, this, [this] { ui::guard([this] { B_ExcluiClick(); }); });
    connect(B_Localiza, &QToolButton::clicked, this, [this] { ui::guard([this] { B_LocalizaClick(); }); });
    connect(B_Filtro, &QToolButton::clicked, this, [this] { ui::guard([this] { B_FiltroClick(); }); });
    connect(B_Print, &QToolButton::clicked, this, [this] { ui::guard([this] { B_PrintClick(); }); });
    connect(B_Sair, &QToolButton::clicked, this, [this] { ui::guard([this] { B_SairClick(); }); });

    MainTable = new data::Dataset(this);
    MainTable->setObjectName(QStringLiteral("MainTable"));
    MainTable->setConnection(connection);
    // The update objects are created without a parent; the destructor detaches and deletes them.
    UPD_MainTable = new data::UpdateSql();
    MainTable->setUpdateObject(UPD_MainTable);
    DS_MainTable = new data::DataSource(MainTable, this);
    DS_MainTable->setObjectName(QStringLiteral("DS_MainTable"));
    // Each open, post and delete re-evaluates the commands through the overridable hooks.
    MainTable->AfterOpen = [this](data::Dataset&) { MainTableAfterOpen(); };
    MainTable->AfterPost = [this](data::Dataset&) { MainTableAfterPost(); };
    MainTable->AfterDelete = [this](data::Dataset&) { MainTableAfterDelete(); };

    // The filter criteria kept between uses of the builder: an in-memory table whose
    // update statements are comments, so nothing is ever written.
    Q_Criterio_Filtro2 = new data::Dataset(this);
    Q_Criterio_Filtro2->setObjectName(QStringLiteral("Q_Criterio_Filtro2"));
    Q_Criterio_Filtro2->setConnection(connection);
    // The select has the five columns the criteria need and a "where 1 = 0" that returns no rows,
    // so the table opens empty and only holds what the user enters.
    Q_Criterio_Filtro2->sql() = QStringList{
        QStringLiteral("select cast(null as varchar(2)) conector, cast(null as varchar(30)) campo,"),
        QStringLiteral("       cast(null as varchar(15)) operador, cast(null as varchar(40)) valor1,"),
        QStringLiteral("       cast(null as varchar(40)) valor2"), QStringLiteral("  from dual where 1 = 0")};
    Upd_Criterio = new data::UpdateSql();
    Upd_Criterio->modifySql = QStringList{QStringLiteral("/* inserido para permitir alterar */")};
    Upd_Criterio->insertSql = QStringList{QStringLiteral("/* inserido para permitir inserir */")};
    Upd_Criterio->deleteSql = QStringList{QStringLiteral("/* inserido para permitir excluir */")};
    Q_Criterio_Filtro2->setUpdateObject(Upd_Criterio);

    entryTexts().apply(this);
}

// The update objects are detached before they are deleted, so neither query keeps a pointer to a
// deleted object; the queries themselves are children of the window.
TF_EntryGrid5::~TF_EntryGrid5()
{
    // FormDestroy: the query closes with the window.
    MainTable->close();
    MainTable->setUpdateObject(nullptr);
    Q_Criterio_Filtro2->setUpdateObject(nullptr);
    delete UPD_MainTable;
    delete Upd_Criterio;
}

QString TF_EntryGrid5::text(const QString& id) const
{
    return entryTexts().text(id);
}

void TF_EntryGrid5::showEvent(QShowEvent* e)
{
    TF_Global_Form5::showEvent(e);
    // m_shown makes FormShow run once per opening; closeEvent clears it, so a window shown again
    // after closing rereads everything.
    if (m_shown) return;
    m_shown = true;
    ui::guard([this] { FormShow(); });
    m_showReads.reset(); // what was sent ahead is not kept past the opening
}

void TF_EntryGrid5::closeEvent(QCloseEvent* e)
{
    // The kept filter criteria are forgotten when the window closes.
    Q_Criterio_Filtro2->close();
    m_shown = false;
    TF_Global_Form5::closeEvent(e);
}

// Creates a Prefetch on demand when none exists, e.g. when called after FormShow has returned and
// the sent reads were dropped.
data::Prefetch& TF_EntryGrid5::showReads()
{
    if (!m_showReads) m_showReads = std::make_unique<data::Prefetch>(*m_connection);
    return *m_showReads;
}

void TF_EntryGrid5::FormShow()
{
    // The window's opening reads and the form's own in one round trip.
    m_showReads = std::make_unique<data::Prefetch>(*m_connection);
    // Both queries are closed first so their open statements are taken for a fresh open.
    Q_Criterio_Filtro2->close();
    MainTable->close();
    // The order is fixed: ahead[1] is read below as the restrictions, so descendant reads go after
    // the three fixed ones and never shift that index.
    std::vector<data::Statement> ahead{Q_Criterio_Filtro2->openStatement(), userRestrictionsSql(),
                                       MainTable->openStatement()};
    for (data::Statement& s : readsOnShow())
        ahead.push_back(std::move(s));
    m_showReads->send(ahead);
    Q_Criterio_Filtro2->reopen({}, *m_showReads);
    QApplication::processEvents();
    ui::WaitCursor wait;
    // The rights are set before MainTable reopens, so the buttons enabled by its AfterOpen hook
    // already see them.
    const UserRestrictions r = userRestrictions(m_showReads->exec(ahead[1]));
    NO_Insert = r.noInsert;
    NO_Update = r.noUpdate;
    NO_Delete = r.noDelete;
    MainTable->reopen({}, *m_showReads);
    Ativa_Desativa_Botoes();
}

void TF_EntryGrid5::setBrowseGrid(ui::DbGrid* grid)
{
    // Only the model the grid has at this call is followed; its row, reset and layout changes all
    // lead to followShownRows.
    m_browseGrid = grid;
    QAbstractItemModel* shown = grid->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(shown, signal, this, [this] { followShownRows(); });
    connect(shown, &QAbstractItemModel::modelReset, this, [this] { followShownRows(); });
    connect(shown, &QAbstractItemModel::layoutChanged, this, [this] { followShownRows(); });
}

bool TF_EntryGrid5::rowsShown() const
{
    if (!MainTable->isOpen() || MainTable->isEmpty()) return false;
    // Without a browse grid the query alone decides; with one, a filter that hides every row
    // counts as no row.
    return !m_browseGrid || m_browseGrid->model()->rowCount() > 0;
}

void TF_EntryGrid5::followShownRows()
{
    // m_following blocks re-entry, since moveTo can change the shown model and fire these signals
    // again.
    if (m_following || !m_browseGrid) return;
    m_following = true;
    ui::guard([this] {
        QAbstractItemModel* shown = m_browseGrid->model();
        // Only in Browse state, so a row being edited or inserted is never moved away from.
        if (MainTable->isOpen() && !MainTable->isEmpty() && shown->rowCount() > 0 &&
            MainTable->state() == data::DatasetState::Browse) {
            // The current row must be one the user can see.
            const QModelIndex current = m_browseGrid->datasetModel()->index(MainTable->recNo(), 0);
            // A current row the proxy maps to an invalid index is filtered out; the cursor goes to
            // the source row behind the first shown row.
            if (!m_browseGrid->proxy()->mapFromSource(current).isValid())
                MainTable->moveTo(m_browseGrid->datasetRow(0));
        }
        Ativa_Desativa_Botoes();
    });
    m_following = false;
}

void TF_EntryGrid5::Ativa_Desativa_Botoes()
{
    // The new-record button follows the rights alone, whether or not a row is shown.
    B_Novo->setEnabled(!NO_Insert);
    const bool hasRow = rowsShown();
    auto setIfVisible = [this](QToolButton* b, bool on) {
        if (toolButtonVisible(b)) b->setEnabled(on);
    };
    if (hasRow) {
        setIfVisible(B_Altera, true);
        setIfVisible(B_Print, true);
        // Under NO_Delete delete is disabled even when its button is hidden; the other buttons
        // change only while visible.
        if (NO_Delete)
            B_Exclui->setEnabled(false);
        else
            setIfVisible(B_Exclui, true);
    } else {
        setIfVisible(B_Altera, false);
        setIfVisible(B_Exclui, false);
        setIfVisible(B_Print, false);
    }
    // The menu actions copy their buttons' state, so a shortcut cannot run a disabled command; the
    // filter and exit items are not touched.
    Novo1->setEnabled(B_Novo->isEnabled());
    Altera1->setEnabled(B_Altera->isEnabled());
    Exclui1->setEnabled(B_Exclui->isEnabled());
    Imprime1->setEnabled(B_Print->isEnabled());
}

void TF_EntryGrid5::B_LocalizaClick()
{
    // The filter typed counts, checked by its field's exit; then the keyboard goes on
    // where it was.
    completePendingInput();
}

void TF_EntryGrid5::B_FiltroClick()
{
    // The builder lives in its own library; the module wires it at start-up.
    if (!filterBuilder) throw std::logic_error("TF_EntryGrid5::filterBuilder was never wired");
    filterBuilder(this, Q_Criterio_Filtro2);
}

void TF_EntryGrid5::B_PrintClick()
{
    using Kind = TF_Listagem5::GridKind;
    // The first grid set among Grid, cxGridTV and cxGridBandTV is printed, and kind follows the
    // same priority, so the two always agree.
    ui::DbGrid* grid = Grid ? Grid : cxGridTV ? cxGridTV : cxGridBandTV;
    if (!grid) return;
    const Kind kind = Grid ? Kind::Grid : cxGridTV ? Kind::TableView : Kind::BandedView;
    TF_Listagem5 listagem;
    listagem.CriaRelatorio(grid, kind);
    // The report title is the IDS_0 caption followed by the window title.
    listagem.QRLabel1().text = text(QStringLiteral("IDS_0")) + windowTitle();
    listagem.QuickRep1.title = listagem.QRLabel1().text;
    listagem.Preview();
}

void TF_EntryGrid5::B_SairClick()
{
    close();
}

void TF_EntryGrid5::CliqueTitulo(ui::DbGrid* grid, int column)
{
    ui::WaitCursor wait;
    data::Dataset* ds = grid->dataSource() ? grid->dataSource()->dataSet() : nullptr;
    if (!ds) return;
    const auto& cols = grid->datasetModel()->columns();
    // A grid with its own column list maps the column through it; otherwise the column index is
    // taken as the query's field index.
    const QString field = cols.isEmpty() ? ds->fieldName(column) : cols.value(column).field;
    ds->close();
    // No direction is given, so the query is re-sorted ascending by the server default each click.
    ds->sql() = resortSql(ds->sql(), field, QString(), ResortRule::Browse);
    ds->open();
}

void TF_EntryGrid5::CliqueTituloCxGrid(ui::DbGrid* pGrid, int)
{
    ui::WaitCursor wait;
    data::Dataset* ds = pGrid->dataSource() ? pGrid->dataSource()->dataSet() : nullptr;
    if (!ds) return;
    // The view's focused column decides, not the clicked one.
    const int column = pGrid->currentIndex().isValid() ? pGrid->currentIndex().column() : 0;
    const auto& cols = pGrid->datasetModel()->columns();
    const QString field = cols.isEmpty() ? ds->fieldName(column) : cols.value(column).field;
    QHeaderView* header = pGrid->horizontalHeader();
    // The direction toggles: ASC on the first click of a column, DESC when the indicator already
    // shows this column ascending, then ASC again on the third click.
    const bool ascending = header->isSortIndicatorShown() && header->sortIndicatorSection() == column &&
                           header->sortIndicatorOrder() == Qt::AscendingOrder;
    ds->close();
    ds->sql() = resortSql(ds->sql(), field, ascending ? QStringLiteral("DESC") : QStringLiteral("ASC"),
                          ResortRule::Browse);
    ds->open();
    // The indicator is set after the reopen so the next click reads the order now in effect.
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

} // namespace kolva
