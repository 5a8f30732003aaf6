// The item editor's pallet mode: the pallet's panel, its lookups and checks, and the save
// that takes every available box of the pallet as an item, all in one transaction.
#include "C_PesquisaGlobal5.h"
#include "NumEdit.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_RequisicaoProdutoItem.h"
#include "U_RequisicaoProdutoItemComum.h"
#include "U_Requisitar_Produto_Lote.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "itemrules.h"
#include "lookups.h"
#include "module_globals.h"
#include "rotinasbanco.h"
#include "ui.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <optional>

using namespace Qt::StringLiterals;

namespace kolva {

using namespace itemcomum;

namespace {

// Shown after the refusal's own message in GravaPallet, as a second box, so every refused pallet
// ends with the same notice.
const QString kProblemasPallet = u"Problemas ao Gravar caixas do Pallet ..."_s;

// BuscaPallet reads this row by column position: 0 id, 1 tipo, 2 sequencial_produto, 3
// codigo_produto, 4 codigo_material, 5 descricao_produto. Reordering the select list breaks it.
// The left join still returns a row, with nulls for the product columns, when the pallet names no
// product.
const QString kPallet = uR"sql(
select /*PRG#7636*/ pa.id_pallet, pa.tipo, pa.sequencial_produto, pr.codigo_produto, pr.codigo_material,
       pr.descricao descricao_produto
  from kolva_pcp.pallet pa
  left join kolva_ven.produto pr on pr.sequencial_produto = pa.sequencial_produto
 where pa.id_pallet = :id_pallet
)sql"_s;

// The pallet's available boxes (a box reserved for an order item is not) and the
// requisition that already holds a box, if any.
const QString kCaixasDoPallet = uR"sql(
select /*PRG#7636*/ l.id_lote_entrada, l.numero_caixa, l.sequencial_produto, p.codigo_material, l.peso,
       l.codigo_almoxarifado, l.quantidade, p.apuracao_quantidade_expedida, coalesce(l.bloqueado, 0) bloqueado,
       r.id_requisicao_produto requisitada, r.data_movimento data_requisitada
  from kolva_pcp.lote_entrada l
  join kolva_ven.produto p on p.sequencial_produto = l.sequencial_produto
  left join kolva_ven.requisicao_produto_item i on i.id_lote_entrada = l.id_lote_entrada
  left join kolva_ven.requisicao_produto r on r.id_requisicao_produto = i.id_requisicao_produto
 where l.id_pallet = :id_pallet and coalesce(l.cancelado, 0) = 0 and coalesce(l.expedido, 0) = 0
   and l.id_item_pedido_lote is null
 order by l.id_lote_entrada
)sql"_s;

// The average cost of one product on the requisition's date and company. It is run once per box,
// and only for a mixed pallet, since each box there may hold a different product.
const QString kCustoMedio = uR"sql(
select /*PRG#7636*/ kolva_mat.custo_medio(p.codigo_material, :data, :empresa)
  from kolva_ven.produto p
 where p.sequencial_produto = :sequencial_produto
)sql"_s;

// Every box of the pallet in one statement, the item keys in the boxes' order.
const QString kAdicionaProdutoItem = uR"sql(
insert into /*PRG#7636*/ kolva_ven.requisicao_produto_item (id_lote_entrada, id_requisicao_produto_item,
       id_requisicao_produto, sequencial_produto, codigo_objeto_custo, peso, quantidade, codigo_unidade_digitada,
       valor_unitario, usuario, valor_total, codigo_empenho, origem, nome_terminal)
select u.id_lote_entrada, nextval('kolva_ven.sq_requisicao_produto_item'), :id_requisicao_produto,
       u.sequencial_produto, :codigo_objeto_custo, u.peso, u.quantidade, :codigo_unidade_digitada,
       u.valor_unitario, :usuario, u.valor_total, :codigo_empenho, :origem, :nome_terminal
  from unnest(cast(:lotes as bigint[]), cast(:produtos as bigint[]), cast(:pesos as numeric[]),
              cast(:quantidades as numeric[]), cast(:unitarios as numeric[]), cast(:totais as numeric[]))
       with ordinality as u(id_lote_entrada, sequencial_produto, peso, quantidade, valor_unitario, valor_total, n)
 order by u.n
)sql"_s;

} // namespace

