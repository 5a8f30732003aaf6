/*
 * Edits one item of a product requisition in a dialog bound to the detail window's item row. The
 * user picks an origin (own label, third-party label or manual), then a box or product, an
 * accounting account and a cost object, and the window fills and checks the row from database
 * reads. A box read goes through a Prefetch, so the box, its product, the material's unit and the
 * group's single account can come back in one round trip; respondeLeiturasDoProduto files those
 * answers where CarregaProduto will ask for them. Field exits run the lookups, either through
 * onExit hooks or through eventFilter's focus-out handling, and refusals show a message and call
 * abortSilently. FormShow has to run on each showing, because it resets the old values, locks and
 * origin-dependent enabling that the exit handlers compare against.
 */
#include "U_RequisicaoProdutoItem.h"
#include "C_PesquisaGlobal5.h"
#include "NumEdit.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_RequisicaoProdutoItemComum.h"
#include "dataset.h"
#include "datasource.h"
#include "dbwidgets.h"
#include "itemrules.h"
#include "lookups.h"
#include "module_globals.h"
#include "registroalterado.h"
#include "rotinasbanco.h"
#include "ui.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <utility>

using namespace Qt::StringLiterals;

namespace kolva {

using namespace itemcomum;

// Optional hook for the barcode reader, called with false and then true to restart it. When it is
// unset, FormShow disables B_Leitor and every reader call in this file is skipped.
std::function<void(TF_RequisicaoProdutoItem*, bool)> TF_RequisicaoProdutoItem::reader;

namespace {

// Shown both when a typed box and when a reader packet find no own-label box.
const QString kCaixaNaoEncontrada = u"Caixa não encontrada ou já expedida/cancelada!"_s;

// Column names of the item row that the handlers below read and write.
const QString cSequencial = u"sequencial_produto"_s;
const QString cEmpenho = u"codigo_empenho"_s;
const QString cDescricaoEmpenho = u"descricao_empenho"_s;
const QString cPeso = u"peso"_s;
const QString cQuantidade = u"quantidade"_s;
const QString cValorUnitario = u"valor_unitario"_s;
const QString cValorTotal = u"valor_total"_s;
const QString cOrigem = u"origem"_s;

// The account is one of the company's or of the company it is a branch of.
const QString kContaDaEmpresa = uR"sql(
(c.codigo_empresa = :codigo_empresa
 or c.codigo_empresa in (select f.codigo_empresa from kolva_fis.filial f
                          where f.codigo_empresa_filial = :codigo_empresa)))sql"_s;

// Own-label box by number. Only a lot that is not shipped, not tied to an order item and not
// cancelled qualifies, and when one box number has several such lots the newest id wins. Quantity
// is the lot's own only when the product counts shipped quantity; otherwise each box counts as 1.
const QString kBoxPropria = uR"sql(
select /*PRG#7636*/ p.codigo_produto, p.codigo_material, l.sequencial_produto, l.data_producao, l.peso,
       l.id_lote_entrada, coalesce(l.bloqueado, 0) bloqueado, l.codigo_almoxarifado,
       case when p.apuracao_quantidade_expedida = 1 then l.quantidade else 1 end quantidade,
       l.id_pallet, l.numero_caixa, l.liberado, l.especie_movimento, al.nome
  from kolva_pcp.lote_entrada l
  join kolva_mat.almoxarifado al on al.codigo_almoxarifado = l.codigo_almoxarifado
  join kolva_ven.produto p on p.sequencial_produto = l.sequencial_produto
 where l.numero_caixa = :P_CAIXA
   and coalesce(l.expedido, 0) = 0 and l.id_item_pedido_lote is null and coalesce(l.cancelado, 0) = 0
 order by l.id_lote_entrada desc
 limit 1
)sql"_s;

// Third-party labels carry no box number known here, so a free lot is matched by product code and
// exact weight. A lot already tied to this item stays eligible, so reading an edited item again
// can find its own box. The latest production date wins, then the newest lot.
const QString kBoxTerceiro = uR"sql(
select /*PRG#7636*/ l.numero_caixa, p.codigo_produto, p.codigo_material, l.data_producao, l.id_lote_entrada,
       coalesce(l.bloqueado, 0) bloqueado, l.sequencial_produto, l.id_pallet
  from kolva_pcp.lote_entrada l
  join kolva_ven.produto p on p.sequencial_produto = l.sequencial_produto
 where p.codigo_produto = :produto and l.peso = :peso
   and coalesce(l.expedido, 0) = 0 and l.id_item_pedido_lote is null and coalesce(l.cancelado, 0) = 0
   and (l.id_requisicao_produto_item is null or l.id_requisicao_produto_item = :id_requisicao_produto_item)
 order by l.data_producao desc, l.id_lote_entrada desc
 limit 1
)sql"_s;

} // namespace

namespace itemcomum {

// Turns a database value into text for comparisons. Null gives an empty string, a double prints
// with no decimals so numeric codes match typed ones (1234.0 gives "1234"), and anything else is
// trimmed.
QString dbTexto(const QVariant& v)
{
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'f', 0);
    return v.toString().trimmed();
}

// A box, pallet or code typed as text: a number or nothing.
QVariant numeroOuNulo(const QString& texto)
{
    // The text is trimmed before the digit check: " 0042 " gives the number 42, while "12a" gives
    // a null variant.
    const QString t = texto.trimmed();
    return itemrules::somenteDigitos(t) ? QVariant(t.toLongLong()) : QVariant();
}

// Closes first so the new parameters are used on open, then sets each listed parameter by name in
// list order.
void reopen(data::Dataset* q, const data::Params& params)
{
    q->close();
    for (qsizetype i = 0; i < params.size(); ++i)
        q->setParam(params.nameAt(i), params.valueAt(i));
    q->open();
}

} // namespace itemcomum

// ---------------------------------------------------------------- window

TF_RequisicaoProdutoItem::TF_RequisicaoProdutoItem(TF_RequisicaoProdutoDetalhe* detalhe)
    : TF_DetailGrid5(detalhe), m_detalhe(detalhe)
{
    setObjectName(u"F_RequisicaoProdutoItem"_s);
    setWindowTitle(u"Item Requisição Produto"_s);
    // Clicking this button restarts the reader hook in wire(); FormShow enables it only when
    // reader is set.
    B_Leitor =
        addToolButton(u"B_Leitor"_s, u"&Leitor"_s, u"Configura o leitor de código de barras"_s, B_Sair);

    auto* top = new QHBoxLayout;
    rgOrigemProduto = new ui::DbRadioGroup(clientArea());
    rgOrigemProduto->setObjectName(u"rgOrigemProduto"_s);
    rgOrigemProduto->setTitle(u"Origem Produto"_s);
    // Three columns.
    delete rgOrigemProduto->layout();
    new QHBoxLayout(rgOrigemProduto);
    rgOrigemProduto->setDataSource(m_detalhe->dsRequisicaoProdutoItem);
    rgOrigemProduto->setDataField(cOrigem);
    rgOrigemProduto->setItems({u"Etiqueta Própria"_s, u"Etiqueta Terceiro"_s, u"Manual"_s},
                              {u"P"_s, u"T"_s, u"M"_s});
    cbPallet = new QCheckBox(u"Leitura de Pallet"_s, clientArea());
    cbPallet->setObjectName(u"cbPallet"_s);
    top->addWidget(rgOrigemProduto, 1);
    top->addWidget(cbPallet);
    clientLayout()->addLayout(top);

    // Both panels share the client area; FormShow puts the box panel back in view and hides the
    // pallet one.
    buildItemPanel();
    buildPalletPanel();
    clientLayout()->addStretch();

    // Finds the accounting account for an empenho code, for the company or its head company. The
    // lateral subquery counts the cost objects linked to the account; only when that count is 1 do
    // the single object and its description come through. Rows are ordered by company code, and
    // the handlers read the current (first) row.
    Q_ContaContabil = new data::Dataset(this);
    Q_ContaContabil->setObjectName(u"Q_ContaContabil"_s);
    Q_ContaContabil->setConnection(&db());
    Q_ContaContabil->setPlan(data::Plan::Prepared);
    Q_ContaContabil->sql() = (uR"sql(
select /*PRG#7636*/ e.codigo_empenho, e.descricao descricao_empenho, c.possui_centro_custo,
       k.n possui_objeto_custo, case when k.n = 1 then k.unico end codigo_objeto_custo,
       c.codigo_conta_contabil, c.conta, o.descricao descricao_objeto
  from kolva_ger.empenho e
  join kolva_fis.conta_contabil c on c.conta = e.codigo_empenho
  cross join lateral (select count(*) n, min(x.codigo_objeto_custo) unico
                        from kolva_fis.conta_contabil_objeto_custo x
                       where x.codigo_conta_contabil = c.codigo_conta_contabil) k
  left join kolva_ger.objeto_custo o on o.codigo_objeto_custo = case when k.n = 1 then k.unico end
 where e.codigo_empenho = :codigo_empenho
   and )sql"_s + kContaDaEmpresa +
                              u"\n order by c.codigo_empresa"_s)
                                 .split(u'\n');

    // Returns the empenho only if the product's material group allows it, and only if it is a leaf
    // account of the company or its head company. The group allows it when the empenho is
    // registered for the group and family as active and financial, when it is the group's own
    // empenho and the group does not allow every consumption account, or in any case when the
    // group does. DBEdit1Exit refuses the account when this read is empty.
    Q_BuscaContaGrupo = new data::Dataset(this);
    Q_BuscaContaGrupo->setObjectName(u"Q_BuscaContaGrupo"_s);
    Q_BuscaContaGrupo->setConnection(&db());
    Q_BuscaContaGrupo->setPlan(data::Plan::Prepared);
    Q_BuscaContaGrupo->sql() = (uR"sql(
select /*PRG#7636*/ e.codigo_empenho
  from kolva_ven.produto p
  join kolva_mat.material m on m.codigo_material = p.codigo_material
  join kolva_mat.grupo g on g.codigo_grupo = m.codigo_grupo
  join kolva_ger.empenho e on e.codigo_empenho = :codigo_empenho
 where p.sequencial_produto = :sequencial_produto
   and (exists (select 1 from kolva_mat.grupo_objeto_empenho ge
                 where ge.codigo_grupo = m.codigo_grupo and ge.codigo_familia = m.codigo_familia
                   and ge.codigo_empenho = e.codigo_empenho and e.ativo = 1 and e.tipo_empenho_financeiro = 1)
        or (g.codigo_empenho = e.codigo_empenho and coalesce(g.permite_todas_contas_consumo, 0) = 0)
        or g.permite_todas_contas_consumo = 1)
   and exists (select 1 from kolva_fis.conta_contabil c
                where c.conta = e.codigo_empenho
                  and kolva_fis.pkg_conta_contabil_possui_filhos(c.codigo_conta_contabil) = 0
                  and )sql"_s + kContaDaEmpresa +
                                u")"_s)
                                   .split(u'\n');

    // The material group's own empenho, with a row count per empenho. CarregaProduto fills the
    // account from it only when exactly one row comes back with a count of 1.
    Q_BuscaContaUnicaGrupo = new data::Dataset(this);
    Q_BuscaContaUnicaGrupo->setObjectName(u"Q_BuscaContaUnicaGrupo"_s);
    Q_BuscaContaUnicaGrupo->setConnection(&db());
    Q_BuscaContaUnicaGrupo->setPlan(data::Plan::Prepared);
    Q_BuscaContaUnicaGrupo->sql() = uR"sql(
