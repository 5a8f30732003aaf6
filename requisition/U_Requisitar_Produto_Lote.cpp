/*
 * Lists the free boxes of one product in the detail form's warehouse, in one chamber or in all of
 * them, lets the user tick them, and writes one requisition item per ticked box in one
 * transaction. The filter edits are checked when they lose focus, through an application-wide
 * event filter, and each label comes from a small query. F3 opens a field's lookup and F9 lists
 * the boxes. The grid's sel column holds the ticks that mark and B_RequisitarClick read. A refused
 * run writes nothing and unticks the boxes that were taken.
 */
#include "U_Requisitar_Produto_Lote.h"
#include "C_PesquisaGlobal5.h"
#include "NumEdit.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "dataset.h"
#include "datasource.h"
#include "dbwidgets.h"
#include "lookups.h"
#include "module_globals.h"
#include "rotinasbanco.h"
#include "ui.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace kolva {

// ---------------------------------------------------------------- rules

namespace lote {

// The unit trimmed and upper-cased, as the insert's upper(trim()) stores it: " kg " becomes "KG".
QString unidadeGravada(const QString& unidade)
{
    return unidade.trimmed().toUpper();
}

// Charges by weight only for KG and by quantity otherwise. A unit cost of 5, weight 12.5 and
// quantity 2 give 62.5 for "kg" and 10 for "UN".
double valorTotal(double valorUnitario, const QString& unidade, double peso, double quantidade)
{
    return valorUnitario * (unidadeGravada(unidade) == u"KG"_s ? peso : quantidade);
}

// An empty list, meaning the taken box is not known, gives a generic text, and one box is named
// alone. Up to ten boxes are all listed, for example "As caixas 12, 15 e 20". Eleven or more give
// the count and the first ten.
QString mensagemIndisponiveis(const QStringList& caixas)
{
    constexpr qsizetype kNomeadas = 10;
    if (caixas.isEmpty())
        return u"Uma das caixas marcadas não está mais disponível: outra estação já a requisitou, expediu "
               u"ou cancelou. Nenhum item foi gravado."_s;
    if (caixas.size() == 1)
        return u"A caixa %1 não está mais disponível: outra estação já a requisitou, expediu ou cancelou. "
               u"Ela foi desmarcada; nenhum item foi gravado."_s.arg(caixas.first());
    const QString motivo =
        u": outra estação já as requisitou, expediu ou cancelou. Elas foram desmarcadas; nenhum item foi "
        u"gravado."_s;
    if (caixas.size() > kNomeadas)
        return u"%1 caixas não estão mais disponíveis (as primeiras: %2)"_s.arg(caixas.size())
                   .arg(caixas.mid(0, kNomeadas).join(u", "_s)) +
               motivo;
    return u"As caixas %1 e %2 não estão mais disponíveis"_s.arg(
               caixas.mid(0, caixas.size() - 1).join(u", "_s), caixas.last()) +
           motivo;
}

// Singular for exactly one box, for example "1 caixa", and "3 caixas" otherwise.
QString mensagemRequisitadas(int caixas)
{
    return caixas == 1 ? u"1 caixa foi requisitada."_s : u"%1 caixas foram requisitadas."_s.arg(caixas);
}

// Builds a PostgreSQL array literal. Null or invalid values become NULL, and integer types are
// written exactly. Other values are written with 17 significant digits so the double read back is
// the same: {1, null, 2.5} gives "{1,NULL,2.5}".
QString numberArray(const std::vector<QVariant>& values)
{
    QString s = u"{"_s;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) s += u',';
        const QVariant& v = values[i];
        if (v.isNull() || !v.isValid())
            s += u"NULL"_s;
        else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            s += QString::number(v.toLongLong());
        else
            s += QString::number(v.toDouble(), 'g', 17);
    }
    return s + u'}';
}

// Builds a PostgreSQL text-array literal with every element quoted, and backslash and double quote
// escaped with a backslash: KG and a"b give {"KG","a\"b"}.
QString textArray(const std::vector<QVariant>& values)
{
    QString s = u"{"_s;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) s += u',';
        const QVariant& v = values[i];
        if (v.isNull() || !v.isValid()) {
            s += u"NULL"_s;
            continue;
        }
        QString t = v.toString();
        t.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
        s += u'"' + t + u'"';
    }
    return s + u'}';
}

} // namespace lote

// ---------------------------------------------------------------- statements

