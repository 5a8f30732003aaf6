#pragma once
// The requisition list: the requisitions of one company filtered by warehouse,
// situation and period; create, change, delete, close, reopen and print them.
#include "C_EntryGrid5.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

namespace kolva {

class TF_RequisicaoProdutoDetalhe;

class TF_RequisicaoProduto : public TF_EntryGrid5
{
    Q_OBJECT
public:
    explicit TF_RequisicaoProduto(QWidget* parent = nullptr);
    ~TF_RequisicaoProduto() override;

    QFrame* Panel1 = nullptr;
    QLabel *Label1, *Label2, *lblAlmoxarifado, *lblSituacao;
    QComboBox* Combo_Empresa = nullptr;
    QLineEdit* edtAlmoxarifado = nullptr;
    QToolButton* btnAlmoxarifado = nullptr;
    QCheckBox *ckbAbertas, *ckbFechadas, *chbxPeriodo;
    QDateEdit *cxDateInicial, *cxDateFinal;
    QToolButton* B_Fechar = nullptr;
    ui::DbGrid* cxGrid1 = nullptr;
    data::Dataset* Q_Empresa = nullptr;

    // Its record editor, created with the list and gone with it.
    TF_RequisicaoProdutoDetalhe* detalhe() const { return m_detalhe; }

    // The company chosen in Combo_Empresa; null when none is.
    QVariant empresaSelecionada() const;
    // The number in the warehouse filter.
    double almoxarifadoFiltro() const;

    void B_LocalizaClick() override;
    void B_NovoClick() override;
    void B_AlteraClick() override;
    void B_ExcluiClick() override;
    void B_PrintClick() override;
    void B_FecharClick();
    void btnAlmoxarifadoClick();
    void edtAlmoxarifadoExit();
    void cxGrid1DBTableView1DblClick();

protected:
    void Ativa_Desativa_Botoes() override;
    void FormShow() override;
    std::vector<data::Statement> readsOnShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MainTableAfterInsert();
    void MainTableBeforePost();
    void MainTableAfterScroll();
    QVariant rowColour(int pos, int role) const;

    TF_RequisicaoProdutoDetalhe* m_detalhe = nullptr;
    bool m_saved = false; // the detail form saved since it was opened
    // The unknown warehouse code the user has already been warned about.
    QString m_almoxarifadoAvisado;
};

// The list most recently opened by the module's entry point.
TF_RequisicaoProduto* F_RequisicaoProduto();
// The detail form of that list.
TF_RequisicaoProdutoDetalhe* F_RequisicaoProdutoDetalhe();

} // namespace kolva
