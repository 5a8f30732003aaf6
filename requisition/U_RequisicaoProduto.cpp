/*
 * Lists one company's product requisitions in a read-only grid, filtered by company, warehouse,
 * open/closed situation and an optional period, and edits them through a detail window it owns.
 * Every filter reaches MainTable as a parameter in B_LocalizaClick, which reopens the list and
 * keeps the current requisition where it can. New, change and delete go through m_detalhe. Its
 * commit callback sets m_saved, and the list is read again after a committed insert or change. The
 * close/reopen button writes the situation directly, and printing stores the ids the grid shows
 * under IN-clause key 3 before opening the report with id 0. FormShow fills the company list,
 * picks the current company and default dates, then runs the first search.
 */
#include "U_RequisicaoProduto.h"
#include "C_PesquisaGlobal2.h"
#include "U_Datamodule_Library.h"
#include "U_RRequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "connection.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "lang.h"
#include "module_globals.h"
#include "rotinasbanco.h"
#include "ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kolva {

// The registered list window, or null when the registered object is not one; qobject_cast gives
// null on a type mismatch.
TF_RequisicaoProduto* F_RequisicaoProduto()
{
    return qobject_cast<TF_RequisicaoProduto*>(globals().F_RequisicaoProduto.data());
}

// The detail editor is reached only through the list that owns it, so there is none without a
// list.
TF_RequisicaoProdutoDetalhe* F_RequisicaoProdutoDetalhe()
{
    TF_RequisicaoProduto* list = F_RequisicaoProduto();
    return list ? list->detalhe() : nullptr;
}

static const QString kAdvetencia = QStringLiteral(".:: Advetência ::.");
// Key field used to remember and find the current row across reopens and to collect the ids to
// print.
static const QString kIdRequisicao = u"id_requisicao_produto"_s;

