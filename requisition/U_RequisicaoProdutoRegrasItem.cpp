// The rules of the detail form's item query: every item added or changed through it
// (item editor, barcode entry, marking) passes them when it is posted.
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_RequisicaoProdutoItem.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "itemrules.h"
#include "rotinasbanco.h"
#include "ui.h"

using namespace Qt::StringLiterals;

namespace kolva {

namespace {

// Caption of the warning boxes raised by checks 5, 7 and 8.
const QString kAdvertencia = u".:: Advertência ::."_s;
// The index that keeps a box in one item.
const QString kIndiceCaixa = u"ux_requisicao_produto_item_lote"_s;

// Inventories with situacao 1 that list the product and whose stock base date is unset or not
// earlier than the movement date. Any row refuses the item, and the first row's columns 2, 0 and 1
// give the message the product text, the inventory id and its date. For example, a base date of
// the 10th blocks a movement on the 10th but not one on the 11th.
const QString kInventario = uR"sql(
select /*PRG#7635*/ i.id_inventario, i.data, p.codigo_produto || ' - ' || p.descricao produto
  from kolva_pcp.inventario i
  join kolva_pcp.inventario_produto ip on ip.id_inventario = i.id_inventario
  join kolva_ven.produto p on p.sequencial_produto = ip.sequencial_produto
 where i.situacao = 1 and ip.sequencial_produto = :sequencial_produto
   and (i.data_base_estoque is null or :data_movimento <= i.data_base_estoque)
)sql"_s;

// Only the newest entry in the blocking history of the product's material counts, with the higher
// id breaking a tie on date. Check 4 refuses only when that entry's tipo is "B", so a newer entry
// of any other tipo lets the item through.
const QString kMaterialBloqueado = uR"sql(
select /*PRG#7635*/ h.tipo
  from kolva_mat.historico_bloqueio_material h
  join kolva_ven.produto p on p.codigo_material = h.codigo_material
 where p.sequencial_produto = :sequencial_produto
 order by h.data desc, h.id_historico_bloqueio_material desc
 limit 1
)sql"_s;

// A free box of exactly that weight. The lot a box lookup put into the row (the one its
// checks passed) or, with none, the newest lot when a number was used twice — the order
// of the barcode entry and the item editor's lookup.
const QString kCaixaParaLote = uR"sql(
select /*PRG#7635*/ id_lote_entrada
  from kolva_pcp.lote_entrada
 where numero_caixa = :numero_caixa
   and id_item_pedido_lote is null and coalesce(expedido, 0) = 0 and coalesce(cancelado, 0) = 0
   and peso = :peso
   and (cast(:id_lote_entrada as numeric) is null or id_lote_entrada = cast(:id_lote_entrada as numeric))
 order by id_lote_entrada desc
 limit 1
)sql"_s;

// The requisitions that already hold an item on this lot, leaving out the item being posted. A
// null item id becomes -1, so a row without an id is compared against every stored item. Columns 0
// and 2 give the message the requisition id and its movement date.
const QString kCaixaRequisitada = uR"sql(
select /*PRG#7635*/ r.id_requisicao_produto, r.documento, r.data_movimento
  from kolva_ven.requisicao_produto_item i
  join kolva_ven.requisicao_produto r on r.id_requisicao_produto = i.id_requisicao_produto
 where i.id_lote_entrada = :id_lote_entrada
   and i.id_requisicao_produto_item <> coalesce(:id_requisicao_produto_item, -1)
)sql"_s;

// The entry date and number of the invoice the lot came in on. It is reached through the reception
// item, the reception and its supplier, and the invoice is matched on number and series. A null
// series is compared as "X", so two null series match each other.
const QString kDataEntrada = uR"sql(
select /*PRG#7635*/ ne.data_entrada, ne.nota_entrada
  from kolva_pcp.lote_entrada le
  join kolva_ven.item_recepcao_produto ir on ir.id_item_recepcao_produto = le.id_item_recepcao_produto
  join kolva_ven.recepcao_produto r on r.id_recepcao_produto = ir.id_recepcao_produto
  join kolva_mat.fornecedor f on f.id_entidade = r.id_entidade
  join kolva_mat.nota_entrada ne on ne.codigo_fornecedor = f.codigo_fornecedor
                                and ne.nota_entrada = r.nota_entrada
                                and coalesce(ne.serie, 'X') = coalesce(r.serie, 'X')
 where le.id_lote_entrada = :id_lote_entrada
)sql"_s;

