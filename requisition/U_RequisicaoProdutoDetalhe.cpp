/*
 * Edits one product requisition: the header fields are bound to the list's current record, and the
 * items have their own query, update statements and grid. FormShow loads the workflow setting, the
 * items, the movement type, the label parameter and the batch permission in one prefetch round
 * trip, then showSituation enables controls by closed, insert and workflow state. A movement type
 * flagged as leftover production switches on the barcode field and the serial reader
 * (ConfiguraSobraProducao). Item commands save a header being edited before they open the item
 * editor, delete, or open the batch window; field exits and F3 lookups check typed codes against
 * the database.
 */
#include "U_RequisicaoProdutoDetalhe.h"
#include "C_PesquisaGlobal5.h"
#include "ComPort.h"
#include "U_Datamodule_Library.h"
#include "U_RRequisicaoProduto.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoItem.h"
#include "U_Requisitar_Produto_Lote.h"
#include "dataset.h"
#include "datasource.h"
#include "dbwidgets.h"
#include "lookups.h"
#include "module_globals.h"
#include "rotinasbanco.h"
#include "ui.h"
#include "updatesql.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kolva {

// Titles of the warning boxes: the header field checks use kAdvetencia and the item commands use
// kAdvertencia.
static const QString kAdvetencia = QStringLiteral(".:: Advetência ::.");
static const QString kAdvertencia = QStringLiteral(".:: Advertência ::.");

// Builds a "..." search button whose tooltip names F3, the key the event filter maps to it.
// NoFocus means a click leaves the keyboard in the code field beside it.
static QToolButton* lookupButton(QWidget* parent, const char* name, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QStringLiteral("..."));
    b->setToolTip(hint + QStringLiteral(" (F3)"));
    b->setFocusPolicy(Qt::NoFocus);
    TF_Global_Form5::leavesPendingInput(b);
    return b;
}

