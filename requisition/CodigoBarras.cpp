/*
 * Barcode rules for the requisition. cortaNumeroCaixa cuts the box number out of a scanned code
 * according to its layout. verificaCaixa checks a box that has been read against the requisition,
 * in a fixed order, and returns the first refusal as a code, a message and a flag. The message
 * helpers keep the wording in one place.
 */
#include "CodigoBarras.h"
#include "itemrules.h"
#include "rotinasbanco.h"

using namespace Qt::StringLiterals;

namespace kolva {

QString mensagemTamanhoNaoCadastrado(int tamanho)
{
    return u"Tamanho(%1) do Código de Barras não cadastrado!"_s.arg(tamanho);
}

QString mensagemCodigoInvalido()
{
    return u"Código de Barras Inválido!"_s;
}

// With no layout the result is TamanhoNaoCadastrado; a layout without a box field returns a
// default CorteCaixa. The position is 1-based, and 0 or a negative value is treated as 1. Example:
// position 5, six digits, gives mid(4, 6). When imprimeEmpresa is 1, the factory-code digits are
// added to the length.
CorteCaixa cortaNumeroCaixa(const QString& codigo, const std::optional<LayoutCodigoBarras>& layout,
                            int imprimeEmpresa)
{
    const QString code = codigo.trimmed();
    if (!layout) return {{}, CorteCaixa::Falha::TamanhoNaoCadastrado};
    if (!layout->numeroCaixa) return {}; // nothing to cut, nothing to say
    int q = layout->numeroCaixa->qtdDigitos;
    const int s = layout->numeroCaixa->posicao;
    if (imprimeEmpresa == 1 && layout->codigoFabrica) q += layout->codigoFabrica->qtdDigitos;
    const QString caixa = q > 0 ? code.mid(qMax(s, 1) - 1, q) : QString();
    // Too short a code yields fewer than q characters and is refused; a length of 0 passes with an
    // empty number, and a negative length is refused.
    if (caixa.size() != q) return {{}, CorteCaixa::Falha::Invalido};
    // Box numbers are numbers: anything else would only fail later as a conversion error.
    for (const QChar ch : caixa)
        if (ch < u'0' || ch > u'9') return {{}, CorteCaixa::Falha::Invalido};
    return {caixa, CorteCaixa::Falha::Nenhuma};
}

QString mensagemBloqueioGenerica()
{
    return u"Operação não permitida! Esse produto foi bloqueado pelo processo de Bloqueio Produção! Verifique!"_s;
}

RecusaCaixa verificaCaixa(const CaixaLida& c, const RequisicaoLeitura& r)
{
    const QString quoted = u"\""_s + c.caixa + u"\""_s;
    // Checks run in order and the first failure wins, codes 1 to 9. Only codes 8 and 9 set the
    // third field to true, and an all-clear returns a default RecusaCaixa.
    if (!c.encontrada)
        return {1, u"Operação não Permitida! Caixa %1 não foi localizada na Produção!"_s.arg(quoted), false};
    if (c.cancelado == 1)
        return {2, u"Operação não Permitida! Caixa %1 esta Cancelada no Sistema!"_s.arg(quoted), false};
    if (c.expedido == 1)
        return {3, u"Operação não Permitida! Caixa %1 esta Expedida no Sistema!"_s.arg(quoted), false};
    if (c.bloqueado == 1) return {4, mensagemBloqueioGenerica(), false};
    // A null or zero leftover weight is refused; unlike codes 1 to 3, this message shows the box
    // without quotes.
    if (c.sobraProducao.isNull() || c.sobraProducao.toDouble() == 0)
        return {5, u"Operação não Permitida! Caixa %1 não foi pesada em um lote de sobra!"_s.arg(c.caixa),
                false};
    if (!r.produtosOP.contains(c.sequencialProduto))
        return {
            6,
            u"Operação não Permitida! O produto %1 não pertence a OP informada. Por favor verifique!"_s.arg(
                c.codigoProduto),
            false};
    // Compared as numbers: equal numeric texts match, and texts that are not numbers both convert
    // to 0.
    if (c.codigoAlmoxarifado.toDouble() != r.codigoAlmoxarifado.toDouble())
        return {
            7,
            u"Esta Etiqueta Encontra-se no Almoxarifado: \"%1\" . Não é Possível Fazer a Requisição da Mesma "
            "para o Almoxarifado: \"%2\""_s.arg(c.nomeAlmoxarifado, r.nomeAlmoxarifado),
            false};
    // Compared by day: a box produced this morning may leave on a requisition dated today.
    if (itemrules::producaoDepoisDoMovimento(r.dataMovimento, c.dataProducao))
        return {
            8,
            u"Operação não permitida! A caixa %1 está com Data Produção (%2) maior que a Data de Movimento "
            "da Requisição! Por favor, verifique! "_s.arg(c.caixa, variantToText(c.dataProducao)),
            true};
    // Only returns are checked here; a null or non-numeric liberado converts to 0 and is refused
    // as still open.
    if (c.especieMovimento == u"DEV"_s && c.liberado.toDouble() == 0)
        return {9,
                u"Operação não permitida! Esta etiqueta é de origem \"Devolução\" e a mesma encontra-se em "
                u"aberto! "
                "É necessário concluir a Devolução para efetuar a saida desta etiqueta! "_s,
                true};
    return {};
}

} // namespace kolva