// Builds the pallet panel as a seven-row grid: captions in column 0, fields with their lookup
// buttons and description labels in column 1. The panel starts hidden; cbPalletClick swaps it with
// pnlDadosCaixa.
void TF_RequisicaoProdutoItem::buildPalletPanel()
{
    pnlDadosPallet = new QFrame(clientArea());
    pnlDadosPallet->setObjectName(u"pnlDadosPallet"_s);
    auto* g = new QGridLayout(pnlDadosPallet);
    // Each label is parented to the panel, so the panel owns and deletes it.
    auto label = [this](const QString& name, const QString& text = {}) {
        auto* l = new QLabel(text, pnlDadosPallet);
        l->setObjectName(name);
        return l;
    };
    auto plain = [this](const QString& name) {
        auto* e = new QLineEdit(pnlDadosPallet);
        e->setObjectName(name);
        e->setMaximumWidth(160);
        return e;
    };
    edPallet = plain(u"edPallet"_s);
    // A whole-number account code with no thousands separator. Elsewhere value() of 0 is read as
    // "no account".
    edtEmpenho = new TNumEdit(pnlDadosPallet);
    edtEmpenho->setObjectName(u"edtEmpenho"_s);
    edtEmpenho->setDecimals(0);
    edtEmpenho->setShowSeparator(false);
    edtEmpenho->setMaximumWidth(160);
    b_contaPallet = lookupButton(pnlDadosPallet, u"b_contaPallet"_s);
    lbConta = label(u"lbConta"_s);
    edObjCustoPallet = plain(u"edObjCustoPallet"_s);
    // Digits only, and the pattern also accepts empty text, which edObjCustoPalletExit takes as no
    // cost object.
    edObjCustoPallet->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), edObjCustoPallet));
    b_objetoCustoPallet = lookupButton(pnlDadosPallet, u"b_objetoCustoPallet"_s);
    lbObjetoCustoPallet = label(u"lbObjetoCustoPallet"_s);
    edUnidadePallet = plain(u"edUnidadePallet"_s);
    // Narrower than the 160 that plain() sets for the other fields.
    edUnidadePallet->setMaximumWidth(100);
    b_unidadePallet = lookupButton(pnlDadosPallet, u"b_unidadePallet"_s);
    lbProdutoPallet = label(u"lbProdutoPallet"_s);
    // The same "0,00" text that CarregaProdutoPallet writes back when there is no product.
    lbValorUnitarioPallet = label(u"lbValorUnitarioPallet"_s, u"0,00"_s);
    lbUsuarioPallet = label(u"lbUsuarioPallet"_s);

    // Packs the widgets to the left with a trailing stretch, so a row's fields keep their width
    // instead of spreading across the panel.
    auto line = [](std::initializer_list<QWidget*> widgets) {
        auto* h = new QHBoxLayout;
        h->setSpacing(4);
        for (QWidget* w : widgets)
            h->addWidget(w);
        h->addStretch();
        return h;
    };
    g->addWidget(label(u"lblPallet"_s, u"Pallet"_s), 0, 0);
    g->addLayout(line({edPallet}), 0, 1);
    g->addWidget(label(u"lblContaPallet"_s, u"Conta Contábil"_s), 1, 0);
    g->addLayout(line({edtEmpenho, b_contaPallet, lbConta}), 1, 1);
    g->addWidget(label(u"lblObjetoCustoPallet"_s, u"Objeto Custo"_s), 2, 0);
    g->addLayout(line({edObjCustoPallet, b_objetoCustoPallet, lbObjetoCustoPallet}), 2, 1);
    g->addWidget(label(u"lblUnidadePallet"_s, u"Unid."_s), 3, 0);
    g->addLayout(line({edUnidadePallet, b_unidadePallet}), 3, 1);
    g->addWidget(label(u"lblProdutoPallet"_s, u"Produto"_s), 4, 0);
    g->addWidget(lbProdutoPallet, 4, 1);
    g->addWidget(label(u"lblValorUnitarioPallet"_s, u"Valor Unitário"_s), 5, 0);
    g->addWidget(lbValorUnitarioPallet, 5, 1);
    g->addWidget(label(u"lblUsuarioPallet"_s, u"Usuário"_s), 6, 0);
    g->addWidget(lbUsuarioPallet, 6, 1);
    // Only the field column takes extra width; the caption column keeps its natural size.
    g->setColumnStretch(1, 1);
    pnlDadosPallet->hide();
    clientLayout()->addWidget(pnlDadosPallet);
}

// The pallet's read gives tipo "M" for a mixed pallet. After LimpaPallet vTipoPallet is empty, so
// the pallet counts as not mixed.
bool TF_RequisicaoProdutoItem::palletMisto() const
{
    return vTipoPallet == u"M"_s;
}