select /*PRG#7636*/ g.codigo_empenho, e.descricao, count(*) quantidade
  from kolva_mat.material m
  join kolva_mat.grupo g on g.codigo_grupo = m.codigo_grupo
  join kolva_mat.familia f on f.codigo_grupo = m.codigo_grupo and f.codigo_familia = m.codigo_familia
  join kolva_ger.empenho e on e.codigo_empenho = g.codigo_empenho
 where m.codigo_material = :codigo_material
 group by g.codigo_empenho, e.descricao
)sql"_s.split(u'\n');

    // wire needs the buttons of both panels, so it runs after both are built. FormShow then runs
    // through the base window's onShow hook on each showing.
    wire();
    onShow = [this] { FormShow(); };
}

TF_RequisicaoProdutoItem::~TF_RequisicaoProdutoItem() = default;

void TF_RequisicaoProdutoItem::buildItemPanel()
{
    // Every editor and text is bound to the detail window's item data source, so what is typed
    // goes straight into the current item row.
    data::DataSource* ds = m_detalhe->dsRequisicaoProdutoItem;
    pnlDadosCaixa = new QFrame(clientArea());
    pnlDadosCaixa->setObjectName(u"pnlDadosCaixa"_s);
    auto* g = new QGridLayout(pnlDadosCaixa);
    auto label = [this](const QString& name, const QString& text) {
        auto* l = new QLabel(text, pnlDadosCaixa);
        l->setObjectName(name);
        return l;
    };
    auto edit = [this, ds](const QString& name, const QString& field) {
        auto* e = new ui::DbEdit(pnlDadosCaixa);
        e->setObjectName(name);
        e->setDataSource(ds);
        e->setDataField(field);
        return e;
    };
    auto text = [this, ds](const QString& name, const QString& field, const QString& format = {}) {
        auto* t = new ui::DbText(pnlDadosCaixa);
        t->setObjectName(name);
        t->setDataSource(ds);
        t->setDataField(field);
        if (!format.isEmpty()) t->setDisplayFormat(format);
        t->setMinimumWidth(80);
        return t;
    };
    // Digits only. An empty text is accepted too, so a code can be cleared.
    auto digits = [](QLineEdit* e) {
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), e));
    };
    // Digits with an optional decimal part after a point or a comma, so "12,5", "12." and an empty
    // text are all accepted.
    auto number = [](QLineEdit* e) {
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]*([.,][0-9]*)?"_s), e));
    };
    // Created in the order Enter walks them.
    lblCaixa = label(u"lblCaixa"_s, u"Caixa"_s);
    edNumeroCaixa = edit(u"edNumeroCaixa"_s, cNumeroCaixa);
    lblProduto = label(u"lblProduto"_s, u"Produto"_s);
    edCodigoProduto = edit(u"edCodigoProduto"_s, cProduto);
    digits(edCodigoProduto);
    // eventFilter clicks these lookup buttons when F3 is pressed in the editor next to them.
    b_Produto = lookupButton(pnlDadosCaixa, u"b_Produto"_s);
    lbProduto = text(u"lbProduto"_s, cDescricao);
    auto* lblConta = label(u"lblConta"_s, u"Conta Contábil"_s);
    DBEdit1 = edit(u"DBEdit1"_s, cEmpenho);
    digits(DBEdit1);
    b_conta = lookupButton(pnlDadosCaixa, u"b_conta"_s);
    DBText1 = text(u"DBText1"_s, cDescricaoEmpenho);
    auto* lblObjeto = label(u"lblObjetoCusto"_s, u"Objeto Custo"_s);
    edObjCusto = edit(u"edObjCusto"_s, cObjeto);
    digits(edObjCusto);
    b_objeto = lookupButton(pnlDadosCaixa, u"b_objeto"_s);
    lbObjetoCusto = text(u"lbObjetoCusto"_s, cDescricaoObjeto);
    lblPeso = label(u"lblPeso"_s, u"Peso"_s);
    edPeso = edit(u"edPeso"_s, cPeso);
    number(edPeso);
    auto* lblUnidade = label(u"lblUnidade"_s, u"Unid."_s);
    edUnidade = edit(u"edUnidade"_s, cUnidade);
    edUnidade->setCharCase(ui::DbEdit::CharCase::Upper);
    b_unidade = lookupButton(pnlDadosCaixa, u"b_unidade"_s);
    lblQuantidade = label(u"lblQuantidade"_s, u"Quantidade"_s);
    edQuantidade = edit(u"edQuantidade"_s, cQuantidade);
    number(edQuantidade);
    dbtValorUnitario = text(u"dbtValorUnitario"_s, cValorUnitario, u",0.00"_s);
    dbtValorTotal = text(u"dbtValorTotal"_s, cValorTotal, u",0.00"_s);
    DBText3 = text(u"DBText3"_s, u"usuario"_s);
    for (QLineEdit* e : {static_cast<QLineEdit*>(edNumeroCaixa), static_cast<QLineEdit*>(edCodigoProduto),
                         static_cast<QLineEdit*>(DBEdit1), static_cast<QLineEdit*>(edObjCusto)})
        e->setMaximumWidth(160);
    for (QLineEdit* e : {static_cast<QLineEdit*>(edPeso), static_cast<QLineEdit*>(edUnidade),
                         static_cast<QLineEdit*>(edQuantidade)})
        e->setMaximumWidth(100);
    edNumeroCaixa->setMinimumWidth(160);

    // The second column of each grid row holds a horizontal line of widgets packed to the left,
    // with a trailing stretch.
    auto line = [](std::initializer_list<QWidget*> widgets) {
        auto* h = new QHBoxLayout;
        h->setSpacing(4);
        for (QWidget* w : widgets)
            h->addWidget(w);
        h->addStretch();
        return h;
    };
    g->addWidget(lblCaixa, 0, 0);
    g->addLayout(line({edNumeroCaixa}), 0, 1);
    g->addWidget(lblProduto, 1, 0);
    g->addLayout(line({edCodigoProduto, b_Produto, lbProduto}), 1, 1);
    g->addWidget(lblConta, 2, 0);
    g->addLayout(line({DBEdit1, b_conta, DBText1}), 2, 1);
    g->addWidget(lblObjeto, 3, 0);
    g->addLayout(line({edObjCusto, b_objeto, lbObjetoCusto}), 3, 1);
    g->addWidget(lblPeso, 4, 0);
    g->addLayout(line({edPeso, lblUnidade, edUnidade, b_unidade, lblQuantidade, edQuantidade}), 4, 1);
    auto* lblValorUnitario = label(u"lblValorUnitario"_s, u"Valor Unitário"_s);
    auto* lblValorTotal = label(u"lblValorTotal"_s, u"Valor Total"_s);
    auto* lblUsuario = label(u"lblUsuario"_s, u"Usuário"_s);
    g->addWidget(lblValorUnitario, 5, 0);
    g->addLayout(line({dbtValorUnitario, lblValorTotal, dbtValorTotal, lblUsuario, DBText3}), 5, 1);
    g->setColumnStretch(1, 1);
    clientLayout()->addWidget(pnlDadosCaixa);
}

