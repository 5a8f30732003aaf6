#pragma once
// The item editor: one requisition item typed field by field, read as an own-label box,
// matched as an external-label box, or a whole pallet at once. It edits in place the
// detail form's current item row; the detail form's item query runs the posting rules.
#include "C_DetailGrid5.h"
#include "connection.h"

#include <QVariant>
#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace kolva {

namespace data {
class Dataset;
class Result;
} // namespace data
namespace ui {
class DbEdit;
class DbText;
class DbRadioGroup;
} // namespace ui
class TNumEdit;
class TF_RequisicaoProdutoDetalhe;

class TF_RequisicaoProdutoItem : public TF_DetailGrid5
{
    Q_OBJECT
public:
    // A child of the detail form: created with it, freed with it.
    explicit TF_RequisicaoProdutoItem(TF_RequisicaoProdutoDetalhe* detalhe);
    ~TF_RequisicaoProdutoItem() override;

    // Remembered between items and between openings.
    QString vCodigoProduto;
    QString vCodigoUnidade;
    QString vTipoPallet;
    double vCodigoObjCusto = 0;
    double vCodigoMaterial = 0;
    double vSequencialProduto = 0;
    double vValorUnitario = 0;
    QString OldCodigoProduto, OldOrigemProduto;
    QString NewCodigoProduto, NewOrigemProduto;

    // Item mode.
    ui::DbRadioGroup* rgOrigemProduto;
    QCheckBox* cbPallet;
    QFrame* pnlDadosCaixa;
    QLabel *lblCaixa, *lblProduto, *lblPeso, *lblQuantidade;
    ui::DbEdit* edNumeroCaixa;
    ui::DbEdit* edCodigoProduto;
    QToolButton* b_Produto;
    ui::DbText* lbProduto;
    ui::DbEdit* DBEdit1; // account (commitment code)
    QToolButton* b_conta;
    ui::DbText* DBText1;
    ui::DbEdit* edObjCusto;
    QToolButton* b_objeto;
    ui::DbText* lbObjetoCusto;
    ui::DbEdit* edPeso;
    ui::DbEdit* edUnidade;
    QToolButton* b_unidade;
    ui::DbEdit* edQuantidade;
    ui::DbText *dbtValorUnitario, *dbtValorTotal, *DBText3;
    QToolButton* B_Leitor;

    // Pallet mode.
    QFrame* pnlDadosPallet;
    QLineEdit* edPallet;
    TNumEdit* edtEmpenho;
    QToolButton* b_contaPallet;
    QLabel* lbConta;
    QLineEdit* edObjCustoPallet;
    QToolButton* b_objetoCustoPallet;
    QLabel* lbObjetoCustoPallet;
    QLineEdit* edUnidadePallet;
    QToolButton* b_unidadePallet;
    QLabel *lbProdutoPallet, *lbValorUnitarioPallet, *lbUsuarioPallet;

    // The account's accounting data (commitment, company) and whether an account is
    // allowed for a product (company, product key, commitment).
    data::Dataset* Q_ContaContabil;
    data::Dataset* Q_BuscaContaGrupo;
    data::Dataset* Q_BuscaContaUnicaGrupo;

    void AbreContaContabil(const QVariant& codigoEmpenho);
    void AbreContaGrupo(const QVariant& sequencialProduto, const QVariant& codigoEmpenho);
    // The same, with their statements sent ahead: the statement each dataset would run,
    // and the opening that takes its result from pre.
    data::Statement contaContabilSql(const QVariant& codigoEmpenho);
    data::Statement contaGrupoSql(const QVariant& sequencialProduto, const QVariant& codigoEmpenho);
    void AbreContaContabil(const QVariant& codigoEmpenho, data::Prefetch& pre);
    void AbreContaGrupo(const QVariant& sequencialProduto, const QVariant& codigoEmpenho,
                        data::Prefetch& pre);
    // True when the cost object is allowed with the account whose data Q_ContaContabil
    // holds: active, linked to the user's employee record, and to the account when the
    // account has several.
    bool contaPermitida(const QVariant& codigoObjetoCusto);
    bool contaPermitida(const QVariant& codigoObjetoCusto, data::Prefetch& pre);
    // Its statement as it would run with the account Q_ContaContabil would hold given its
    // "possui_objeto_custo" and "codigo_conta_contabil".
    static data::Statement contaPermitidaSql(const QVariant& codigoObjetoCusto, double possuiObjetoCusto,
                                             const QVariant& contaContabil);

