#pragma once
// Many boxes of one product requisitioned at once: the available boxes of a chamber of
// the requisition's warehouse are listed, the user ticks those wanted, and Requisitar
// writes one item per ticked box, all of them or none.
#include "C_Global_Form5.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class QFrame;
class QToolButton;

namespace kolva {

namespace data {
class Dataset;
class DataSource;
} // namespace data
namespace ui {
class DbText;
class DbGrid;
} // namespace ui
class TNumEdit;
class TF_RequisicaoProdutoDetalhe;

namespace lote {

// The unit as an item stores it: trimmed, in upper case.
QString unidadeGravada(const QString& unidade);
// An item's total value: by weight when the unit as stored is "KG", else by quantity.
double valorTotal(double valorUnitario, const QString& unidade, double peso, double quantidade);
// Why a run was refused when other stations took some of its boxes: every box named,
// or the count and the first ten when there are more; empty when the box is unknown.
QString mensagemIndisponiveis(const QStringList& caixas);
// What a run that wrote `caixas` items tells the clerk.
QString mensagemRequisitadas(int caixas);

// A PostgreSQL array literal ("{1,2.5,NULL}") of numbers, for cast(:x as numeric[]).
QString numberArray(const std::vector<QVariant>& values);
// A PostgreSQL array literal of texts, each quoted ("{\"KG\",\"a\\\"b\"}"), NULL for null.
QString textArray(const std::vector<QVariant>& values);

} // namespace lote

class TF_Requisitar_Produto_Lote : public TF_Single_Form5
{
    Q_OBJECT
public:
    explicit TF_Requisitar_Produto_Lote(TF_RequisicaoProdutoDetalhe* detail);
    ~TF_Requisitar_Produto_Lote() override;

    QToolButton* B_Requisitar = nullptr;
    QFrame* pnl_Cabecalho = nullptr;
    QFrame* pnl_Produtos = nullptr;
    TNumEdit *edt_Camara = nullptr, *edt_Produto = nullptr, *edt_ContaContabil = nullptr,
             *edt_ObjetoCusto = nullptr;
    QToolButton *b_Camara = nullptr, *b_Produto = nullptr, *b_ContaContabil = nullptr,
                *b_ObjetoCusto = nullptr;
    ui::DbText *dbtxt_Camara = nullptr, *dbtxt_Produto = nullptr, *dbtxt_ContaContabil = nullptr,
               *dbtxt_ObjetoCusto = nullptr;
    QToolButton* b_executa = nullptr;
    QToolButton *B_SelecionarTodos_NFS = nullptr, *B_DesmarcarTodos_NFS = nullptr,
                *B_InverterSelecao_NFS = nullptr;
    ui::DbGrid* cxGrid1DBTableView1 = nullptr;

    data::Dataset *Q_Camara = nullptr, *Q_Produto = nullptr, *Q_ContaContabil = nullptr,
                  *Q_ObjetoCusto = nullptr;
    data::Dataset* Q_ConsultaGrid = nullptr;

    void edt_CamaraExit();
    void b_CamaraClick();
    void edt_ProdutoExit();
    void b_ProdutoClick();
    void edt_ContaContabilExit();
    void b_ContaContabilClick();
    void edt_ObjetoCustoExit();
    void b_ObjetoCustoClick();
    void b_executaClick();
    void B_SelecionarTodos_NFSClick();
    void B_DesmarcarTodos_NFSClick();
    void B_InverterSelecao_NFSClick();
    void B_RequisitarClick();

    bool ValidaContabilizacao();
    double BuscaCustoMedio(const QVariant& empresa, const QVariant& data, const QVariant& material);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void buildGrid();
    void defineQueries();
    void wireCommands();
    QDate diaDoMovimento() const;
    QVariant headerValue(const QString& field) const;
    qlonglong almoxarifado() const;
    qlonglong camara() const;
    // The product key of the code typed; tells the user and aborts when there is none.
    qlonglong produtoKey();
    // Shows a fixed text in a label whose query has no row for 0.
    void showFixed(data::Dataset* q, const QString& field, const QString& text);
    void reopen(data::Dataset* q, const QString& param, const QVariant& value);
    void mark(int how); // 1 tick, 0 untick, -1 invert

    TF_RequisicaoProdutoDetalhe* m_detail;
    data::DataSource *m_dsCamara = nullptr, *m_dsProduto = nullptr, *m_dsConta = nullptr,
                     *m_dsObjeto = nullptr, *m_dsGrid = nullptr;
};

} // namespace kolva
