#pragma once
// The requisition list shown and active, as the host's command leaves it. Header only:
// for the test programs that link the module's windows.
#include "U_RequisicaoProduto.h"
#include "module_globals.h"

#include <QApplication>
#include <memory>

namespace kolva::test {

inline std::unique_ptr<TF_RequisicaoProduto> openList()
{
    auto w = std::make_unique<TF_RequisicaoProduto>();
    globals().F_RequisicaoProduto = w.get();
    w->show();
    QApplication::setActiveWindow(w.get());
    return w;
}

} // namespace kolva::test