// Switches the editor between the box panel and the pallet panel, then refills the panel now shown
// with the last values used.
void TF_RequisicaoProdutoItem::cbPalletClick()
{
    const bool on = cbPallet->isChecked();
    if (on) {
        // Pallet mode always works on own boxes, which matches the origem "P" that GravaPallet
        // stores.
        if (rgOrigemProduto->itemIndex() != itemrules::Propria)
            rgOrigemProduto->setItemIndex(itemrules::Propria);
        pnlDadosCaixa->hide();
        edPallet->clear();
        lbProdutoPallet->clear();
        lbObjetoCustoPallet->clear();
        lbUsuarioPallet->setText(UsuarioAtual());
        pnlDadosPallet->show();
        edPallet->setFocus();
    } else {
        pnlDadosPallet->hide();
        // Leaving pallet mode clears the box number of the item being edited, so no box is left
        // from before the switch.
        if (editing()) item()->field(cNumeroCaixa).clear();
        pnlDadosCaixa->show();
        // Focus goes to the box field when it can take input, otherwise to the product code.
        if (edNumeroCaixa->isEnabled())
            edNumeroCaixa->setFocus();
        else
            focusIfEnabled(edCodigoProduto);
    }
    HabilitaOrigem();
    // Runs after HabilitaOrigem, so the values land in whichever panel cbPallet now shows.
    RestauraUltimosValores();
}

// Puts back the last cost object and unit used, and for a third-party item also the product. In
// pallet mode they go into the panel's fields; otherwise into the item record, and only while it
// is being edited.
void TF_RequisicaoProdutoItem::RestauraUltimosValores()
{
    const QString descricao = descricaoObjeto(vCodigoObjCusto);
    if (cbPallet->isChecked()) {
        // A value of zero or below means no cost object and is shown as an empty field. Example: 0
        // gives "", 15 gives "15".
        edObjCustoPallet->setText(vCodigoObjCusto > 0 ? QString::number(qlonglong(vCodigoObjCusto))
                                                      : QString());
        lbObjetoCustoPallet->setText(descricao);
        edUnidadePallet->setText(vCodigoUnidade);
        return;
    }
    data::Dataset* q = item();
    if (!q->isEditing()) return;
    q->field(cObjeto).setValue(vCodigoObjCusto > 0 ? QVariant(qlonglong(vCodigoObjCusto)) : QVariant());
    q->field(cDescricaoObjeto).setValue(descricao);
    q->field(cUnidade).setValue(vCodigoUnidade);
    // Only a third-party item takes the remembered product. Its description is read by code;
    // numeroOuNulo turns an empty code into null.
    if (rgOrigemProduto->itemIndex() == itemrules::Terceiro) {
        q->field(cProduto).setValue(numeroOuNulo(vCodigoProduto));
        q->field(cDescricao)
            .setValue(BuscaValor(u"kolva_ven.produto"_s, u"descricao"_s, u"codigo_produto"_s,
                                 numeroOuNulo(vCodigoProduto)));
    }
}

// Returns false when the text is not a pallet id or no pallet has that id. With setaDados it also
// writes the bare id into edPallet and fills the pallet's type and product variables. Without it,
// it only checks that the pallet exists.
bool TF_RequisicaoProdutoItem::BuscaPallet(const QString& pallet, bool setaDados, data::Prefetch* pre)
{
    const std::optional<qlonglong> id = itemrules::idPallet(pallet);
    if (!id) return false;
    // The product the pallet names, its unit and single account go with the pallet's read.
    const bool comProduto = pre && setaDados;
    std::vector<data::Statement> produto;
    // leOrigem fills `produto` with the product statements it sent along with the pallet's read,
    // ready for respondeLeiturasDoProduto.
    const data::Result r = leOrigem({kPallet, {{u"id_pallet"_s, *id}}}, comProduto ? pre : nullptr, produto);
    if (r.isEmpty()) return false;
    if (setaDados) {
        edPallet->setText(QString::number(*id));
        vTipoPallet = r.value(0, 1).toString();
        if (!palletMisto()) {
            // Shown as "code - description" from columns 3 and 5. Example: product 1020 "Costela"
            // shows "1020 - Costela".
            lbProdutoPallet->setText(dbTexto(r.value(0, 3)) + u" - "_s + r.value(0, 5).toString());
            vSequencialProduto = r.value(0, 2).toDouble();
            vCodigoProduto = dbTexto(r.value(0, 3));
            vCodigoMaterial = r.value(0, 4).toDouble();
            // Hands the product's statements to the Prefetch. CarregaProdutoPallet, given the same
            // Prefetch, then reads the product, unit and account in the same round trip as the
            // pallet.
            if (comProduto)
                respondeLeiturasDoProduto(*pre, produto, numeroOuNulo(vCodigoProduto),
                                          qlonglong(vCodigoMaterial));
        } else {
            // A mixed pallet has no single product. Zero and empty values mark that for
            // CarregaProdutoPallet, edtEmpenhoExit and GravaPallet.
            lbProdutoPallet->setText(u"Misto"_s);
            vSequencialProduto = 0;
            vCodigoProduto.clear();
            vCodigoMaterial = 0;
        }
    }
    return true;
}