void TF_RequisicaoProdutoItem::wire()
{
    // Each lookup button runs its handler inside ui::guard, as the other click slots here do, so a
    // refusal raised in a handler stays within the slot.
    auto on = [this](QToolButton* b, void (TF_RequisicaoProdutoItem::*handler)()) {
        connect(b, &QToolButton::clicked, this, [this, handler] { ui::guard([&] { (this->*handler)(); }); });
    };
    on(b_Produto, &TF_RequisicaoProdutoItem::b_ProdutoClick);
    on(b_conta, &TF_RequisicaoProdutoItem::b_contaClick);
    on(b_objeto, &TF_RequisicaoProdutoItem::b_objetoClick);
    on(b_unidade, &TF_RequisicaoProdutoItem::b_unidadeClick);
    on(b_contaPallet, &TF_RequisicaoProdutoItem::b_contaPalletClick);
    on(b_objetoCustoPallet, &TF_RequisicaoProdutoItem::b_objetoCustoPalletClick);
    on(b_unidadePallet, &TF_RequisicaoProdutoItem::b_unidadePalletClick);
    // The reader is restarted by turning it off and on through the same hook that FormShow and
    // FormClose use.
    connect(B_Leitor, &QToolButton::clicked, this, [this] {
        ui::guard([this] {
            if (reader) {
                reader(this, false);
                reader(this, true);
            }
        });
    });
    // After the radio group has written the origin into the row.
    if (auto* group = rgOrigemProduto->findChild<QButtonGroup*>())
        connect(group, &QButtonGroup::idClicked, this,
                [this](int) { ui::guard([this] { rgOrigemProdutoClick(true); }); });
    connect(cbPallet, &QCheckBox::clicked, this, [this] { ui::guard([this] { cbPalletClick(); }); });

    // The DbEdit fields report their exits through onExit. Each hook reloads from the row, so the
    // order in which they fire follows the focus, not this list.
    edNumeroCaixa->onExit = [this](QWidget*) { edNumeroCaixaExit(); };
    edCodigoProduto->onExit = [this](QWidget*) { edCodigoProdutoExit(); };
    DBEdit1->onExit = [this](QWidget*) { DBEdit1Exit(); };
    edObjCusto->onExit = [this](QWidget*) { edObjCustoExit(); };
    edPeso->onExit = [this](QWidget*) { edPesoExit(); };
    edQuantidade->onExit = [this](QWidget*) { edQuantidadeExit(); };
    edUnidade->onExit = [this](QWidget*) { edUnidadeExit(); };
    // F3 and the exits of the plain fields: the window sees every event of the application
    // while it shows (its key preview).
}

bool TF_RequisicaoProdutoItem::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    // The filter sees the events of the whole application, so only key presses in widgets of this
    // window are handled.
    if (event->type() == QEvent::KeyPress && w && w->window() == this) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F3) {
            // Maps an editor to its lookup button. A mapped F3 is consumed even when the button is
            // disabled or hidden, so the key never reaches the editor.
            QToolButton* b = watched == edCodigoProduto    ? b_Produto
                             : watched == DBEdit1          ? b_conta
                             : watched == edObjCusto       ? b_objeto
                             : watched == edUnidade        ? b_unidade
                             : watched == edtEmpenho       ? b_contaPallet
                             : watched == edObjCustoPallet ? b_objetoCustoPallet
                             : watched == edUnidadePallet  ? b_unidadePallet
                                                           : nullptr;
            if (b) {
                if (b->isEnabled() && b->isVisible()) b->click();
                return true;
            }
        }
    }
    // Entering the box editor records the product before any box is read, so CarregaProduto can
    // tell whether the box changed the product.
    if (event->type() == QEvent::FocusIn && watched == edNumeroCaixa) edNumeroCaixaEnter();
    // Exits are ignored once done() has started closing, and while the window is hidden.
    if (event->type() == QEvent::FocusOut && isVisible() && !m_closing) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        void (TF_RequisicaoProdutoItem::*exit)() =
            watched == edPallet           ? &TF_RequisicaoProdutoItem::edPalletExit
            : watched == edtEmpenho       ? &TF_RequisicaoProdutoItem::edtEmpenhoExit
            : watched == edObjCustoPallet ? &TF_RequisicaoProdutoItem::edObjCustoPalletExit
                                          : nullptr;
        // A popup or a message box taking the focus is not the user leaving the field.
        if (exit && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            auto* edit = static_cast<QWidget*>(watched);
            // If the exit handler is refused under ui::guard, focus goes back to the field through
            // a queued call that runs after the current focus change finishes. The QPointer skips
            // the call if the field has been destroyed by then.
            if (!ui::guard([this, exit] { (this->*exit)(); }))
                QMetaObject::invokeMethod(
                    edit,
                    [p = QPointer<QWidget>(edit)] {
                        if (p) p->setFocus(Qt::OtherFocusReason);
                    },
                    Qt::QueuedConnection);
        }
    }
    // The base class still sees every event, including the focus changes handled above.
    return TF_DetailGrid5::eventFilter(watched, event);
}

// ---------------------------------------------------------------- helpers

data::Dataset* TF_RequisicaoProdutoItem::item() const
{
    return m_detalhe->qryRequisicaoProdutoItem;
}

bool TF_RequisicaoProdutoItem::inserting() const
{
    return item()->state() == data::DatasetState::Insert;
}

bool TF_RequisicaoProdutoItem::editing() const
{
    return item()->isEditing();
}

QVariant TF_RequisicaoProdutoItem::headerValue(const QString& field) const
{
    return m_detalhe->header()->field(field).value();
}

void TF_RequisicaoProdutoItem::focusIfEnabled(QWidget* w)
{
    if (w->isEnabled() && w->isVisible()) w->setFocus(Qt::OtherFocusReason);
}

// Locking makes the field read-only rather than disabled, so its value stays readable, and tints
// its base colour. Unlocking restores the window's own base colour. A widget that is neither kind
// of edit only has its colour changed.
void TF_RequisicaoProdutoItem::setLocked(QWidget* w, bool locked)
{
    if (auto* e = qobject_cast<ui::DbEdit*>(w))
        e->setReadOnly(locked);
    else if (auto* l = qobject_cast<QLineEdit*>(w))
        l->setReadOnly(locked);
    QPalette p = w->palette();
    p.setColor(QPalette::Base, locked ? QColor(0xE4, 0xE4, 0xE4) : palette().color(QPalette::Base));
    w->setPalette(p);
}

QString TF_RequisicaoProdutoItem::descricaoObjeto(const QVariant& codigo)
{
    // A null or zero code gives an empty description with no query; vCodigoObjCusto uses 0 to mean
    // no cost object.
    if (codigo.isNull() || codigo.toDouble() == 0) return {};
    return BuscaValor(u"kolva_ger.objeto_custo"_s, u"descricao"_s, u"codigo_objeto_custo"_s, codigo)
        .toString();
}

// Built from the prepared query's own SQL and parameters, so the same statement can serve both as
// a reopen and as a Prefetch key.
data::Statement TF_RequisicaoProdutoItem::contaContabilSql(const QVariant& codigoEmpenho)
{
    return Q_ContaContabil->openStatement(
        {{u"codigo_empenho"_s, codigoEmpenho}, {u"codigo_empresa"_s, headerValue(u"codigo_empresa"_s)}});
}

data::Statement TF_RequisicaoProdutoItem::contaGrupoSql(const QVariant& sequencialProduto,
                                                        const QVariant& codigoEmpenho)
{
    return Q_BuscaContaGrupo->openStatement({{u"codigo_empresa"_s, headerValue(u"codigo_empresa"_s)},
                                             {u"sequencial_produto"_s, sequencialProduto},
                                             {u"codigo_empenho"_s, codigoEmpenho}});
}

// With no batch, an empty Prefetch on the connection is passed, so the read runs on its own.
void TF_RequisicaoProdutoItem::AbreContaContabil(const QVariant& codigoEmpenho)
{
    data::Prefetch none(db());
    AbreContaContabil(codigoEmpenho, none);
}

void TF_RequisicaoProdutoItem::AbreContaContabil(const QVariant& codigoEmpenho, data::Prefetch& pre)
{
    Q_ContaContabil->reopen(contaContabilSql(codigoEmpenho).params, pre);
}

void TF_RequisicaoProdutoItem::AbreContaGrupo(const QVariant& sequencialProduto,
                                              const QVariant& codigoEmpenho)
{
    data::Prefetch none(db());
    AbreContaGrupo(sequencialProduto, codigoEmpenho, none);
}