namespace {

const QString kAdvertencia = u".:: Advertência ::."_s;
const QString kInformacao = u".:: Informação ::."_s;
// Shown when the run finds no ticked row.
const QString kNenhumaMarcada =
    u"Nenhuma caixa marcada para requisitar. Marque as caixas que deseja requisitar."_s;
// Shown when the requisition turns out to be closed at the time of the run.
const QString kFechada =
    u"OPERAÇÃO NÃO PERMITIDA! Não é possivel alterar itens desta Requisição, pois a mesma já foi "
    u"Fechada. Por favor reabra a requisição para poder excluir ou alterar os itens."_s;

// A box that can still be requisitioned, in the warehouse and chamber (0: any). Like the
// item editor and the scan, the batch takes no box blocked (by quality control or by
// production) and none produced after the requisition's day.
const QString kDisponivel =
    u"   and l.expedido = 0 and l.cancelado = 0 and l.id_item_pedido_lote is null"
    u" and l.id_requisicao_produto_item is null"
    u"   and coalesce(l.bloqueado, 0) = 0"
    u"   and (l.data_producao is null or cast(l.data_producao as date) <= cast(:data_movimento as date))"
    u"   and l.codigo_almoxarifado = :codigo_almoxarifado"
    u"   and case when :id_camara = 0 then :id_camara else l.id_camara end = :id_camara"_s;

// Columns of the grid's query.
const QString cSel = u"sel"_s;
// These must match Q_ConsultaGrid's column aliases exactly, since fields are found by these names.
const QString cNumCaixa = u"Número Caixa"_s;
const QString cQtd = u"Qtd."_s;
const QString cPeso = u"Peso Liq."_s;
const QString cUnidade = u"Unidade"_s;
const QString cLote = u"id_lote_entrada"_s;
const QString cMaterial = u"codigo_material"_s;
const QString cProduto = u"sequencial_produto"_s;

// The accounts a product may be charged to (the group's registered ones, or every
// one when the group allows all), financial, active, last-level accounts of the
// company or of its head company. %1 product key, %2 company.
const QString kContasPermitidas =
    u"  from kolva_ven.produto p"
    u"  join kolva_mat.material m on m.codigo_material = p.codigo_material"
    u"  join kolva_mat.grupo g on g.codigo_grupo = m.codigo_grupo"
    u"  join kolva_ger.empenho e on (g.permite_todas_contas_consumo = 1"
    u"       or (g.permite_todas_contas_consumo = 0 and exists (select 1 from kolva_mat.grupo_objeto_empenho "
    u"ge"
    u"            where ge.codigo_grupo = m.codigo_grupo and ge.codigo_familia = m.codigo_familia"
    u"              and ge.codigo_empenho = e.codigo_empenho)))"
    u" where p.sequencial_produto = %1 and e.ativo = 1 and e.tipo_empenho_financeiro = 1"
    u"   and exists (select 1 from kolva_fis.conta_contabil cc"
    u"                where cc.conta = e.codigo_empenho"
    u"                  and (cc.codigo_empresa = %2 or cc.codigo_empresa in (select f.codigo_empresa"
    u"                       from kolva_fis.filial f where f.codigo_empresa_filial = %2))"
    u"                  and kolva_fis.pkg_conta_contabil_possui_filhos(cc.codigo_conta_contabil) = 0)"_s;

// One item per ticked box, every box of the run in one statement.
const QString kRequisitarProdutos =
    u"insert into /*PRG#7635*/ kolva_ven.requisicao_produto_item (id_lote_entrada,"
    u" id_requisicao_produto_item, id_requisicao_produto, sequencial_produto, codigo_objeto_custo, peso,"
    u" quantidade, codigo_unidade_digitada, valor_unitario, usuario, valor_total, codigo_empenho, origem,"
    u" nome_terminal)"
    u" select u.id_lote_entrada, nextval('kolva_ven.sq_requisicao_produto_item'), :id_requisicao_produto,"
    u" u.sequencial_produto, :codigo_objeto_custo, u.peso, u.quantidade,"
    u" upper(trim(u.codigo_unidade_digitada)), u.valor_unitario, :usuario, u.valor_total, :codigo_empenho, "
    u"'P', :nome_terminal"
    u"  from unnest(cast(:ids as bigint[]), cast(:produtos as bigint[]), cast(:pesos as numeric[]),"
    u"              cast(:quantidades as numeric[]), cast(:unidades as varchar[]),"
    u"              cast(:unitarios as numeric[]), cast(:totais as numeric[]))"
    u"       as u(id_lote_entrada, sequencial_produto, peso, quantidade, codigo_unidade_digitada,"
    u"            valor_unitario, valor_total)"_s;

// Boxes of the run that another station took (or shipped, cancelled, sold) since the
// listing. The boxes are locked for the run's transaction as they are checked: one that
// another transaction is changing is read as that transaction ends, and none changes
// until the run has written its items.
const QString kIndisponiveis =
    u"select /*PRG#7635*/ id_lote_entrada"
    u"  from kolva_pcp.lote_entrada_trava_requisicao(cast(:ids as bigint[])) as t(id_lote_entrada)"_s;

// Boxes written per statement: few statements, and the progress moves as each is answered.
constexpr int kCaixasPorComando = 2000;

// A material's average cost on the run's date, in its company.
data::Statement custoMedioSql(const QVariant& empresa, const QVariant& data, const QVariant& material)
{
    // The cost is returned by kolva_mat.custo_medio for the material, the date as a timestamp and
    // the company.
    return {u"select /*PRG#7635*/ kolva_mat.custo_medio(:codigo_material, cast(:data_movimento as timestamp),"
            u" :codigo_empresa) custo from dual"_s,
            {{u"codigo_material"_s, material}, {u"data_movimento"_s, data}, {u"codigo_empresa"_s, empresa}}};
}

} // namespace

// ---------------------------------------------------------------- window

