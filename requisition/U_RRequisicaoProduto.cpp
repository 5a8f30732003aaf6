/*
 * Prints product requisitions from one query in one of two report layouts, which are built once in
 * the constructor and reused on every run. The query's three parameters come from the public
 * filter fields, which the caller fills before showing the window. Both buttons lead to
 * B_VisualizaClick. It binds the parameters, opens the query, picks the layout by the checkbox,
 * loads the company logo into that layout the first time it is used, and hands the rows to the
 * preview or to the printer. The query is closed again whenever B_VisualizaClick returns.
 * imprimeRequisicoes creates the window, fills the filters, shows it modally and releases it.
 */
#include "U_RRequisicaoProduto.h"
#include "U_Datamodule_Library.h"
#include "U_Preview.h"
#include "dataset.h"
#include "rotinasbanco.h"
#include "rows.h"
#include "ui.h"

#include <QCheckBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

using namespace Qt::StringLiterals;

namespace kolva {

namespace {

// One format for every numeric column and every sum, so totals print exactly like the item values
// they add up.
const QString kNumero = u"#,0.00;(#,0.00)"_s;

// Columns of the item lines, in millimetres across a landscape page.
struct Coluna
{
    // Heading text; it is read with fromUtf8 because headings carry accented letters.
    const char* titulo;
    // The dataset field shown in the column, which is also the name the sums refer to.
    const char* campo;
    // Left edge and width in millimetres from the band's left edge.
    double x, w;
    Qt::Alignment align;
    // When true, the column's values print with kNumero.
    bool numero;
};
// Each column starts about 2 mm after the previous one ends (Produto 0+18 ends at 18, Descrição
// starts at 20), and the last one ends at 262+22 = 284 mm.
const Coluna kColunas[] = {
    {"Produto", "produto", 0, 18, Qt::AlignRight, false},
    {"Descrição", "descricao", 20, 62, Qt::AlignLeft, false},
    {"Objeto de Custo", "codigo_objeto_custo", 84, 20, Qt::AlignRight, false},
    {"Nome", "descricao_objeto", 106, 44, Qt::AlignLeft, false},
    {"Unidade Medida", "codigo_unidade_digitada", 152, 15, Qt::AlignLeft, false},
    {"Peso", "peso", 168, 20, Qt::AlignRight, true},
    {"Quantidade", "quantidade", 190, 20, Qt::AlignRight, true},
    {"Valor Unitário", "valor_unitario", 212, 22, Qt::AlignRight, true},
    {"Valor Total", "valor_total", 236, 24, Qt::AlignRight, true},
    {"Usuário", "usuario", 262, 22, Qt::AlignLeft, false},
};
// Linear lookup by field name. It is only called with names listed in kColunas, so running past
// the table counts as impossible.
const Coluna& coluna(const char* campo)
{
    for (const Coluna& c : kColunas)
        if (qstrcmp(c.campo, campo) == 0) return c;
    Q_UNREACHABLE();
}

// The sums of weight, quantity and total value under their columns.
void somas(report::Band& band, double y, bool bold)
{
    // The three summed fields; each must be a campo of kColunas or coluna() reaches Q_UNREACHABLE.
    for (const char* campo : {"peso", "quantidade", "valor_total"}) {
        const Coluna& c = coluna(campo);
        // The sum box starts 6 mm left of its column and is 6 mm wider, so both share the same
        // right edge while a large total gets more room. Peso (x 168, w 20) gives a box from 162
        // to 188 mm.
        band.sum({c.x - 6, y, c.w + 6, 4.5}, QString::fromLatin1(campo), kNumero).bold = bold;
    }
}

} // namespace

// Builds the small window, the query and both layouts once; each click afterwards only rebinds
// parameters and chooses a layout.
TF_RRequisicaoProduto::TF_RRequisicaoProduto(QWidget* parent) : TF_Print_Form(parent)
{
    setObjectName(u"F_RRequisicaoProduto"_s);
    setWindowTitle(u"Relatório Requisição de Produtos"_s);
    cbTotalizarProdutos = new QCheckBox(u"Totalizar por Produtos"_s, clientArea());
    cbTotalizarProdutos->setObjectName(u"cbTotalizarProdutos"_s);
    cbTotalizarProdutos->setChecked(false);
    clientLayout()->setContentsMargins(16, 14, 16, 14);
    clientLayout()->addWidget(cbTotalizarProdutos);
    setFixedSize(360, 110);
    // Both buttons run the same handler.
    EventoImprimeFilho = EventoVisualizaFilho;
    defineQuery();
    // ppRelatorio totals per requisition only; ppRelatorioTotal adds a product group nested inside
    // the requisition group.
    buildLayout(ppRelatorio, false);
    buildLayout(ppRelatorioTotal, true);
}

TF_RRequisicaoProduto::~TF_RRequisicaoProduto() = default;

// With id 0 the requisitions are the numbers stored under key 3 of kolva.clausula_in; any other id
// selects that one alone. The two branches of the union have opposite conditions, so exactly one
// of them contributes rows. Company 0 and warehouse 0 mean no filter, and p_empresa and
// p_almoxarifado turn the same parameters into page-header captions. Ordering by requisition and
// then by description keeps the rows of each group field together.
void TF_RRequisicaoProduto::defineQuery()
{
    Q_Relatorio = new data::Dataset(this);
    Q_Relatorio->setObjectName(u"Q_Relatorio"_s);
    Q_Relatorio->setConnection(&db());
    Q_Relatorio->sql() = uR"sql(select /*PRG# 8297*/
       r.id_requisicao_produto, r.data_movimento, r.documento, r.observacao,
       a.codigo_almoxarifado || ' - ' || a.nome almoxarifado,
       t.codigo_tipo_movimentacao || ' - ' || t.descricao movimentacao,
       t.especie_relacionada,
       cast(l.numero_caixa as varchar(100)) numero_caixa,
       i.id_lote_entrada, i.id_requisicao_produto_item, i.sequencial_produto, i.codigo_objeto_custo,
       i.peso, i.quantidade, i.codigo_unidade_digitada, i.valor_unitario, i.usuario, i.valor_total,
       p.codigo_produto produto, p.descricao,
       o.descricao descricao_objeto,
       case when cast(:codigo_empresa as integer) = 0 then '0 - <Todas>'
            else cast(:codigo_empresa as integer) || ' - ' ||
                 coalesce((select e.razao_social from kolva_fis.empresa e
                            where e.codigo_empresa = cast(:codigo_empresa as integer)), '') end p_empresa,
       case when cast(:almoxarifado as integer) = 0 then '0 - <Todos>'
            else cast(:almoxarifado as integer) || ' - ' ||
                 coalesce((select x.nome from kolva_mat.almoxarifado x
                            where x.codigo_almoxarifado = cast(:almoxarifado as integer)), '') end p_almoxarifado
  from kolva_ven.requisicao_produto r
  join kolva_ven.requisicao_produto_item i on i.id_requisicao_produto = r.id_requisicao_produto
  join kolva_mat.almoxarifado a on a.codigo_almoxarifado = r.codigo_almoxarifado
  join kolva_mat.tipo_movimentacao t on t.codigo_tipo_movimentacao = r.codigo_tipo_movimentacao
  join kolva_ven.produto p on p.sequencial_produto = i.sequencial_produto
  left join kolva_pcp.lote_entrada l on l.id_lote_entrada = i.id_lote_entrada
  left join kolva_ger.objeto_custo o on o.codigo_objeto_custo = i.codigo_objeto_custo
 where r.id_requisicao_produto in (select cast(c.numero as bigint) from kolva.clausula_in c
                                    where c.chave = 3 and cast(:id_requisicao_produto as bigint) = 0
                                   union all
                                   select cast(:id_requisicao_produto as bigint)
                                    where cast(:id_requisicao_produto as bigint) <> 0)
   and (cast(:codigo_empresa as integer) = 0 or r.codigo_empresa = cast(:codigo_empresa as integer))
   and (cast(:almoxarifado as integer) = 0 or r.codigo_almoxarifado = cast(:almoxarifado as integer))
 order by r.id_requisicao_produto, p.descricao, o.descricao)sql"_s.split(u'\n');
}