void TF_RequisicaoProdutoItem::AbreContaGrupo(const QVariant& sequencialProduto,
                                              const QVariant& codigoEmpenho, data::Prefetch& pre)
{
    Q_BuscaContaGrupo->reopen(contaGrupoSql(sequencialProduto, codigoEmpenho).params, pre);
}

// The cost object must be active and linked to the user of the current session. When the account
// allows more than one cost object, it must also be registered for that account. For example,
// possuiObjetoCusto 3 appends the exists clause and binds conta_contabil, while 1 or 0 leaves only
// the user check.
data::Statement TF_RequisicaoProdutoItem::contaPermitidaSql(const QVariant& codigoObjetoCusto,
                                                            double possuiObjetoCusto,
                                                            const QVariant& contaContabil)
{
    QString sql = uR"sql(
select /*PRG#7636*/ t.* from (
  select o.descricao "Descrição", o.codigo_objeto_custo "Objeto de Custo"
    from kolva_ger.objeto_custo o, kolva_ger.objeto_custo_funcionario c, kolva_rh.funcionario f
   where c.codigo_objeto_custo = o.codigo_objeto_custo and f.codigo_funcionario = c.codigo_funcionario
     and o.ativo = 1 and f.username = session_user and o.codigo_objeto_custo = :codigo_objeto_custo) t
)sql"_s;
    data::Params p{{u"codigo_objeto_custo"_s, codigoObjetoCusto}};
    if (possuiObjetoCusto > 1) {
        sql += uR"sql( where exists (select 1 from kolva_fis.conta_contabil_objeto_custo x
                      where x.codigo_objeto_custo = t."Objeto de Custo" and x.codigo_conta_contabil = :conta_contabil))sql"_s;
        p.set(u"conta_contabil"_s, contaContabil);
    }
    return {sql, p};
}

// Uses whatever account the last AbreContaContabil left in Q_ContaContabil. With no account open,
// a count of 0 is passed, so only the user check applies. The object is allowed when any row comes
// back.
bool TF_RequisicaoProdutoItem::contaPermitida(const QVariant& codigoObjetoCusto, data::Prefetch& pre)
{
    const bool conta = !Q_ContaContabil->isEmpty();
    return !pre.exec(contaPermitidaSql(
                         codigoObjetoCusto,
                         conta ? Q_ContaContabil->field(u"possui_objeto_custo"_s).asDouble() : 0,
                         conta ? Q_ContaContabil->field(u"codigo_conta_contabil"_s).value() : QVariant()))
                .isEmpty();
}

bool TF_RequisicaoProdutoItem::contaPermitida(const QVariant& codigoObjetoCusto)
{
    data::Prefetch none(db());
    return contaPermitida(codigoObjetoCusto, none);
}

QString TF_RequisicaoProdutoItem::MensagemBloqueio(const QVariant& idLoteEntrada, bool pallet)
{
    // concat, not ||: a block without a sector or a reason still has its message (the
    // view left-joins them; the original database read a null operand of || as empty).
    const data::Result r = db().exec(uR"sql(select /*PRG#7636*/ mensagem_erro, mensagem_erro_pallet from (
 select concat('Operação não permitida! Esse produto foi bloqueado pelo Setor: ', v.codigo_setor, '-',
               v.descricao_setor_industria, '! Pelo motivo: ', v.codigo_motivo_bloqueio, '-',
               v.descricao_motivo_bloqueio, '! Verifique!') mensagem_erro,
        concat('Operação não permitida! Existem etiquetas bloqueadas pelo Setor: ', v.codigo_setor, '-',
               v.descricao_setor_industria, '! Pelo motivo: ', v.codigo_motivo_bloqueio, '-',
               v.descricao_motivo_bloqueio, ' dentro deste Pallet! Verifique!') mensagem_erro_pallet
   from kolva_pcp.v_hist_bloqueio_lote_entrada v where v.id_lote_entrada = :id) x)sql"_s,
                                     {{u"id"_s, idLoteEntrada}});
    // Column 1 holds the pallet wording and column 0 the single-box wording. With no block history
    // row, a generic production-block message in the matching wording is returned.
    if (!r.isEmpty()) return r.value(0, pallet ? 1 : 0).toString();
    return pallet ? u"Operação não permitida! Esse produto foi bloqueado pelo processo de Bloqueio Produção "
                    u"dentro "
                    u"deste Pallet! Verifique!"_s
                  : u"Operação não permitida! Esse produto foi bloqueado pelo processo de Bloqueio Produção! "
                    u"Verifique!"_s;
}

// ---------------------------------------------------------------- show and origin

void TF_RequisicaoProdutoItem::done(int r)
{
    // Leaving the window is not leaving a field.
    m_closing = true;
    TF_DetailGrid5::done(r);
}

void TF_RequisicaoProdutoItem::FormShow()
{
    // Cleared here because done() set it when the previous showing closed.
    m_closing = false;
    MainTable = item();
    // Each showing starts in box mode, even if the last one ended with the pallet panel open.
    if (cbPallet->isChecked()) {
        cbPallet->setChecked(false);
        pnlDadosPallet->hide();
        pnlDadosCaixa->show();
    }
    // Pallet entry can only start on a new row.
    cbPallet->setEnabled(inserting());
    data::Dataset* q = item();
    // These old values record what the row held when it was shown. CarregaProduto reloads the
    // product only when the code or the origin differs from them, and edPesoExit and
    // edNumeroCaixaExit compare against the detail window's old box and product.
    OldCodigoProduto = q->field(cProduto).asString();
    OldOrigemProduto = q->field(cOrigem).asString();
    m_detalhe->old_NumeroCaixa = q->field(cNumeroCaixa).asString();
    m_detalhe->old_CodProduto = q->field(cProduto).asString();
    // A new row takes the origin last chosen in the detail window.
    if (inserting()) q->field(cOrigem).setValue(m_detalhe->V_OrigemProduto);
    // Locks the last item may have left.
    DBEdit1->setEnabled(true);
    b_conta->setEnabled(true);
    b_objeto->setEnabled(true);
    setLocked(edObjCusto, false);
    // Applies the origin's enabling and focus without clearing any field, since byUser is false.
    rgOrigemProdutoClick(false);
    B_Leitor->setEnabled(bool(reader));
    if (reader) reader(this, true);
    // With an own-label origin the box editor comes first; otherwise the product code does.
    FirstTabField = edNumeroCaixa->isEnabled() ? static_cast<QWidget*>(edNumeroCaixa)
                                               : static_cast<QWidget*>(edCodigoProduto);
    focusIfEnabled(FirstTabField);
    HabilitaOrigem();
}

void TF_RequisicaoProdutoItem::HabilitaOrigem()
{
    // The origin can only change on a new row that is not in pallet mode.
    rgOrigemProduto->setEnabled(inserting() && !cbPallet->isChecked());
}

void TF_RequisicaoProdutoItem::rgOrigemProdutoClick(bool byUser)
{
    const int i = rgOrigemProduto->itemIndex();
    // Own labels are read by box number. Third-party and manual items are entered by product code
    // and weight, and only manual items take a typed quantity.
    const bool propria = i == itemrules::Propria;
    const bool porProduto = i == itemrules::Terceiro || i == itemrules::Manual;
    lblCaixa->setEnabled(propria);
    edNumeroCaixa->setEnabled(propria);
    for (QWidget* w : {static_cast<QWidget*>(lblProduto), static_cast<QWidget*>(edCodigoProduto),
                       static_cast<QWidget*>(lblPeso), static_cast<QWidget*>(edPeso)})
        w->setEnabled(porProduto);
    lblQuantidade->setEnabled(i == itemrules::Manual);
    edQuantidade->setEnabled(i == itemrules::Manual);
    b_Produto->setVisible(porProduto);
    data::Dataset* q = item();
    // A switch made by the user on an editing row clears what the previous origin's box or product
    // brought in. The account and the cost object are kept.
    if (byUser && editing()) {
        for (const QString& f :
             {cNumeroCaixa, cProduto, cDescricao, cSequencial, cPeso, cUnidade, cValorUnitario, cValorTotal})
            q->field(f).clear();
    }
    // A new row starts at quantity 1 whatever the origin; an own-label box then overwrites it with
    // the box's quantity.
    if (inserting()) q->field(cQuantidade).setValue(1);
    if (propria)
        focusIfEnabled(edNumeroCaixa);
    else if (porProduto)
        focusIfEnabled(edCodigoProduto);
}

// ---------------------------------------------------------------- product and value

void TF_RequisicaoProdutoItem::CalculaValor()
{
    data::Dataset* q = item();
    if (!q->isEditing()) return;
    // Runs only on an editing row. The unit, unit value, weight and quantity all go to
    // itemrules::valorTotal, which produces the total.
    q->field(cValorTotal)
        .setValue(itemrules::valorTotal(q->field(cUnidade).asString(), q->field(cValorUnitario).asDouble(),
                                        q->field(cPeso).asDouble(), q->field(cQuantidade).asDouble()));
}

