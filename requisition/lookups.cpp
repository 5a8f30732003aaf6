#include "lookups.h"
#include "C_Global_Form5.h"
#include "C_PesquisaGlobal5.h"
#include "errors.h"
#include "module_globals.h"

#include <QToolButton>

namespace kolva {

QToolButton* lookupButton(QWidget* parent, const QString& name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QStringLiteral("..."));
    b->setToolTip(QStringLiteral("Pesquisar (F3)"));
    b->setFocusPolicy(Qt::NoFocus);
    // It puts the keyboard into its field itself; the field's check must not stand in
    // the way of looking up a right value.
    TF_Global_Form5::leavesPendingInput(b);
    return b;
}

TF_PesquisaGlobal5* pesquisa5()
{
    auto* dlg = qobject_cast<TF_PesquisaGlobal5*>(globals().F_PesquisaGlobal5);
    if (!dlg) throw Error(QStringLiteral("A pesquisa não está disponível."));
    return dlg;
}

} // namespace kolva