    /// Own-label box by number. True: found and accepted (with setaDados, product,
    /// weight, quantity and box written into the item). False: no available box with
    /// that number. A refused box (pallet, production date, open return, blocked) shows
    /// its message and aborts.
    /// With `pre`, the box's product, its unit and single account are read in the same
    /// round trip, for CarregaProduto to take from `pre`.
    bool BuscaCaixaPropria(const QString& caixa, bool setaDados, data::Prefetch* pre = nullptr);
    /// External-label box: the newest available box of the product with exactly that
    /// weight. Same result convention; with setaDados its number goes into the item.
    bool BuscaCaixaTerceiro(const QString& codigoProduto, double Peso, bool setaDados);
    /// Pallet by its code ("P" and up to 14 digits). False when there is no such pallet.
    /// With `pre`, as BuscaCaixaPropria: the pallet's product read with it.
    bool BuscaPallet(const QString& pallet, bool setaDados, data::Prefetch* pre = nullptr);

    void CalculaValor();
    // `lido`: reads sent ahead with the box just read.
    void CarregaProduto(data::Prefetch* lido = nullptr);
    void LimpaProduto();
    QString BuscaUnidadeMaterial(double codigoMaterial);
    static data::Statement unidadeMaterialSql(qlonglong codigoMaterial);
    // The product by its code, with its cost on the requisition's date. A material read
    // before with it (a box's, a pallet's) sends that material's unit and single account
    // in the same round trip, for leUnidadeEConta to take if the product names it too.
    data::Result leProduto(const QVariant& codigo, qlonglong materialPrevisto, data::Prefetch& pre);
    data::Statement produtoStatement(const QVariant& codigo);
    // The product's read, its material's unit's and its single account's, keyed by the
    // read `origem` of a box or pallet (its columns codigo_produto and codigo_material):
    // sent with it, in one snapshot.
    std::vector<data::Statement> leiturasDoProdutoPor(const data::Statement& origem);
    // The box's or pallet's read `origem`; with `pre`, sent with those reads (returned in
    // `produto`, for respondeLeiturasDoProduto).
    data::Result leOrigem(const data::Statement& origem, data::Prefetch* pre,
                          std::vector<data::Statement>& produto);
    // Once the box's or pallet's read told the product and material, those reads answer
    // the product's own in `pre`, as leProduto and leUnidadeEConta ask them.
    void respondeLeiturasDoProduto(data::Prefetch& pre, const std::vector<data::Statement>& porOrigem,
                                   const QVariant& codigo, qlonglong material);
    // The material's unit; its single account read into Q_BuscaContaUnicaGrupo.
    QString leUnidadeEConta(qlonglong material, data::Prefetch& pre);
    void HabilitaOrigem();
    void RestauraUltimosValores();
    void CarregaProdutoPallet(data::Prefetch* lido = nullptr);
    bool GravaPallet();
    void LimpaPallet();
    // The blocking message of a box, for item or pallet mode.
    QString MensagemBloqueio(const QVariant& idLoteEntrada, bool pallet);

    void rgOrigemProdutoClick(bool byUser);
    void cbPalletClick();
    void edNumeroCaixaEnter();
    void edNumeroCaixaExit();
    void edCodigoProdutoExit();
    void DBEdit1Exit();
    void edObjCustoExit();
    void edPesoExit();
    void edQuantidadeExit();
    void edUnidadeExit();
    void edPalletExit();
    void edtEmpenhoExit();
    void edObjCustoPalletExit();
    void b_ProdutoClick();
    void b_contaClick();
    void b_objetoClick();
    void b_unidadeClick();
    void b_contaPalletClick();
    void b_objetoCustoPalletClick();
    void b_unidadePalletClick();

    void B_NovoClick() override;
    void B_GravaClick() override;

    /// A code the station's reader delivered: in pallet mode a pallet, else an own-label
    /// box whose number the barcode layouts cut out of it, whatever origin is selected.
    void DataPacketLeitorPacket(const QString& codigo);

    // Cuts the box number out of a barcode (16 characters or more, or a short code that
    // is no box). The detail form's barcode layouts provide it; unset, the code is
    // taken as it stands.
    std::function<QString(const QString& codigo)> PegaNumeroCaixa;
    // The station's serial reader of this window (open on show, closed on close).
    static std::function<void(TF_RequisicaoProdutoItem*, bool open)> reader;

    void done(int r) override;

protected:
    bool FormClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void buildItemPanel();
    void buildPalletPanel();
    void wire();
    bool inserting() const;
    bool editing() const;
    data::Dataset* item() const;
    QVariant headerValue(const QString& field) const;
    void focusIfEnabled(QWidget* w);
    void setLocked(QWidget* w, bool locked);
    void showMessage(const QString& text, int icon);
    QString descricaoObjeto(const QVariant& codigo);
    QString sqlObjetosDoUsuario(const QString& secondCaption, const QVariant& codigoEmpenho);
    bool palletMisto() const;
    bool aceitaCaixaLida(const data::Result& r, bool verificaDevolucao);
    void gravaItem();

    TF_RequisicaoProdutoDetalhe* m_detalhe;
    bool m_closing = false;
};

} // namespace kolva