// The header has no dataset of its own. Every header widget is bound to the list's DS_MainTable,
// so this window edits whatever record the list is on, in whatever state the list put it.
TF_RequisicaoProdutoDetalhe::TF_RequisicaoProdutoDetalhe(TF_RequisicaoProduto* list)
    : TF_DetailGrid5(nullptr), m_list(list)
{
    setObjectName(QStringLiteral("F_RequisicaoProdutoDetalhe"));
    setWindowTitle(QStringLiteral("Detalhe Requisição de Produto"));
    resize(980, 620);
    data::DataSource* header = list->DS_MainTable;

    // The reader and print buttons join the window's toolbar, placed relative to B_Sair.
    B_Leitor = addToolButton(QStringLiteral("B_Leitor"), QStringLiteral("&Leitor"),
                             QStringLiteral("Configura o leitor de código de barras"), B_Sair);
    SpeedButton1 = addToolButton(QStringLiteral("SpeedButton1"), QStringLiteral("&Imprimir"),
                                 QStringLiteral("Imprime a requisição"), B_Sair);
    connect(B_Leitor, &QToolButton::clicked, this, [this] { ui::guard([this] { B_LeitorClick(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { ui::guard([this] { SpeedButton1Click(); }); });

    // Header.
    auto* head = new QWidget(clientArea());
    auto* g = new QGridLayout(head);
    g->setContentsMargins(0, 0, 0, 0);
    // Factories for the header widgets: edit makes a bound editable field, text makes a bound
    // read-only display at least 60 pixels wide. Both take the data field's name.
    auto label = [head](const QString& text) { return new QLabel(text, head); };
    auto edit = [head, header](const char* name, const char* field) {
        auto* e = new ui::DbEdit(head);
        e->setObjectName(QString::fromLatin1(name));
        e->setDataSource(header);
        e->setDataField(QString::fromLatin1(field));
        return e;
    };
    auto text = [head, header](const char* name, const char* field) {
        auto* t = new ui::DbText(head);
        t->setObjectName(QString::fromLatin1(name));
        t->setDataSource(header);
        t->setDataField(QString::fromLatin1(field));
        t->setMinimumWidth(60);
        return t;
    };
    // The requisition's id, shown and never typed.
    DBText1 = text("DBText1", "id_requisicao_produto");
    cxDBDateEdit1 = new ui::DbDateEdit(head);
    cxDBDateEdit1->setObjectName(QStringLiteral("cxDBDateEdit1"));
    cxDBDateEdit1->setDataSource(header);
    cxDBDateEdit1->setDataField(QStringLiteral("data_movimento"));
    DBEdit1 = edit("DBEdit1", "codigo_almoxarifado");
    btnAlmoxarifado = lookupButton(head, "btnAlmoxarifado", QStringLiteral("Pesquisa almoxarifado"));
    DBText2 = text("DBText2", "nome");
    DBEdit2 = edit("DBEdit2", "documento");

    DBEdit3 = edit("DBEdit3", "codigo_tipo_movimentacao");
    btnTipo = lookupButton(head, "btnTipo", QStringLiteral("Pesquisa tipo de movimentação"));
    DBText3 = text("DBText3", "descricao");
    DBText4 = text("DBText4", "especie");
    edtOrdemProducao = edit("edtOrdemProducao", "id_tabela_pcp");
    btnOrdemProducao = lookupButton(head, "btnOrdemProducao", QStringLiteral("Pesquisa ordem de produção"));
    DBText5 = text("DBText5", "descricao_op");
    DBEdit4 = edit("DBEdit4", "observacao");
    // Observations are kept in upper case as they are typed.
    DBEdit4->setCharCase(ui::DbEdit::CharCase::Upper);
    lblCodigoBarras = label(QStringLiteral("Código Barras"));
    lblCodigoBarras->setObjectName(QStringLiteral("lblCodigoBarras"));
    edtCodigoBarras = new QLineEdit(head);
    // Codes and the document are numbers: only digits are typed.
    for (ui::DbEdit* e : {DBEdit1, DBEdit2, DBEdit3, edtOrdemProducao})
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    edtCodigoBarras->setObjectName(QStringLiteral("edtCodigoBarras"));
    // The three code fields hold short numbers and are capped at 100 pixels, so the names beside
    // them get the space.
    for (QWidget* w : {static_cast<QWidget*>(DBEdit1), static_cast<QWidget*>(DBEdit3),
                       static_cast<QWidget*>(edtOrdemProducao)})
        w->setMaximumWidth(100);
    cxDBDateEdit1->setMaximumWidth(110);
    DBEdit2->setMaximumWidth(160);

    // One line per field: the code, its search button, what it names.
    auto line = [head](std::initializer_list<QWidget*> widgets, bool stretchLast = true) {
        auto* h = new QHBoxLayout;
        h->setSpacing(4);
        for (QWidget* w : widgets)
            h->addWidget(w);
        if (!stretchLast) h->addStretch();
        return h;
    };
    // The three name displays are given the same width, so the rows line up.
    DBText2->setMinimumWidth(260);
    DBText3->setMinimumWidth(260);
    DBText5->setMinimumWidth(260);
    // Each row is a label followed by a horizontal line of widgets. Observations take the whole
    // row.
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->addRow(label(QStringLiteral("Código")),
                 line({DBText1, label(QStringLiteral("Data Movimento")), cxDBDateEdit1}, false));
    form->addRow(label(QStringLiteral("Almoxarifado")), line({DBEdit1, btnAlmoxarifado, DBText2}, false));
    form->addRow(label(QStringLiteral("Documento")), line({DBEdit2}, false));
    form->addRow(label(QStringLiteral("Tipo Movimentação")),
                 line({DBEdit3, btnTipo, DBText3, label(QStringLiteral("Espécie")), DBText4}, false));
    form->addRow(label(QStringLiteral("Ordem Produção")),
                 line({edtOrdemProducao, btnOrdemProducao, DBText5}, false));
    form->addRow(label(QStringLiteral("Observação")), DBEdit4);
    form->addRow(lblCodigoBarras, line({edtCodigoBarras}, false));
    // The form goes in column 0, which takes all extra width. The status box sits top-aligned in
    // column 1.
    g->addLayout(form, 0, 0);
    g->setColumnStretch(0, 1);
    edtCodigoBarras->setMinimumWidth(260);

    // Filled and shown only under the approval workflow; showSituation hides it first on every
    // showing.
    GroupBox_Status = new QGroupBox(QStringLiteral("Situação"), head);
    GroupBox_Status->setObjectName(QStringLiteral("GroupBox_Status"));
    auto* sl = new QVBoxLayout(GroupBox_Status);
    L_Status = new QLabel(GroupBox_Status);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    Memo_Status = new QPlainTextEdit(GroupBox_Status);
    Memo_Status->setObjectName(QStringLiteral("Memo_Status"));
    // Holds the approval date and user, or the rejection reason. It is never typed into.
    Memo_Status->setReadOnly(true);
    Memo_Status->setMaximumHeight(60);
    sl->addWidget(L_Status);
    sl->addWidget(Memo_Status);
    g->addWidget(GroupBox_Status, 0, 1, Qt::AlignTop);
    clientLayout()->addWidget(head);

    // Items: the grid with its commands beside it.
    qryRequisicaoProdutoItem = new data::Dataset(this);
    qryRequisicaoProdutoItem->setObjectName(QStringLiteral("qryRequisicaoProdutoItem"));
    qryRequisicaoProdutoItem->setConnection(&db());
    qryRequisicaoProdutoItem->sql() = QStringList{
        QStringLiteral("select /*PRG#7635*/ r.id_requisicao_produto, r.data_movimento, "
                       "r.codigo_almoxarifado, r.documento,"),
        // concat: a header without a warehouse (left join) reads " - " as it always did.
        QStringLiteral("       r.observacao, concat(r.codigo_almoxarifado, ' - ', a.nome) almoxarifado,"),
        QStringLiteral(
            "       r.codigo_tipo_movimentacao || ' - ' || t.descricao movimentacao, t.especie_relacionada,"),
        QStringLiteral("       cast(l.numero_caixa as varchar(100)) numero_caixa, i.id_lote_entrada, "
                       "i.id_requisicao_produto_item,"),
        QStringLiteral("       i.sequencial_produto, i.codigo_objeto_custo, i.peso, i.quantidade, "
                       "i.valor_unitario, i.usuario,"),
        QStringLiteral("       i.valor_total, i.codigo_empenho, i.origem, i.nome_terminal,"),
        // Cast back to the column's type, so the unit field knows the column's length.
        QStringLiteral(
            "       cast(upper(trim(i.codigo_unidade_digitada)) as varchar(20)) codigo_unidade_digitada, "
            "p.codigo_produto produto, p.descricao,"),
        QStringLiteral("       o.descricao descricao_objeto, r.data_aprovacao, r.usuario_aprovacao, "
                       "em.descricao descricao_empenho,"),
        QStringLiteral("       0 marcado"), QStringLiteral("  from kolva_ven.requisicao_produto_item i"),
        QStringLiteral(
            "  join kolva_ven.requisicao_produto r on r.id_requisicao_produto = i.id_requisicao_produto"),
        QStringLiteral("  join kolva_ven.produto p on p.sequencial_produto = i.sequencial_produto"),
        QStringLiteral("  join kolva_mat.tipo_movimentacao t on t.codigo_tipo_movimentacao = "
                       "r.codigo_tipo_movimentacao"),
        QStringLiteral(
            "  left join kolva_mat.almoxarifado a on a.codigo_almoxarifado = r.codigo_almoxarifado"),
        QStringLiteral(
            "  left join kolva_ger.objeto_custo o on o.codigo_objeto_custo = i.codigo_objeto_custo"),
        QStringLiteral("  left join kolva_ger.empenho em on em.codigo_empenho = i.codigo_empenho"),
        QStringLiteral("  left join kolva_pcp.lote_entrada l on l.id_lote_entrada = i.id_lote_entrada"),
        QStringLiteral(" where i.id_requisicao_produto = :id_requisicao_produto"),
        QStringLiteral("   and t.classificacao in ('S', 'R')"),
        // The items in the order they were taken, the same at every opening.
        u"/* Clausula ORDER BY */"_s, u" order by i.id_requisicao_produto_item"_s};
    // The item id identifies each row, the same column the modify and delete statements match on.
    qryRequisicaoProdutoItem->setKeyFields({QStringLiteral("id_requisicao_produto_item")});
    // A scanned box's item comes back with its descriptions in the round trip of its insert.
    qryRequisicaoProdutoItem->setReadBackInserted(true);
    // Created without a parent. The destructor detaches it from the dataset before deleting it.
    updtRequisicaoProdutoItem = new data::UpdateSql();
    // Writes only the item's own columns, so the joined descriptions and marcado are never
    // written. The unit is stored trimmed and upper-cased, to match the cast in the select.
    updtRequisicaoProdutoItem->insertSql = QStringList{
        QStringLiteral("insert into /*PRG#7635*/ kolva_ven.requisicao_produto_item (id_lote_entrada, "
                       "id_requisicao_produto_item,"),
        QStringLiteral("  id_requisicao_produto, sequencial_produto, codigo_objeto_custo, peso, quantidade, "
                       "codigo_unidade_digitada,"),
        QStringLiteral("  valor_unitario, usuario, valor_total, codigo_empenho, origem, nome_terminal)"),
        QStringLiteral("values (:id_lote_entrada, :id_requisicao_produto_item, :id_requisicao_produto, "
                       ":sequencial_produto,"),
        QStringLiteral("  :codigo_objeto_custo, :peso, :quantidade, upper(trim(:codigo_unidade_digitada)), "
                       ":valor_unitario, :usuario,"),
        QStringLiteral("  :valor_total, :codigo_empenho, :origem, :nome_terminal)")};
    // nome_terminal is set by the insert and left unchanged here, so an item keeps the terminal
    // that created it.
    updtRequisicaoProdutoItem->modifySql = QStringList{
        QStringLiteral(
            "update /*PRG#7635*/ kolva_ven.requisicao_produto_item set id_lote_entrada = :id_lote_entrada,"),
        QStringLiteral(
            "  id_requisicao_produto = :id_requisicao_produto, sequencial_produto = :sequencial_produto,"),
        QStringLiteral(
            "  codigo_objeto_custo = :codigo_objeto_custo, peso = :peso, quantidade = :quantidade,"),
        QStringLiteral("  codigo_unidade_digitada = upper(trim(:codigo_unidade_digitada)), valor_unitario = "
                       ":valor_unitario,"),
        QStringLiteral("  usuario = :usuario, valor_total = :valor_total, codigo_empenho = :codigo_empenho, "
                       "origem = :origem"),
        QStringLiteral(" where id_requisicao_produto_item = :id_requisicao_produto_item"),
        // Only over the row as this window read it: a mark must not write stale values
        // over another station's change. Numbers are compared at the column's scale.
        u"   and id_requisicao_produto_item = :OLD_id_requisicao_produto_item"_s,
        u"   and id_lote_entrada is not distinct from :OLD_id_lote_entrada"_s,
        u"   and id_requisicao_produto is not distinct from :OLD_id_requisicao_produto"_s,
        u"   and sequencial_produto is not distinct from :OLD_sequencial_produto"_s,
        u"   and codigo_objeto_custo is not distinct from :OLD_codigo_objeto_custo"_s,
        u"   and peso is not distinct from cast(:OLD_peso as numeric(18,4))"_s,
        u"   and quantidade is not distinct from cast(:OLD_quantidade as numeric(18,4))"_s,
        u"   and upper(trim(codigo_unidade_digitada)) is not distinct from upper(trim(:OLD_codigo_unidade_digitada))"_s,
        u"   and valor_unitario is not distinct from cast(:OLD_valor_unitario as numeric(18,6))"_s,
        u"   and usuario is not distinct from :OLD_usuario"_s,
        u"   and valor_total is not distinct from cast(:OLD_valor_total as numeric(20,6))"_s,
        u"   and codigo_empenho is not distinct from :OLD_codigo_empenho"_s,
        u"   and origem is not distinct from :OLD_origem"_s};
    // Deletes by the id the row had when it was read.
    updtRequisicaoProdutoItem->deleteSql =
        QStringList{QStringLiteral("delete /*PRG#7635*/ from kolva_ven.requisicao_produto_item"),
                    QStringLiteral(" where id_requisicao_produto_item = :OLD_id_requisicao_produto_item")};
    // From here on, the dataset's post and delete run these statements.
    qryRequisicaoProdutoItem->setUpdateObject(updtRequisicaoProdutoItem);
    dsRequisicaoProdutoItem = new data::DataSource(qryRequisicaoProdutoItem, this);
    dsRequisicaoProdutoItem->setObjectName(QStringLiteral("dsRequisicaoProdutoItem"));
    // The dataset events route to this window's handlers. After a delete, DocumentLock runs again,
    // so removing the last item makes the document field open once more.
    qryRequisicaoProdutoItem->AfterInsert = [this](data::Dataset&) { itemAfterInsert(); };
    qryRequisicaoProdutoItem->AfterEdit = [this](data::Dataset&) { itemAfterEdit(); };
    qryRequisicaoProdutoItem->BeforePost = [this](data::Dataset&) { itemBeforePost(); };
    qryRequisicaoProdutoItem->AfterPost = [this](data::Dataset&) { itemAfterPost(); };
    qryRequisicaoProdutoItem->BeforeDelete = [this](data::Dataset&) { itemBeforeDelete(); };
    qryRequisicaoProdutoItem->AfterDelete = [this](data::Dataset&) { DocumentLock(); };
    qryRequisicaoProdutoItem->AfterCancel = [this](data::Dataset&) { itemAfterCancel(); };
    qryRequisicaoProdutoItem->AfterScroll = [this](data::Dataset&) { qryRequisicaoProdutoItemAfterScroll(); };

    // Validates a typed movement type: an outgoing type classified 'S' or 'R'. When the
    // configuration turns on the production workflow, the type must also require approval.
    // DBEdit3Exit copies the columns of its row into the header.
    Q_BuscaTipoMovimentacao = new data::Dataset(this);
    Q_BuscaTipoMovimentacao->setObjectName(QStringLiteral("Q_BuscaTipoMovimentacao"));
    Q_BuscaTipoMovimentacao->setConnection(&db());
    Q_BuscaTipoMovimentacao->sql() = QStringList{
        QStringLiteral("select /*PRG#7635*/ t.* from kolva_mat.tipo_movimentacao t, kolva.config_kolva c"),
        QStringLiteral(" where t.codigo_tipo_movimentacao = :codigo_tipo_movimentacao"),
        QStringLiteral("   and t.operacao = 'S' and t.classificacao in ('S', 'R')"),
        QStringLiteral("   and (c.utiliza_wf_producao = 0 or (c.utiliza_wf_producao = 1 and "
                       "t.necessita_aprovacao = 1))")};
    // Validates a production order for a company: the order and its item must be active. When the
    // company's parameters turn on production control, the order must also be started with its
    // history in 'A' or 'S'. Rows come by priority, then by the third column (the label date).
    Q_BuscaOP = new data::Dataset(this);
    Q_BuscaOP->setObjectName(QStringLiteral("Q_BuscaOP"));
    Q_BuscaOP->setConnection(&db());
    Q_BuscaOP->sql() = QStringList{
        QStringLiteral("select /*PRG#7635*/ t.id_tabela_pcp, t.prioridade,"),
        QStringLiteral("       date_trunc('day', coalesce(i.data_etiqueta, localtimestamp(0))) "
                       "data_etiqueta, i.id_item_tabela_pcp,"),
        QStringLiteral(
            "       case when t.data_programacao is null then 1 else 0 end generica, i.sequencial_produto,"),
        QStringLiteral("       pr.codigo_produto, t.descricao"),
        QStringLiteral("  from kolva_pcp.tabela_pcp t"),
        QStringLiteral("  join kolva_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao"),
        QStringLiteral("  join kolva_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp"),
        QStringLiteral("  join kolva_ven.produto pr on pr.sequencial_produto = i.sequencial_produto"),
        QStringLiteral("  left join kolva_pcp.parametros p on p.codigo_empresa = lp.codigo_empresa"),
        QStringLiteral(" where t.codigo_empresa = :codigo_empresa and t.id_tabela_pcp = :id_tabela_pcp"),
        QStringLiteral("   and i.situacao = 'A' and t.situacao = 'A'"),
        QStringLiteral("   and (coalesce(p.utiliza_controle_producao, 0) = 0"),
        QStringLiteral("        or (p.utiliza_controle_producao = 1"),
        QStringLiteral(
            "            and kolva_pcp.pkg_historico_horas_tabela_pcp_situacao_tabela_pcp(t.id_tabela_pcp) = "
            "'Iniciada'"),
        QStringLiteral(
            "            and kolva_pcp.pkg_historico_horas_tabela_pcp_situacao_historico(t.id_tabela_pcp) in "
            "('A', 'S')))"),
        QStringLiteral(" order by t.prioridade, 3")};
    // The barcode queries are defined before the grid and the reader are wired.
    defineBarcodeQueries();

    // The item grid, bound to the items' data source. Its tick column drives the modify, delete
    // and select-all commands.
    cxGrid1 = new ui::DbGrid(clientArea());
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setDataSource(dsRequisicaoProdutoItem);
    // Captions are read as UTF-8 because they carry accented letters; field names and formats are
    // Latin-1.
    auto col = [](const char* field, const char* caption, const char* format = "") {
        return ui::DatasetModel::Column::of(QString::fromLatin1(field), QString::fromUtf8(caption),
                                            QString::fromLatin1(format));
    };
    // The tick column, stored as 1 or 0 in marcado. It is the only column made writable here.
    ui::DatasetModel::Column mark = col("marcado", " ");
    mark.readOnly = false;
    mark.checkBox = true;
    mark.checkedValue = 1;
    mark.uncheckedValue = 0;
    cxGrid1->setColumns(
        {mark, col("produto", "Produto"), col("descricao", "Descrição"), col("numero_caixa", "Caixa"),
         col("peso", "Peso", ",0.0000"), col("codigo_unidade_digitada", "Unidade Medida"),
         col("quantidade", "Quantidade", ",0.000"), col("valor_unitario", "Valor Unitário", ",0.00"),
         col("codigo_objeto_custo", "Objeto Custo"), col("descricao_objeto", "Descrição"),
         col("data_aprovacao", "Data Aprovação", "dd/mm/yyyy"), col("usuario_aprovacao", "Usuário")});
    cxGrid1->horizontalHeader()->setSectionsMovable(false);
    // A mark's post skips the item checks; the flag tells the rules.
    cxGrid1->datasetModel()->beforeCheck = [this](int, int) { Selecionado = true; };
    // A double click does not tick the row. b_ModificaClick still changes the single ticked item,
    // so a double click with nothing ticked gets the "nothing to change" message.
    connect(cxGrid1, &QAbstractItemView::doubleClicked, this, [this] {
        if (b_Modifica->isEnabled()) b_Modifica->click();
    });

    // Side buttons take no focus, so a click leaves the keyboard where it was. Each is at least
    // 110 pixels wide, so all five line up.
    auto* side = new QVBoxLayout;
    auto sideButton = [this](const char* name, const QString& caption, const QString& hint) {
        auto* b = new QToolButton(clientArea());
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumWidth(110);
        return b;
    };
    b_Adiciona = sideButton("b_Adiciona", QStringLiteral("Adiciona"), QStringLiteral("Adiciona um item"));
    b_Modifica =
        sideButton("b_Modifica", QStringLiteral("Modifica"), QStringLiteral("Modifica o item marcado"));
    b_Exclui = sideButton("b_Exclui", QStringLiteral("Exclui"), QStringLiteral("Exclui os itens marcados"));
    B_SelecionarTodos =
        sideButton("B_SelecionarTodos", QStringLiteral("Marcar Todas"), QStringLiteral("Marcar todas"));
    b_RequisitarLote = sideButton("b_RequisitarLote", QStringLiteral("Requisitar em Lote"),
                                  QStringLiteral("Requisitar em Lote"));
    for (QToolButton* b : {b_Adiciona, b_Modifica, b_Exclui, B_SelecionarTodos, b_RequisitarLote})
        side->addWidget(b);
    side->addStretch();
    connect(b_Adiciona, &QToolButton::clicked, this, [this] { ui::guard([this] { b_AdicionaClick(); }); });
    connect(b_Modifica, &QToolButton::clicked, this, [this] { ui::guard([this] { b_ModificaClick(); }); });
    connect(b_Exclui, &QToolButton::clicked, this, [this] { ui::guard([this] { b_ExcluiClick(); }); });
    connect(B_SelecionarTodos, &QToolButton::clicked, this,
            [this] { ui::guard([this] { B_SelecionarTodosClick(); }); });
    connect(b_RequisitarLote, &QToolButton::clicked, this,
            [this] { ui::guard([this] { b_RequisitarLoteClick(); }); });
    auto* items = new QHBoxLayout;
    items->addWidget(cxGrid1, 1);
    items->addLayout(side);
    clientLayout()->addLayout(items, 1);

    // The grid's context menu and its keys.
    SelecionarTodos1 = new QAction(QStringLiteral("Selecionar Todos"), PopupMenu2);
    SelecionarTodos1->setObjectName(QStringLiteral("SelecionarTodos1"));
    SelecionarTodos1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_M));
    RequisitaremLote1 = new QAction(QStringLiteral("Requisitar em Lote"), PopupMenu2);
    RequisitaremLote1->setObjectName(QStringLiteral("RequisitaremLote1"));
    RequisitaremLote1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    PopupMenu2->addAction(SelecionarTodos1);
    PopupMenu2->addAction(RequisitaremLote1);
    for (QAction* a : PopupMenu2->actions()) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        cxGrid1->addAction(a);
    }
    // Actions and shortcuts reach a command only through its button, and only when the button is
    // enabled and shown. The batch action does nothing for a user whose batch button is hidden.
    // Using the button as receiver ties each connection to the button's life.
    auto clickIfEnabled = [](QToolButton* b) {
        return [b] {
            if (b->isEnabled() && !b->isHidden()) b->click();
        };
    };
    connect(Adiciona1, &QAction::triggered, b_Adiciona, clickIfEnabled(b_Adiciona));
    connect(Modifica1, &QAction::triggered, b_Modifica, clickIfEnabled(b_Modifica));
    connect(Exclui1, &QAction::triggered, b_Exclui, clickIfEnabled(b_Exclui));
    connect(SelecionarTodos1, &QAction::triggered, B_SelecionarTodos, clickIfEnabled(B_SelecionarTodos));
    connect(RequisitaremLote1, &QAction::triggered, b_RequisitarLote, clickIfEnabled(b_RequisitarLote));
    cxGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu2->exec(cxGrid1->viewport()->mapToGlobal(p)); });

    // Field exits, F3 and the barcode.
    DBEdit1->onExit = [this](QWidget*) { DBEdit1Exit(); };
    DBEdit3->onExit = [this](QWidget*) { DBEdit3Exit(); };
    edtOrdemProducao->onExit = [this](QWidget*) { edtOrdemProducaoExit(); };
    for (QWidget* w :
         {static_cast<QWidget*>(DBEdit1), static_cast<QWidget*>(DBEdit3), static_cast<QWidget*>(DBEdit4),
          static_cast<QWidget*>(edtOrdemProducao), static_cast<QWidget*>(edtCodigoBarras)})
        w->installEventFilter(this);
    connect(btnAlmoxarifado, &QToolButton::clicked, this,
            [this] { ui::guard([this] { btnAlmoxarifadoClick(); }); });
    connect(btnTipo, &QToolButton::clicked, this, [this] { ui::guard([this] { btnTipoClick(); }); });
    connect(btnOrdemProducao, &QToolButton::clicked, this,
            [this] { ui::guard([this] { btnOrdemProducaoClick(); }); });

    // FirstTabField starts at the date and is chosen again on each showing by FormShow.
    wireReader();
    FirstTabField = cxDBDateEdit1;
    onShow = [this] { FormShow(); };

    // The user's batch permission is read with the form's opening (readsOnShow).
    b_RequisitarLote->setVisible(false);

    // The item editor is owned by this window and deleted first in the destructor. Its reader
    // wiring is done once here.
    F_RequisicaoProdutoItem = new TF_RequisicaoProdutoItem(this);
    wireItemEditorReader();
}