// The :produto parameter is matched against codigo_material, and column 2 is the stock row's ativo
// flag. With no stock row for the material in that warehouse the result is empty.
const QString kProdutoAtivo = uR"sql(
select /*PRG#7635*/ e.codigo_material, m.nome, e.ativo
  from kolva_mat.estoque e
  join kolva_mat.almoxarifado a on a.codigo_almoxarifado = e.codigo_almoxarifado
  join kolva_mat.material m on m.codigo_material = e.codigo_material
 where e.codigo_material = :produto and e.codigo_almoxarifado = :codigo_almoxarifado
)sql"_s;

// The box number is sent trimmed only when itemrules::somenteDigitos accepts it, and as "0"
// otherwise. A null lot leaves the lot filter open, so the newest free box with that number and
// exact weight is taken.
data::Statement caixaParaLote(const QString& numeroCaixa, double peso, const QVariant& lote)
{
    const QString numero = itemrules::somenteDigitos(numeroCaixa.trimmed()) ? numeroCaixa.trimmed() : u"0"_s;
    return {kCaixaParaLote, {{u"numero_caixa"_s, numero}, {u"peso"_s, peso}, {u"id_lote_entrada"_s, lote}}};
}

// Binds the lot and the item's own id, which kCaixaRequisitada leaves out of the search.
data::Statement caixaRequisitada(const QVariant& lote, const QVariant& item)
{
    return {kCaixaRequisitada, {{u"id_lote_entrada"_s, lote}, {u"id_requisicao_produto_item"_s, item}}};
}

// Reads the movement type's CONTABILIZAR column. Check 10 demands an account only when it reads 1.
data::Statement contabilizarSql(const QVariant& tipoMovimentacao)
{
    return BuscaValorSql(u"KOLVA_MAT.TIPO_MOVIMENTACAO"_s, u"CONTABILIZAR"_s, u"CODIGO_TIPO_MOVIMENTACAO"_s,
                         tipoMovimentacao);
}

data::Statement produtoAtivo(const QVariant& produto, const QVariant& almoxarifado)
{
    return {kProdutoAtivo, {{u"produto"_s, produto}, {u"codigo_almoxarifado"_s, almoxarifado}}};
}

// A null value gives an empty text. Any other value gives its date part in the short date format,
// with the time dropped.
QString dataCurta(const QVariant& v)
{
    return v.isNull() ? QString() : v.toDateTime().date().toString(shortDateFormat());
}

// A double is printed rounded to no decimals, so 4521.0 gives "4521" and 12.6 gives "13". Other
// types use their own text, and null gives an empty one.
QString numeroTexto(const QVariant& v)
{
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'f', 0);
    return v.toString();
}

} // namespace

// While the header is still being inserted, it is saved and put back in edit first, so the item's
// id_requisicao_produto points to a stored header. The new row then gets an empty box, quantity 1,
// its own id, and the user and terminal.
void TF_RequisicaoProdutoDetalhe::itemAfterInsert()
{
    data::Dataset* h = header();
    if (h->state() == data::DatasetState::Insert) {
        Grava();
        h->edit();
    }
    // Cleared so that any box and product given to the new row count as changed against these,
    // which lets the box checks run for it.
    old_NumeroCaixa.clear();
    old_CodProduto.clear();
    data::Dataset* q = qryRequisicaoProdutoItem;
    q->field(u"numero_caixa"_s).clear();
    q->field(u"quantidade"_s).setValue(1);
    // A scan read the next key with its first reads.
    const QString sequencia = u"kolva_ven.sq_requisicao_produto_item"_s;
    // When m_scanReads is set and its nextval read returns a row, that value is the id. An empty
    // result falls back to ProximoSequencial on the same sequence, so a new item always gets an id
    // from it.
    const data::Result proximo =
        m_scanReads ? m_scanReads->exec(u"SELECT nextval(:seq::regclass) SEQUENCIAL FROM DUAL"_s,
                                        {{u"seq"_s, sequencia}})
                    : data::Result();
    q->field(u"id_requisicao_produto_item"_s)
        .setValue(proximo.isEmpty() ? ProximoSequencial(sequencia) : proximo.value(0, 0).toDouble());
    q->field(u"id_requisicao_produto"_s).setValue(headerValue(u"id_requisicao_produto"_s));
    q->field(u"usuario"_s).setValue(UsuarioAtual());
    q->field(u"nome_terminal"_s).setValue(NomeEstacao());
}