void TF_RRequisicaoProduto::buildLayout(report::Report& r, bool total)
{
    r.title = u"Requisição - Detalhes"_s;
    r.orientation = QPageLayout::Landscape;
    r.margins = QMarginsF(6.35, 6.35, 6.35, 19.05);
    r.pointSize = 7.5;
    // The usable band width, used to right-align the title, the observation width and the
    // page-number block.
    const double w = r.bandWidth();

    r.pageHeader.height = 25;
    // This image must stay the first page-header element: BeforePrint reaches it as elements[0].
    r.pageHeader.image({0, 0, 36, 18});
    report::Element& titulo =
        r.pageHeader.label({120, 0, w - 120, 8}, u"Requisição - Detalhes"_s, Qt::AlignRight);
    titulo.bold = true;
    titulo.pointSize = 13;
    r.pageHeader.label({42, 11, 22, 4.5}, u"Empresa:"_s).bold = true;
    r.pageHeader.field({64, 11, 160, 4.5}, u"p_empresa"_s);
    r.pageHeader.label({42, 16, 22, 4.5}, u"Almoxarifado:"_s).bold = true;
    r.pageHeader.field({64, 16, 160, 4.5}, u"p_almoxarifado"_s);
    r.pageHeader.rule(22.5);

    // Grouping on the requisition id. Its flags ask for a new page per requisition with its header
    // repeated.
    report::Group requisicao;
    requisicao.field = u"id_requisicao_produto"_s;
    requisicao.newPage = true;
    requisicao.reprintHeader = true;
    report::Band& h = requisicao.header;
    // Prints a bold label of width wl at x with its value field right after it. It returns the
    // field so a caller can change it, as the observation line does with grow.
    auto par = [&h](double x, double y, double wl, const QString& label, const QString& campo, double wv,
                    const QString& format = {}) {
        h.label({x, y, wl, 4.5}, label).bold = true;
        report::Element& v = h.field({x + wl, y, wv, 4.5}, campo, Qt::AlignLeft, format);
        return &v;
    };
    par(0, 0, 34, u"Código:"_s, u"id_requisicao_produto"_s, 40);
    par(0, 4.5, 34, u"Data Movimento"_s, u"data_movimento"_s, 40, u"dd/MM/yyyy"_s);
    par(0, 9, 34, u"Almoxarifado:"_s, u"almoxarifado"_s, 150);
    par(0, 13.5, 34, u"Documento:"_s, u"documento"_s, 150);
    par(0, 18, 34, u"Tipo Movimentação:"_s, u"movimentacao"_s, 110);
    par(145, 18, 16, u"Espécie:"_s, u"especie_relacionada"_s, 40);
    par(0, 22.5, 34, u"Observação:"_s, u"observacao"_s, w - 34)->grow = true;
    // The headings move down with a long observation.
    h.rule(28);
    for (const Coluna& c : kColunas) {
        // A heading wider than its column takes two lines.
        report::Element& e = h.label({c.x, 28.3, c.w, 4.5}, QString::fromUtf8(c.titulo), c.align);
        e.bold = true;
        e.grow = true;
    }
    h.rule(33);
    // Just below the rule at 33 mm that closes the column headings.
    h.height = 33.5;

    // One field per column in the same positions as the headings; only numeric columns get
    // kNumero.
    for (const Coluna& c : kColunas)
        r.detail.field({c.x, 0, c.w, 4}, QString::fromLatin1(c.campo), c.align,
                       c.numero ? kNumero : QString());
    r.detail.height = 4;

    // Groups are nested in the order they are appended: requisition outside, product (keyed on
    // descricao) inside, so product subtotals print within each requisition.
    if (total) {
        report::Group produto;
        produto.field = u"descricao"_s;
        produto.footer.height = 5;
        somas(produto.footer, 0.3, true);
        requisicao.footer.height = 6.5;
        requisicao.footer.rule(0.5);
        requisicao.footer.label({0, 1.5, 60, 4.5}, u"Total Requisição"_s).bold = true;
        somas(requisicao.footer, 1.5, true);
        r.groups << requisicao << produto;
    } else {
        requisicao.footer.height = 6.5;
        requisicao.footer.rule(0.5);
        requisicao.footer.label({0, 1.5, 60, 4.5}, u"Total Requisição"_s);
        somas(requisicao.footer, 1.5, false);
        r.groups << requisicao;
    }

    r.summary.height = 7;
    r.summary.rule(1);
    // The grand total is bold only in the totals layout, matching its bold group footers.
    r.summary.label({0, 2, 60, 4.5}, u"Total Geral"_s).bold = total;
    somas(r.summary, 2, total);

    r.pageFooter.height = 7;
    r.pageFooter.rule(0);
    r.pageFooter.label({0, 1.5, 90, 4.5}, u"KOLVA - Sistemas Corporativos - RB"_s);
    r.pageFooter.label({120, 1.5, 14, 4.5}, u"Emissão:"_s);
    r.pageFooter.date({134, 1.5, 30, 4.5}, u"dd/MM/yyyy"_s);
    r.pageFooter.label({w - 32, 1.5, 10, 4.5}, u"Pag.:"_s);
    r.pageFooter.pageNumber({w - 22, 1.5, 22, 4.5}, u"%1"_s, Qt::AlignRight);
}

