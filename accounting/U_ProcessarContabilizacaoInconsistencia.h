#pragma once
// The accounting inconsistencies recorded when the on-line accounting refused an
// operation, listed for the user, with print.
#include "C_Global_Form5.h"
#include "report.h"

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

    // The printed list: every description in full.
    report::Report Relatorio;
    report::Element& pplbEmpresa() { return Relatorio.pageHeader.elements[3]; }
    report::Element& pplbPeriodo() { return Relatorio.pageHeader.elements[5]; }
    void RelatorioBeforePrint();

    // What the error window does for an accounting error: the window, only when
    // there is something to show, released afterwards.
    static void mostrar(QObject* owner);

private:
    void updateTotal();
    void buildReport();
};

} // namespace kolva
