// The module's three entry points and its load and unload code. Nothing else is
// exported.
#include "module_globals.h"
#include "wiring.h"

#define KOLVA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Start-up runs when the host loads the library; unloading frees what is left.
struct ModuleLifetime
{
    ModuleLifetime()
    {
        kolva::registerModuleWindows();
        kolva::moduleStartup();
    }
    ~ModuleLifetime() { kolva::moduleUnload(); }
} g_lifetime;
} // namespace

KOLVA_EXPORT void DBSync(void*, void* handle, void*)
{
    kolva::callFromHost("DBSync", [handle] { kolva::DBSync(handle); });
}

KOLVA_EXPORT void Ex_F_RequisicaoProduto(void*, int modal)
{
    kolva::callFromHost("Ex_F_RequisicaoProduto", [modal] { kolva::Ex_F_RequisicaoProduto(modal != 0); });
}

KOLVA_EXPORT void LibExit()
{
    kolva::callFromHost("LibExit", [] { kolva::LibExit(); });
}
