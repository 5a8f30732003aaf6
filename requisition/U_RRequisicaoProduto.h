#pragma once
// The printed requisition: one page group per requisition with its header and items,
// totals per requisition and for the run, optionally subtotals per product.
#include "C_Print_Form.h"

#include <QVariant>

class QCheckBox;

namespace kolva {

namespace data {
class Dataset;
}

class TF_RRequisicaoProduto : public TF_Print_Form
{
    Q_OBJECT
public:
    explicit TF_RRequisicaoProduto(QWidget* parent = nullptr);
    ~TF_RRequisicaoProduto() override;

    // Set by the caller before showing the window.
    double id_requisicao_produto = 0; // 0: the requisitions under key 3 of the IN-clause table
    double codigo_empresa = 0;        // 0: every company
    double almoxarifado = 0;          // 0: every warehouse

    QCheckBox* cbTotalizarProdutos = nullptr;
    data::Dataset* Q_Relatorio = nullptr;
    report::Report ppRelatorio;      // item lines with totals per requisition
    report::Report ppRelatorioTotal; // the same with subtotals per product
    report::Report* Relatorio = nullptr;

    // Both buttons run it; the sender tells the preview from the print.
    void B_VisualizaClick(QObject* sender) override;

private:
    void defineQuery();
    void buildLayout(report::Report& r, bool totalPorProduto);
    void BeforePrint(report::Report& r, bool& filled);
    bool m_logoRelatorio = false, m_logoTotal = false;
};

// Opens the report window for one requisition (id) or for those under key 3 of the
// IN-clause table (id 0), with the list's company and warehouse filters; released
// afterwards in every case. A company that is not chosen is refused.
void imprimeRequisicoes(double idRequisicao, const QVariant& empresa, double almoxarifado);

} // namespace kolva