void TF_RequisicaoProdutoDetalhe::itemAfterEdit()
{
    // The box as stored, taken when editing begins. itemBeforePost compares the row's box against
    // it, so an unchanged box is not looked up again or checked against other requisitions.
    old_NumeroCaixa = qryRequisicaoProdutoItem->field(u"numero_caixa"_s).asString();
}

// The checks run in their numbered order, and each refusal shows its message and then calls
// abortSilently. Every read they need is sent ahead in one batch, and the item's value is computed
// only after the last check.
void TF_RequisicaoProdutoDetalhe::itemBeforePost()
{
    data::Dataset* q = qryRequisicaoProdutoItem;
    const bool novaLinha = q->state() == data::DatasetState::Insert;
    // Recorded for every new row, including marks, because the mark branch below returns before
    // any check.
    if (novaLinha) V_OrigemProduto = q->field(u"origem"_s).asString();
    // Selecionado is consumed here. m_markPosted tells itemAfterPost that this post was a mark,
    // which changes how a stale row is handled there.
    if (Selecionado) {
        // A mark: no check runs and the value stays as it is.
        Selecionado = false;
        m_markPosted = true;
        return;
    }
    TF_RequisicaoProdutoItem* editor = F_RequisicaoProdutoItem;
    // Where a refusal sends the keyboard, when the editor shows that field.
    auto focar = [](QWidget* w) {
        if (w && w->isVisible() && w->isEnabled()) w->setFocus(Qt::OtherFocusReason);
    };
    auto erroDlg = [](const QString& texto) {
        ui::messageDlg(texto, ui::DlgType::Error);
        abortSilently();
    };
    auto erroBox = [](const QString& texto, const QString& caption) {
        ui::messageBox(texto, caption, QMessageBox::Ok, ui::Icon::Error);
        abortSilently();
    };
    const int origem = itemrules::origemIndex(q->field(u"origem"_s).asString());
    const QString caixa = q->field(u"numero_caixa"_s).asString();
    const QVariant sequencial = q->field(u"sequencial_produto"_s).value();
    const QVariant dataMovimento = headerValue(u"data_movimento"_s);
    const QVariant almoxarifado = headerValue(u"codigo_almoxarifado"_s);

    // The checks' reads go ahead in one batch, from the row as it stands; a check whose
    // inputs an earlier one changed (an external-label box found, its lot) reads again.
    data::Prefetch pre(db());
    {
        const QVariant empenho = q->field(u"codigo_empenho"_s).value();
        const QVariant objeto = q->field(u"codigo_objeto_custo"_s).value();
        const QVariant lote = q->field(u"id_lote_entrada"_s).value();
        // Worked out from the box before check 5, which may change the row. Check 8 works it out
        // again from the box read after that check.
        const bool caixaMudou = itemrules::caixaMudou(caixa, old_NumeroCaixa);
        // Each statement is queued under the same condition as the check that uses it. A statement
        // whose check will not run is never read.
        std::vector<data::Statement> ahead{
            {kInventario, {{u"sequencial_produto"_s, sequencial}, {u"data_movimento"_s, dataMovimento}}},
            {kMaterialBloqueado, {{u"sequencial_produto"_s, sequencial}}}};
        if (origem == itemrules::Manual) ahead.push_back(LeConfiguracaoSql(u"versao_controle_estoque"_s));
        if (caixaMudou) ahead.push_back(caixaParaLote(caixa, q->field(u"peso"_s).asDouble(), lote));
        ahead.push_back(contabilizarSql(headerValue(u"codigo_tipo_movimentacao"_s)));
        ahead.push_back(editor->contaContabilSql(empenho));
        if (!empenho.isNull()) ahead.push_back(editor->contaGrupoSql(sequencial, empenho));
        if (!empenho.isNull() && !objeto.isNull())
            ahead.push_back(TF_RequisicaoProdutoItem::contaPermitidaSql(objeto, 0, {}));
        if (caixaMudou && !lote.isNull())
            ahead.push_back(caixaRequisitada(lote, q->field(u"id_requisicao_produto_item"_s).value()));
        if (!lote.isNull()) ahead.push_back({kDataEntrada, {{u"id_lote_entrada"_s, lote}}});
        ahead.push_back(produtoAtivo(q->field(u"produto"_s).value(), almoxarifado));
        pre.send(ahead);
    }

    // 3. An inventory under way for the product.
    const data::Result inventario =
        pre.exec(kInventario, {{u"sequencial_produto"_s, sequencial}, {u"data_movimento"_s, dataMovimento}});
    if (!inventario.isEmpty())
        erroDlg(u"Atenção! Não é possível fazer a Requisição do Produto %1 com Data de Movimento %2 pois "
                u"existe o "
                u"Inventário %3 Data %4 Iniciado!"_s.arg(
                    inventario.value(0, 2).toString(), dataCurta(dataMovimento),
                    numeroTexto(inventario.value(0, 0)), dataCurta(inventario.value(0, 1))));
    // 4. The material blocked.
    const data::Result bloqueio = pre.exec(kMaterialBloqueado, {{u"sequencial_produto"_s, sequencial}});
    if (!bloqueio.isEmpty() && bloqueio.value(0, 0).toString() == u"B"_s)
        erroDlg(u"Não é possível realizar esta operação com um material bloqueado !"_s);
    // 5. The external-label box, unless the stored row keeps its box and product.
    if (itemrules::buscaCaixaTerceiroAoGravar(origem, novaLinha, caixa, old_NumeroCaixa,
                                              q->field(u"produto"_s).asString(), old_CodProduto) &&
        !editor->BuscaCaixaTerceiro(q->field(u"produto"_s).asString(), q->field(u"peso"_s).asDouble(), true))
        erroBox(u"Caixa de Terceiro não encontrada/expedida/cancelada! Tente informar outro peso."_s,
                kAdvertencia);
    // Read again because check 5's lookup can put a box into the row.
    const QString numeroCaixa = q->field(u"numero_caixa"_s).asString();
    // 6. Manual items under stock control version 2.
    if (origem == itemrules::Manual &&
        primeiroValor(pre.exec(LeConfiguracaoSql(u"versao_controle_estoque"_s))).toDouble() == 2)
        erroBox(u"Origem Produto \"Manual\" não permitida para Versão Controle Estoque 2! "_s, u"Erro"_s);
    // 7. A box, unless typed by hand.
    if (numeroCaixa.isEmpty() && origem != itemrules::Manual)
        erroBox(u"Número da Caixa não informado!"_s, kAdvertencia);
    // 8. The box to its lot: free and of exactly this weight.
    const bool caixaMudou = itemrules::caixaMudou(numeroCaixa, old_NumeroCaixa);
    // When the box is unchanged since editing began, the stored lot is kept and no lookup runs.
    if (caixaMudou) {
        const data::Result lote = pre.exec(caixaParaLote(numeroCaixa, q->field(u"peso"_s).asDouble(),
                                                         q->field(u"id_lote_entrada"_s).value()));
        if (lote.isEmpty()) erroBox(u"Caixa não encontrada!"_s, kAdvertencia);
        // Reached only when a free box was found. The lot written here is the one checks 12 and 13
        // read.
        q->field(u"id_lote_entrada"_s).setValue(lote.value(0, 0));
    }
    // 9. The box's warehouse (own-label boxes carry theirs in the row).
    if (origem != itemrules::Terceiro && !numeroCaixa.isEmpty() &&
        q->field(u"codigo_almoxarifado"_s).asInteger() != almoxarifado.toLongLong()) {
        ui::messageDlg(
            u"Esta Etiqueta Encontra-se no Almoxarifado: \"%1\" . Não é Possível Fazer a Requisição da "
            u"Mesma para o Almoxarifado: \"%2\""_s.arg(q->field(u"almoxarifado"_s).asString(),
                                                       headerValue(u"nome"_s).toString()),
            ui::DlgType::Warning);
        abortSilently();
    }
    // 10. An accounted movement type needs an account, and the account its cost object.
    const QVariant empenho = q->field(u"codigo_empenho"_s).value();
    // AbreContaContabil runs at most once per post, although checks 10, 11 and 15 each need the
    // account open.
    bool contaAberta = false;
    auto abreConta = [&] {
        if (contaAberta) return;
        editor->AbreContaContabil(empenho, pre);
        contaAberta = true;
    };
    const QVariant contabilizar =
        primeiroValor(pre.exec(contabilizarSql(headerValue(u"codigo_tipo_movimentacao"_s))));
    if (contabilizar.toDouble() == 1) {
        if (empenho.isNull()) {
            ui::messageDlg(
                u"O Tipo de Movimentação informado exige que o campo Conta Contábil seja informado. \r"
                u"Preencha esse campo para continuar!"_s,
                ui::DlgType::Information);
            focar(editor->DBEdit1);
            abortSilently();
        }
        abreConta();
        // An account query with no row counts as an account without a cost center.
        const bool centroCusto = !editor->Q_ContaContabil->isEmpty() &&
                                 editor->Q_ContaContabil->field(u"possui_centro_custo"_s).asDouble() == 1;
        if (centroCusto && q->field(u"codigo_objeto_custo"_s).isNull()) {
            ui::messageDlg(
                u"A Conta Contábil informada necessita de Objeto de Custo. \rPreencha esse campo para "
                u"continuar!"_s,
                ui::DlgType::Information);
            focar(editor->edObjCusto);
            abortSilently();
        }
    }
    // 11. The account allowed for the product, the cost object for the user and the account.
    if (!empenho.isNull()) {
        // The account must belong to the product's group. An empty Q_BuscaContaGrupo refuses the
        // item.
        editor->AbreContaGrupo(sequencial, empenho, pre);
        if (editor->Q_BuscaContaGrupo->isEmpty()) {
            ui::messageDlg(
                u"Conta contábil não cadastrada na aba consumo do grupo de família do material deste "
                u"produto OU conta não visível no módulo financeiro OU conta não é do último nível OU "
                u"conta não está ativa, por favor, verifique !"_s,
                ui::DlgType::Warning);
            abortSilently();
        }
        const QVariant objeto = q->field(u"codigo_objeto_custo"_s).value();
        if (!objeto.isNull()) {
            abreConta();
            if (!editor->contaPermitida(objeto, pre)) {
                ui::messageDlg(
                    u"Objeto custo não permitido pro usuário OU objeto custo não permitido pra conta "
                    u"informada OU objeto custo não está ativo, por favor, verifique !"_s,
                    ui::DlgType::Warning);
                abortSilently();
            }
        }
    }
    // 12. The box already in another requisition.
    if (caixaMudou) {
        // The lot read here is the one check 8 has just set, so it can differ from the prefetched
        // one.
        const data::Result outra = pre.exec(caixaRequisitada(
            q->field(u"id_lote_entrada"_s).value(), q->field(u"id_requisicao_produto_item"_s).value()));
        if (!outra.isEmpty())
            erroDlg(u"A caixa %1 já foi requisitada na Requisção %2 do dia %3! Por favor, verifique! "_s.arg(
                numeroCaixa, numeroTexto(outra.value(0, 0)), dataCurta(outra.value(0, 2))));
    }
    // 13. Not before the goods arrived (every post).
    const data::Result entrada =
        pre.exec(kDataEntrada, {{u"id_lote_entrada"_s, q->field(u"id_lote_entrada"_s).value()}});
    // Runs on every post. A null lot, or a lot with no matched invoice, returns no row and is not
    // refused. A movement on the 9th against an entry on the 10th is refused.
    if (!entrada.isEmpty() && dataMovimento.toDateTime() < entrada.value(0, 0).toDateTime())
        erroDlg(
            u"Atenção a Data da Movimentação da Requisição não pode ser Menor que a Data de Entrada da Nota "
            u"Fiscal! \rNF: %1 Data Entrada: %2. Por favor, verifique! "_s.arg(
                numeroTexto(entrada.value(0, 1)), dataCurta(entrada.value(0, 0))));
    // 14. The product active in the warehouse (no stock row: no refusal).
    const data::Result estoque = pre.exec(produtoAtivo(q->field(u"produto"_s).value(), almoxarifado));
    if (!estoque.isEmpty() && estoque.value(0, 2).toDouble() == 0) {
        ui::messageDlg(
            u"Produto: %1-%2, não está ativado para o almoxarifado %3\nPor favor verifique!"_s.arg(
                numeroTexto(estoque.value(0, 0)), estoque.value(0, 1).toString(), numeroTexto(almoxarifado)),
            ui::DlgType::Warning);
        focar(editor->edCodigoProduto);
        abortSilently();
    }
    // 15. A movement type that requires a cost object needs an account that takes one.
    abreConta();
    // 0 when the account query is empty, otherwise possui_centro_custo as an integer. Both sides
    // go to itemrules::contaConflitaComTipo.
    const int centroCusto = editor->Q_ContaContabil->isEmpty()
                                ? 0
                                : int(editor->Q_ContaContabil->field(u"possui_centro_custo"_s).asDouble());
    if (itemrules::contaConflitaComTipo(int(headerValue(u"requer_objeto_custo"_s).toDouble()), centroCusto)) {
        ui::messageDlg(
            u"Atenção. Não é permitido informar um \"Tipo Movimentação\" que \"Requer Objeto de Custo\" e "
            u"uma Conta Contábil que Não \"Requer Objeto de Custo\". Por favor, verifique! "_s,
            ui::DlgType::Error);
        focar(editor->DBEdit1);
        abortSilently();
    }
    // 16. The total value.
    editor->CalculaValor();
    Selecionado = false;
}

