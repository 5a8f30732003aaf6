/*
 * Fills the factory table and the static hooks, so the module layer and the shared windows reach
 * concrete windows and routines without including them. It must run before moduleStartup, which
 * reads the factories when it creates the module-wide objects.
 */
#include "wiring.h"
#include "C_EntryGrid5.h"
#include "C_FiltroGlobal2.h"
#include "C_PesquisaGlobal.h"
#include "C_PesquisaGlobal2.h"
#include "C_PesquisaGlobal5.h"
#include "C_PesquisaGlobal5Report.h"
#include "C_Print_Form.h"
#include "U_Datamodule_Library.h"
#include "U_Erro.h"
#include "U_ProcessarContabilizacaoInconsistencia.h"
#include "U_RequisicaoProduto.h"
#include "module_globals.h"
#include "rotinasbanco.h"

namespace kolva {

void registerModuleWindows()
{
    ModuleFactories& f = factories();
    // The shared lookup dialogs run their statements on "Data_Base".
    f.pesquisaGlobal = [](QObject* owner) -> QObject* { return new TF_PesquisaGlobal(&db(), owner); };
    f.pesquisaGlobal2 = [](QObject* owner) -> QObject* { return new TF_PesquisaGlobal2(&db(), owner); };
    f.pesquisaGlobal5 = [](QObject* owner) -> QObject* { return new TF_PesquisaGlobal5(&db(), owner); };
    f.pesquisaGlobal5Report = [](QObject* owner) -> QObject* {
        return new TF_PesquisaGlobal5Report(&db(), owner);
    };
    // The owner is ignored and the window has no parent; Ex_F_RequisicaoProduto ties its lifetime
    // to a helper object under the application object instead.
    f.requisicaoProduto = [](QObject*) -> QDialog* { return new TF_RequisicaoProduto(); };
    TF_Erro::showInconsistencies = &TF_ProcessarContabilizacaoInconsistencia::mostrar;
    TF_EntryGrid5::filterBuilder = &runFilterBuilder;
    TF_Print_Form::verificaPermissao = &VerificaPermissao;
    TF_Print_Form::logotipoEmpresa = &LogotipoEmpresa;
}

} // namespace kolva
