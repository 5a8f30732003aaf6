/*
 * Window-free decisions for requisition items, each a pure function of its arguments with no
 * shared state: the caller gathers field values, calls one of these and acts on the answer. Unit
 * and letter comparisons are exact, so "kg" or "p" match nothing, while pallet codes are trimmed
 * before their characters are read.
 */
#include "itemrules.h"

using namespace Qt::StringLiterals;

namespace kolva::itemrules {

int origemIndex(const QString& letra)
{
    if (letra == u"P"_s) return Propria;
    if (letra == u"T"_s) return Terceiro;
    if (letra == u"M"_s) return Manual;
    return -1;
}

QString origemLetra(int index)
{
    switch (index) {
    case Propria:
        return u"P"_s;
    case Terceiro:
        return u"T"_s;
    case Manual:
        return u"M"_s;
    default:
        return {};
    }
}

double valorTotal(const QString& unidade, double valorUnitario, double peso, double quantidade)
{
    return valorUnitario * (unidade == u"KG"_s ? peso : quantidade);
}

double valorTotalPallet(const QString& unidade, double valorUnitario, double peso)
{
    // Quantity is not even an argument: a "CX" pallet at 2.5 totals 2.5 whatever its box count.
    return unidade == u"KG"_s ? valorUnitario * peso : valorUnitario;
}

double quantidadeCaixa(bool apuracaoQuantidadeExpedida, double quantidade)
{
    return apuracaoQuantidadeExpedida ? quantidade : 1;
}

bool caixaMudou(const QString& numeroCaixa, const QString& oldNumeroCaixa)
{
    return numeroCaixa != oldNumeroCaixa;
}

bool buscaCaixaTerceiroAoGravar(int origem, bool novaLinha, const QString& numeroCaixa,
                                const QString& oldNumeroCaixa, const QString& produto,
                                const QString& oldProduto)
{
    if (origem != Terceiro) return false;
    return novaLinha || numeroCaixa != oldNumeroCaixa || produto != oldProduto;
}

bool buscaCaixaTerceiroAoSairDoPeso(int origem, double peso, const QString& numeroCaixa,
                                    const QString& oldNumeroCaixa, const QString& produto,
                                    const QString& oldProduto)
{
    // A zero weight never triggers the lookup, and unlike the posting check a new row gets no
    // lookup of its own.
    if (origem != Terceiro || peso == 0) return false;
    return numeroCaixa != oldNumeroCaixa || produto != oldProduto;
}

ObjetoCustoDaConta objetoCustoDaConta(int possuiCentroCusto, int possuiObjetoCusto)
{
    // Both flags 1 force; any nonzero centre flag otherwise (2 included) is editable; centre 0
    // clears whatever the object flag says.
    if (possuiCentroCusto == 1 && possuiObjetoCusto == 1) return ObjetoCustoDaConta::Forcado;
    if (possuiCentroCusto != 0) return ObjetoCustoDaConta::Editavel;
    return ObjetoCustoDaConta::Limpo;
}

bool contaConflitaComTipo(int requerObjetoCusto, int possuiCentroCusto)
{
    return requerObjetoCusto == 1 && possuiCentroCusto == 0;
}

bool somenteDigitos(const QString& texto)
{
    if (texto.isEmpty()) return false;
    // QChar compares code units, so only ASCII digits pass; full-width or other scripts' digits
    // fail.
    for (const QChar c : texto)
        if (c < u'0' || c > u'9') return false;
    return true;
}

bool ehCodigoDeBarras(const QString& codigo)
{
    return codigo.size() >= 16;
}

QString codigoPalletComP(const QString& texto)
{
    const QString t = texto.trimmed();
    // When nothing needs adding the untrimmed original comes back, blanks and all; otherwise the
    // result is built from the trimmed text.
    if (t.isEmpty() || t.front().toUpper() == u'P') return texto;
    return u"P"_s + t;
}

std::optional<qlonglong> idPallet(const QString& codigo)
{
    // "P00000000012345" gives "00000000012345", then 12345; "P" alone leaves an empty string,
    // which somenteDigitos refuses. Fourteen digits always fit in a qlonglong.
    const QString numero = codigo.trimmed().mid(1, 14);
    if (!somenteDigitos(numero)) return std::nullopt;
    return numero.toLongLong();
}

bool producaoDepoisDoMovimento(const QDateTime& movimento, const QDateTime& producao)
{
    // An invalid production time never blocks, and only dates compare: produced at 10:00 on the
    // movement's day is not after it.
    return producao.isValid() && movimento.date() < producao.date();
}

} // namespace kolva::itemrules