// respondeLeiturasDoProduto answers under a statement built here, so the key it files and the one
// leProduto asks for must stay identical.
data::Statement TF_RequisicaoProdutoItem::produtoStatement(const QVariant& codigo)
{
    return {kProduto,
            {{u"codigo"_s, codigo},
             {u"data"_s, headerValue(u"data_movimento"_s)},
             {u"empresa"_s, headerValue(u"codigo_empresa"_s)}}};
}

data::Result TF_RequisicaoProdutoItem::leProduto(const QVariant& codigo, qlonglong materialPrevisto,
                                                 data::Prefetch& pre)
{
    const data::Statement produto = produtoStatement(codigo);
    // Sent ahead on the material read before; used only if the product names it too.
    // What the box's read brought already is not asked again.
    if (materialPrevisto != 0) {
        // Only statements the batch does not hold yet are sent. With materialPrevisto 0 nothing is
        // sent ahead, and the product is read alone.
        std::vector<data::Statement> falta;
        for (data::Statement s :
             {produto, unidadeMaterialSql(materialPrevisto),
              Q_BuscaContaUnicaGrupo->openStatement({{u"codigo_material"_s, materialPrevisto}})})
            if (!pre.has(s)) falta.push_back(std::move(s));
        pre.send(falta);
    }
    return pre.exec(produto);
}

std::vector<data::Statement> TF_RequisicaoProdutoItem::leiturasDoProdutoPor(const data::Statement& origem)
{
    // Rewrites the product, unit and single-account reads so they take the product code and
    // material from a subquery over the box read itself. This lets them be sent with the box
    // before its row is known. For example, material becomes "(select o.codigo_material from (<box
    // sql>) o)", and the box's own parameters travel with each read.
    const QString daOrigem = u"(select o.%1 from (%2) o)"_s;
    const QString material = daOrigem.arg(u"codigo_material"_s, origem.sql);
    data::Params comData = origem.params;
    // The product read also needs the movement date and company, on top of the box's parameters.
    comData.set(u"data"_s, headerValue(u"data_movimento"_s));
    comData.set(u"empresa"_s, headerValue(u"codigo_empresa"_s));
    QString conta = Q_BuscaContaUnicaGrupo->openStatement().sql;
    // The single-account SQL must name :codigo_material exactly once, for the textual replacement
    // to leave a valid statement that has no such parameter left.
    Q_ASSERT(conta.count(u":codigo_material"_s) == 1);
    conta.replace(u":codigo_material"_s, material);
    return {{produtoSql(daOrigem.arg(u"codigo_produto"_s, origem.sql)), comData},
            {u"select /*PRG#7636*/ codigo_unidade_medida from kolva_mat.material where codigo_material = "_s +
                 material,
             origem.params},
            {conta, origem.params}};
}

data::Result TF_RequisicaoProdutoItem::leOrigem(const data::Statement& origem, data::Prefetch* pre,
                                                std::vector<data::Statement>& produto)
{
    // Without a batch, only the box is read and produto stays untouched.
    if (!pre) return db().exec(origem.sql, origem.params, origem.plan);
    // The box read and the three derived reads are sent together with sendConsistent, so they
    // share one snapshot. The derived statements come back in produto for
    // respondeLeiturasDoProduto.
    produto = leiturasDoProdutoPor(origem);
    std::vector<data::Statement> todas{origem};
    todas.insert(todas.end(), produto.begin(), produto.end());
    pre->sendConsistent(todas);
    return pre->exec(origem);
}

void TF_RequisicaoProdutoItem::respondeLeiturasDoProduto(data::Prefetch& pre,
                                                         const std::vector<data::Statement>& porOrigem,
                                                         const QVariant& codigo, qlonglong material)
{
    // If any derived read is not held, nothing is answered, and CarregaProduto then reads each
    // statement itself.
    if (!std::all_of(porOrigem.begin(), porOrigem.end(),
                     [&](const data::Statement& s) { return pre.has(s); }))
        return;
    data::Result produto = pre.exec(porOrigem[0]);
    data::Result unidade = pre.exec(porOrigem[1]);
    data::Result conta = pre.exec(porOrigem[2]);
    // Read in the box's snapshot, the product is the box's; a product the read cannot
    // vouch for is read in its turn.
    if (produto.isEmpty() || dbTexto(produto.value(0, 1)) != dbTexto(codigo) ||
        qlonglong(produto.value(0, 2).toDouble()) != material)
        return;
    // Answers are filed under the plain keys only when the product row names the code now in the
    // row and the material recorded for the box. For example, a box whose product prints as 1234
    // with material 77 answers only when the row holds 1234 and vCodigoMaterial is 77. The indexes
    // 0 to 2 follow the order leiturasDoProdutoPor built.
    pre.answer(produtoStatement(codigo), std::move(produto));
    pre.answer(unidadeMaterialSql(material), std::move(unidade));
    pre.answer(Q_BuscaContaUnicaGrupo->openStatement({{u"codigo_material"_s, material}}), std::move(conta));
}

QString TF_RequisicaoProdutoItem::leUnidadeEConta(qlonglong material, data::Prefetch& pre)
{
    const data::Statement unidade = unidadeMaterialSql(material);
    const data::Params conta{{u"codigo_material"_s, material}};
    // The material's unit and its single account in one round trip, unless read already.
    if (!pre.has(unidade)) pre.send({unidade, Q_BuscaContaUnicaGrupo->openStatement(conta)});
    const QString resultado = primeiroValor(pre.exec(unidade)).toString();
    // Reopening through the batch fills Q_BuscaContaUnicaGrupo from the held answer when there is
    // one; CarregaProduto reads it right after this returns.
    Q_BuscaContaUnicaGrupo->reopen(conta, pre);
    return resultado;
}

data::Statement TF_RequisicaoProdutoItem::unidadeMaterialSql(qlonglong codigoMaterial)
{
    return BuscaValorSql(u"kolva_mat.material"_s, u"codigo_unidade_medida"_s, u"codigo_material"_s,
                         codigoMaterial);
}

QString TF_RequisicaoProdutoItem::BuscaUnidadeMaterial(double codigoMaterial)
{
    // A direct read outside any batch; the double code is truncated to an integer first.
    const data::Statement s = unidadeMaterialSql(qlonglong(codigoMaterial));
    return primeiroValor(db().exec(s.sql, s.params, s.plan)).toString();
}

void TF_RequisicaoProdutoItem::LimpaProduto()
{
    // The cached product values are always reset; the row's fields are cleared only on an editing
    // row, and the unit value is set to 0 rather than null.
    vSequencialProduto = 0;
    vCodigoProduto.clear();
    vCodigoMaterial = 0;
    vCodigoUnidade.clear();
    data::Dataset* q = item();
    if (!q->isEditing()) return;
    q->field(cSequencial).clear();
    q->field(cDescricao).clear();
    q->field(cUnidade).clear();
    q->field(cValorUnitario).setValue(0);
}

void TF_RequisicaoProdutoItem::CarregaProduto(data::Prefetch* lido)
{
    data::Dataset* q = item();
    NewCodigoProduto = q->field(cProduto).asString();
    NewOrigemProduto = q->field(cOrigem).asString();
    const bool hasProduct = !q->field(cProduto).isNull();
    // Reloads only when the product code or origin changed since the row was shown or the box
    // editor was entered. For example, leaving the product editor with the same code just
    // recalculates the value, without a read.
    if (q->isEditing() && hasProduct &&
        (NewCodigoProduto != OldCodigoProduto || NewOrigemProduto != OldOrigemProduto)) {
        // With the box just read naming the product's material, the product, the material's
        // unit and its single account go in one round trip.
        data::Prefetch proprio(db());
        // A batch from the box read is used when given; otherwise a local one reads each statement
        // in turn.
        data::Prefetch& pre = lido ? *lido : proprio;
        const data::Result r =
            leProduto(q->field(cProduto).value(),
                      NewCodigoProduto.trimmed() == vCodigoProduto ? qlonglong(vCodigoMaterial) : 0, pre);
        if (r.isEmpty()) {
            LimpaProduto();
        } else {
            vSequencialProduto = r.value(0, 0).toDouble();
            vCodigoProduto = dbTexto(r.value(0, 1));
            vCodigoMaterial = r.value(0, 2).toDouble();
            vCodigoUnidade = leUnidadeEConta(qlonglong(vCodigoMaterial), pre);
            q->field(cSequencial).setValue(r.value(0, 0));
            q->field(cDescricao).setValue(r.value(0, 3));
            q->field(cUnidade).setValue(vCodigoUnidade);
            q->field(cValorUnitario).setValue(r.value(0, 4));
            // The account is filled from the group only for exactly one row counted once. In that
            // case the account editor and its button are disabled; otherwise they are enabled
            // again.
            const bool unica = Q_BuscaContaUnicaGrupo->recordCount() == 1 &&
                               Q_BuscaContaUnicaGrupo->field(u"quantidade"_s).asDouble() == 1;
            if (unica) {
                q->field(cEmpenho).setValue(Q_BuscaContaUnicaGrupo->field(u"codigo_empenho"_s).value());
                q->field(cDescricaoEmpenho).setValue(Q_BuscaContaUnicaGrupo->field(u"descricao"_s).value());
            }
            DBEdit1->setEnabled(!unica);
            b_conta->setEnabled(!unica);
        }
    } else if (q->isEditing() && q->field(cProduto).asString().trimmed().isEmpty()) {
        LimpaProduto();
    }
    // The value is recalculated whenever the row has a product, even when nothing was reloaded.
    if (hasProduct) CalculaValor();
}