TF_Requisitar_Produto_Lote::TF_Requisitar_Produto_Lote(TF_RequisicaoProdutoDetalhe* detail)
    : TF_Single_Form5(detail), m_detail(detail)
{
    // The window deletes itself when closed, so nothing may use it after close().
    setObjectName(u"F_Requisitar_Produto_Lote"_s);
    setWindowTitle(u"Requisição de Produto em Lote"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(980, 600);
    // The queries come first because the header's labels and the grid bind to their data sources.
    defineQueries();
    buildHeader();
    buildGrid();
    wireCommands();

    // Every filter starts at 0, its label with its fixed text.
    for (TNumEdit* e : {edt_Camara, edt_Produto, edt_ContaContabil, edt_ObjetoCusto})
        e->setValue(0);
    ui::guard([this] {
        edt_CamaraExit();
        edt_ProdutoExit();
        edt_ContaContabilExit();
        edt_ObjetoCustoExit();
    });
    edt_Camara->setFocus();
}

TF_Requisitar_Produto_Lote::~TF_Requisitar_Produto_Lote() = default;

void TF_Requisitar_Produto_Lote::defineQueries()
{
    // Each query is owned by the window, runs on the shared connection, and keeps its SQL as a
    // list of lines.
    auto query = [this](const char* name, const QString& sql) {
        auto* q = new data::Dataset(this);
        q->setObjectName(QString::fromLatin1(name));
        q->setConnection(&db());
        q->sql() = sql.split(u'\n');
        return q;
    };
    Q_Camara =
        query("Q_Camara", u"select /*PRG#7635*/ case when :id_camara = 0 then '<Todos>' else c.descricao "
                          u"end descricao\n"
                          u"  from kolva_mat.camara c where c.id_camara = :id_camara"_s);
    // Finds a product only if it has at least one box that kDisponivel admits, so its parameters
    // must be set as well.
    Q_Produto =
        query("Q_Produto", u"select /*PRG#7635*/ p.codigo_produto, p.descricao from kolva_ven.produto p\n"
                           u" where p.codigo_produto = :codigo_produto\n"
                           u"   and exists (select 1 from kolva_pcp.lote_entrada l\n"
                           u"                where l.sequencial_produto = p.sequencial_produto\n"_s +
                               kDisponivel + u")"_s);
    // Finds an account only among those permitted for the product and the company, so typing an
    // account the lookup would not offer finds nothing.
    Q_ContaContabil = query("Q_ContaContabil",
                            u"select /*PRG#7635*/ e.descricao \"DESCRIÇÃO\", e.codigo_empenho conta\n"_s +
                                kContasPermitidas.arg(u":sequencial_produto"_s, u":codigo_empresa"_s) +
                                u"\n   and e.codigo_empenho = :conta"_s);
    Q_ObjetoCusto =
        query("Q_ObjetoCusto", u"select /*PRG#7635*/ o.descricao from kolva_ger.objeto_custo o\n"
                               u" where o.codigo_objeto_custo = :codigo_objeto_custo and o.ativo = 1"_s);
    // Every row starts unticked (sel 0). The hidden columns lote, material and sequencial_produto
    // are what the run writes and costs.
    Q_ConsultaGrid = query(
        "Q_ConsultaGrid",
        u"select /*PRG#7635*/ 0 sel, l.numero_caixa \"Número Caixa\", l.data_producao \"Data Produção\",\n"
        u"       l.quantidade \"Qtd.\", l.peso \"Peso Liq.\", m.codigo_unidade_medida \"Unidade\",\n"
        u"       l.id_tabela_pcp \"Ordem Produção\", l.id_ordem_venda \"Ordem Venda\",\n"
        u"       l.data_validade \"Data Validade\", l.id_lote_entrada, m.codigo_material, "
        u"p.sequencial_produto\n"
        u"  from kolva_pcp.lote_entrada l\n"
        u"  join kolva_ven.produto p on p.sequencial_produto = l.sequencial_produto\n"
        u"  join kolva_mat.material m on m.codigo_material = p.codigo_material\n"
        u" where l.sequencial_produto = :sequencial_produto\n"_s +
            kDisponivel);
    // The data sources feed the labels and the grid. They are created after their queries because
    // each is built on one.
    m_dsCamara = new data::DataSource(Q_Camara, this);
    m_dsProduto = new data::DataSource(Q_Produto, this);
    m_dsConta = new data::DataSource(Q_ContaContabil, this);
    m_dsObjeto = new data::DataSource(Q_ObjetoCusto, this);
    m_dsGrid = new data::DataSource(Q_ConsultaGrid, this);
}

void TF_Requisitar_Produto_Lote::buildHeader()
{
    B_Requisitar =
        addToolButton(u"B_Requisitar"_s, u"&Requisitar"_s, u"Requisitar as caixas marcadas"_s, B_Sair);

    pnl_Cabecalho = new QFrame(clientArea());
    pnl_Cabecalho->setObjectName(u"pnl_Cabecalho"_s);
    auto* g = new QGridLayout(pnl_Cabecalho);
    g->setContentsMargins(0, 0, 0, 0);
    // Integer-only edits with no thousands separator. A maxLength of 0 leaves the edit's length
    // unset.
    auto numEdit = [this](const QString& name, int maxLength) {
        auto* e = new TNumEdit(pnl_Cabecalho);
        e->setObjectName(name);
        e->setDecimals(0);
        e->setShowSeparator(false);
        if (maxLength > 0) e->setMaxLength(maxLength);
        e->setMaximumWidth(110);
        return e;
    };
    // A label bound to one field of a query's data source, showing that field of the current row.
    auto label = [this](const QString& name, data::DataSource* ds, const QString& field) {
        auto* t = new ui::DbText(pnl_Cabecalho);
        t->setObjectName(name);
        t->setDataSource(ds);
        t->setDataField(field);
        t->setMinimumWidth(280);
        return t;
    };
    edt_Camara = numEdit(u"edt_Camara"_s, 8);
    b_Camara = lookupButton(pnl_Cabecalho, u"b_Camara"_s);
    dbtxt_Camara = label(u"dbtxt_Camara"_s, m_dsCamara, u"descricao"_s);
    edt_Produto = numEdit(u"edt_Produto"_s, 8);
    b_Produto = lookupButton(pnl_Cabecalho, u"b_Produto"_s);
    dbtxt_Produto = label(u"dbtxt_Produto"_s, m_dsProduto, u"descricao"_s);
    edt_ContaContabil = numEdit(u"edt_ContaContabil"_s, 0);
    b_ContaContabil = lookupButton(pnl_Cabecalho, u"b_ContaContabil"_s);
    dbtxt_ContaContabil = label(u"dbtxt_ContaContabil"_s, m_dsConta, u"DESCRIÇÃO"_s);
    edt_ObjetoCusto = numEdit(u"edt_ObjetoCusto"_s, 0);
    b_ObjetoCusto = lookupButton(pnl_Cabecalho, u"b_ObjetoCusto"_s);
    dbtxt_ObjetoCusto = label(u"dbtxt_ObjetoCusto"_s, m_dsObjeto, u"descricao"_s);

    // Each row is the caption, edit, lookup button and label. The caption's buddy is the edit, so
    // its mnemonic focuses the edit.
    const QList<std::tuple<QString, TNumEdit*, QToolButton*, ui::DbText*>> rows{
        {u"Câmara"_s, edt_Camara, b_Camara, dbtxt_Camara},
        {u"Produto"_s, edt_Produto, b_Produto, dbtxt_Produto},
        {u"Conta Contábil"_s, edt_ContaContabil, b_ContaContabil, dbtxt_ContaContabil},
        {u"Objeto Custo"_s, edt_ObjetoCusto, b_ObjetoCusto, dbtxt_ObjetoCusto}};
    int r = 0;
    for (const auto& [caption, edit, button, text] : rows) {
        auto* l = new QLabel(caption, pnl_Cabecalho);
        l->setBuddy(edit);
        g->addWidget(l, r, 0);
        g->addWidget(edit, r, 1);
        g->addWidget(button, r, 2);
        g->addWidget(text, r, 3);
        ++r;
    }
    auto button = [this](const QString& name, const QString& caption, const QString& hint) {
        auto* b = new QToolButton(pnl_Cabecalho);
        b->setObjectName(name);
        b->setText(caption);
        b->setToolTip(hint);
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumWidth(110);
        return b;
    };
    // These buttons take no focus, so clicking one does not trigger a filter's exit.
    b_executa = button(u"b_executa"_s, u"Executar"_s, u"Executar consulta F9"_s);
    B_SelecionarTodos_NFS = button(u"B_SelecionarTodos_NFS"_s, u"Marcar todas"_s, u"Marcar todas"_s);
    B_DesmarcarTodos_NFS = button(u"B_DesmarcarTodos_NFS"_s, u"Desmarcar todas"_s, u"Desmarcar todas"_s);
    B_InverterSelecao_NFS = button(u"B_InverterSelecao_NFS"_s, u"Inverter"_s, u"Inverter"_s);
    auto* side = new QVBoxLayout;
    for (QToolButton* b : {b_executa, B_SelecionarTodos_NFS, B_DesmarcarTodos_NFS, B_InverterSelecao_NFS})
        side->addWidget(b);
    // The command column spans the four filter rows, and column 3 stretches so the labels take the
    // spare width.
    g->addLayout(side, 0, 4, 4, 1);
    g->setColumnStretch(3, 1);
    clientLayout()->addWidget(pnl_Cabecalho);
}

void TF_Requisitar_Produto_Lote::buildGrid()
{
    pnl_Produtos = new QFrame(clientArea());
    pnl_Produtos->setObjectName(u"pnl_Produtos"_s);
    auto* l = new QVBoxLayout(pnl_Produtos);
    l->setContentsMargins(0, 0, 0, 0);
    cxGrid1DBTableView1 = new ui::DbGrid(pnl_Produtos);
    cxGrid1DBTableView1->setObjectName(u"cxGrid1DBTableView1"_s);
    cxGrid1DBTableView1->setDataSource(m_dsGrid);
    auto col = [](const QString& field, const QString& caption, const QString& format = {}) {
        return ui::DatasetModel::Column::of(field, caption, format);
    };
    // The tick column stores 1 or 0 in sel and is editable, like the quantity. A quantity typed in
    // the grid is the one the run writes.
    ui::DatasetModel::Column sel = col(cSel, u" "_s);
    sel.readOnly = false;
    sel.checkBox = true;
    sel.checkedValue = 1;
    sel.uncheckedValue = 0;
    ui::DatasetModel::Column qtd = col(cQtd, u"Qtd."_s);
    qtd.readOnly = false;
    // The grid's columns follow this list, not the query's order, and they cannot be dragged.
    cxGrid1DBTableView1->setColumns(
        {sel, col(cNumCaixa, u"Numero Caixa"_s), col(u"Data Produção"_s, u"Data Produção"_s, u"dd/mm/yyyy"_s),
         qtd, col(cPeso, u"Peso Liq."_s, u"###,##0.0000"_s), col(u"Ordem Produção"_s, u"Ordem Produção"_s),
         col(u"Ordem Venda"_s, u"Ordem Venda"_s),
         col(u"Data Validade"_s, u"Data Validade"_s, u"dd/mm/yyyy"_s)});
    cxGrid1DBTableView1->horizontalHeader()->setSectionsMovable(false);
    l->addWidget(cxGrid1DBTableView1);
    clientLayout()->addWidget(pnl_Produtos, 1);
}

void TF_Requisitar_Produto_Lote::wireCommands()
{
    // Every button runs its handler inside ui::guard, so a refusal in it stays within that click.
    auto on = [this](QToolButton* b, void (TF_Requisitar_Produto_Lote::*handler)()) {
        connect(b, &QToolButton::clicked, this,
                [this, handler] { ui::guard([this, handler] { (this->*handler)(); }); });
    };
    on(B_Requisitar, &TF_Requisitar_Produto_Lote::B_RequisitarClick);
    on(b_Camara, &TF_Requisitar_Produto_Lote::b_CamaraClick);
    on(b_Produto, &TF_Requisitar_Produto_Lote::b_ProdutoClick);
    on(b_ContaContabil, &TF_Requisitar_Produto_Lote::b_ContaContabilClick);
    on(b_ObjetoCusto, &TF_Requisitar_Produto_Lote::b_ObjetoCustoClick);
    on(b_executa, &TF_Requisitar_Produto_Lote::b_executaClick);
    on(B_SelecionarTodos_NFS, &TF_Requisitar_Produto_Lote::B_SelecionarTodos_NFSClick);
    on(B_DesmarcarTodos_NFS, &TF_Requisitar_Produto_Lote::B_DesmarcarTodos_NFSClick);
    on(B_InverterSelecao_NFS, &TF_Requisitar_Produto_Lote::B_InverterSelecao_NFSClick);
    // F9 anywhere in the window lists the boxes, as a command of the window: what is
    // being typed is completed first.
    auto* executa = new QAction(this);
    executa->setObjectName(u"Executa1"_s);
    executa->setShortcut(QKeySequence(Qt::Key_F9));
    executa->setShortcutContext(Qt::WindowShortcut);
    addAction(executa);
    // F9 fires only while b_executa is enabled, and click() takes it down the same path as the
    // button.
    connect(executa, &QAction::triggered, b_executa, [this] {
        if (b_executa->isEnabled()) b_executa->click();
    });
    // The window sees F3 and the fields' exits before any control.
    qApp->installEventFilter(this);
}

bool TF_Requisitar_Produto_Lote::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    // Only key presses in this visible window are handled here.
    if (event->type() == QEvent::KeyPress && w && w->window() == this && isVisible()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QToolButton* lookup = watched == edt_Camara          ? b_Camara
                              : watched == edt_Produto       ? b_Produto
                              : watched == edt_ContaContabil ? b_ContaContabil
                              : watched == edt_ObjetoCusto   ? b_ObjetoCusto
                                                             : nullptr;
        // F3 in a filter edit clicks its lookup button and is consumed, even when the button is
        // disabled.
        if (key == Qt::Key_F3 && lookup) {
            if (lookup->isEnabled()) lookup->click();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        void (TF_Requisitar_Produto_Lote::*exit)() =
            watched == edt_Camara          ? &TF_Requisitar_Produto_Lote::edt_CamaraExit
            : watched == edt_Produto       ? &TF_Requisitar_Produto_Lote::edt_ProdutoExit
            : watched == edt_ContaContabil ? &TF_Requisitar_Produto_Lote::edt_ContaContabilExit
            : watched == edt_ObjetoCusto   ? &TF_Requisitar_Produto_Lote::edt_ObjetoCustoExit
                                           : nullptr;
        // A popup or a message box taking the focus is not the user leaving the field.
        if (exit && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && isVisible()) {
            auto* edit = static_cast<QWidget*>(watched);
            // When guard reports that the exit failed, focus is returned to the field through a
            // queued call. This runs after the current focus change ends, and the QPointer skips
            // it if the field has gone.
            if (!ui::guard([this, exit] { (this->*exit)(); }))
                QMetaObject::invokeMethod(
                    edit,
                    [p = QPointer<QWidget>(edit)] {
                        if (p) p->setFocus(Qt::OtherFocusReason);
                    },
                    Qt::QueuedConnection);
        }
    }
    // Every event, whether handled or not, still goes on to the base filter.
    return TF_Single_Form5::eventFilter(watched, event);
}

QVariant TF_Requisitar_Produto_Lote::headerValue(const QString& field) const
{
    return m_detail->header()->field(field).value();
}

// A blank or non-numeric warehouse reads as 0, which no box matches.
qlonglong TF_Requisitar_Produto_Lote::almoxarifado() const
{
    // The warehouse as typed in the detail form.
    return m_detail->DBEdit1->text().trimmed().toLongLong();
}

qlonglong TF_Requisitar_Produto_Lote::camara() const
{
    return qlonglong(edt_Camara->value());
}

// Closing first means the new parameter takes effect when the query opens again.
void TF_Requisitar_Produto_Lote::reopen(data::Dataset* q, const QString& param, const QVariant& value)
{
    q->close();
    q->setParam(param, value);
    q->open();
}

// Adds a row only when the query found nothing, so a row found in the database is never replaced.
void TF_Requisitar_Produto_Lote::showFixed(data::Dataset* q, const QString& field, const QString& text)
{
    if (!q->isEmpty()) return;
    // A local row, never written: the label shows the fixed text.
    q->append();
    q->field(field).setValue(text);
    q->post();
}

// ---------------------------------------------------------------- filters

void TF_Requisitar_Produto_Lote::edt_CamaraExit()
{
    const qlonglong id = camara();
    reopen(Q_Camara, u"id_camara"_s, std::max<qlonglong>(id, 0));
    if (id <= 0) {
        showFixed(Q_Camara, u"descricao"_s, u"<Todos>"_s);
        return;
    }
    // An unknown chamber number keeps its value and the focus goes back to it, but it is not
    // refused. The listing then finds no box in it.
    if (Q_Camara->isEmpty()) {
        ui::messageBox(u"Camara não cadastrada."_s, kInformacao, QMessageBox::Ok, ui::Icon::Information);
        edt_Camara->setFocus();
    }
}

void TF_Requisitar_Produto_Lote::b_CamaraClick()
{
    edt_Camara->setFocus();
    // Offers only chambers that have addresses in the detail form's warehouse. The warehouse
    // number is written into the SQL text.
    const QString sql =
        u"select distinct /*PRG#7635*/ c.id_camara \"Código Camara\", c.descricao \"Descrição\""
        u"  from kolva_mat.camara c"
        u"  join kolva_mat.endereco_almoxarifado e on e.id_camara = c.id_camara"
        u" where e.codigo_almoxarifado = %1"_s.arg(almoxarifado());
    const QVariant v = pesquisa5()->Open(sql, 1, 2, 2, pgWordSearch);
    // Cancelling the lookup sets chamber 0, meaning all chambers, instead of keeping the previous
    // number.
    edt_Camara->setValue(v.isNull() ? 0 : v.toDouble());
    edt_CamaraExit();
}

void TF_Requisitar_Produto_Lote::edt_ProdutoExit()
{
    const qlonglong codigo = qlonglong(edt_Produto->value());
    Q_Produto->close();
    // The same warehouse, chamber and date as the listing, so the label finds a product only where
    // the listing would show boxes.
    Q_Produto->setParam(u"codigo_produto"_s, codigo);
    Q_Produto->setParam(u"codigo_almoxarifado"_s, almoxarifado());
    Q_Produto->setParam(u"id_camara"_s, camara());
    Q_Produto->setParam(u"data_movimento"_s, headerValue(u"data_movimento"_s));
    Q_Produto->open();
    if (codigo <= 0) {
        showFixed(Q_Produto, u"descricao"_s, QString());
        return;
    }
    if (Q_Produto->isEmpty()) {
        ui::messageBox(u"Produto não cadastrado ou não movimentado no Almoxarifado/Câmara selecionado."_s,
                       kInformacao, QMessageBox::Ok, ui::Icon::Information);
        edt_Produto->setFocus();
    }
}

QDate TF_Requisitar_Produto_Lote::diaDoMovimento() const
{
    // A missing or invalid movement date falls back to today, so the lookup's date literal is
    // always valid.
    const QDate dia = headerValue(u"data_movimento"_s).toDate();
    return dia.isValid() ? dia : QDate::currentDate();
}

void TF_Requisitar_Produto_Lote::b_ProdutoClick()
{
    edt_Produto->setFocus();
    // Writes the kDisponivel conditions out as literals. Without a chamber every chamber is
    // searched, and a cancelled lookup keeps the typed code.
    QString sql = u"select distinct /*PRG#7635*/ p.codigo_produto \"Código\", p.descricao \"Descrição\""
                  u"  from kolva_ven.produto p"
                  u"  join kolva_pcp.lote_entrada l on l.sequencial_produto = p.sequencial_produto"
                  u" where l.expedido = 0 and l.cancelado = 0 and l.id_item_pedido_lote is null"
                  u"   and l.id_requisicao_produto_item is null and l.codigo_almoxarifado = %1"
                  u"   and coalesce(l.bloqueado, 0) = 0"
                  u"   and (l.data_producao is null or cast(l.data_producao as date) <= date '%2')"_s
                      .arg(almoxarifado())
                      .arg(diaDoMovimento().toString(Qt::ISODate));
    if (camara() > 0) sql += u" and l.id_camara = %1"_s.arg(camara());
    const QVariant v = pesquisa5()->Open(sql, 1, 2, 1, pgWordSearch);
    if (!v.isNull()) edt_Produto->setValue(v.toDouble());
    edt_ProdutoExit();
}

qlonglong TF_Requisitar_Produto_Lote::produtoKey()
{
    // Turns the typed product code into sequencial_produto. An unknown code refuses the action
    // that needed it.
    const QVariant key = BuscaValor(u"kolva_ven.produto"_s, u"sequencial_produto"_s, u"codigo_produto"_s,
                                    qlonglong(edt_Produto->value()));
    if (key.isNull()) {
        ui::messageBox(u"Informe um produto válido."_s, kAdvertencia, QMessageBox::Ok, ui::Icon::Information);
        edt_Produto->setFocus();
        abortSilently();
    }
    return key.toLongLong();
}

void TF_Requisitar_Produto_Lote::b_ContaContabilClick()
{
    // Without a product the account is cleared and its label emptied before the click is refused.
    if (edt_Produto->value() <= 0) {
        ui::messageBox(u"Produto deve ser informado."_s, kAdvertencia, QMessageBox::Ok,
                       ui::Icon::Information);
        edt_Produto->setFocus();
        edt_ContaContabil->setValue(0);
        ui::guard([this] { edt_ContaContabilExit(); });
        abortSilently();
    }
    const qlonglong produto = produtoKey();
    edt_ContaContabil->setFocus();
    const QString sql = u"select /*PRG#7635*/ e.descricao \"Descrição\", e.codigo_empenho \"Código\""_s +
                        kContasPermitidas.arg(produto).arg(headerValue(u"codigo_empresa"_s).toLongLong());
    const QVariant v = pesquisa5()->Open(sql, 2, 1, 1, pgWordSearch);
    if (!v.isNull()) edt_ContaContabil->setValue(v.toDouble());
    edt_ContaContabilExit();
}

void TF_Requisitar_Produto_Lote::edt_ContaContabilExit()
{
    const qlonglong conta = qlonglong(edt_ContaContabil->value());
    const bool produto = edt_Produto->value() > 0;
    // An account with no product is refused and kept as typed.
    if (conta > 0 && !produto) {
        ui::messageBox(u"Produto deve ser informado."_s, kAdvertencia, QMessageBox::Ok,
                       ui::Icon::Information);
        abortSilently();
    }
    // With no product or no account, the label is emptied through the local row.
    if (!produto || conta <= 0) {
        reopen(Q_ContaContabil, u"conta"_s, 0);
        showFixed(Q_ContaContabil, u"DESCRIÇÃO"_s, QString());
        return;
    }
    Q_ContaContabil->close();
    Q_ContaContabil->setParam(u"sequencial_produto"_s, produtoKey());
    Q_ContaContabil->setParam(u"codigo_empresa"_s, headerValue(u"codigo_empresa"_s));
    Q_ContaContabil->setParam(u"conta"_s, conta);
    Q_ContaContabil->open();
    // An account outside the permitted ones is refused.
    if (Q_ContaContabil->isEmpty()) {
        ui::messageBox(u"Conta contábil não cadastrada."_s, kInformacao, QMessageBox::Ok,
                       ui::Icon::Information);
        abortSilently();
    }
}

void TF_Requisitar_Produto_Lote::b_ObjetoCustoClick()
{
    edt_ObjetoCusto->setFocus();
    // Only active cost objects linked to the employee whose username is the session user.
    const QString base =
        u"  from kolva_ger.objeto_custo o"
        u"  join kolva_ger.objeto_custo_funcionario c on c.codigo_objeto_custo = o.codigo_objeto_custo"
        u"  join kolva_rh.funcionario f on f.codigo_funcionario = c.codigo_funcionario"
        u" where f.username = session_user and o.ativo = 1"_s;
    QString sql;
    const qlonglong conta = qlonglong(edt_ContaContabil->value());
    if (conta <= 0) {
        sql = u"select distinct /*PRG#7635*/ o.descricao \"Descrição\", o.codigo_objeto_custo \"Código\""_s +
              base;
    } else {
        // Q_ContaContabilObjtCusto: how many cost objects the account takes.
        const data::Result r = db().exec(
            u"select /*PRG#7635*/ cc.codigo_conta_contabil,"
            u"       (select count(*) from kolva_fis.conta_contabil_objeto_custo x"
            u"         where x.codigo_conta_contabil = cc.codigo_conta_contabil) possui_objeto_custo"
            u"  from kolva_ger.empenho e join kolva_fis.conta_contabil cc on cc.conta = e.codigo_empenho"
            u" where e.codigo_empenho = :conta"
            u"   and (cc.codigo_empresa = :empresa or cc.codigo_empresa in (select f.codigo_empresa"
            u"        from kolva_fis.filial f where f.codigo_empresa_filial = :empresa))"
            u" order by (cc.codigo_empresa = :empresa) desc limit 1"_s,
            {{u"conta"_s, conta}, {u"empresa"_s, headerValue(u"codigo_empresa"_s)}});
        sql =
            u"select distinct /*PRG#7635*/ o.descricao \"Descrição\", o.codigo_objeto_custo \"Objeto de Custo\""_s +
            base;
        // When that count is above 1, the lookup keeps only the cost objects linked to the
        // account.
        if (!r.isEmpty() && r.value(0, 1).toLongLong() > 1)
            sql += u" and o.codigo_objeto_custo in (select x.codigo_objeto_custo"
                   u" from kolva_fis.conta_contabil_objeto_custo x where x.codigo_conta_contabil = %1)"_s.arg(
                       r.value(0, 0).toLongLong());
    }
    const QVariant v = pesquisa5()->Open(sql, 2, 1, 1, pgWordSearch);
    if (!v.isNull()) edt_ObjetoCusto->setValue(v.toDouble());
    edt_ObjetoCustoExit();
}

void TF_Requisitar_Produto_Lote::edt_ObjetoCustoExit()
{
    const qlonglong objeto = qlonglong(edt_ObjetoCusto->value());
    // Object 0 or less clears the label. An object that is unknown or inactive is refused.
    reopen(Q_ObjetoCusto, u"codigo_objeto_custo"_s, objeto);
    if (objeto <= 0) {
        showFixed(Q_ObjetoCusto, u"descricao"_s, QString());
        return;
    }
    if (Q_ObjetoCusto->isEmpty()) {
        ui::messageBox(u"Objeto de custo não cadastrado ou não está ativo."_s, kAdvertencia, QMessageBox::Ok,
                       ui::Icon::Information);
        abortSilently();
    }
}

// Returns true at once when the movement type's contabilizar is null or not 1. Otherwise it needs
// an account, and a cost object when the account has possui_centro_custo 1. On failure it shows a
// message, focuses the field and returns false.
bool TF_Requisitar_Produto_Lote::ValidaContabilizacao()
{
    const data::Statement contabilizarSql =
        BuscaValorSql(u"kolva_mat.tipo_movimentacao"_s, u"contabilizar"_s, u"codigo_tipo_movimentacao"_s,
                      headerValue(u"codigo_tipo_movimentacao"_s));
    const qlonglong conta = qlonglong(edt_ContaContabil->value());
    const data::Statement contaSql{
        u"select /*PRG#7635*/ c.possui_centro_custo from kolva_ger.empenho e"
        u"  join kolva_fis.conta_contabil c on c.conta = e.codigo_empenho"
        u" where e.codigo_empenho = :conta"
        u"   and (c.codigo_empresa = :empresa or c.codigo_empresa in (select f.codigo_empresa"
        u"        from kolva_fis.filial f where f.codigo_empresa_filial = :empresa))"
        u" order by (c.codigo_empresa = :empresa) desc limit 1"_s,
        {{u"conta"_s, conta}, {u"empresa"_s, headerValue(u"codigo_empresa"_s)}}};
    // Both reads in one round trip; the account's is used only when the movement type asks.
    data::Prefetch pre(db());
    // With no account only the movement-type read is needed, so nothing is sent ahead. The account
    // read is executed only on the path where an account exists.
    if (conta > 0) pre.send({contabilizarSql, contaSql});
    const QVariant contabilizar = primeiroValor(pre.exec(contabilizarSql));
    if (contabilizar.isNull() || contabilizar.toDouble() != 1) return true;
    if (conta <= 0) {
        ui::messageBox(u"Conta Contábil deve ser informado."_s, kAdvertencia, QMessageBox::Ok,
                       ui::Icon::Information);
        if (edt_ContaContabil->isEnabled() && edt_ContaContabil->isVisible()) edt_ContaContabil->setFocus();
        return false;
    }
    const data::Result r = pre.exec(contaSql);
    if (!r.isEmpty() && r.value(0, 0).toDouble() == 1 && edt_ObjetoCusto->value() <= 0) {
        ui::messageBox(u"Objeto de Custo deve ser informado."_s, kAdvertencia, QMessageBox::Ok,
                       ui::Icon::Information);
        if (edt_ObjetoCusto->isEnabled() && edt_ObjetoCusto->isVisible()) edt_ObjetoCusto->setFocus();
        return false;
    }
    return true;
}

// The material's average cost, or 0 when the function returns no row.
double TF_Requisitar_Produto_Lote::BuscaCustoMedio(const QVariant& empresa, const QVariant& data,
                                                   const QVariant& material)
{
    const data::Statement s = custoMedioSql(empresa, data, material);
    const data::Result r = db().exec(s.sql, s.params);
    return r.isEmpty() ? 0 : r.value(0, 0).toDouble();
}

// ---------------------------------------------------------------- listing and ticks

void TF_Requisitar_Produto_Lote::b_executaClick()
{
    // Refuses in order: no product, then the accounting rule, then an unknown product code. Only
    // then is the listing read.
    if (edt_Produto->value() <= 0) {
        ui::messageBox(u"Produto deve ser informado."_s, kAdvertencia, QMessageBox::Ok,
                       ui::Icon::Information);
        edt_Produto->setFocus();
        abortSilently();
    }
    if (!ValidaContabilizacao()) abortSilently();
    const qlonglong produto = produtoKey();
    ui::WaitCursor wait;
    Q_ConsultaGrid->close();
    Q_ConsultaGrid->setParam(u"codigo_almoxarifado"_s, almoxarifado());
    Q_ConsultaGrid->setParam(u"sequencial_produto"_s, produto);
    Q_ConsultaGrid->setParam(u"id_camara"_s, camara());
    Q_ConsultaGrid->setParam(u"data_movimento"_s, headerValue(u"data_movimento"_s));
    Q_ConsultaGrid->open();
    // An empty listing refuses and sends the focus back to the chamber.
    if (Q_ConsultaGrid->isEmpty()) {
        ui::messageBox(u"Nenhum registro encontrado para os parâmetros informados."_s, kInformacao,
                       QMessageBox::Ok, ui::Icon::Information);
        edt_Camara->setFocus();
        abortSilently();
    }
}

// how 1 ticks, 0 unticks and -1 inverts each row (1 - sel, so 0 becomes 1 and 1 becomes 0). Only
// the rows the grid shows are changed, mapped to their dataset positions. The current record is
// kept when it is still in range.
void TF_Requisitar_Produto_Lote::mark(int how)
{
    data::Dataset* q = Q_ConsultaGrid;
    if (!q->isOpen() || q->isEmpty()) return;
    const int current = q->recNo();
    const int rows = cxGrid1DBTableView1->model()->rowCount();
    std::vector<int> positions;
    positions.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i)
        positions.push_back(cxGrid1DBTableView1->datasetRow(i));
    // All rows at once: one repaint instead of one edit, post and repaint per box.
    q->setFieldOnRows(q->fieldIndex(cSel), positions,
                      [how](const QVariant& v) -> QVariant { return how < 0 ? 1 - v.toInt() : how; });
    if (current >= 0 && current < q->recordCount()) q->moveTo(current);
}