// Loads the logo once per layout: filled is the flag that belongs to the layout passed in, and it
// is set even when no image is found, so a missing logo is not looked up again. A hidden logo
// element is never filled.
void TF_RRequisicaoProduto::BeforePrint(report::Report& r, bool& filled)
{
    report::Element& logo = r.pageHeader.elements[0];
    if (!logo.visible || filled) return;
    filled = true;
    // A company without a logo, or one that cannot be read, prints without one.
    if (const std::optional<QImage> img = LogotipoEmpresa()) logo.image = *img;
}

// A null company is refused before any window exists. The unique_ptr deletes the window when
// showModal returns or throws.
void imprimeRequisicoes(double idRequisicao, const QVariant& empresa, double almoxarifado)
{
    if (empresa.isNull()) throw Error(u"Selecione a empresa das requisições a imprimir."_s);
    std::unique_ptr<TF_RRequisicaoProduto> w(new TF_RRequisicaoProduto());
    w->id_requisicao_produto = idRequisicao;
    w->codigo_empresa = empresa.toDouble();
    w->almoxarifado = almoxarifado;
    ui::showModal(w.get());
}

void TF_RRequisicaoProduto::B_VisualizaClick(QObject* sender)
{
    // Closes the query on every way out of this method, including an exception from open, preview
    // or print.
    struct CloseQuery
    {
        data::Dataset* q;
        ~CloseQuery() { q->close(); }
    } closeQuery{Q_Relatorio};
    // Closed first so the open below runs with the parameters just bound.
    Q_Relatorio->close();
    Q_Relatorio->setParam(u"codigo_empresa"_s, codigo_empresa);
    Q_Relatorio->setParam(u"almoxarifado"_s, almoxarifado);
    Q_Relatorio->setParam(u"id_requisicao_produto"_s, id_requisicao_produto);
    {
        ui::WaitCursor wait;
        Q_Relatorio->open();
    }
    const bool total = cbTotalizarProdutos->isChecked();
    // The checkbox picks the layout, and the matching logo flag goes with it so each layout keeps
    // its own once-only load.
    Relatorio = total ? &ppRelatorioTotal : &ppRelatorio;
    BeforePrint(*Relatorio, total ? m_logoTotal : m_logoRelatorio);
    const report::DatasetRows rows(*Q_Relatorio);
    if (sender == B_Visualiza) {
        std::unique_ptr<TF_Preview> preview(new TF_Preview(this));
        preview->Execute(*Relatorio, rows);
    } else {
        printReport(*Relatorio, rows, this);
    }
}

} // namespace kolva