void TF_RequisicaoProdutoItem::edCodigoProdutoExit()
{
    CarregaProduto();
}

void TF_RequisicaoProdutoItem::edPesoExit()
{
    data::Dataset* q = item();
    // itemrules decides from the origin, weight, box and product, against the detail window's old
    // box and product, whether to look up a third-party box by product and weight. That lookup
    // writes the box number and the lot.
    if (q->isEditing() &&
        itemrules::buscaCaixaTerceiroAoSairDoPeso(
            rgOrigemProduto->itemIndex(), q->field(cPeso).asDouble(), q->field(cNumeroCaixa).asString(),
            m_detalhe->old_NumeroCaixa, q->field(cProduto).asString(), m_detalhe->old_CodProduto))
        BuscaCaixaTerceiro(q->field(cProduto).asString(), q->field(cPeso).asDouble(), true);
    CalculaValor();
}

void TF_RequisicaoProdutoItem::edQuantidadeExit()
{
    CalculaValor();
}

void TF_RequisicaoProdutoItem::edUnidadeExit()
{
    // Remembered so that B_NovoClick can carry the unit over to the next item.
    vCodigoUnidade = item()->field(cUnidade).asString();
}

// ---------------------------------------------------------------- account and cost object

void TF_RequisicaoProdutoItem::DBEdit1Exit()
{
    data::Dataset* q = item();
    // The account is looked up even when the field is empty, so Q_ContaContabil always reflects
    // the current field.
    AbreContaContabil(q->field(cEmpenho).value());
    // The row is put into edit so that the description and cost object below can be written.
    if (!q->isEditing()) q->edit();
    // With no account found, the description is cleared and the cost object is left free to edit.
    if (Q_ContaContabil->isEmpty()) {
        q->field(cDescricaoEmpenho).clear();
        b_objeto->setEnabled(true);
        setLocked(edObjCusto, false);
        return;
    }
    const int centroCusto = int(Q_ContaContabil->field(u"possui_centro_custo"_s).asDouble());
    const int objetos = int(Q_ContaContabil->field(u"possui_objeto_custo"_s).asDouble());
    // itemrules decides from the header's requer_objeto_custo and the account's
    // possui_centro_custo whether they conflict. A conflict is refused before anything from the
    // account is written.
    if (itemrules::contaConflitaComTipo(int(headerValue(u"requer_objeto_custo"_s).toDouble()), centroCusto)) {
        ui::messageDlg(
            u"Atenção. Não é permitido informar um \"Tipo Movimentação\" que \"Requer Objeto de Custo\" "
            u"e uma Conta Contábil que Não \"Requer Objeto de Custo\". Por favor, verifique! "_s,
            ui::DlgType::Error);
        abortSilently();
    }
    q->field(cDescricaoEmpenho).setValue(Q_ContaContabil->field(u"descricao_empenho"_s).value());
    // itemrules picks the case from the cost centre flag and the cost-object count. Forcado copies
    // the single object the query found and locks the editor, Editavel leaves it free, and Limpo
    // clears the object and locks the editor.
    switch (itemrules::objetoCustoDaConta(centroCusto, objetos)) {
    case itemrules::ObjetoCustoDaConta::Forcado:
        q->field(cObjeto).setValue(Q_ContaContabil->field(u"codigo_objeto_custo"_s).value());
        q->field(cDescricaoObjeto).setValue(Q_ContaContabil->field(u"descricao_objeto"_s).value());
        b_objeto->setEnabled(false);
        setLocked(edObjCusto, true);
        break;
    case itemrules::ObjetoCustoDaConta::Editavel:
        b_objeto->setEnabled(true);
        setLocked(edObjCusto, false);
        break;
    case itemrules::ObjetoCustoDaConta::Limpo:
        q->field(cObjeto).clear();
        q->field(cDescricaoObjeto).clear();
        b_objeto->setEnabled(false);
        setLocked(edObjCusto, true);
        break;
    }
    // The account must also be allowed for the product's group. Since the product's sequencial
    // comes from the row, a row without a product finds nothing here and gets the warning.
    AbreContaGrupo(q->field(cSequencial).value(), q->field(cEmpenho).value());
    if (Q_BuscaContaGrupo->isEmpty()) {
        ui::messageDlg(
            u"Conta contábil não cadastrada na aba consumo do grupo de família do material deste produto "
            u"OU conta não visível no módulo financeiro OU conta não é do último nível OU conta não está "
            u"ativa, por favor, verifique !"_s,
            ui::DlgType::Warning);
        DBEdit1->setFocus();
        abortSilently();
    }
}

void TF_RequisicaoProdutoItem::edObjCustoExit()
{
    data::Dataset* q = item();
    if (!q->isEditing()) return;
    if (q->field(cObjeto).isNull()) {
        // Nothing chosen: the last validated cost object is still remembered.
        q->field(cDescricaoObjeto).clear();
        return;
    }
    // Reads the active flag and the description. A missing code and an inactive object are refused
    // separately, and both clear vCodigoObjCusto so that B_NovoClick carries nothing over.
    const data::Result r = db().exec(
        u"select /*PRG#7636*/ ativo, descricao from kolva_ger.objeto_custo where codigo_objeto_custo = :c"_s,
        {{u"c"_s, q->field(cObjeto).value()}});
    if (r.isEmpty()) {
        vCodigoObjCusto = 0;
        q->field(cDescricaoObjeto).clear();
        ui::messageDlg(u"Objeto de Custo não encontrado!!"_s, ui::DlgType::Warning);
        edObjCusto->setFocus();
        abortSilently();
    }
    // The description is shown even for an inactive object, before the refusal.
    q->field(cDescricaoObjeto).setValue(r.value(0, 1));
    if (r.value(0, 0).toDouble() == 0) {
        vCodigoObjCusto = 0;
        ui::messageDlg(u"Objeto de Custo não esta Ativo!!"_s, ui::DlgType::Warning);
        edObjCusto->setFocus();
        abortSilently();
    }
    // Only a found, active object is remembered for the next item.
    vCodigoObjCusto = q->field(cObjeto).asDouble();
}

QString TF_RequisicaoProdutoItem::sqlObjetosDoUsuario(const QString& secondCaption,
                                                      const QVariant& codigoEmpenho)
{
    // The caller chooses the caption of the code column.
    QString sql = uR"sql(select /*PRG#7636*/ o.descricao "Descrição", o.codigo_objeto_custo "%1"
  from kolva_ger.objeto_custo o
  join kolva_ger.objeto_custo_funcionario c on c.codigo_objeto_custo = o.codigo_objeto_custo
  join kolva_rh.funcionario f on f.codigo_funcionario = c.codigo_funcionario
 where o.ativo = 1 and f.username = session_user)sql"_s.arg(secondCaption);
    // With an account code, Q_ContaContabil is reopened. When the account allows more than one
    // cost object, the list is narrowed to objects registered for it, with the account code
    // written into the text as an integer.
    if (!codigoEmpenho.isNull()) {
        AbreContaContabil(codigoEmpenho);
        if (!Q_ContaContabil->isEmpty() && Q_ContaContabil->field(u"possui_objeto_custo"_s).asDouble() > 1)
            sql += uR"sql(
   and exists (select 1 from kolva_fis.conta_contabil_objeto_custo x
                where x.codigo_objeto_custo = o.codigo_objeto_custo and x.codigo_conta_contabil = %1))sql"_s
                       .arg(Q_ContaContabil->field(u"codigo_conta_contabil"_s).asInteger());
    }
    return sql;
}