TF_RequisicaoProduto::TF_RequisicaoProduto(QWidget* parent) : TF_EntryGrid5(&db(), parent)
{
    setObjectName(QStringLiteral("F_RequisicaoProduto"));
    setWindowTitle(QStringLiteral("Requisição de Produto"));
    setKeyPreview(true);
    resize(1000, 600);

    setToolButtonVisible(B_Filtro, false);
    Filtro1->setVisible(false);
    B_Fechar = addToolButton(QStringLiteral("B_Fechar"), QStringLiteral("&Fechar"),
                             QStringLiteral("Fechar Requisição Produto"), B_Sair);
    connect(B_Fechar, &QToolButton::clicked, this, [this] { ui::guard([this] { B_FecharClick(); }); });

    // Filter panel.
    Panel1 = new QFrame(clientArea());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* grid = new QGridLayout(Panel1);
    grid->setContentsMargins(4, 4, 4, 4);
    Label2 = new QLabel(QStringLiteral("E&mpresa"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Combo_Empresa = new QComboBox(Panel1);
    Combo_Empresa->setObjectName(QStringLiteral("Combo_Empresa"));
    Combo_Empresa->setMinimumWidth(260);
    Label2->setBuddy(Combo_Empresa);
    // The list always shows the company a new requisition is created for: choosing another
    // one reads the list again (the other filters wait for "&Localiza").
    connect(Combo_Empresa, &QComboBox::activated, this, [this] {
        ui::guard([this] {
            // The warehouse name is looked up per company, so it is refreshed for the new company
            // before the search uses the field.
            edtAlmoxarifadoExit();
            B_LocalizaClick();
        });
    });
    Label1 = new QLabel(QStringLiteral("Almoxarifado"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtAlmoxarifado = new QLineEdit(QStringLiteral("0"), Panel1);
    edtAlmoxarifado->setObjectName(QStringLiteral("edtAlmoxarifado"));
    edtAlmoxarifado->setMaximumWidth(80);
    // Digits only, as many as a warehouse code (an integer) holds: anything else typed is
    // dropped, and no code reaches the database out of its range.
    edtAlmoxarifado->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), edtAlmoxarifado));
    // Its exit and F3 are handled by the window's application-wide filter (eventFilter).
    Label1->setBuddy(edtAlmoxarifado);
    btnAlmoxarifado = new QToolButton(Panel1);
    btnAlmoxarifado->setObjectName(QStringLiteral("btnAlmoxarifado"));
    btnAlmoxarifado->setText(QStringLiteral("..."));
    btnAlmoxarifado->setToolTip(QStringLiteral("Pesquisa almoxarifado (F3)"));
    // Clicking the button leaves the keyboard in the field, so no FocusOut validates the
    // half-typed code before the lookup opens.
    btnAlmoxarifado->setFocusPolicy(Qt::NoFocus);
    leavesPendingInput(btnAlmoxarifado);
    connect(btnAlmoxarifado, &QToolButton::clicked, this,
            [this] { ui::guard([this] { btnAlmoxarifadoClick(); }); });
    lblAlmoxarifado = new QLabel(Panel1);
    lblAlmoxarifado->setObjectName(QStringLiteral("lblAlmoxarifado"));
    lblAlmoxarifado->setMinimumWidth(200);
    lblSituacao = new QLabel(QStringLiteral("Situação"), Panel1);
    lblSituacao->setObjectName(QStringLiteral("lblSituacao"));
    ckbAbertas = new QCheckBox(QStringLiteral("Abertas"), Panel1);
    ckbAbertas->setObjectName(QStringLiteral("ckbAbertas"));
    ckbAbertas->setChecked(true);
    // rowColour reads these two caption colours back for the grid rows, so the checkboxes double
    // as the legend: open in black, closed in green.
    QPalette black = ckbAbertas->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    ckbAbertas->setPalette(black);
    ckbFechadas = new QCheckBox(QStringLiteral("Fechadas"), Panel1);
    ckbFechadas->setObjectName(QStringLiteral("ckbFechadas"));
    ckbFechadas->setChecked(true);
    QPalette green = ckbFechadas->palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    ckbFechadas->setPalette(green);
    chbxPeriodo = new QCheckBox(QStringLiteral("Período"), Panel1);
    chbxPeriodo->setObjectName(QStringLiteral("chbxPeriodo"));
    chbxPeriodo->setChecked(true);
    auto dateEdit = [this](const char* name) {
        auto* d = new QDateEdit(Panel1);
        d->setObjectName(QString::fromLatin1(name));
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
        return d;
    };
    cxDateInicial = dateEdit("cxDateInicial");
    cxDateFinal = dateEdit("cxDateFinal");
    // Unchecked, the dates are still sent to the query but ignored there, because periodo is 0.
    connect(chbxPeriodo, &QCheckBox::toggled, this, [this](bool on) {
        cxDateInicial->setEnabled(on);
        cxDateFinal->setEnabled(on);
    });
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(Combo_Empresa, 0, 1, 1, 3);
    grid->addWidget(lblSituacao, 0, 4);
    grid->addWidget(ckbAbertas, 0, 5);
    grid->addWidget(ckbFechadas, 0, 6);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(edtAlmoxarifado, 1, 1);
    grid->addWidget(btnAlmoxarifado, 1, 2);
    grid->addWidget(lblAlmoxarifado, 1, 3);
    grid->addWidget(chbxPeriodo, 1, 4);
    grid->addWidget(cxDateInicial, 1, 5);
    grid->addWidget(cxDateFinal, 1, 6);
    // The spare last column takes the extra width and keeps the filter widgets packed to the left.
    grid->setColumnStretch(7, 1);
    clientLayout()->addWidget(Panel1);

    // The list's header query.
    MainTable->sql() = QStringList{
        QStringLiteral("select /*PRG#7634*/ r.id_requisicao_produto, r.data_movimento, "
                       "r.codigo_almoxarifado, r.documento,"),
        QStringLiteral("       r.observacao, r.codigo_tipo_movimentacao, r.especie, r.codigo_empresa, "
                       "r.data_aprovacao,"),
        QStringLiteral(
            "       r.usuario_aprovacao, r.justificativa_reprovacao, r.id_tabela_pcp, r.situacao,"),
        QStringLiteral(
            "       t.descricao, t.necessita_aprovacao, t.sobra_producao, t.conta_sobra, t.obj_custo_sobra,"),
        QStringLiteral("       t.requer_objeto_custo, a.nome, tp.descricao descricao_op"),
        QStringLiteral("  from kolva_ven.requisicao_produto r"),
        QStringLiteral("  join kolva_mat.tipo_movimentacao t on t.codigo_tipo_movimentacao = "
                       "r.codigo_tipo_movimentacao"),
        QStringLiteral(
            "  left join kolva_mat.almoxarifado a on a.codigo_almoxarifado = r.codigo_almoxarifado"),
        QStringLiteral("  left join kolva_pcp.tabela_pcp tp on tp.id_tabela_pcp = r.id_tabela_pcp"),
        QStringLiteral(" where r.codigo_empresa = :codigo_empresa"),
        QStringLiteral(
            "   and ((:fechadas = 1 and r.situacao = 'F') or (:abertas = 1 and r.situacao = 'A'))"),
        QStringLiteral("   and r.codigo_almoxarifado = case when :almoxarifado = 0 then "
                       "r.codigo_almoxarifado else :almoxarifado end"),
        QStringLiteral("   and ((:periodo = 0) or (:periodo = 1 and r.data_movimento between :data_inicial "
                       "and :data_final))")};
    // In the query, a null company matches no row. With both situation boxes unchecked nothing is
    // listed. Warehouse 0 matches any warehouse through the case, and periodo 0 ignores the dates.
    MainTable->setKeyFields({QStringLiteral("id_requisicao_produto")});
    // Company 0 at the first open: nothing until the user's search.
    MainTable->setParam(QStringLiteral("codigo_empresa"), 0.0);
    MainTable->setParam(QStringLiteral("fechadas"), 1.0);
    MainTable->setParam(QStringLiteral("abertas"), 1.0);
    MainTable->setParam(QStringLiteral("almoxarifado"), 0.0);
    // The first open ignores dates; B_LocalizaClick sets every parameter from the panel anyway.
    MainTable->setParam(QStringLiteral("periodo"), 0);
    MainTable->setParam(QStringLiteral("data_inicial"), QDate::currentDate());
    MainTable->setParam(QStringLiteral("data_final"), QDate::currentDate());
    // The situation is written only at insert; the update leaves it alone, and B_FecharClick alone
    // changes it afterwards.
    UPD_MainTable->insertSql = QStringList{
        QStringLiteral("insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, "
                       "codigo_almoxarifado,"),
        QStringLiteral(
            "  codigo_empresa, documento, observacao, codigo_tipo_movimentacao, especie, data_aprovacao,"),
        QStringLiteral("  usuario_aprovacao, id_tabela_pcp, situacao)"),
        QStringLiteral("values (:id_requisicao_produto, :data_movimento, :codigo_almoxarifado, "
                       ":codigo_empresa, :documento,"),
        QStringLiteral("  :observacao, :codigo_tipo_movimentacao, :especie, :data_aprovacao, "
                       ":usuario_aprovacao, :id_tabela_pcp,"),
        QStringLiteral("  :situacao)")};
    UPD_MainTable->modifySql = QStringList{
        QStringLiteral("update kolva_ven.requisicao_produto set data_movimento = :data_movimento,"),
        QStringLiteral("  codigo_almoxarifado = :codigo_almoxarifado, codigo_empresa = :codigo_empresa, "
                       "documento = :documento,"),
        QStringLiteral("  especie = :especie, observacao = :observacao, codigo_tipo_movimentacao = "
                       ":codigo_tipo_movimentacao,"),
        QStringLiteral("  usuario_aprovacao = :usuario_aprovacao, data_aprovacao = :data_aprovacao, "
                       "id_tabela_pcp = :id_tabela_pcp"),
        QStringLiteral(" where id_requisicao_produto = :id_requisicao_produto")};
    // Deletes by the key's OLD_ value, the one read from the database.
    UPD_MainTable->deleteSql = QStringList{QStringLiteral(
        "delete from kolva_ven.requisicao_produto where id_requisicao_produto = :OLD_id_requisicao_produto")};
    MainTable->AfterInsert = [this](data::Dataset&) { MainTableAfterInsert(); };
    MainTable->BeforePost = [this](data::Dataset&) { MainTableBeforePost(); };
    MainTable->AfterScroll = [this](data::Dataset&) { MainTableAfterScroll(); };
    // Keeps any AfterOpen handler already installed and runs it first, then sets the close/reopen
    // caption for the row current after the open.
    auto afterOpen = MainTable->AfterOpen;
    MainTable->AfterOpen = [this, afterOpen](data::Dataset& ds) {
        if (afterOpen) afterOpen(ds);
        MainTableAfterScroll();
    };

    Q_Empresa = new data::Dataset(this);
    Q_Empresa->setObjectName(QStringLiteral("Q_Empresa"));
    Q_Empresa->setConnection(&db());
    // Only companies kolva.permissao_empresa allows. Each label is the zero-padded code in
    // brackets followed by the name, and the list is ordered by that label.
    Q_Empresa->sql() = QStringList{
        QStringLiteral("select /*PRG#7634*/ codigo_empresa,"),
        QStringLiteral("       '(' || to_char(codigo_empresa, '09') || ') ' || razao_social razao_social"),
        QStringLiteral("  from kolva_fis.empresa"),
        QStringLiteral(" where kolva.permissao_empresa(codigo_empresa) = 1"), QStringLiteral(" order by 2")};

    // The grid.
    cxGrid1 = new ui::DbGrid(clientArea());
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setDataSource(DS_MainTable);
    cxGrid1->setReadOnly(true);
    auto col = [](const char* field, const char* caption, const char* format = "") {
        return ui::DatasetModel::Column::of(QString::fromLatin1(field), QString::fromUtf8(caption),
                                            QString::fromLatin1(format));
    };
    cxGrid1->setColumns({col("id_requisicao_produto", "Requisição"),
                         col("data_movimento", "Data", "dd/mm/yyyy"),
                         col("codigo_almoxarifado", "Almoxarifado"), col("documento", "Documento"),
                         col("observacao", "Observação"), col("codigo_tipo_movimentacao", "Movimentação"),
                         col("descricao", "Descrição"), col("situacao", "Situação")});
    // The eighth column (situacao) is hidden; the situation shows only through the row colour.
    cxGrid1->setColumnHidden(7, true);
    cxGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    cxGrid1->horizontalHeader()->setSectionsMovable(false);
    cxGrid1->setAlternatingRowColors(true);
    cxGrid1->setLocalSort(true);
    // The grid asks rowColour for the style of each row.
    cxGrid1->datasetModel()->rowStyle = [this](int pos, int role) { return rowColour(pos, role); };
    connect(cxGrid1, &QAbstractItemView::doubleClicked, this,
            [this] { ui::guard([this] { cxGrid1DBTableView1DblClick(); }); });
    // Column filters from the header's context menu.
    cxGrid1->setColumnFilterMenu(true);
    clientLayout()->addWidget(cxGrid1, 1);
    setBrowseGrid(cxGrid1);

    // FormCreate: the record editor lives as long as the list.
    m_detalhe = new TF_RequisicaoProdutoDetalhe(this);
    // NovoRegistro and AlteraRegistro reset and then check this flag to know whether anything was
    // committed.
    m_detalhe->OnCommit = [this](bool) { m_saved = true; };
}

// Deleted explicitly: as a QObject child it leaves this window's child list, so Qt does not delete
// it a second time.
TF_RequisicaoProduto::~TF_RequisicaoProduto()
{
    MainTable->close();
    delete m_detalhe;
}

// A null QVariant when nothing is selected, for example when findData did not find the current
// company and the index became -1.
QVariant TF_RequisicaoProduto::empresaSelecionada() const
{
    return Combo_Empresa->currentIndex() >= 0 ? Combo_Empresa->currentData() : QVariant();
}

// The validator admits only up to nine digits, but it also admits an empty text. That fails
// conversion here and throws, unless edtAlmoxarifadoExit has already turned it into "0".
double TF_RequisicaoProduto::almoxarifadoFiltro() const
{
    bool ok = false;
    const double v = edtAlmoxarifado->text().trimmed().toDouble(&ok);
    if (!ok)
        throw Error(
            QStringLiteral("'%1' não é um código de almoxarifado válido.").arg(edtAlmoxarifado->text()));
    return v;
}

// The three reads FormShow needs, fetched together. Q_Empresa is closed first so its statement
// opens afresh.
std::vector<data::Statement> TF_RequisicaoProduto::readsOnShow()
{
    Q_Empresa->close();
    return {Q_Empresa->openStatement(), EmpresaAtualSql(), DataServidorSql()};
}

// Fills the combo from the prefetched companies and selects the current company. A current company
// that is not in the list leaves no selection and so an empty list. The period then defaults to
// the server date minus 60 days through the server date.
void TF_RequisicaoProduto::FormShow()
{
    TF_EntryGrid5::FormShow();
    data::Prefetch& pre = showReads();
    Q_Empresa->reopen({}, pre);
    Combo_Empresa->clear();
    for (Q_Empresa->first(); !Q_Empresa->eof(); Q_Empresa->next())
        Combo_Empresa->addItem(Q_Empresa->field(QStringLiteral("razao_social")).asString(),
                               Q_Empresa->field(QStringLiteral("codigo_empresa")).value());
    Combo_Empresa->setCurrentIndex(
        Combo_Empresa->findData(empresaAtual(pre.exec(EmpresaAtualSql())).toInt()));
    edtAlmoxarifadoExit();
    const QDate hoje = dataServidor(pre.exec(DataServidorSql())).date();
    cxDateInicial->setDate(hoje.addDays(-60));
    cxDateFinal->setDate(hoje);
    B_Localiza->click();
    Combo_Empresa->setFocus();
}

void TF_RequisicaoProduto::B_LocalizaClick()
{
    TF_EntryGrid5::B_LocalizaClick();
    // An empty date takes its default; the server is asked only then.
    if (!cxDateInicial->date().isValid() || !cxDateFinal->date().isValid()) {
        const QDate hoje = DataServidor().date();
        if (!cxDateInicial->date().isValid()) cxDateInicial->setDate(hoje.addDays(-60));
        if (!cxDateFinal->date().isValid()) cxDateFinal->setDate(hoje);
    }
    if (chbxPeriodo->isChecked() && cxDateInicial->date() > cxDateFinal->date()) {
        ui::messageBox(u"A data inicial é maior que a data final."_s, kAdvetencia, QMessageBox::Ok,
                       ui::Icon::Warning);
        cxDateInicial->setFocus();
        // Stops the search here, so the list keeps its previous rows.
        abortSilently();
    }
    ui::WaitCursor wait;
    // Read again, the list stays on the same requisition while it is listed, else on
    // the row now at its place.
    QVariant key;
    // -1 marks "no row to return to", which leaves an empty or closed list on its first row after
    // the open.
    int pos = -1;
    if (MainTable->isOpen() && !MainTable->isEmpty()) {
        key = MainTable->field(kIdRequisicao).value();
        pos = MainTable->recNo();
    }
    MainTable->close();
    const QVariant empresa = empresaSelecionada();
    MainTable->setParam(QStringLiteral("codigo_empresa"),
                        empresa.isNull() ? QVariant() : QVariant(empresa.toDouble()));
    MainTable->setParam(QStringLiteral("almoxarifado"), almoxarifadoFiltro());
    MainTable->setParam(QStringLiteral("fechadas"), ckbFechadas->isChecked() ? 1.0 : 0.0);
    MainTable->setParam(QStringLiteral("abertas"), ckbAbertas->isChecked() ? 1.0 : 0.0);
    MainTable->setParam(QStringLiteral("periodo"), chbxPeriodo->isChecked() ? 1 : 0);
    MainTable->setParam(QStringLiteral("data_inicial"), cxDateInicial->date());
    MainTable->setParam(QStringLiteral("data_final"), cxDateFinal->date());
    MainTable->open();
    if (pos < 0 || MainTable->isEmpty()) return;
    if (!key.isNull() && MainTable->locate(kIdRequisicao, key)) return;
    // The remembered requisition has gone (closed and unlisted, deleted, filtered out), so the
    // same position is used, clamped to the last row. Position 10 with 4 rows left gives
    // moveTo(3).
    MainTable->moveTo(std::min(pos, MainTable->recordCount() - 1));
}

// Searches the warehouses of the selected company (0 when none). A null result means the lookup
// was cancelled and the field keeps its value; a chosen code is written and then validated as a
// manual entry would be.
void TF_RequisicaoProduto::btnAlmoxarifadoClick()
{
    auto* dlg = qobject_cast<TF_PesquisaGlobal2*>(globals().F_PesquisaGlobal2);
    if (!dlg) throw Error(QStringLiteral("A pesquisa de almoxarifado não está disponível."));
    const QVariant empresa = empresaSelecionada();
    const QString sql = QStringLiteral("select /*PRG#7634*/ codigo_almoxarifado \"Código\", a.nome \"Nome\" "
                                       "from kolva_mat.v_almoxarifado a"
                                       " where a.codigo_empresa = %1")
                            .arg(empresa.isNull() ? 0 : empresa.toLongLong());
    const QVariant v = dlg->Open(sql, 1, 2, 3, pgWordSearch);
    if (v.isNull()) return;
    edtAlmoxarifado->setText(QString::number(v.toLongLong()));
    edtAlmoxarifadoExit();
}

void TF_RequisicaoProduto::edtAlmoxarifadoExit()
{
    if (edtAlmoxarifado->text().trimmed().isEmpty()) edtAlmoxarifado->setText(QStringLiteral("0"));
    if (edtAlmoxarifado->text().trimmed() == QLatin1StringView("0")) {
        lblAlmoxarifado->setText(QStringLiteral("Todos"));
        return;
    }
    const QVariant empresa = empresaSelecionada();
    const QVariant nome = BuscaValor(QStringLiteral("kolva_mat.v_almoxarifado"), QStringLiteral("nome"),
                                     QStringLiteral("codigo_almoxarifado"), edtAlmoxarifado->text().trimmed(),
                                     QStringLiteral(" codigo_empresa =") +
                                         QString::number(empresa.isNull() ? 0 : empresa.toLongLong()));
    lblAlmoxarifado->setText(nome.toString());
    if (!nome.isNull()) {
        // A valid code clears the remembered value, so typing a bad code again later warns again.
        m_almoxarifadoAvisado.clear();
        return;
    }
    // One warning per value typed, then the keyboard is back in the field to correct it.
    if (edtAlmoxarifado->text().trimmed() == m_almoxarifadoAvisado) return;
    m_almoxarifadoAvisado = edtAlmoxarifado->text().trimmed();
    ui::messageBox(QStringLiteral("O Almoxarifado informado não existe!"), kAdvetencia, QMessageBox::Ok,
                   ui::Icon::Warning);
    edtAlmoxarifado->setFocus();
}

bool TF_RequisicaoProduto::eventFilter(QObject* watched, QEvent* event)
{
    // A double click where there is no row (an empty list) opens the detail form too: the
    // view only reports double clicks on rows.
    if (watched == cxGrid1->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        !cxGrid1->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid()) {
        ui::guard([this] { cxGrid1DBTableView1DblClick(); });
        return true;
    }
    // Enter on a row opens it, as Alt+Enter does: the list is read-only, there is no
    // column to walk to.
    if (watched == cxGrid1 && event->type() == QEvent::KeyPress) {
        const auto* ke = static_cast<QKeyEvent*>(event);
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) &&
            (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Altera1->trigger();
            return true;
        }
    }
    if (watched == edtAlmoxarifado) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F3) {
            // F3 opens the same lookup as the button.
            btnAlmoxarifado->click();
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            // Another window or a popup taking the keyboard (the lookup, a message) is no exit.
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason)
                ui::guard([this] { edtAlmoxarifadoExit(); });
        }
    }
    // Everything else goes to the base filter.
    return TF_EntryGrid5::eventFilter(watched, event);
}