void TF_RequisicaoProdutoDetalhe::itemAfterPost()
{
    // Read and cleared in one step, so the mark flag lasts for this post only, whichever path
    // follows.
    const bool mark = std::exchange(m_markPosted, false);
    // The item editor's save applies the row in its transaction and forgets the change
    // only after its commit.
    if (itemApplyDeferred) {
        DocumentLock();
        return;
    }
    try {
        qryRequisicaoProdutoItem->applyUpdates();
    } catch (const StaleRowError& e) {
        // On a normal post a stale row goes on to the caller unchanged.
        if (!mark) throw;
        // Another station changed or deleted the item: say so and show the items as
        // they are now; a mark is not worth keeping over that.
        ui::handleException(e);
        qryRequisicaoProdutoItem->refresh();
        DocumentLock();
        return;
    } catch (const DbError& e) {
        // mostraCaixaRequisitada may show its own message and refuse. When it returns instead, the
        // original error is rethrown.
        mostraCaixaRequisitada(e);
        throw;
    }
    // Reached only when applyUpdates returned, so a failed apply leaves the change pending in the
    // dataset.
    qryRequisicaoProdutoItem->commitUpdates();
    DocumentLock();
}

void TF_RequisicaoProdutoDetalhe::mostraCaixaRequisitada(const DbError& e)
{
    // Acts only on a unique violation (SQLSTATE 23505) of the box index. Any other error returns
    // at once, and the caller rethrows it.
    if (e.sqlState() != u"23505"_s || e.constraint() != kIndiceCaixa) return;
    // Another station took the box between the check and the write.
    data::Dataset* q = qryRequisicaoProdutoItem;
    const data::Result outra =
        db().exec(kCaixaRequisitada,
                  {{u"id_lote_entrada"_s, q->field(u"id_lote_entrada"_s).value()},
                   {u"id_requisicao_produto_item"_s, q->field(u"id_requisicao_produto_item"_s).value()}});
    // The other item may already be gone. Then nothing is shown and the database error goes on.
    if (outra.isEmpty()) return;
    ui::messageDlg(u"A caixa %1 já foi requisitada na Requisção %2 do dia %3! Por favor, verifique! "_s.arg(
                       q->field(u"numero_caixa"_s).asString(), numeroTexto(outra.value(0, 0)),
                       dataCurta(outra.value(0, 2))),
                   ui::DlgType::Error);
    abortSilently();
}

void TF_RequisicaoProdutoDetalhe::itemBeforeDelete()
{
    // The situation is read from the stored requisition, not from the header dataset, so a close
    // saved elsewhere also refuses the delete.
    const QVariant situacao = BuscaValor(u"kolva_ven.requisicao_produto"_s, u"situacao"_s,
                                         u"id_requisicao_produto"_s, headerValue(u"id_requisicao_produto"_s));
    if (situacao.toString() == u"F"_s) {
        ui::messageDlg(
            u"OPERAÇÃO NÃO PERMITIDA! Não é possivel excluir itens desta Requisição, pois a mesma já foi "
            u"Fechada. Por favor reabra a requisição para poder excluir ou alterar os itens."_s,
            ui::DlgType::Error, QMessageBox::Ok);
        abortSilently();
    }
}

void TF_RequisicaoProdutoDetalhe::itemAfterCancel()
{
    // A new item given up: with no item left the header may change again.
    qryRequisicaoProdutoItemAfterScroll();
    DocumentLock();
}

} // namespace kolva