// The accounts offered for a product (or, for a mixed pallet, every active financial one):
// leaf accounts of the company or of its head company.
QString itemcomum::contasSql(qlonglong empresa, qlonglong sequencialProduto, bool todasFinanceiras,
                             bool pallet)
{
    // With todasFinanceiras, every active financial empenho is offered. Otherwise the product's
    // group decides: for a pallet only empenhos registered for the group and family count; for a
    // box, registered ones count when the group does not allow every consumption account, and any
    // empenho counts when it does.
    QString filtro;
    if (todasFinanceiras) {
        filtro = u"e.tipo_empenho_financeiro = 1"_s;
    } else {
        const QString grupo = uR"sql(exists (select 1 from kolva_ven.produto p
                 join kolva_mat.material m on m.codigo_material = p.codigo_material
                 join kolva_mat.grupo g on g.codigo_grupo = m.codigo_grupo
                where p.sequencial_produto = %1 and (%2)))sql"_s;
        const QString registrada =
            uR"sql(e.tipo_empenho_financeiro = 1 and exists (select 1 from kolva_mat.grupo_objeto_empenho ge
                    where ge.codigo_grupo = m.codigo_grupo and ge.codigo_familia = m.codigo_familia
                      and ge.codigo_empenho = e.codigo_empenho))sql"_s;
        filtro = pallet ? grupo.arg(sequencialProduto).arg(registrada)
                        : grupo.arg(sequencialProduto)
                              .arg(u"(coalesce(g.permite_todas_contas_consumo, 0) = 0 and "_s + registrada +
                                   u") or g.permite_todas_contas_consumo = 1"_s);
    }
    // %1 is the company and %2 the filter. Both are written into the text rather than bound, so
    // this SQL goes to the search window as plain text.
    return uR"sql(select /*PRG#7636*/ e.descricao "Descrição", e.codigo_empenho "Código"
  from kolva_ger.empenho e
 where e.ativo = 1 and %2
   and exists (select 1 from kolva_fis.conta_contabil c
                where c.conta = e.codigo_empenho
                  and kolva_fis.pkg_conta_contabil_possui_filhos(c.codigo_conta_contabil) = 0
                  and (c.codigo_empresa = %1 or c.codigo_empresa in
                       (select f.codigo_empresa from kolva_fis.filial f where f.codigo_empresa_filial = %1))))sql"_s
        .arg(empresa)
        .arg(filtro);
}

void TF_RequisicaoProdutoItem::b_contaClick()
{
    // Focus moves to the account editor first. The chosen code is then written and checked by
    // calling DBEdit1Exit directly, since focus does not leave the editor.
    DBEdit1->setFocus();
    const QVariant v = pesquisa5()->Open(contasSql(headerValue(u"codigo_empresa"_s).toLongLong(),
                                                   item()->field(cSequencial).asInteger(), false, false),
                                         2, 1, 1, pgWordSearch);
    // A cancelled search returns null and leaves the row unchanged.
    if (v.isNull()) return;
    item()->field(cEmpenho).setValue(v);
    DBEdit1->refresh();
    DBEdit1Exit();
}

void TF_RequisicaoProdutoItem::b_objetoClick()
{
    edObjCusto->setFocus();
    const QVariant conta = item()->field(cEmpenho).value();
    // The caption of the code column depends on whether an account is set, and the list is
    // narrowed by that account.
    const QVariant v =
        pesquisa5()->Open(sqlObjetosDoUsuario(conta.isNull() ? u"Código"_s : u"Objeto de Custo"_s, conta), 2,
                          1, 1, pgWordSearch);
    if (v.isNull()) return;
    item()->field(cObjeto).setValue(v);
    edObjCusto->refresh();
    edObjCustoExit();
}

void TF_RequisicaoProdutoItem::b_ProdutoClick()
{
    // As with the account, the chosen product is written and loaded through edCodigoProdutoExit,
    // because focus stays in the editor.
    edCodigoProduto->setFocus();
    const QVariant v = pesquisa5()->Open(
        u"select /*PRG#7636*/ codigo_produto \"Código\", descricao \"Descrição\" from kolva_ven.produto"_s, 1,
        2, 1, pgWordSearch);
    if (v.isNull()) return;
    item()->field(cProduto).setValue(v);
    edCodigoProduto->refresh();
    edCodigoProdutoExit();
}

QString itemcomum::unidadesSql(const QString& materiais)
{
    // Offers the units of the materials, of products on those materials, and the materials'
    // equivalent units. materiais is a comma-separated list of codes written directly into each IN
    // list.
    return uR"sql(select /*PRG#7636*/ distinct u.descricao "Descrição", u.codigo_unidade_medida "Código"
  from kolva_mat.unidade_medida u
 where u.codigo_unidade_medida in (
       select m.codigo_unidade_medida from kolva_mat.material m where m.codigo_material in (%1)
       union select p.codigo_unidade_medida from kolva_ven.produto p where p.codigo_material in (%1)
       union select e.codigo_unidade_medida from kolva_mat.unidade_equivalente e where e.codigo_material in (%1)))sql"_s
        .arg(materiais);
}

void TF_RequisicaoProdutoItem::b_unidadeClick()
{
    edUnidade->setFocus();
    // With no product loaded, vCodigoMaterial is 0 and the list is built for material 0.
    const QVariant v =
        pesquisa5()->Open(unidadesSql(QString::number(qlonglong(vCodigoMaterial))), 2, 1, 1, pgWordSearch);
    if (v.isNull()) return;
    item()->field(cUnidade).setValue(v);
    edUnidade->refresh();
    vCodigoUnidade = v.toString();
}

// ---------------------------------------------------------------- boxes

bool TF_RequisicaoProdutoItem::BuscaCaixaPropria(const QString& caixa, bool setaDados, data::Prefetch* pre)
{
    const QString numero = caixa.trimmed();
    // A box number that is not all digits is refused before any read.
    if (!itemrules::somenteDigitos(numero)) {
        ui::messageBox(u"Número da caixa inválido: \"%1\". Informe somente números."_s.arg(numero),
                       kAdvertencia, QMessageBox::Ok, ui::Icon::Error);
        abortSilently();
    }
    data::Dataset* q = item();
    // The product the box names, its unit and single account go with the box's read.
    const bool comProduto = pre && setaDados && q->isEditing();
    std::vector<data::Statement> produto;
    const data::Result r =
        leOrigem({kBoxPropria, {{u"P_CAIXA"_s, numero}}}, comProduto ? pre : nullptr, produto);
    // A box that is not found returns false; the other refusals happen inside aceitaCaixaLida.
    if (!aceitaCaixaLida(r, true)) return false;
    auto col = [&](const char* name) { return r.value(0, r.columnIndex(QString::fromLatin1(name))); };
    // On a row not being edited, a found box only reports true.
    if (!q->isEditing()) return true;
    // The storeroom is written whenever the row is editing, even when setaDados is false.
    q->field(u"codigo_almoxarifado"_s).setValue(col("codigo_almoxarifado"));
    q->field(u"almoxarifado"_s)
        .setValue(dbTexto(col("codigo_almoxarifado")) + u" - "_s + col("nome").toString());
    if (setaDados) {
        q->field(cProduto).setValue(col("codigo_produto"));
        q->field(cPeso).setValue(col("peso"));
        q->field(cQuantidade).setValue(col("quantidade"));
        q->field(cNumeroCaixa).setValue(numero);
        // The lot these checks passed is the one the posting rules store.
        q->field(u"id_lote_entrada"_s).setValue(col("id_lote_entrada"));
        // Answers the product reads from the box's snapshot, for the product just written and the
        // material that aceitaCaixaLida recorded.
        if (comProduto)
            respondeLeiturasDoProduto(*pre, produto, q->field(cProduto).value(), qlonglong(vCodigoMaterial));
    }
    return true;
}

// The box read by either lookup: none found forgets the product; a box on a pallet,
// produced after the requisition's date, from an open return (own labels only) or
// blocked is refused with its message. Otherwise the box's product is taken.
bool TF_RequisicaoProdutoItem::aceitaCaixaLida(const data::Result& r, bool verificaDevolucao)
{
    if (r.isEmpty()) {
        vSequencialProduto = 0;
        vCodigoProduto.clear();
        vCodigoMaterial = 0;
        return false;
    }
    auto col = [&](const char* name) { return r.value(0, r.columnIndex(QString::fromLatin1(name))); };
    const QString caixa = dbTexto(col("numero_caixa"));
    if (!col("id_pallet").isNull()) {
        ui::messageDlg(
            u"Operação não permitida! A caixa %1 pertence ao pallet %2! Por favor, verifique! "_s.arg(
                caixa, dbTexto(col("id_pallet"))),
            ui::DlgType::Error);
        abortSilently();
    }
    const QVariant producao = col("data_producao");
    // Whole days, as the barcode entry compares: the movement date is a day.
    if (itemrules::producaoDepoisDoMovimento(headerValue(u"data_movimento"_s).toDateTime(),
                                             producao.toDateTime())) {
        ui::messageDlg(
            u"Operação não permitida! A caixa %1 está com Data Produção (%2) maior que a Data de Movimento "
            u"da Requisição! Por favor, verifique! "_s.arg(caixa, variantToText(producao)),
            ui::DlgType::Error);
        abortSilently();
    }
    // Only the own-label read has the species and release columns, so third-party reads pass false
    // and skip this check.
    if (verificaDevolucao && col("especie_movimento").toString() == u"DEV"_s &&
        col("liberado").toDouble() == 0) {
        ui::messageDlg(
            u"Operação não permitida! Esta etiqueta é de origem \"Devolução\" e a mesma encontra-se em "
            u"aberto! É necessário concluir a Devolução para efetuar a saida desta etiqueta! "_s,
            ui::DlgType::Error);
        abortSilently();
    }
    if (col("bloqueado").toDouble() == 1) {
        ui::messageDlg(MensagemBloqueio(col("id_lote_entrada"), false), ui::DlgType::Warning);
        abortSilently();
    }
    // Only an accepted box updates the product cache used by CarregaProduto, B_NovoClick and the
    // unit search.
    vSequencialProduto = col("sequencial_produto").toDouble();
    vCodigoProduto = dbTexto(col("codigo_produto"));
    vCodigoMaterial = col("codigo_material").toDouble();
    return true;
}

