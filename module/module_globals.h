#pragma once
// The module-wide objects and references every window reaches.
#include <QDateTime>
#include <QPointer>
#include <functional>

class QDialog;
class QObject;

namespace kolva {

class TDataModule_Library;
class TF_Erro;

struct ModuleGlobals
{
    // Owns the module-wide objects; goes when the module is unloaded.
    QObject* application = nullptr;
    // Lookup dialogs (TF_PesquisaGlobal, TF_PesquisaGlobal2, TF_PesquisaGlobal5) and
    // the multi-select dialog register themselves here when the framework creates them.
    QObject* F_PesquisaGlobal = nullptr;
    QObject* F_PesquisaGlobal2 = nullptr;
    QObject* F_PesquisaGlobal5 = nullptr;
    QObject* F_PesquisaGlobal5Report = nullptr;
    TF_Erro* F_Erro = nullptr;
    TDataModule_Library* DataModule_Library = nullptr;
    // The requisition list most recently created by Ex_F_RequisicaoProduto.
    QPointer<QDialog> F_RequisicaoProduto;
};

ModuleGlobals& globals();

// Factories the module's windows register at start-up, so the module layer does not
// depend on every window it opens.
struct ModuleFactories
{
    std::function<QObject*(QObject*owner)> pesquisaGlobal, pesquisaGlobal2, pesquisaGlobal5,
        pesquisaGlobal5Report;
    std::function<TF_Erro*(QObject* owner)> erro;
    std::function<QDialog*(QObject* owner)> requisicaoProduto;
};
ModuleFactories& factories();

// The workstation's clock; tests replace it to put the clocks a set distance apart.
extern std::function<QDateTime()> localClock;

// Start-up at load: the module-wide objects in their order and the date format.
void moduleStartup();
// What unloading does: the application object and everything it still owns go.
void moduleUnload();

// The three entry points, as the exported functions call them.
void DBSync(void* handle);
void Ex_F_RequisicaoProduto(bool modal);
void LibExit();

// Runs an entry point for the host: no error crosses the C boundary. Failures go to
// the error window once DBSync has installed it, to stderr before that.
void callFromHost(const char* entry, const std::function<void()>& f) noexcept;

// True when the two clocks are at most three hours apart.
bool clocksAgree(const QDateTime& server, const QDateTime& local);

} // namespace kolva