// Order matters: the item editor goes first, then the items are closed and the update object is
// detached from the dataset before it is deleted, so the dataset never holds a deleted update
// object.
TF_RequisicaoProdutoDetalhe::~TF_RequisicaoProdutoDetalhe()
{
    delete F_RequisicaoProdutoItem;
    qryRequisicaoProdutoItem->close();
    qryRequisicaoProdutoItem->setUpdateObject(nullptr);
    delete updtRequisicaoProdutoItem;
}

// The list's MainTable. Its state (browse, edit, insert) is the state this window works with.
data::Dataset* TF_RequisicaoProdutoDetalhe::header() const
{
    return m_list->MainTable;
}

QVariant TF_RequisicaoProdutoDetalhe::headerValue(const QString& field) const
{
    return header()->field(field).value();
}

// Set in FormShow from situacao 'F'. It is not read again until the next showing, so
// b_ModificaClick asks the database itself.
bool TF_RequisicaoProdutoDetalhe::isClosed() const
{
    return m_closed;
}

// DbEdits and line edits become read-only; other widgets, such as the date edit, only change
// colour. The disabled colour is always grey, so a switched-off field never looks open whatever
// its editable flag.
void TF_RequisicaoProdutoDetalhe::setEditable(QWidget* w, bool editable)
{
    if (auto* e = qobject_cast<ui::DbEdit*>(w))
        e->setReadOnly(!editable);
    else if (auto* l = qobject_cast<QLineEdit*>(w))
        l->setReadOnly(!editable);
    // Read-only fields greyed, editable ones in the window colour; a field switched off (the
    // document once the requisition has items) is greyed too, so it never reads as open.
    const QColor grey(0xE4, 0xE4, 0xE4);
    const QColor base = editable ? palette().color(QPalette::Active, QPalette::Base) : grey;
    QPalette p = w->palette();
    p.setColor(QPalette::Active, QPalette::Base, base);
    p.setColor(QPalette::Inactive, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Base, grey);
    w->setPalette(p);
}

