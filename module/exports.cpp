// The module's three entry points and its load and unload code. Nothing else is
// exported.
#include "module_globals.h"
#include "wiring.h"

#include <QtGlobal>
#include <exception>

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

// Errors reach the host as they would from any call into the module: here they
// cannot cross the C boundary, so they are reported and the call returns.
template <class F>
static void callFromHost(const char* entry, F&& f) noexcept
{
    try {
        f();
    } catch (const std::exception& e) {
        qCritical("%s: %s", entry, e.what());
    } catch (...) {
        qCritical("%s: unknown error", entry);
    }
}

KOLVA_EXPORT void DBSync(void*, void* handle, void*)
{
    callFromHost("DBSync", [handle] { kolva::DBSync(handle); });
}

KOLVA_EXPORT void Ex_F_RequisicaoProduto(void*, int modal)
{
    callFromHost("Ex_F_RequisicaoProduto", [modal] { kolva::Ex_F_RequisicaoProduto(modal != 0); });
}

KOLVA_EXPORT void LibExit()
{
    callFromHost("LibExit", [] { kolva::LibExit(); });
}