// Loads the product, unit, average cost and single account of the pallet shown. With no product,
// or a mixed pallet, it resets them through semProduto.
void TF_RequisicaoProdutoItem::CarregaProdutoPallet(data::Prefetch* lido)
{
    // Resets product, material and cost to zero, clears the unit and shows the given label with a
    // value of "0,00".
    auto semProduto = [this](const QString& rotulo) {
        vSequencialProduto = 0;
        vCodigoMaterial = 0;
        vValorUnitario = 0;
        lbProdutoPallet->setText(rotulo);
        edUnidadePallet->clear();
        lbValorUnitarioPallet->setText(u"0,00"_s);
    };
    if (palletMisto()) {
        semProduto(u"Misto"_s);
        return;
    }
    const QVariant codigo = numeroOuNulo(vCodigoProduto);
    // The pallet's product, its unit and single account in one round trip (on the material
    // the pallet's read named).
    data::Prefetch proprio(db());
    // Uses the caller's Prefetch when BuscaPallet filled it; otherwise a local one whose reads go
    // out here.
    data::Prefetch& pre = lido ? *lido : proprio;
    const data::Result r =
        codigo.isNull() ? data::Result() : leProduto(codigo, qlonglong(vCodigoMaterial), pre);
    if (r.isEmpty()) {
        semProduto({});
        return;
    }
    // Columns by produtoSql's order: 0 sequencial_produto, 1 codigo_produto, 2 codigo_material, 3
    // descricao, 4 custo.
    vSequencialProduto = r.value(0, 0).toDouble();
    vCodigoMaterial = r.value(0, 2).toDouble();
    vValorUnitario = r.value(0, 4).toDouble();
    lbProdutoPallet->setText(dbTexto(r.value(0, 1)) + u" - "_s + r.value(0, 3).toString());
    // leUnidadeEConta returns the unit text and, in the same round trip, reads the single account
    // that Q_BuscaContaUnicaGrupo holds below.
    edUnidadePallet->setText(leUnidadeEConta(qlonglong(vCodigoMaterial), pre));
    lbValorUnitarioPallet->setText(
        QLocale(QLocale::Portuguese, QLocale::Brazil).toString(vValorUnitario, 'f', 2));
    // The account is fixed only when the read gives exactly one row whose quantidade is 1.
    // Otherwise the field stays editable and keeps what it held.
    const bool unica = Q_BuscaContaUnicaGrupo->recordCount() == 1 &&
                       Q_BuscaContaUnicaGrupo->field(u"quantidade"_s).asDouble() == 1;
    if (unica) {
        edtEmpenho->setValue(Q_BuscaContaUnicaGrupo->field(u"codigo_empenho"_s).asDouble());
        lbConta->setText(Q_BuscaContaUnicaGrupo->field(u"descricao"_s).asString());
    }
    edtEmpenho->setEnabled(!unica);
    b_contaPallet->setEnabled(!unica);
}

void TF_RequisicaoProdutoItem::edPalletExit()
{
    // The typed text is normalised by codigoPalletComP. When that changes it, the new text is
    // written back and selected, so the next keystroke replaces it.
    const QString comP = itemrules::codigoPalletComP(edPallet->text());
    if (comP != edPallet->text()) {
        edPallet->setText(comP);
        edPallet->selectAll();
    }
    // The detail form's CodBarra is shared state, and it takes the pallet's text here.
    m_detalhe->CodBarra = edPallet->text().trimmed();
    bool achou = true;
    data::Prefetch lido(db());
    // An empty field is not looked up. achou stays true and the product load below runs on
    // whatever pallet variables remain.
    if (!m_detalhe->CodBarra.isEmpty() && !BuscaPallet(m_detalhe->CodBarra, true, &lido)) {
        achou = false;
        ui::messageBox(kPalletNaoEncontrado, kAdvertencia, QMessageBox::Ok, ui::Icon::Error);
    }
    // Runs even when the pallet was not found. BuscaPallet then set nothing, so the variables are
    // still those of the pallet before.
    CarregaProdutoPallet(&lido);
    if (!achou) {
        edPallet->setFocus();
        edPallet->selectAll();
        // Ends the exit here, with the pallet text selected for retyping.
        abortSilently();
    }
}