// The list is read again only when the editor reports a commit and the session is still alive.
void TF_RequisicaoProduto::B_NovoClick()
{
    m_saved = false;
    m_detalhe->NovoRegistro(MainTable);
    if (m_saved && !db().isLost()) B_LocalizaClick();
}

void TF_RequisicaoProduto::B_AlteraClick()
{
    // The base step runs before the editor opens.
    TF_EntryGrid5::B_AlteraClick();
    m_saved = false;
    m_detalhe->AlteraRegistro(MainTable);
    // What was saved shows as the database holds it now. Not over a session lost
    // meanwhile: the user was told, and the list is read again by the next command.
    if (m_saved && !db().isLost()) B_LocalizaClick();
}

void TF_RequisicaoProduto::B_ExcluiClick()
{
    TF_EntryGrid5::B_ExcluiClick();
    // The detail editor carries out the delete; the list is not read again here.
    m_detalhe->ExcluiRegistro(MainTable, true);
}

// Reached from a double click on a row and, through eventFilter, on the empty area.
void TF_RequisicaoProduto::cxGrid1DBTableView1DblClick()
{
    B_AlteraClick();
}

// A new header gets the next value of its sequence as id, the server date at midnight and the
// company selected in the combo (null when none), and it starts open ('A').
void TF_RequisicaoProduto::MainTableAfterInsert()
{
    MainTable->field(QStringLiteral("id_requisicao_produto"))
        .setValue(ProximoSequencial(QStringLiteral("kolva_ven.sq_requisicao_produto")));
    MainTable->field(QStringLiteral("data_movimento"))
        .setValue(QDateTime(DataServidor().date(), QTime(0, 0)));
    MainTable->field(QStringLiteral("codigo_empresa")).setValue(empresaSelecionada());
    MainTable->field(QStringLiteral("situacao")).setValue(QStringLiteral("A"));
}