// Enables or disables the five item buttons and four of the menu actions. Select-all has no action
// here: its shortcut follows the button's state through clickIfEnabled.
void TF_RequisicaoProdutoDetalhe::setItemCommands(bool on)
{
    for (QToolButton* b : {b_Adiciona, b_Modifica, b_Exclui, B_SelecionarTodos, b_RequisitarLote})
        b->setEnabled(on);
    for (QAction* a : {Adiciona1, Modifica1, Exclui1, RequisitaremLote1})
        a->setEnabled(on);
}

// The controls for the situation shown and the header's state: closed, open in edit, open
// in insert; under the approval workflow, its status.
void TF_RequisicaoProdutoDetalhe::showSituation(data::Prefetch* pre)
{
    // Example: workflow on, a stored open requisition in edit. Date, warehouse, type and
    // observation are read-only; document and order stay editable; add, modify and delete are off;
    // m_itemEditAllowed becomes false.
    data::Dataset* h = header();
    const bool closed = isClosed();
    const bool inserting = h->state() == data::DatasetState::Insert;

    // Every header control from scratch: the previous requisition may have locked some.
    for (QWidget* w : {static_cast<QWidget*>(cxDBDateEdit1), static_cast<QWidget*>(DBEdit1),
                       static_cast<QWidget*>(DBEdit3)})
        w->setEnabled(true);
    setEditable(cxDBDateEdit1, !closed && inserting);
    setEditable(DBEdit1, !closed && inserting);
    btnAlmoxarifado->setEnabled(!closed);
    setEditable(DBEdit2, !closed);
    DBEdit2->setEnabled(true);
    setEditable(DBEdit3, !closed && inserting);
    btnTipo->setEnabled(!closed && inserting);
    setEditable(edtOrdemProducao, !closed);
    edtOrdemProducao->setEnabled(true);
    btnOrdemProducao->setEnabled(!closed);
    setEditable(DBEdit4, !closed && inserting);
    // Observation is enabled on a closed requisition (greyed and read-only) and while inserting.
    // On a stored open requisition it is switched off.
    DBEdit4->setEnabled(closed || inserting);
    setEditable(edtCodigoBarras, !closed);
    lblCodigoBarras->setVisible(sobraProducao);
    edtCodigoBarras->setVisible(sobraProducao);
    // A closed requisition cannot be saved, read by the reader, or have its items changed.
    B_Grava->setEnabled(!closed);
    Grava1->setEnabled(!closed);
    B_Leitor->setEnabled(!closed);
    setItemCommands(!closed);
    // The tick column turns read-only on a closed requisition, so marks cannot be changed there.
    cxGrid1->datasetModel()->column(0).readOnly = closed;

    GroupBox_Status->hide();
    // Taken from the prefetch when FormShow supplies one, otherwise read with a query of its own.
    const data::Statement workflow = LeConfiguracaoSql(QStringLiteral("UTILIZA_WF_PRODUCAO"));
    if (primeiroValor(pre ? pre->exec(workflow) : db().exec(workflow.sql)).toDouble() == 1) {
        Memo_Status->clear();
        // No approval date means the requisition is still waiting for approval. A date with no
        // rejection reason means approved; a date with a reason means rejected.
        if (h->field(QStringLiteral("data_aprovacao")).isNull()) {
            L_Status->setText(QStringLiteral("Aguardando Aprovação"));
        } else {
            for (QToolButton* b : {b_Adiciona, b_Modifica, b_Exclui})
                b->setEnabled(false);
            if (h->field(QStringLiteral("justificativa_reprovacao")).isNull()) {
                L_Status->setText(QStringLiteral("Aprovada"));
                Memo_Status->setPlainText(QStringLiteral("Data Aprovação: ") +
                                          variantToText(h->field(QStringLiteral("data_aprovacao")).value()) +
                                          QStringLiteral("\nAprovado por: ") +
                                          h->field(QStringLiteral("usuario_aprovacao")).asString());
            } else {
                L_Status->setText(QStringLiteral("Reprovada"));
                Memo_Status->setPlainText(h->field(QStringLiteral("justificativa_reprovacao")).asString());
            }
        }
        GroupBox_Status->show();
        // Under the workflow, items are added only while the requisition is created.
        for (QToolButton* b : {b_Adiciona, b_Modifica, b_Exclui})
            b->setEnabled(inserting);
        // ConfiguraSobraProducao uses this value to give add and modify back when leftover mode
        // ends.
        m_itemEditAllowed = !closed && inserting;
    } else {
        m_itemEditAllowed = !closed;
    }
}