// Reads the account typed (0 means none), decides from it whether the cost object is forced, free
// or cleared, and, for a single-product pallet, checks that the account belongs to the product's
// group.
void TF_RequisicaoProdutoItem::edtEmpenhoExit()
{
    const double conta = edtEmpenho->value();
    AbreContaContabil(conta != 0 ? QVariant(qlonglong(conta)) : QVariant());
    if (!editing()) item()->edit();
    // With no account found, the cost object is left free to type or look up.
    if (Q_ContaContabil->isEmpty()) {
        lbConta->clear();
        b_objetoCustoPallet->setEnabled(true);
        setLocked(edObjCustoPallet, false);
        return;
    }
    lbConta->setText(Q_ContaContabil->field(u"descricao_empenho"_s).asString());
    // The account's cost-centre and cost-object flags choose the case. Forcado fills in the
    // account's own object and locks it. Editavel unlocks the field. Limpo clears it and locks it.
    switch (itemrules::objetoCustoDaConta(int(Q_ContaContabil->field(u"possui_centro_custo"_s).asDouble()),
                                          int(Q_ContaContabil->field(u"possui_objeto_custo"_s).asDouble()))) {
    case itemrules::ObjetoCustoDaConta::Forcado:
        edObjCustoPallet->setText(dbTexto(Q_ContaContabil->field(u"codigo_objeto_custo"_s).value()));
        lbObjetoCustoPallet->setText(Q_ContaContabil->field(u"descricao_objeto"_s).asString());
        b_objetoCustoPallet->setEnabled(false);
        setLocked(edObjCustoPallet, true);
        break;
    case itemrules::ObjetoCustoDaConta::Editavel:
        b_objetoCustoPallet->setEnabled(true);
        setLocked(edObjCustoPallet, false);
        break;
    case itemrules::ObjetoCustoDaConta::Limpo:
        edObjCustoPallet->clear();
        lbObjetoCustoPallet->clear();
        b_objetoCustoPallet->setEnabled(false);
        setLocked(edObjCustoPallet, true);
        break;
    }
    // Mixed pallets skip the group check, as GravaPallet also does. The check uses
    // vSequencialProduto, which is 0 when no product was loaded.
    if (!palletMisto()) {
        AbreContaGrupo(qlonglong(vSequencialProduto), qlonglong(conta));
        if (Q_BuscaContaGrupo->isEmpty()) {
            ui::messageDlg(
                u"Conta contábil não cadastrada na aba consumo do grupo de família do material do produto "
                u"do pallet OU conta não visível no módulo financeiro OU conta não é do último nível OU "
                u"conta não está ativa, por favor, verifique !"_s,
                ui::DlgType::Warning);
            edtEmpenho->setFocus();
            abortSilently();
        }
    }
}

// Checks the typed cost object and keeps its code in vCodigoObjCusto. An empty field means none,
// 0.
void TF_RequisicaoProdutoItem::edObjCustoPalletExit()
{
    const QString texto = edObjCustoPallet->text().trimmed();
    if (texto.isEmpty()) {
        vCodigoObjCusto = 0;
        lbObjetoCustoPallet->clear();
        return;
    }
    // The validator lets only digits through, so numeroOuNulo gets a number here.
    const data::Result r = db().exec(
        u"select /*PRG#7636*/ ativo, descricao from kolva_ger.objeto_custo where codigo_objeto_custo = :c"_s,
        {{u"c"_s, numeroOuNulo(texto)}});
    if (r.isEmpty()) {
        vCodigoObjCusto = 0;
        lbObjetoCustoPallet->clear();
        ui::messageDlg(u"Objeto de Custo não encontrado!!"_s, ui::DlgType::Warning);
        edObjCustoPallet->setFocus();
        abortSilently();
    }
    lbObjetoCustoPallet->setText(r.value(0, 1).toString());
    // An inactive object keeps its description on screen but is refused, and its code is not kept.
    if (r.value(0, 0).toDouble() == 0) {
        vCodigoObjCusto = 0;
        ui::messageDlg(u"Objeto de Custo não esta Ativo!!"_s, ui::DlgType::Warning);
        edObjCustoPallet->setFocus();
        abortSilently();
    }
    // The code is kept as a number. Example: "0042" becomes 42.
    vCodigoObjCusto = texto.toDouble();
}

// Offers the accounts for the pallet's product, or every active financial one for a mixed pallet.
// Cancelling leaves the field unchanged. A choice runs the same exit check as a typed account.
void TF_RequisicaoProdutoItem::b_contaPalletClick()
{
    edtEmpenho->setFocus();
    const QVariant v = pesquisa5()->Open(contasSql(headerValue(u"codigo_empresa"_s).toLongLong(),
                                                   qlonglong(vSequencialProduto), palletMisto(), true),
                                         2, 1, 1, pgWordSearch);
    if (v.isNull()) return;
    edtEmpenho->setValue(v.toDouble());
    edtEmpenhoExit();
}

// Offers the user's cost objects for the account in the field, or with a null account when it is
// 0. A choice is checked as if typed.
void TF_RequisicaoProdutoItem::b_objetoCustoPalletClick()
{
    edObjCustoPallet->setFocus();
    const double conta = edtEmpenho->value();
    const QVariant v = pesquisa5()->Open(
        sqlObjetosDoUsuario(u"Objeto de Custo"_s, conta != 0 ? QVariant(qlonglong(conta)) : QVariant()), 2, 1,
        1, pgWordSearch);
    if (v.isNull()) return;
    edObjCustoPallet->setText(dbTexto(v));
    edObjCustoPalletExit();
}