void TF_Requisitar_Produto_Lote::B_SelecionarTodos_NFSClick()
{
    mark(1);
}
void TF_Requisitar_Produto_Lote::B_DesmarcarTodos_NFSClick()
{
    mark(0);
}
void TF_Requisitar_Produto_Lote::B_InverterSelecao_NFSClick()
{
    mark(-1);
}

// ---------------------------------------------------------------- Requisitar

void TF_Requisitar_Produto_Lote::B_RequisitarClick()
{
    // An empty or closed listing refuses without a message.
    data::Dataset* q = Q_ConsultaGrid;
    if (!q->isOpen() || q->isEmpty()) abortSilently();
    // Posts any edit still open in the grid, so a tick or quantity being typed is part of the run.
    q->checkBrowseMode(); // a quantity or a tick still being edited counts

    // The ticked boxes in the grid's order.
    const int fSel = q->fieldIndex(cSel), fLote = q->fieldIndex(cLote), fProduto = q->fieldIndex(cProduto),
              fPeso = q->fieldIndex(cPeso), fQtd = q->fieldIndex(cQtd), fUnidade = q->fieldIndex(cUnidade),
              fMaterial = q->fieldIndex(cMaterial), fCaixa = q->fieldIndex(cNumCaixa);
    // The positions of the ticked rows in the grid's order, which sets both the order of the rows
    // written and the order of names in a refusal.
    std::vector<int> ticked;
    const int rows = cxGrid1DBTableView1->model()->rowCount();
    for (int i = 0; i < rows; ++i) {
        const int pos = cxGrid1DBTableView1->datasetRow(i);
        if (q->valueAt(pos, fSel).toInt() == 1) ticked.push_back(pos);
    }
    // Nothing ticked: said, and the window stays for the ticks.
    if (ticked.empty()) {
        ui::messageBox(kNenhumaMarcada, kAdvertencia, QMessageBox::Ok, ui::Icon::Warning);
        abortSilently();
    }
    if (!ValidaContabilizacao()) abortSilently();

    // The requisition id and company come from the detail form's header as it stands when the run
    // starts.
    const QVariant idRequisicao = headerValue(u"id_requisicao_produto"_s);
    data::Dataset* itens = m_detail->qryRequisicaoProdutoItem;
    // The parameters of the detail grid's read, sent with the commit so the grid reopens on the
    // committed items.
    const data::Params grade{{u"id_requisicao_produto"_s, idRequisicao.toDouble()}};
    std::optional<data::Result> gradeLida; // read with the run's commit
    { // the run: its wait cursor and progress end before the detail grid is read again
        ui::WaitCursor wait;
        QProgressDialog progress(u"Requisitando as caixas marcadas..."_s, QString(), 0, int(ticked.size()),
                                 this);
        progress.setObjectName(u"progressRequisitar"_s);
        progress.setWindowTitle(windowTitle());
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(300);
        progress.setCancelButton(nullptr);
        auto* barra = new QProgressBar(&progress);
        progress.setBar(barra);
        barra->setRange(0, int(ticked.size()));
        progress.setValue(0);
        // A run of several statements shows its progress before the transaction begins: the
        // dialog is painted here, and only its bar is painted again while the run is sent.
        if (ticked.size() > size_t(kCaixasPorComando)) {
            progress.show();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::ExcludeSocketNotifiers);
        }

        const QVariant empresa = headerValue(u"codigo_empresa"_s);
        const QVariant data = headerValue(u"data_movimento"_s);
        const qlonglong objeto = qlonglong(edt_ObjetoCusto->value());
        const qlonglong conta = qlonglong(edt_ContaContabil->value());
        // Filled with 0 for each distinct material first, then with the costs read.
        std::map<qlonglong, double> custos; // once per material: the date and company are the run's

        // Why the run was refused; told after the rollback, so no lock waits on the user.
        struct Recusa
        {
            QStringList caixas;      // the boxes another station took, in the grid's order
            std::vector<int> linhas; // and their rows, to untick
            bool fechada = false;
        };
        // The ticked boxes among `lotes`, in the grid's order.
        auto recusa = [&](const QSet<qlonglong>& lotes) {
            Recusa r;
            for (int pos : ticked)
                if (lotes.contains(q->valueAt(pos, fLote).toLongLong())) {
                    r.caixas << q->valueAt(pos, fCaixa).toString();
                    r.linhas.push_back(pos);
                }
            throw r;
        };

        // The inner catch turns database errors into a Recusa. The outer one reports it after the
        // transaction scope has ended.
        try {
            try {
                data::TransactionScope tx(db());
                std::vector<QVariant> ids;
                ids.reserve(ticked.size());
                for (int pos : ticked)
                    ids.push_back(q->valueAt(pos, fLote));
                // The materials' costs, once each: the date and company are the run's.
                std::vector<qlonglong> materiais;
                for (int pos : ticked) {
                    const qlonglong material = q->valueAt(pos, fMaterial).toLongLong();
                    // emplace succeeds only for a material's first box, so each material is read
                    // once, in the order first seen.
                    if (custos.emplace(material, 0).second) materiais.push_back(material);
                }
                // One round trip, in this order: the header, share-locked (a close from another
                // station waits for this run); the ticked boxes checked and locked; the costs.
                std::vector<data::Statement> leituras{
                    {u"select /*PRG#7635*/ situacao from kolva_ven.requisicao_produto"
                     u" where id_requisicao_produto = :id for share"_s,
                     {{u"id"_s, idRequisicao}}},
                    {kIndisponiveis, {{u"ids"_s, lote::numberArray(ids)}}}};
                for (qlonglong material : materiais)
                    leituras.push_back(custoMedioSql(empresa, data, material));
                const std::vector<data::Result> lidas = db().execBatch(leituras);
                const data::Result& situacao = lidas[0];
                // A closed requisition refuses the run and names no box.
                if (!situacao.isEmpty() && situacao.value(0, 0).toString() == u"F"_s)
                    throw Recusa{{}, {}, true};
                const data::Result& tomadas = lidas[1];
                if (!tomadas.isEmpty()) {
                    // Every one of them, so that one round is enough to put the run right.
                    QSet<qlonglong> gone;
                    for (int i = 0; i < tomadas.rowCount(); ++i)
                        gone.insert(tomadas.value(i, 0).toLongLong());
                    // The whole set is passed at once, so every taken box is unticked and named in
                    // one message.
                    recusa(gone);
                }
                for (size_t i = 0; i < materiais.size(); ++i)
                    custos[materiais[i]] = lidas[2 + i].isEmpty() ? 0 : lidas[2 + i].value(0, 0).toDouble();
                const QString usuario = UsuarioAtual();
                std::vector<data::Statement> insercoes;
                std::vector<int> feitas; // the boxes written once each statement is done
                // Splits the ticked boxes into groups of kCaixasPorComando. feitas holds the count
                // of boxes written after each statement.
                for (size_t start = 0; start < ticked.size(); start += kCaixasPorComando) {
                    const size_t end = std::min(ticked.size(), start + kCaixasPorComando);
                    std::vector<QVariant> lotes, produtos, pesos, quantidades, unidades, unitarios, totais;
                    for (size_t i = start; i < end; ++i) {
                        const int pos = ticked[i];
                        const double custo = custos[q->valueAt(pos, fMaterial).toLongLong()];
                        const double peso = q->valueAt(pos, fPeso).toDouble();
                        const double quantidade = q->valueAt(pos, fQtd).toDouble();
                        // The unit as the item stores it, so the value follows what the item reads.
                        const QString unidade = lote::unidadeGravada(q->valueAt(pos, fUnidade).toString());
                        lotes.push_back(q->valueAt(pos, fLote));
                        produtos.push_back(q->valueAt(pos, fProduto));
                        pesos.push_back(q->valueAt(pos, fPeso));
                        quantidades.push_back(q->valueAt(pos, fQtd));
                        unidades.push_back(unidade);
                        unitarios.push_back(custo);
                        totais.push_back(lote::valorTotal(custo, unidade, peso, quantidade));
                    }
                    // An account or cost object of 0 or less is written as null. The other values
                    // are shared by every statement of the run.
                    const data::Statement insere{
                        kRequisitarProdutos,
                        {{u"id_requisicao_produto"_s, idRequisicao},
                         {u"codigo_objeto_custo"_s, objeto > 0 ? QVariant(objeto) : QVariant()},
                         {u"usuario"_s, usuario},
                         {u"nome_terminal"_s, NomeEstacao()},
                         {u"codigo_empenho"_s, conta > 0 ? QVariant(conta) : QVariant()},
                         {u"ids"_s, lote::numberArray(lotes)},
                         {u"produtos"_s, lote::numberArray(produtos)},
                         {u"pesos"_s, lote::numberArray(pesos)},
                         {u"quantidades"_s, lote::numberArray(quantidades)},
                         {u"unidades"_s, lote::textArray(unidades)},
                         {u"unitarios"_s, lote::numberArray(unitarios)},
                         {u"totais"_s, lote::numberArray(totais)}}};
                    insercoes.push_back(insere);
                    feitas.push_back(int(end));
                }
                // Every statement, the commit and the detail grid's read in one round trip. The
                // bar moves as each statement's answer comes in: painted at once, with no event
                // handled while the round trip is under way.
                std::vector<data::Result> r =
                    tx.commitWith(insercoes, {itens->openStatement(grade)}, [&](size_t i) {
                        if (i < feitas.size()) barra->setValue(feitas[i]);
                    });
                // The last result is the detail grid's read, which comes after the inserts.
                gradeLida = std::move(r.back());
            } catch (const DbError& e) {
                // Nothing of the run stays; say which box, or that the requisition closed.
                if (e.sqlState() == u"KV001"_s) throw Recusa{{}, {}, true};
                // A duplicate of a box's item is named from the error detail's "=(id)" part. With
                // no match, the generic message is shown.
                if (e.sqlState() == u"23505"_s && e.constraint() == u"ux_requisicao_produto_item_lote"_s) {
                    const QRegularExpressionMatch m =
                        QRegularExpression(u"=\\((\\d+)\\)"_s).match(e.detail());
                    recusa(m.hasMatch() ? QSet<qlonglong>{m.captured(1).toLongLong()} : QSet<qlonglong>{});
                }
                // Any other database error goes on to the caller unchanged.
                throw;
            }
        } catch (const Recusa& r) {
            // The progress dialog is cleared before any message is shown.
            progress.reset();
            // The boxes taken are unticked; the other ticks and the quantities typed stay.
            if (!r.linhas.empty())
                q->setFieldOnRows(fSel, r.linhas, [](const QVariant&) -> QVariant { return 0; });
            // Only the boxes that were taken are unticked, so a run tried again writes the rest.
            if (r.fechada)
                ui::messageDlg(kFechada, ui::DlgType::Error, QMessageBox::Ok);
            else
                ui::messageBox(lote::mensagemIndisponiveis(r.caixas), kAdvertencia, QMessageBox::Ok,
                               ui::Icon::Warning);
            abortSilently();
        }
    }

    // The detail grid shows the new items.
    itens->close();
    itens->setParam(u"id_requisicao_produto"_s, idRequisicao.toDouble());
    // Opens with the result read in the commit's round trip, or reads again if none was kept.
    if (gradeLida)
        itens->open(std::move(*gradeLida));
    else
        itens->open();
    // What the run did, before the window goes.
    ui::messageBox(lote::mensagemRequisitadas(int(ticked.size())), kInformacao, QMessageBox::Ok,
                   ui::Icon::Information);
    // close() deletes the window, so nothing may follow it.
    close();
}

} // namespace kolva