// Each check shows its message and stops the save at the first failure, in order: movement type,
// approval stamp, production order, species.
void TF_RequisicaoProduto::MainTableBeforePost()
{
    TF_RequisicaoProdutoDetalhe* d = m_detalhe;
    // 1. The movement type is required.
    if (d && d->DBEdit3->text().trimmed().isEmpty()) {
        ui::messageBox(QStringLiteral("O Tipo de Movimentação deve ser Informado!"), kAdvetencia,
                       QMessageBox::Ok, ui::Icon::Warning);
        if (d->DBEdit3->isVisible() && d->DBEdit3->isEnabled()) d->DBEdit3->setFocus();
        abortSilently();
    }
    // 2. A type that needs no approval stamps the header at every save.
    const QVariant tipo = MainTable->field(QStringLiteral("codigo_tipo_movimentacao")).value();
    const data::Result r = db().exec(
        QStringLiteral("select /*PRG#7634*/ t.necessita_aprovacao, localtimestamp(0) data_sistema, "
                       "session_user::text usuario"
                       "  from kolva_mat.tipo_movimentacao t where t.codigo_tipo_movimentacao = :tipo"),
        {{QStringLiteral("tipo"), tipo}});
    // Columns: 0 necessita_aprovacao, 1 server time, 2 session user. Only an explicit 0 stamps the
    // header; 1, null or an unknown type leave the approval fields untouched.
    if (!r.isEmpty() && !r.isNull(0, 0) && r.value(0, 0).toDouble() == 0) {
        MainTable->field(QStringLiteral("data_aprovacao")).setValue(r.value(0, 1));
        MainTable->field(QStringLiteral("usuario_aprovacao")).setValue(r.value(0, 2));
    }
    // 3. A production-leftover type needs a production order.
    const data::Field op = MainTable->field(QStringLiteral("id_tabela_pcp"));
    // An order id of 0 counts as missing, like a null one.
    if (MainTable->field(QStringLiteral("sobra_producao")).asDouble() == 1 &&
        (op.isNull() || op.asDouble() == 0)) {
        ui::messageDlg(QStringLiteral("É Necessário Informar a Ordem de Produção!"), ui::DlgType::Warning,
                       QMessageBox::Ok);
        abortSilently();
    }
    // 4. The species comes from the movement type and is required.
    if (MainTable->field(QStringLiteral("especie")).asString().trimmed().isEmpty()) {
        ui::messageBox(
            QStringLiteral(
                "A Espécie de Movimentação deve ser informada no Cadastro de Tipo de Movimentação!"),
            kAdvetencia, QMessageBox::Ok, ui::Icon::Warning);
        abortSilently();
    }
}