// Needs pallet text that resolves to an id. The units offered are those of the materials of every
// box row on the pallet, with no filter on cancelled or shipped boxes.
void TF_RequisicaoProdutoItem::b_unidadePalletClick()
{
    const std::optional<qlonglong> id = itemrules::idPallet(itemrules::codigoPalletComP(edPallet->text()));
    if (edPallet->text().trimmed().isEmpty() || !id) return;
    edUnidadePallet->setFocus();
    // The materials of the products of the pallet's boxes; the id is a number.
    const QString materiais =
        u"select p.codigo_material from kolva_pcp.lote_entrada l join kolva_ven.produto p"
        u" on p.sequencial_produto = l.sequencial_produto where l.id_pallet = %1"_s.arg(*id);
    const QVariant v = pesquisa5()->Open(unidadesSql(materiais), 2, 1, 1, pgWordSearch);
    if (v.isNull()) return;
    edUnidadePallet->setText(v.toString());
}

// Clears only the pallet and its product. Account, cost object and unit stay for the next pallet.
void TF_RequisicaoProdutoItem::LimpaPallet()
{
    edPallet->clear();
    vTipoPallet.clear();
    vCodigoMaterial = 0;
    vSequencialProduto = 0;
    vValorUnitario = 0;
    vCodigoProduto.clear();
    edPallet->setFocus();
}

