#include "wiring.h"
#include "U_Erro.h"
#include "U_ProcessarContabilizacaoInconsistencia.h"
#include "module_globals.h"

namespace kolva {

void registerModuleWindows()
{
    TF_Erro::showInconsistencies = &TF_ProcessarContabilizacaoInconsistencia::mostrar;
}

} // namespace kolva