void TF_RequisicaoProduto::Ativa_Desativa_Botoes()
{
    TF_EntryGrid5::Ativa_Desativa_Botoes();
    // Close/reopen needs a row on screen.
    B_Fechar->setEnabled(rowsShown());
}

void TF_RequisicaoProduto::MainTableAfterScroll()
{
    // A closed dataset or an empty list counts as open, so the button then offers to close.
    const bool fechada = MainTable->isOpen() && !MainTable->isEmpty() &&
                         MainTable->field(QStringLiteral("situacao")).asString() == QLatin1StringView("F");
    // In English "&Fechar" would share Alt+F with "&Find".
    if (fechada) {
        B_Fechar->setText(ui::tr3(u"&Reabrir"_s, u"&Reabrir"_s, u"Re&open"_s));
        B_Fechar->setToolTip(QStringLiteral("Reabrir Requisição de Produtos"));
    } else {
        B_Fechar->setText(ui::tr3(u"&Fechar"_s, u"&Fechar"_s, u"&Close"_s));
        B_Fechar->setToolTip(QStringLiteral("Fechar Requisição de Produtos"));
    }
}

void TF_RequisicaoProduto::B_FecharClick()
{
    // Nothing to close or reopen without a current row.
    if (!MainTable->isOpen() || MainTable->isEmpty()) return;
    // Closes an open requisition, reopens a closed one: what the button says.
    const QString situacao = MainTable->field(QStringLiteral("situacao")).asString() == QLatin1StringView("F")
                                 ? QStringLiteral("A")
                                 : QStringLiteral("F");
    const QString usuario = UsuarioAtual();
    // A missing permission counts as "not permitted"; closing needs none (and reads none).
    const QVariant permite =
        situacao == QLatin1StringView("F")
            ? QVariant()
            : BuscaValor(QStringLiteral("KOLVA_RH.FUNCIONARIO"),
                         QStringLiteral("PERMITE_REABRIR_REQ_PRODUTO"), QStringLiteral("USERNAME"), usuario);
    if (permite.toDouble() != 1 && situacao != QLatin1StringView("F")) {
        ui::messageDlg(
            QStringLiteral("OPERAÇÃO NÃO PERMITIDA! O Usuário (") + usuario +
                QStringLiteral(
                    ") não possui permissão para Reabrir a Requisição de Produtos. Por favor verifique"),
            ui::DlgType::Error, QMessageBox::Ok);
        return;
    }
    const double id = MainTable->field(QStringLiteral("id_requisicao_produto")).asDouble();
    try {
        // Each case without an else writes null. Closing stamps the close time and user and clears
        // the reopen columns; reopening does the reverse.
        db().exec(
            QStringList{
                QStringLiteral("update /*PRG#7634*/ kolva_ven.requisicao_produto"),
                QStringLiteral(
                    "   set data_fechamento = case when :situacao = 'F' then localtimestamp(0) end,"),
                QStringLiteral(
                    "       usuario_fechamento = case when :situacao = 'F' then session_user::text end,"),
                QStringLiteral(
                    "       data_reabertura = case when :situacao = 'A' then localtimestamp(0) end,"),
                QStringLiteral(
                    "       usuario_reabertura = case when :situacao = 'A' then session_user::text end,"),
                QStringLiteral("       situacao = :situacao"),
                QStringLiteral(" where id_requisicao_produto = :ID_REQUISICAO_PRODUTO")},
            {{QStringLiteral("situacao"), situacao}, {QStringLiteral("ID_REQUISICAO_PRODUTO"), id}});
    } catch (const ConnectionLostError&) {
        throw; // the error window says it: nothing was changed, and the list cannot be read now
    } catch (const std::exception&) {
        ui::messageDlg(
            QStringLiteral("OPERAÇÃO CANCELADA! Falha ao ") +
                (situacao == QLatin1StringView("F") ? QStringLiteral("Fechar") : QStringLiteral("Reabrir")) +
                QStringLiteral(" a Requisição de Produto (") + QString::number(id, 'f', 0) +
                QStringLiteral("). \r\nErro: ()"),
            ui::DlgType::Error, QMessageBox::Ok);
        // On failure the list is not read again and stays as it was.
        return;
    }
    // The reread keeps the same requisition current when it is still listed, so the button caption
    // flips with it.
    B_LocalizaClick();
}