void TF_RequisicaoProdutoDetalhe::FormShow()
{
    data::Dataset* h = header();
    // The leftover flag and the type code are taken as the header holds them. The code is the
    // baseline DBEdit3Exit compares against to tell whether the type changed.
    sobraProducao = h->field(QStringLiteral("sobra_producao")).asDouble() == 1;
    codigoTipoMovimentacaoOld = h->field(QStringLiteral("codigo_tipo_movimentacao")).asDouble();
    m_closed = h->field(u"situacao"_s).asString() == u"F"_s;
    // The production order's products belong to the requisition on screen.
    Q_BuscaOP->close();
    // The opening's reads in one round trip (sent with the user's restrictions when the
    // requisition was opened for change).
    const std::vector<data::Statement> reads = readsOnShow();
    // Reads are used by position, so readsOnShow must keep its order. If the prefetch does not
    // hold the first read yet, all five are sent together.
    data::Prefetch& pre = showReads();
    if (!pre.has(reads.front())) pre.send(reads);
    // showSituation runs first because it sets the flags and controls that the item and leftover
    // steps below build on.
    showSituation(&pre);

    // The items reopen from the prefetch with the requisition id used in the read. DocumentLock
    // then checks whether there are items, and the stale tick flag is reset.
    qryRequisicaoProdutoItem->reopen(reads[1].params, pre);
    DocumentLock();
    Selecionado = false;

    Q_BuscaTipoMovimentacao->reopen(reads[2].params, pre);
    const data::Result r = pre.exec(reads[3]);
    // With no label parameter row for the company, ImprimeEmpresa is 0.
    ImprimeEmpresa = r.isEmpty() ? 0 : r.value(0, 0).toInt();
    const QVariant lote = primeiroValor(pre.exec(reads[4]));
    // Batch requisition is allowed only for a non-null, non-zero value of the user's column.
    // Example: null or 0 hides the batch button; 1 shows it.
    m_batchAllowed = !lote.isNull() && lote.toDouble() != 0;
    b_RequisitarLote->setVisible(m_batchAllowed);
    // Runs after the items are open, because showLeftoverMode decides the order field from whether
    // there are items.
    ConfiguraSobraProducao(sobraProducao);
    // The keyboard starts where the clerk can type. A stored leftover requisition is there
    // to be scanned into: the barcode field, so the first scan is not typed into another
    // field and lost. Otherwise the first header field that takes input (a stored
    // requisition's date is read-only), and with none (a closed requisition), the items.
    const bool scanning = sobraProducao && !isClosed() && h->state() != data::DatasetState::Insert;
    // A widget takes input when it is shown and enabled, and is not a read-only line edit.
    const auto takesInput = [](QWidget* w) {
        const auto* e = qobject_cast<QLineEdit*>(w);
        return !w->isHidden() && w->isEnabled() && !(e && e->isReadOnly());
    };
    // The grid is the fallback when no header field takes input.
    FirstTabField = cxGrid1;
    if (scanning) {
        FirstTabField = edtCodigoBarras;
    } else {
        // The first candidate in the header's visual order that takes input gets the keyboard.
        for (QWidget* w : std::initializer_list<QWidget*>{cxDBDateEdit1, DBEdit1, DBEdit2, DBEdit3,
                                                          edtOrdemProducao, DBEdit4})
            if (takesInput(w)) {
                FirstTabField = w;
                break;
            }
    }
}

// The workflow setting, the items, the movement type, the label parameter and the user's
// batch permission, in that order.
std::vector<data::Statement> TF_RequisicaoProdutoDetalhe::readsOnShow()
{
    // The items are read by the header's requisition id and the type by the header's type code.
    // The label parameter is read for the header's company, and the permission for the current
    // user.
    data::Dataset* h = header();
    const data::Params itens{{QStringLiteral("id_requisicao_produto"),
                              h->field(QStringLiteral("id_requisicao_produto")).asDouble()}};
    const data::Params tipo{{QStringLiteral("codigo_tipo_movimentacao"),
                             h->field(QStringLiteral("codigo_tipo_movimentacao")).value()}};
    return {LeConfiguracaoSql(QStringLiteral("UTILIZA_WF_PRODUCAO")),
            qryRequisicaoProdutoItem->openStatement(itens),
            Q_BuscaTipoMovimentacao->openStatement(tipo),
            {QStringLiteral("select /*PRG#7635*/ imprime_empresa from "
                            "kolva_pcp.parametro_numero_etiqueta where codigo_empresa = :e"),
             {{QStringLiteral("e"), h->field(QStringLiteral("codigo_empresa")).value()}}},
            BuscaValorSql(QStringLiteral("KOLVA_RH.FUNCIONARIO"),
                          QStringLiteral("REQ_TODOS_PROD_ALMOXARIFADO"), QStringLiteral("USERNAME"),
                          UsuarioAtual())};
}

// Rereads the items for the header's current id. Closing first makes the new parameter take
// effect.
void TF_RequisicaoProdutoDetalhe::openItems()
{
    qryRequisicaoProdutoItem->close();
    qryRequisicaoProdutoItem->setParam(QStringLiteral("id_requisicao_produto"),
                                       header()->field(QStringLiteral("id_requisicao_produto")).asDouble());
    qryRequisicaoProdutoItem->open();
}

// The document can be typed only while the requisition has no items. A closed requisition keeps
// what showSituation set.
void TF_RequisicaoProdutoDetalhe::DocumentLock()
{
    if (isClosed()) return;
    DBEdit2->setEnabled(qryRequisicaoProdutoItem->isEmpty());
}

// Runs after the item cursor moves, so it follows adds and deletes. With items, the warehouse,
// type and order fields and their buttons are locked. With none, they open again; the order field
// opens only for a leftover type.
void TF_RequisicaoProdutoDetalhe::qryRequisicaoProdutoItemAfterScroll()
{
    if (isClosed()) return;
    if (!qryRequisicaoProdutoItem->isEmpty()) {
        // Once a requisition has items, its warehouse, type and order stay.
        for (QWidget* w : {static_cast<QWidget*>(DBEdit1), static_cast<QWidget*>(btnAlmoxarifado),
                           static_cast<QWidget*>(DBEdit3), static_cast<QWidget*>(btnTipo),
                           static_cast<QWidget*>(edtOrdemProducao), static_cast<QWidget*>(btnOrdemProducao)})
            w->setEnabled(false);
        for (QWidget* w : {static_cast<QWidget*>(DBEdit1), static_cast<QWidget*>(DBEdit3),
                           static_cast<QWidget*>(edtOrdemProducao)})
            setEditable(w, false);
    } else {
        for (QWidget* w : {static_cast<QWidget*>(DBEdit1), static_cast<QWidget*>(DBEdit3),
                           static_cast<QWidget*>(DBEdit4)}) {
            w->setEnabled(true);
            setEditable(w, true);
        }
        btnAlmoxarifado->setEnabled(true);
        btnTipo->setEnabled(true);
        if (header()->field(QStringLiteral("sobra_producao")).asDouble() == 1) {
            btnOrdemProducao->setEnabled(true);
            edtOrdemProducao->setEnabled(true);
            setEditable(edtOrdemProducao, true);
        }
    }
}

