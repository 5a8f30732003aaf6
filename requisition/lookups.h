#pragma once
// The requisition windows' way to the module-wide lookup dialog and the "..." buttons
// beside their fields that open it (F3 does the same from the field).
#include <QString>

class QToolButton;
class QWidget;

namespace kolva {

class TF_PesquisaGlobal5;

// A "..." button that takes no focus, with the tooltip "Pesquisar (F3)".
QToolButton* lookupButton(QWidget* parent, const QString& name);
// The module's lookup dialog; an error when the module has none (before start-up).
TF_PesquisaGlobal5* pesquisa5();

} // namespace kolva
