#pragma once
// Barcode entry decisions that need no window: cutting the box number out of a barcode
// by its layout, and the checks a box passes before it becomes a requisition item.
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

namespace kolva {

// One field of a barcode layout: 1-based start and length in characters.
struct CampoCodigoBarras
{
    int posicao = 0;
    int qtdDigitos = 0;
};

// The layout registered for one barcode length.
struct LayoutCodigoBarras
{
    std::optional<CampoCodigoBarras> numeroCaixa;   // "NUMERO_CAIXA"
    std::optional<CampoCodigoBarras> codigoFabrica; // "CODIGO_FABRICA"
};

struct CorteCaixa
{
    enum class Falha { Nenhuma, TamanhoNaoCadastrado, Invalido };
    QString caixa; // empty when there is none
    Falha falha = Falha::Nenhuma;
};

// The box number of a barcode. `layout` is the layout of the trimmed code's length, none
// when that length is not registered. With imprimeEmpresa = 1 the box number runs on over
// the factory code. A layout without a box field gives an empty box and no failure; a
// barcode too short for the field, or a box number that is not all digits, is Invalido.
CorteCaixa cortaNumeroCaixa(const QString& codigo, const std::optional<LayoutCodigoBarras>& layout,
                            int imprimeEmpresa);

// The messages of the cut.
QString mensagemTamanhoNaoCadastrado(int tamanho);
QString mensagemCodigoInvalido();

// The box as Q_BuscaCaixa reads it, and what the requisition on screen asks of it.
struct CaixaLida
{
    bool encontrada = false;
    QString caixa;
    double cancelado = 0, expedido = 0, bloqueado = 0;
    QVariant sobraProducao; // null counts as 0
    qlonglong sequencialProduto = 0;
    QString codigoProduto;
    QVariant codigoAlmoxarifado;
    QString nomeAlmoxarifado;
    QDateTime dataProducao;
    QString especieMovimento;
    QVariant liberado;
};
struct RequisicaoLeitura
{
    QSet<qlonglong> produtosOP; // the production order's products (Q_BuscaOP)
    QVariant codigoAlmoxarifado;
    QString nomeAlmoxarifado;
    QDateTime dataMovimento;
};

struct RecusaCaixa
{
    int numero = 0; // 1..9; 0 = the box passes
    QString texto;
    bool erro = false; // error dialog; else warning
};

// The first of the nine checks the box fails, in their order. Check 4 (blocked) carries
// the generic text; the window replaces it with the block record's message when there is one.
RecusaCaixa verificaCaixa(const CaixaLida& c, const RequisicaoLeitura& r);
// The text of check 4 without a block record.
QString mensagemBloqueioGenerica();

} // namespace kolva