// Leftover mode loads the peripheral settings for the company and station, shows the barcode
// controls, and opens the reader when the terminal has a serial port.
void TF_RequisicaoProdutoDetalhe::ConfiguraSobraProducao(bool on)
{
    if (on) {
        parametroPeriferico = CarregaParametrizacaoPeriferico(EmpresaAtual().toInt(), NomeEstacao());
        showLeftoverMode();
        // Also on a closed requisition: a box read into it is refused aloud, not lost in a
        // closed port (the port is not set up by hand there).
        if (parametroPeriferico.TerminalSemPortaSerial == 0) AbreLeitor();
        return;
    }
    // Leaving leftover mode on a closed requisition changes nothing.
    if (isClosed()) return;
    data::Dataset* h = header();
    // A production order belongs only to a leftover requisition, so a header being edited loses
    // its order and description.
    if (h->isEditing()) {
        if (!h->field(QStringLiteral("id_tabela_pcp")).isNull())
            h->field(QStringLiteral("id_tabela_pcp")).clear();
        if (!h->field(QStringLiteral("descricao_op")).isNull())
            h->field(QStringLiteral("descricao_op")).clear();
    }
    edtOrdemProducao->setEnabled(false);
    setEditable(edtOrdemProducao, false);
    btnOrdemProducao->setEnabled(false);
    lblCodigoBarras->hide();
    edtCodigoBarras->hide();
    setToolButtonVisible(B_Leitor, false);
    // Only leftover mode reads boxes here: the port goes, so the item editor can take it.
    if (ComPortLeitor && ComPortLeitor->isOpen()) releaseReader();
    // Back from a leftover type: items are added and changed one by one again.
    b_Adiciona->setEnabled(m_itemEditAllowed);
    b_Modifica->setEnabled(m_itemEditAllowed);
    Adiciona1->setEnabled(m_itemEditAllowed);
    Modifica1->setEnabled(m_itemEditAllowed);
}

// Leftover mode's controls for the situation shown; the reader's port is left as it is.
void TF_RequisicaoProdutoDetalhe::showLeftoverMode()
{
    // On an open requisition the order can be chosen only while there are no items. Add and modify
    // go off, because items come in through scans.
    if (!isClosed()) {
        const bool hasItems = !qryRequisicaoProdutoItem->isEmpty();
        edtOrdemProducao->setEnabled(!hasItems);
        setEditable(edtOrdemProducao, !hasItems);
        btnOrdemProducao->setEnabled(!hasItems);
        b_Adiciona->setEnabled(false);
        b_Modifica->setEnabled(false);
        Adiciona1->setEnabled(false);
        Modifica1->setEnabled(false);
    }
    lblCodigoBarras->show();
    edtCodigoBarras->show();
    setToolButtonVisible(B_Leitor, true);
    // The reader button works only on an open requisition at a terminal with a serial port.
    B_Leitor->setEnabled(!isClosed() && parametroPeriferico.TerminalSemPortaSerial == 0);
}

QString TF_RequisicaoProdutoDetalhe::lookupSql(const QString& base) const
{
    return base;
}

void TF_RequisicaoProdutoDetalhe::btnAlmoxarifadoClick()
{
    DBEdit1->setFocus();
    // The search is limited to the header's company, whose code is written into the SQL as an
    // integer. A null result leaves the field as it was.
    const QVariant v = pesquisa5()->Open(QStringLiteral("select /*PRG#7635*/ codigo_almoxarifado \"Código\", "
                                                        "a.nome \"Nome\" from kolva_mat.v_almoxarifado a"
                                                        " where a.codigo_empresa = %1")
                                             .arg(headerValue(QStringLiteral("codigo_empresa")).toLongLong()),
                                         1, 2, 3, pgWordSearch);
    if (v.isNull()) return;
    // The chosen code goes into the header and is checked at once, the way leaving the field would
    // check it.
    header()->field(QStringLiteral("codigo_almoxarifado")).setValue(v.toDouble());
    DBEdit1Exit();
}

void TF_RequisicaoProdutoDetalhe::DBEdit1Exit()
{
    data::Dataset* h = header();
    // Nothing to check unless the header is in edit or insert. A cleared code also clears the name
    // shown beside it.
    if (!h->isEditing()) return;
    if (h->field(QStringLiteral("codigo_almoxarifado")).isNull()) {
        h->field(QStringLiteral("nome")).clear();
        return;
    }
    // The name is read from the company's warehouses, so a code from another company or an
    // inactive one comes back null.
    const QVariant nome = BuscaValor(
        QStringLiteral("kolva_mat.v_almoxarifado"), QStringLiteral("nome"),
        QStringLiteral("codigo_almoxarifado"), h->field(QStringLiteral("codigo_almoxarifado")).value(),
        QStringLiteral("codigo_empresa = ") +
            QString::number(headerValue(QStringLiteral("codigo_empresa")).toLongLong()));
    h->field(QStringLiteral("nome")).setValue(nome);
    if (nome.isNull()) {
        ui::messageBox(QStringLiteral("O Almoxarifado informado não existe ou inativo no Sistema!"),
                       kAdvetencia, QMessageBox::Ok, ui::Icon::Warning);
        // An unknown code is cleared, so leaving the field does not keep it.
        h->field(QStringLiteral("codigo_almoxarifado")).clear();
        abortSilently();
    }
}

void TF_RequisicaoProdutoDetalhe::btnTipoClick()
{
    DBEdit3->setFocus();
    // Lists outgoing types with their classification written out. The workflow filter is the same
    // as Q_BuscaTipoMovimentacao's, so a type picked here passes the check in DBEdit3Exit.
    QString sql = QStringLiteral(
        "select /*PRG#7635*/ descricao \"Movimentacao\", codigo_tipo_movimentacao \"Código\","
        " case classificacao when 'S' then 'Outras Saídas' when 'R' then 'Requisição' end \"Classificação\""
        " from kolva_mat.tipo_movimentacao where operacao = 'S' and classificacao in ('S', 'R')");
    if (LeConfiguracao(QStringLiteral("UTILIZA_WF_PRODUCAO")).toDouble() == 1)
        sql += QStringLiteral(" and necessita_aprovacao = 1");
    const QVariant v = pesquisa5()->Open(sql, 2, 1, 1, pgWordSearch);
    if (v.isNull()) return;
    header()->field(QStringLiteral("codigo_tipo_movimentacao")).setValue(v.toDouble());
    DBEdit3Exit();
}

