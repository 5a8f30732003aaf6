// Cutting the box number out of a scanned barcode, for any layout and any text: a box
// number that comes out is always all digits and of the layout's length.
#include "CodigoBarras.h"
#include "fuzz.h"

using kolva::CampoCodigoBarras;
using kolva::CorteCaixa;
using kolva::LayoutCodigoBarras;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    // Six bytes of layout, then the barcode as read.
    const int imprimeEmpresa = data[0] % 3;
    std::optional<LayoutCodigoBarras> layout;
    if (data[1] % 8 != 0) {
        layout = LayoutCodigoBarras{};
        if (data[1] & 1)
            layout->numeroCaixa = CampoCodigoBarras{int(data[2] % 40) - 2, int(data[3] % 24) - 2};
        if (data[1] & 2) layout->codigoFabrica = CampoCodigoBarras{int(data[4] % 40), int(data[5] % 8) - 1};
    }
    const QString codigo = QString::fromUtf8(fuzz::bytes(data + 6, size - 6));
    const CorteCaixa corte = kolva::cortaNumeroCaixa(codigo, layout, imprimeEmpresa);

    if (!layout)
        fuzz::check(corte.falha == CorteCaixa::Falha::TamanhoNaoCadastrado, "no layout, no cut", codigo);
    if (corte.falha != CorteCaixa::Falha::Nenhuma)
        fuzz::check(corte.caixa.isEmpty(), "a refused cut gives no box", codigo);
    for (const QChar c : corte.caixa)
        fuzz::check(c >= u'0' && c <= u'9', "a box number is all digits", corte.caixa);
    if (!corte.caixa.isEmpty()) {
        fuzz::check(codigo.trimmed().contains(corte.caixa), "the box number is part of the barcode", codigo);
        int expected = layout->numeroCaixa->qtdDigitos;
        if (imprimeEmpresa == 1 && layout->codigoFabrica) expected += layout->codigoFabrica->qtdDigitos;
        fuzz::check(corte.caixa.size() == expected, "the box number has the layout's length", corte.caixa);
    }
    return 0;
}