// Stores every available box of the pallet as an item and returns true. It returns false on empty
// text or on any refusal, after the refusal's messages. A lost session is rethrown once the grid
// is put back.
bool TF_RequisicaoProdutoItem::GravaPallet()
{
    const QString palletTexto = edPallet->text().trimmed();
    if (palletTexto.isEmpty()) return false;
    // Text of digits only is the id as it stands, e.g. "123" gives 123. Any other text goes
    // through idPallet.
    const std::optional<qlonglong> idPallet = itemrules::somenteDigitos(palletTexto)
                                                  ? std::optional<qlonglong>(palletTexto.toLongLong())
                                                  : itemrules::idPallet(palletTexto);
    const double conta = edtEmpenho->value();
    // Every read of the save in one round trip: the cost object, the pallet's boxes and the
    // account's (the group's with the product the pallet was shown with; read again if its
    // first box says otherwise). Each check below still decides in its order from a read
    // of exactly its own inputs. No transaction: the reads lock nothing, and the boxes go
    // in one insert, all of them or none.
    const data::Statement objetoSql =
        BuscaValorSql(u"kolva_ger.objeto_custo"_s, u"codigo_objeto_custo"_s, u"codigo_objeto_custo"_s,
                      numeroOuNulo(edObjCustoPallet->text()));
    // The statements queued here go out together. Each later pre.exec answers from that batch when
    // its statement and parameters match.
    data::Prefetch pre(db());
    {
        std::vector<data::Statement> ahead{objetoSql};
        if (idPallet) ahead.push_back({kCaixasDoPallet, {{u"id_pallet"_s, *idPallet}}});
        // Account reads are queued only in the same case that the checks in the try run them: an
        // account given and a pallet that is not mixed.
        if (idPallet && conta != 0 && !palletMisto()) {
            if (vSequencialProduto != 0)
                ahead.push_back(contaGrupoSql(qlonglong(vSequencialProduto), qlonglong(conta)));
            ahead.push_back(contaContabilSql(qlonglong(conta)));
            // As the cost object's read gives it back (a bigint), when one was typed.
            bool inteiro = false;
            // Empty or non-numeric text queues no permission read. Example: "42" queues one for
            // 42.
            const qlonglong objetoDigitado = edObjCustoPallet->text().trimmed().toLongLong(&inteiro);
            if (inteiro) ahead.push_back(contaPermitidaSql(QVariant(objetoDigitado), 0, {}));
        }
        pre.send(ahead);
    }
    // The read gives the code back only when it exists, so a code that is not in the table is
    // refused the same way as an empty field.
    const QVariant objeto = primeiroValor(pre.exec(objetoSql));
    if (objeto.isNull()) {
        ui::messageBox(u"Informe o \"Objeto de Custo\" para poder continuar !"_s, kAdvertencia,
                       QMessageBox::Ok, ui::Icon::Warning);
        edObjCustoPallet->setFocus();
        abortSilently();
    }
    // As every other insert path stores it: "kg" is the unit KG, valued by weight.
    const QString unidade = edUnidadePallet->text().trimmed().toUpper();
    if (unidade.isEmpty()) {
        ui::messageBox(u"Informe a \"Unidade\" para poder continuar !"_s, kAdvertencia, QMessageBox::Ok,
                       ui::Icon::Warning);
        edUnidadePallet->setFocus();
        abortSilently();
    }

    // From here a refusal stores none of the pallet's boxes; nothing is held while the user
    // reads it.
    struct Recusa
    {
        // texto is always shown. caption and icon serve messageBox; dlg switches to messageDlg
        // with tipo.
        QString texto, caption;
        ui::Icon icon = ui::Icon::Warning;
        bool dlg = false;
        ui::DlgType tipo = ui::DlgType::Warning;
        bool doBanco = false; // the database's text, told in its user wording
    };
    // Holds the first refusal. recusar throws at once, so later checks never overwrite it.
    std::optional<Recusa> recusa;
    // Kept aside so the grid can be put back before the lost session is reported.
    std::exception_ptr lost;
    const QVariant idRequisicao = headerValue(u"id_requisicao_produto"_s);
    // The item grid read again with the insert, in its round trip, when the insert is made.
    const data::Params grade{{u"id_requisicao_produto"_s, idRequisicao.toDouble()}};
    std::optional<data::Result> gradeLida;
    try {
        ui::WaitCursor wait;
        // Records the refusal and throws Abort, which the outer catch swallows. Since the insert
        // comes last, a refusal at any check leaves every box of the pallet unstored.
        auto recusar = [&](Recusa r) {
            recusa = std::move(r);
            throw Abort();
        };
        // Stops before *idPallet is dereferenced on the next line.
        if (!idPallet) recusar({kPalletNaoEncontrado, kAdvertencia, ui::Icon::Error});
        const data::Result caixas = pre.exec(kCaixasDoPallet, {{u"id_pallet"_s, *idPallet}});
        // None available means the pallet's boxes are all cancelled, shipped or reserved, or it
        // has none.
        if (caixas.isEmpty())
            recusar(
                {u"Nenhuma caixa encontrada para o Pallet informado !"_s, kAdvertencia, ui::Icon::Warning});
        auto col = [&](int row, const char* name) {
            return caixas.value(row, caixas.columnIndex(QString::fromLatin1(name)));
        };
        // The group check uses the first box's product, not the one shown, so a pallet whose boxes
        // differ from the display is still checked on what it holds.
        if (conta != 0 && !palletMisto()) {
            AbreContaGrupo(col(0, "sequencial_produto"), qlonglong(conta), pre);
            if (Q_BuscaContaGrupo->isEmpty())
                recusar({u"Conta contábil não cadastrada na aba consumo do grupo de família do material do "
                         u"produto "
                         u"deste pallet OU conta não visível no módulo financeiro OU conta não é do último "
                         u"nível OU "
                         u"conta não está ativa, por favor, verifique !"_s,
                         {},
                         ui::Icon::Warning,
                         true,
                         ui::DlgType::Warning});
            AbreContaContabil(qlonglong(conta), pre);
            if (!contaPermitida(objeto, pre))
                recusar({u"Objeto custo não permitido pro usuário OU objeto custo não permitido pra conta "
                         u"informada "
                         u"OU objeto custo não está ativo, por favor, verifique !"_s,
                         {},
                         ui::Icon::Warning,
                         true,
                         ui::DlgType::Warning});
        }
        const QVariant almoxarifado = headerValue(u"codigo_almoxarifado"_s);
        const QString usuario = UsuarioAtual();
        std::vector<QVariant> lotes, produtos, pesos, quantidades, unitarios, totais;
        // Boxes are checked in id order. The first one that is blocked, already requisitioned or
        // in another warehouse refuses the whole pallet.
        for (int i = 0; i < caixas.rowCount(); ++i) {
            if (col(i, "bloqueado").toDouble() == 1)
                recusar({MensagemBloqueio(col(i, "id_lote_entrada"), true),
                         {},
                         ui::Icon::Warning,
                         true,
                         ui::DlgType::Warning});
            // A mixed pallet costs each box on its own product. Otherwise every box takes the
            // vValorUnitario that CarregaProdutoPallet loaded.
            if (palletMisto()) {
                vValorUnitario = 0;
                // A cost that cannot be read leaves the box at 0 and the pallet goes on (a
                // transaction of the caller's stays usable); a lost session still ends it.
                try {
                    db().keepingTransaction([&] {
                        const data::Result c =
                            db().exec(kCustoMedio, {{u"sequencial_produto"_s, col(i, "sequencial_produto")},
                                                    {u"data"_s, headerValue(u"data_movimento"_s)},
                                                    {u"empresa"_s, headerValue(u"codigo_empresa"_s)}});
                        if (!c.isEmpty()) vValorUnitario = c.value(0, 0).toDouble();
                    });
                } catch (const ConnectionLostError&) {
                    throw;
                } catch (const DbError&) {
                    vValorUnitario = 0;
                }
            }
            // A box already in a requisition: named, as the item rules name it.
            if (!col(i, "requisitada").isNull())
                recusar(
                    {u"A caixa %1 já foi requisitada na Requisção %2 do dia %3! Por favor, verifique! "_s.arg(
                         dbTexto(col(i, "numero_caixa")), dbTexto(col(i, "requisitada")),
                         col(i, "data_requisitada").toDateTime().date().toString(shortDateFormat())),
                     {},
                     ui::Icon::Error,
                     true,
                     ui::DlgType::Error});
            // Compared as integers, so a null warehouse on either side counts as 0.
            if (col(i, "codigo_almoxarifado").toLongLong() != almoxarifado.toLongLong())
                recusar({u"O pallet informado contém caixas que não pertencem ao almoxarifado informado na "
                         u"Requisição de Produtos."_s,
                         kAdvertencia, ui::Icon::Error});
            const double peso = col(i, "peso").toDouble();
            lotes.push_back(col(i, "id_lote_entrada"));
            produtos.push_back(col(i, "sequencial_produto"));
            pesos.push_back(col(i, "peso"));
            // quantidadeCaixa gets the product's counting flag (apuracao_quantidade_expedida equal
            // to 1) and the box's quantity.
            quantidades.push_back(itemrules::quantidadeCaixa(
                col(i, "apuracao_quantidade_expedida").toDouble() == 1, col(i, "quantidade").toDouble()));
            unitarios.push_back(vValorUnitario);
            totais.push_back(itemrules::valorTotalPallet(unidade, vValorUnitario, peso));
        }
        try {
            // The insert and the grid's reopen go in one batch. r[1] is the grid's rows as they
            // stand after the insert.
            std::vector<data::Result> r = db().execBatch(
                {{kAdicionaProdutoItem,
                  {{u"lotes"_s, lote::numberArray(lotes)},
                   {u"produtos"_s, lote::numberArray(produtos)},
                   {u"pesos"_s, lote::numberArray(pesos)},
                   {u"quantidades"_s, lote::numberArray(quantidades)},
                   {u"unitarios"_s, lote::numberArray(unitarios)},
                   {u"totais"_s, lote::numberArray(totais)},
                   {u"id_requisicao_produto"_s, idRequisicao},
                   {u"codigo_objeto_custo"_s, objeto},
                   {u"codigo_unidade_digitada"_s, unidade},
                   {u"usuario"_s, usuario},
                   {u"codigo_empenho"_s, conta != 0 ? QVariant(qlonglong(conta)) : QVariant()},
                   // A pallet's boxes are own-label boxes; the station, as on every other path.
                   {u"origem"_s, u"P"_s},
                   {u"nome_terminal"_s, NomeEstacao()}}},
                 item()->openStatement(grade)});
            gradeLida = std::move(r[1]);
        } catch (const ConnectionLostError&) {
            throw;
        } catch (const DbError& e) {
            // The database's own refusal of the insert, marked doBanco so that its text is
            // reworded further down.
            recusar({e.message(), kAdvertencia, ui::Icon::Warning, false, ui::DlgType::Warning, true});
        }
    } catch (const Abort&) {
    } catch (const ConnectionLostError&) {
        lost = std::current_exception();
    } catch (const std::exception& e) {
        // Any other failure becomes a refusal with its text. It is marked doBanco only when it is
        // a DbError.
        recusa = Recusa{QString::fromUtf8(e.what()), kAdvertencia,
                        ui::Icon::Warning,           false,
                        ui::DlgType::Warning,        dynamic_cast<const DbError*>(&e) != nullptr};
    }
    // The grid shows what is stored, whatever happened.
    if (editing()) item()->cancel();
    if (db().isLost()) {
        // Not to be read again over the lost session: nothing was written, the rows as read.
        item()->cancelUpdates();
    } else {
        // Reopens the grid on the requisition. It uses the rows read with the insert when the
        // insert ran, and reads them again otherwise.
        ui::guard([&] {
            data::Dataset* q = item();
            q->close();
            q->setParam(u"id_requisicao_produto"_s, idRequisicao.toDouble());
            if (gradeLida)
                q->open(std::move(*gradeLida));
            else
                q->open();
        });
    }
    // Told by the error window, once: the refusal's messages would only repeat it.
    if (lost) std::rethrow_exception(lost);
    // No refusal means every box was stored.
    if (!recusa) return true;
    if (recusa->doBanco)
        ui::guard([&] {
            // Replaces the raw database text with the wording that kolva.pkg_erro_mensagem_erro
            // returns for it.
            recusa->texto = db().exec(u"select kolva.pkg_erro_mensagem_erro(:t)"_s, {{u"t"_s, recusa->texto}})
                                .value(0, 0)
                                .toString();
        });
    if (recusa->dlg)
        ui::messageDlg(recusa->texto, recusa->tipo);
    else
        ui::messageBox(recusa->texto, recusa->caption, QMessageBox::Ok, recusa->icon);
    // Always follows the specific message, so each refused pallet ends the same way.
    ui::messageBox(kProblemasPallet, kAdvertencia, QMessageBox::Ok, ui::Icon::Warning);
    // Leaves the grid inserting a new record, so the editor has a record to work on again.
    if (!editing()) item()->insert();
    return false;
}

} // namespace kolva