void TF_RequisicaoProdutoDetalhe::DBEdit3Exit()
{
    data::Dataset* h = header();
    if (!h->isEditing()) return;
    data::Field code = h->field(QStringLiteral("codigo_tipo_movimentacao"));
    // codigoTipoMovimentacaoNew holds the code just typed, to compare with the last one handled.
    codigoTipoMovimentacaoNew = code.asDouble();
    // A cleared type clears its description and species. Setting the baseline to 0 makes the next
    // code count as a change.
    if (code.isNull()) {
        h->field(QStringLiteral("descricao")).clear();
        h->field(QStringLiteral("especie")).clear();
        codigoTipoMovimentacaoOld = 0;
        return;
    }
    Q_BuscaTipoMovimentacao->close();
    Q_BuscaTipoMovimentacao->setParam(QStringLiteral("codigo_tipo_movimentacao"), code.value());
    Q_BuscaTipoMovimentacao->open();
    if (Q_BuscaTipoMovimentacao->isEmpty()) {
        ui::messageBox(QStringLiteral("O Tipo de Movimentação informado não existe!"), kAdvetencia,
                       QMessageBox::Ok, ui::Icon::Warning);
        code.clear();
        DBEdit3->setFocus();
        abortSilently();
    }
    // The type's leftover, account, cost-object and description settings are copied into the
    // header, where other code reads them.
    auto copy = [&](const char* to, const char* from) {
        h->field(QString::fromLatin1(to))
            .setValue(Q_BuscaTipoMovimentacao->field(QString::fromLatin1(from)).value());
    };
    copy("sobra_producao", "sobra_producao");
    copy("descricao", "descricao");
    copy("especie", "especie_relacionada");
    copy("conta_sobra", "conta_sobra");
    copy("obj_custo_sobra", "obj_custo_sobra");
    copy("requer_objeto_custo", "requer_objeto_custo");
    const bool sobra = h->field(QStringLiteral("sobra_producao")).asDouble() == 1;
    // Leftover mode is set again only while inserting or when the code changed. Example: a stored
    // requisition of type 12 has 12 as its baseline; leaving the field with 12 again keeps the
    // mode, while typing 15 applies type 15's leftover flag.
    if (h->state() == data::DatasetState::Insert || codigoTipoMovimentacaoOld != codigoTipoMovimentacaoNew) {
        sobraProducao = sobra;
        ConfiguraSobraProducao(sobra);
    }
    if (edtOrdemProducao->isEnabled() && edtOrdemProducao->isVisible()) edtOrdemProducao->setFocus();
    // The code just handled becomes the baseline for the next exit.
    codigoTipoMovimentacaoOld = code.asDouble();
}

void TF_RequisicaoProdutoDetalhe::btnOrdemProducaoClick()
{
    edtOrdemProducao->setFocus();
    // The search uses the list's selected company, not the header's; with none selected, company 0
    // is used. Its filters repeat Q_BuscaOP's, apart from the item conditions.
    const QVariant empresa = m_list->empresaSelecionada();
    const QString sql =
        QStringLiteral(
            "select /*PRG#7635*/ t.id_tabela_pcp \"Código\", t.descricao \"descrição\""
            "  from kolva_pcp.tabela_pcp t"
            "  join kolva_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao"
            "  left join kolva_pcp.parametros p on p.codigo_empresa = lp.codigo_empresa"
            " where t.situacao = 'A' and t.codigo_empresa = %1"
            "   and (coalesce(p.utiliza_controle_producao, 0) = 0"
            "        or (p.utiliza_controle_producao = 1"
            "            and kolva_pcp.pkg_historico_horas_tabela_pcp_situacao_tabela_pcp(t.id_tabela_pcp) = "
            "'Iniciada'"
            "            and kolva_pcp.pkg_historico_horas_tabela_pcp_situacao_historico(t.id_tabela_pcp) in "
            "('A', 'S')))"
            " order by t.prioridade")
            .arg(empresa.isNull() ? 0 : empresa.toLongLong());
    const QVariant v = pesquisa5()->Open(sql, 1, 2, 1, pgWordSearch);
    if (v.isNull()) return;
    header()->field(QStringLiteral("id_tabela_pcp")).setValue(v.toDouble());
    edtOrdemProducaoExit();
}

void TF_RequisicaoProdutoDetalhe::edtOrdemProducaoExit()
{
    data::Dataset* h = header();
    // An empty order field is left as it is and not cleared.
    if (!h->isEditing() || edtOrdemProducao->text().trimmed().isEmpty()) return;
    const QVariant empresa = m_list->empresaSelecionada();
    Q_BuscaOP->close();
    // The order is checked against the list's selected company. Several item rows can match; the
    // description is taken from the row the dataset is on after it opens.
    Q_BuscaOP->setParam(QStringLiteral("id_tabela_pcp"), h->field(QStringLiteral("id_tabela_pcp")).value());
    Q_BuscaOP->setParam(QStringLiteral("codigo_empresa"), empresa);
    Q_BuscaOP->open();
    if (Q_BuscaOP->isEmpty()) {
        ui::messageDlg(QStringLiteral("Ordem de Produção não pertence a Empresa selecionada ou não está "
                                      "Ativa/Iniciada no controle de Produção!"),
                       ui::DlgType::Warning, QMessageBox::Ok);
        edtOrdemProducao->setFocus();
        h->field(QStringLiteral("id_tabela_pcp")).clear();
        h->field(QStringLiteral("descricao_op")).clear();
        abortSilently();
    }
    h->field(QStringLiteral("descricao_op")).setValue(Q_BuscaOP->field(QStringLiteral("descricao")).value());
}

bool TF_RequisicaoProdutoDetalhe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxGrid1 &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Insert &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        // Insert in the item grid adds an item, or nothing: it is taken from the window's
        // "&Novo" (also Insert), which would start a new requisition.
        event->accept();
        // Only the key press itself clicks add, and only when both the action and the button are
        // enabled and the button is shown. The override event is accepted so that the window's
        // shortcut does not fire.
        if (event->type() == QEvent::KeyPress && Adiciona1->isEnabled() && b_Adiciona->isEnabled() &&
            b_Adiciona->isVisible())
            b_Adiciona->click();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F3) {
            // F3 opens the search for the field: warehouse, order, or movement type. The type
            // search also answers F3 from the observation field. The key is used up even when the
            // button is disabled.
            QToolButton* target = watched == DBEdit1                           ? btnAlmoxarifado
                                  : (watched == DBEdit3 || watched == DBEdit4) ? btnTipo
                                  : watched == edtOrdemProducao                ? btnOrdemProducao
                                                                               : nullptr;
            if (target) {
                if (target->isEnabled()) target->click();
                return true;
            }
        }
        // Enter in the barcode field enters the code read so far.
        if (watched == edtCodigoBarras && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            scan(edtCodigoBarras->text());
            return true;
        }
        // A closed requisition's field takes no typing, but a scanner types all the same:
        // its code is gathered and entered like any other, so that the refusal is heard.
        if (watched == edtCodigoBarras && edtCodigoBarras->isReadOnly()) {
            const auto* k = static_cast<QKeyEvent*>(event);
            const QString t = k->text();
            // Only printable text without Ctrl, Alt or Meta is added, so shortcuts still work.
            // Example: a scanner sending 7, 8, 9 and Enter fills "789" and then enters it.
            if (!(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                !t.isEmpty() && t.at(0).isPrint()) {
                edtCodigoBarras->setText(edtCodigoBarras->text() + t);
                return true;
            }
        }
    }
    // Leaving the field with a code in it enters the code, as Enter does; a message or
    // window taking the keyboard is not leaving.
    if (watched == edtCodigoBarras && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
        // Focus lost to another application or a popup keeps the code in the field. Any other exit
        // with text enters it.
        if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason &&
            !edtCodigoBarras->text().trimmed().isEmpty())
            scan(edtCodigoBarras->text());
    }
    return TF_DetailGrid5::eventFilter(watched, event);
}

void TF_RequisicaoProdutoDetalhe::saveHeaderFirst()
{
    // An item always belongs to a stored requisition.
    if (!header()->isEditing()) return;
    // Grava stores the header, and edit() puts it straight back in edit, so the user keeps editing
    // the header after the item command. A header that is only being browsed is left alone.
    Grava();
    header()->edit();
}

void TF_RequisicaoProdutoDetalhe::b_AdicionaClick()
{
    saveHeaderFirst();
    // In leftover mode the list's serial reader is disconnected before the item editor opens.
    if (sobraProducao) DesconectaLeitorSerial(ComPortLeitor);
    // The cursor goes back to the row it was on once the editor returns, if that row still exists.
    const data::Bookmark mark = qryRequisicaoProdutoItem->bookmark();
    F_RequisicaoProdutoItem->NovoRegistro(qryRequisicaoProdutoItem);
    if (!qryRequisicaoProdutoItem->isEmpty() && qryRequisicaoProdutoItem->bookmarkValid(mark))
        ui::guard([&] { qryRequisicaoProdutoItem->gotoBookmark(mark); });
}