void TF_RequisicaoProduto::B_PrintClick()
{
    TF_EntryGrid5::B_PrintClick();
    if (!MainTable->isOpen()) return;
    // The filters are read first: a bad one stops the print before anything is written.
    const QVariant empresa = empresaSelecionada();
    const double almoxarifado = almoxarifadoFiltro();
    {
        ui::WaitCursor wait;
        // Exactly the rows the grid shows, in its order (after the user's local
        // filters), in one pass and one statement.
        const int rows = cxGrid1->model()->rowCount();
        const int field = MainTable->fieldIndex(kIdRequisicao);
        std::vector<double> ids;
        ids.reserve(size_t(rows));
        int last = -1;
        for (int i = 0; i < rows; ++i) {
            last = cxGrid1->datasetRow(i);
            ids.push_back(MainTable->valueAt(last, field).toDouble());
        }
        // The last print's rows go and these come, in one round trip and all or nothing.
        SubstituiClausulaIn(3, ids);
        // The current row ends on the last row shown, as when each one was located.
        if (last >= 0) MainTable->moveTo(last);
    }
    // Id 0 makes the report read the requisitions just stored under key 3, with the list's company
    // and warehouse filters.
    imprimeRequisicoes(0, empresa, almoxarifado);
}

// Only text colour is styled. A dataset without a situacao field keeps the default, and any
// situation other than 'F' takes the open colour.
QVariant TF_RequisicaoProduto::rowColour(int pos, int role) const
{
    if (role != Qt::ForegroundRole) return {};
    const int f = MainTable->fieldIndex(QStringLiteral("situacao"));
    if (f < 0) return {};
    const bool fechada = MainTable->valueAt(pos, f).toString() == QLatin1StringView("F");
    return QBrush(fechada ? ckbFechadas->palette().color(QPalette::WindowText)
                          : ckbAbertas->palette().color(QPalette::WindowText));
}

} // namespace kolva
