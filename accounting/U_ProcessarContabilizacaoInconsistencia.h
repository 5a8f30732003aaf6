#pragma once
// The accounting inconsistencies recorded when the on-line accounting refused an
// operation, listed for the user, with print.
#include "C_Global_Form5.h"

#include <functional>

class QLabel;

namespace kolva {

namespace data {
class Dataset;
class DataSource;
} // namespace data
namespace ui {
class DbGrid;
}

class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5
{
    Q_OBJECT
public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget* parent = nullptr);

    data::Dataset* Q_Inconsistencia = nullptr;
    data::DataSource* DS_Inconsistencia = nullptr;
    ui::DbGrid* cxGrid1 = nullptr;
    QLabel* lblTotal = nullptr; // the grid's footer: the row count
    QToolButton* B_Imprime = nullptr;

    QString sEmpresaContabil;
    QString sPeriodoContabil;

    // Reads the recorded inconsistencies again; returns how many there are.
    int reabrir();
    void B_ImprimeClick();

    // Prints the report (set by the module's wiring once the report engine is there).
    static std::function<void(TF_ProcessarContabilizacaoInconsistencia*)> printReport;

    // What the error window does for an accounting error: the window, only when
    // there is something to show, released afterwards.
    static void mostrar(QObject* owner);

private:
    void updateTotal();
};

} // namespace kolva