void TF_RequisicaoProdutoDetalhe::b_ModificaClick()
{
    data::Dataset* q = qryRequisicaoProdutoItem;
    // The situation is read from the database rather than from m_closed, so a requisition closed
    // from another station since it was opened is refused too.
    const QVariant situacao = BuscaValor(QStringLiteral("kolva_ven.requisicao_produto"),
                                         QStringLiteral("situacao"), QStringLiteral("id_requisicao_produto"),
                                         headerValue(QStringLiteral("id_requisicao_produto")));
    if (situacao.toString() == QLatin1StringView("F")) {
        ui::messageDlg(
            QStringLiteral(
                "OPERAÇÃO NÃO PERMITIDA! Não é possivel alterar itens desta Requisição, pois a mesma já foi "
                "Fechada. Por favor reabra a requisição para poder excluir ou alterar os itens."),
            ui::DlgType::Error, QMessageBox::Ok);
        abortSilently();
    }
    if (sobraProducao) DesconectaLeitorSerial(ComPortLeitor);
    // The counting stops at two ticks, enough to tell one from many. markedPos keeps the first
    // ticked row.
    const int userRow = q->recNo();
    int marked = 0, markedPos = -1;
    const int f = q->fieldIndex(QStringLiteral("marcado"));
    for (int pos = 0; pos < q->recordCount() && marked < 2; ++pos)
        if (q->valueAt(pos, f).toInt() == 1) {
            ++marked;
            if (markedPos < 0) markedPos = pos;
        }
    if (q->isEmpty() || marked == 0) {
        ui::messageBox(QStringLiteral("Nenhum registro encontrado para alterar!"), kAdvertencia,
                       QMessageBox::Ok, ui::Icon::Error);
        abortSilently();
    }
    // With several ticks, every tick is cleared and the cursor goes back to the user's row. Each
    // post is flagged as a mark, so the item checks are skipped. Example: ticks on rows 2 and 5
    // give the message, then both are cleared.
    if (marked > 1) {
        ui::messageBox(QStringLiteral("Selecione um único registro para alterar."),
                       QStringLiteral(".:: Adivertência ::."), QMessageBox::Ok, ui::Icon::Information);
        for (int pos = 0; pos < q->recordCount(); ++pos) {
            if (q->valueAt(pos, f).toInt() != 1) continue;
            q->moveTo(pos);
            Selecionado = true;
            q->edit();
            q->field(QStringLiteral("marcado")).setValue(0);
            q->post();
        }
        if (userRow >= 0 && userRow < q->recordCount()) q->moveTo(userRow);
        abortSilently();
    }
    // The single ticked item becomes current before the header is saved and the editor opens on
    // it.
    q->moveTo(markedPos);
    saveHeaderFirst();
    const data::Bookmark mark = q->bookmark();
    F_RequisicaoProdutoItem->AlteraRegistro(q);
    if (!q->isEmpty() && q->bookmarkValid(mark)) ui::guard([&] { q->gotoBookmark(mark); });
}

bool TF_RequisicaoProdutoDetalhe::ConfirmaExclusao(const QString& question)
{
    return ui::messageBox(question, QStringLiteral(".:: Excluir Registro ::."),
                          QMessageBox::Yes | QMessageBox::No, ui::Icon::Question) == QMessageBox::Yes;
}

void TF_RequisicaoProdutoDetalhe::b_ExcluiClick()
{
    data::Dataset* q = qryRequisicaoProdutoItem;
    // Nothing ticked: asking would only lead to deleting nothing.
    if (q->isOpen() && !q->isEmpty()) {
        const int marcado = q->fieldIndex(u"marcado"_s);
        bool algum = false;
        for (int i = 0; i < q->recordCount() && !algum; ++i)
            algum = q->valueAt(i, marcado).toInt() == 1;
        if (!algum) {
            ui::messageBox(u"Nenhum item marcado para excluir. Marque os itens que deseja excluir."_s,
                           kAdvertencia, QMessageBox::Ok, ui::Icon::Warning);
            abortSilently();
        }
    }
    if (!ConfirmaExclusao(QStringLiteral("Deseja Excluir o(s) Registro(s) Selecionado(s) ?")))
        abortSilently();
    if (q->isEmpty()) {
        ui::messageBox(QStringLiteral("Nenhum registro encontrado para deletar!"), kAdvertencia,
                       QMessageBox::Ok, ui::Icon::Error);
        abortSilently();
    }
    const data::Bookmark mark = q->bookmark();
    const int f = q->fieldIndex(QStringLiteral("marcado"));
    // Walks from the first item. An unticked row moves the cursor on, and a next() that stays on
    // the same row ends the walk at the last row. After a delete the loop does not call next(); it
    // tests whatever row the cursor is then on.
    q->first();
    while (!q->isEmpty() && !q->eof() && q->recNo() >= 0) {
        if (q->valueAt(q->recNo(), f).toInt() != 1) {
            const int before = q->recNo();
            q->next();
            if (q->recNo() == before) break;
            continue;
        }
        // The header is saved before each delete, so every delete runs against a stored
        // requisition.
        saveHeaderFirst();
        TF_DetailGrid5::deleteInTransaction(q, {});
    }
    // Returns to the row that was current before, if that row survived.
    ui::guard([&] {
        if (q->bookmarkValid(mark)) q->gotoBookmark(mark);
    });
}

void TF_RequisicaoProdutoDetalhe::B_SelecionarTodosClick()
{
    data::Dataset* q = qryRequisicaoProdutoItem;
    if (q->isEmpty()) return;
    // In the grid's order (it may be sorted or filtered locally).
    const int rows = cxGrid1->model()->rowCount();
    for (int i = 0; i < rows; ++i) {
        q->moveTo(cxGrid1->datasetRow(i));
        Selecionado = true;
        q->edit();
        q->field(QStringLiteral("marcado")).setValue(1);
        q->post();
    }
}

void TF_RequisicaoProdutoDetalhe::b_RequisitarLoteClick()
{
    // Needs the batch permission and a header in edit or insert. The warehouse and type must be
    // typed in before the batch window can add items under them.
    if (!m_batchAllowed || !header()->isEditing()) abortSilently();
    if (DBEdit1->text().trimmed().isEmpty()) {
        ui::messageBox(QStringLiteral("Almoxarifado deve ser informado."), kAdvertencia, QMessageBox::Ok,
                       ui::Icon::Information);
        DBEdit1->setFocus();
        abortSilently();
    }
    if (DBEdit3->text().trimmed().isEmpty()) {
        ui::messageBox(QStringLiteral("Tipo Movimentação deve ser informado."), kAdvertencia, QMessageBox::Ok,
                       ui::Icon::Information);
        DBEdit3->setFocus();
        abortSilently();
    }
    saveHeaderFirst();
    // A new window each time (fresh filters); it frees itself when it closes.
    QPointer<TF_Requisitar_Produto_Lote> lote = new TF_Requisitar_Produto_Lote(this);
    ui::showModal(lote);
    delete lote.data();
}

void TF_RequisicaoProdutoDetalhe::SpeedButton1Click()
{
    // The list's company and warehouse filters head the printout; a filter that leaves
    // the requisition on screen out (changed in the list since it was read, or the
    // requisition moved to another warehouse) gives way to the requisition's own, so
    // the requisition is printed rather than an empty frame.
    const QVariant empresaRequisicao = headerValue(u"codigo_empresa"_s);
    // Example: the list shows company 2 and the requisition belongs to company 1, so company 1 is
    // printed. A warehouse filter of 0 or equal to the requisition's warehouse is kept; a filter
    // of 5 on a requisition in warehouse 3 prints with 3.
    const double almoxarifadoRequisicao = headerValue(u"codigo_almoxarifado"_s).toDouble();
    QVariant empresa = m_list->empresaSelecionada();
    if (!empresaRequisicao.isNull() &&
        (empresa.isNull() || empresa.toDouble() != empresaRequisicao.toDouble()))
        empresa = empresaRequisicao;
    double almoxarifado = almoxarifadoRequisicao;
    try {
        const double filtro = m_list->almoxarifadoFiltro();
        if (filtro == 0 || filtro == almoxarifadoRequisicao) almoxarifado = filtro;
    } catch (const Error&) {
        // A warehouse filter that is not a number: the requisition's own.
    }
    // Prints the requisition on screen by its id, with the company and warehouse chosen above.
    imprimeRequisicoes(headerValue(u"id_requisicao_produto"_s).toDouble(), empresa, almoxarifado);
}

void TF_RequisicaoProdutoDetalhe::B_NovoClick()
{
    // After the base starts a new requisition, leftover mode is switched off. The barcode field
    // hides and the reader's port is released until a leftover type is chosen.
    TF_DetailGrid5::B_NovoClick();
    ConfiguraSobraProducao(false);
}

} // namespace kolva