bool TF_RequisicaoProdutoItem::BuscaCaixaTerceiro(const QString& codigoProduto, double Peso, bool setaDados)
{
    // A product code that is not numeric gives an empty result with no query, which is handled as
    // no box found.
    const QVariant produto = numeroOuNulo(codigoProduto);
    const data::Result r =
        produto.isNull()
            ? data::Result()
            : db().exec(kBoxTerceiro, {{u"produto"_s, produto},
                                       {u"peso"_s, Peso},
                                       {u"id_requisicao_produto_item"_s,
                                        item()->field(u"id_requisicao_produto_item"_s).value()}});
    if (!aceitaCaixaLida(r, false)) return false;
    const QString caixa = dbTexto(r.value(0, r.columnIndex(u"numero_caixa"_s)));
    // Only the box number and lot are written, since the product and weight are what the user
    // typed.
    if (setaDados && item()->isEditing()) {
        item()->field(cNumeroCaixa).setValue(caixa);
        item()->field(u"id_lote_entrada"_s).setValue(r.value(0, r.columnIndex(u"id_lote_entrada"_s)));
    }
    return true;
}

void TF_RequisicaoProdutoItem::edNumeroCaixaEnter()
{
    // Paired with CarregaProduto: the product held on entry is the one a box read is compared
    // against.
    OldCodigoProduto = item()->field(cProduto).asString();
}

void TF_RequisicaoProdutoItem::edNumeroCaixaExit()
{
    data::Dataset* q = item();
    // The trimmed text is kept on the detail window as the last code read.
    m_detalhe->CodBarra = q->field(cNumeroCaixa).asString().trimmed();
    const QString codigo = m_detalhe->CodBarra;
    // The stored row's own box, still in the row, is not looked up again (the posting rules
    // skip it too): a box blocked since still lets the rest of the item be changed.
    data::Prefetch lido(db());
    const data::Field lote = q->field(u"id_lote_entrada"_s);
    // The box counts as the stored one only when the text equals the box held when the row was
    // shown and the lot still equals its stored non-null value.
    const bool caixaGravada = codigo == m_detalhe->old_NumeroCaixa.trimmed() && !lote.oldValue().isNull() &&
                              lote.value().toLongLong() == lote.oldValue().toLongLong();
    if (!codigo.isEmpty() && !caixaGravada) {
        // When PegaNumeroCaixa is set, it turns a barcode into a box number; without it, the code
        // is used as it is.
        auto numeroDoCodigo = [this](const QString& c) { return PegaNumeroCaixa ? PegaNumeroCaixa(c) : c; };
        QString numero;
        bool lida = false; // the box read already, by its typed number
        // A code that is not a barcode is first tried as a box number. For example, "123456" reads
        // box 123456; if there is none, the code goes through PegaNumeroCaixa and is tried again.
        if (!itemrules::ehCodigoDeBarras(codigo)) {
            numero = codigo;
            // A short text that is no box may still be a barcode of a short layout.
            if (!itemrules::somenteDigitos(codigo) || !(lida = BuscaCaixaPropria(codigo, true, &lido)))
                numero = numeroDoCodigo(codigo);
        } else {
            numero = numeroDoCodigo(codigo);
        }
        // A converted number equal to the box held when the row was shown is not read again and is
        // not refused.
        if (numero != m_detalhe->old_NumeroCaixa && !lida && !BuscaCaixaPropria(numero, true, &lido)) {
            ui::messageBox(kCaixaNaoEncontrada, kAdvertencia, QMessageBox::Ok, ui::Icon::Error);
            abortSilently();
        }
    }
    // Runs even for an empty or stored box, so the product follows the row. The batch holds the
    // box's product reads only when they matched.
    CarregaProduto(&lido);
}

void TF_RequisicaoProdutoItem::DataPacketLeitorPacket(const QString& codigo)
{
    // A code from the reader skips the exit logic. An empty pallet code or box number is ignored,
    // and a code that is not found shows a message instead of refusing.
    const QString code = codigo.trimmed();
    m_detalhe->CodBarra = code;
    if (cbPallet->isChecked()) {
        if (code.isEmpty()) return;
        data::Prefetch lido(db());
        if (BuscaPallet(code, true, &lido))
            CarregaProdutoPallet(&lido);
        else
            ui::messageBox(kPalletNaoEncontrado, kAdvertencia, QMessageBox::Ok, ui::Icon::Error);
        return;
    }
    const QString numero = PegaNumeroCaixa ? PegaNumeroCaixa(code) : code;
    if (numero.isEmpty()) return;
    data::Prefetch lido(db());
    if (BuscaCaixaPropria(numero, true, &lido))
        CarregaProduto(&lido);
    else
        ui::messageBox(kCaixaNaoEncontrada, kAdvertencia, QMessageBox::Ok, ui::Icon::Error);
}

// ---------------------------------------------------------------- commands

void TF_RequisicaoProdutoItem::B_NovoClick()
{
    if (cbPallet->isChecked()) {
        // A pallet code typed without Enter is looked up before its boxes are written.
        ExecutaOnExit();
        // In pallet mode the boxes are saved, and the pallet is cleared only when GravaPallet
        // succeeds; a new row is then kept open.
        if (GravaPallet()) LimpaPallet();
        if (!editing()) item()->insert();
        HabilitaOrigem();
        return;
    }
    // The cost object, its description and the unit are captured before the save, because Novo and
    // FormShow reset the row; they are then copied into the new item.
    const double objeto = vCodigoObjCusto;
    const QString descricao = descricaoObjeto(objeto);
    const QString unidade = vCodigoUnidade;
    ExecutaOnExit();
    gravaItem();
    Novo();
    FormShow();
    data::Dataset* q = item();
    if (objeto > 0) {
        q->field(cObjeto).setValue(objeto);
        q->field(cDescricaoObjeto).setValue(descricao);
    }
    q->field(cUnidade).setValue(unidade);
    // For third-party labels, the previous product is repeated and loaded and focus goes to the
    // weight, so the next box needs only its weight.
    if (rgOrigemProduto->itemIndex() == itemrules::Terceiro) {
        q->field(cProduto).setValue(numeroOuNulo(vCodigoProduto));
        CarregaProduto();
        edPeso->setFocus();
    }
    if (!editing()) item()->insert();
    HabilitaOrigem();
}

void TF_RequisicaoProdutoItem::B_GravaClick()
{
    if (cbPallet->isChecked()) {
        ExecutaOnExit();
        // In pallet mode the window closes only when GravaPallet succeeds; in box mode, accept
        // runs only if gravaItem returns.
        if (GravaPallet()) accept();
        return;
    }
    ExecutaOnExit();
    gravaItem();
    accept();
}

bool TF_RequisicaoProdutoItem::FormClose()
{
    bool ok = true;
    if (cbPallet->isChecked()) {
        // Pallet mode discards the editing row without asking.
        if (editing()) item()->cancel();
    } else if (MainTable && !NO_Update && db().isLost()) {
        // Nothing can be checked or saved until the host hands over a new session (the
        // user was told): the window closes, discarding.
        Cancela();
    } else if (MainTable && !NO_Update) {
        // Asked first; what is being typed is checked only when the clerk chooses to save.
        const bool typing = editing() && hasPendingInput();
        // The user is asked only when something would be lost: pending input, pending updates or a
        // changed record.
        if (typing || item()->updatesPending() || data::RegistroAlterado(item())) {
            const auto answer = ui::messageDlg(text(u"IDS_1"_s), ui::DlgType::Confirmation,
                                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            // Yes saves through saveOnClose, and the close follows its result; No discards; Cancel
            // keeps the window open.
            if (answer == QMessageBox::Yes)
                ok = saveOnClose([this] {
                    if (editing()) ExecutaOnExit();
                    gravaItem();
                });
            else if (answer == QMessageBox::No)
                Cancela();
            else
                ok = false;
        }
    }
    // The reader hook is told to stop on each close request.
    if (reader) reader(this, false);
    return ok;
}

void TF_RequisicaoProdutoItem::gravaItem()
{
    // The item query's after-post leaves the apply to this save, which forgets the change
    // only once its commit succeeded: a failed commit leaves it pending for the retry.
    const bool before = std::exchange(m_detalhe->itemApplyDeferred, true);
    // The flag is restored on every exit, including when the save throws, so a save inside another
    // keeps the outer setting.
    const auto restore = qScopeGuard([&] { m_detalhe->itemApplyDeferred = before; });
    try {
        // The posting rules run before the save's transaction: a refusal is read with no
        // transaction (and no lock) held.
        if (item()->isEditing()) item()->post();
        Grava();
    } catch (const DbError& e) {
        // A database error is passed to the detail window's mostraCaixaRequisitada and then
        // rethrown, so callers such as B_GravaClick and B_NovoClick stop before going on.
        m_detalhe->mostraCaixaRequisitada(e);
        throw;
    }
}

// ---------------------------------------------------------------- pallet mode

} // namespace kolva
