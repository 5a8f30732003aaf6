#pragma once
// One requisition: its header (date, warehouse, document, movement type, production
// order, observation) and its items, with the commands on items.
#include "C_DetailGrid5.h"
#include "CodigoBarras.h"
#include "Rotinas.h"
#include "ScanQueue.h"
#include "connection.h"

#include <QHash>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace kolva {

namespace data {
class Dataset;
class DataSource;
class UpdateSql;
} // namespace data
namespace ui {
class DbEdit;
class DbDateEdit;
class DbText;
class DbGrid;
} // namespace ui
class TF_RequisicaoProduto;
class ComPort;
class DataPacket;
class WedgeCapture;
class ScanGate;
class WedgeBurst;
class TF_RequisicaoProdutoItem;
class DbError;

class TF_RequisicaoProdutoDetalhe : public TF_DetailGrid5
{
    Q_OBJECT
public:
    explicit TF_RequisicaoProdutoDetalhe(TF_RequisicaoProduto* list);
    ~TF_RequisicaoProdutoDetalhe() override;

    // Form state.
    bool Selecionado = false;
    bool m_markPosted = false; // the post under way is a mark
    bool sobraProducao = false;
    int ImprimeEmpresa = 0;
    double codigoTipoMovimentacaoOld = 0;
    double codigoTipoMovimentacaoNew = 0;
    QString old_NumeroCaixa;
    QString old_CodProduto;
    QString V_OrigemProduto = QStringLiteral("P");
    QString CodBarra;

    // Header controls (bound to the list's header query).
    ui::DbText* DBText1;
    ui::DbDateEdit* cxDBDateEdit1;
    ui::DbEdit* DBEdit1;
    QToolButton* btnAlmoxarifado;
    ui::DbText* DBText2;
    ui::DbEdit* DBEdit2;
    ui::DbEdit* DBEdit3;
    QToolButton* btnTipo;
    ui::DbText* DBText3;
    ui::DbText* DBText4;
    ui::DbEdit* edtOrdemProducao;
    QToolButton* btnOrdemProducao;
    ui::DbText* DBText5;
    ui::DbEdit* DBEdit4;
    QLabel* lblCodigoBarras;
    QLineEdit* edtCodigoBarras;
    QGroupBox* GroupBox_Status;
    QLabel* L_Status;
    QPlainTextEdit* Memo_Status;
    QToolButton *B_Leitor, *SpeedButton1;
    QToolButton *b_Adiciona, *b_Modifica, *b_Exclui, *B_SelecionarTodos, *b_RequisitarLote;
    QAction *SelecionarTodos1, *RequisitaremLote1;
    ui::DbGrid* cxGrid1;

    // Items.
    data::Dataset* qryRequisicaoProdutoItem;
    data::DataSource* dsRequisicaoProdutoItem;
    data::UpdateSql* updtRequisicaoProdutoItem;
    data::Dataset* Q_BuscaTipoMovimentacao;
    data::Dataset* Q_BuscaOP;

    TF_RequisicaoProduto* list() const { return m_list; }
    data::Dataset* header() const;

    void ConfiguraSobraProducao(bool on);
    void DocumentLock();
    void qryRequisicaoProdutoItemAfterScroll();

    void btnAlmoxarifadoClick();
    void DBEdit1Exit();
    void btnTipoClick();
    void DBEdit3Exit();
    void btnOrdemProducaoClick();
    void edtOrdemProducaoExit();
    void b_AdicionaClick();
    void b_ModificaClick();
    void b_ExcluiClick();
    void B_SelecionarTodosClick();
    void b_RequisitarLoteClick();
    void SpeedButton1Click();
    void B_NovoClick() override;
    bool ConfirmaExclusao(const QString& question);

    // The item editor, created with this form and freed with it.
    TF_RequisicaoProdutoItem* F_RequisicaoProdutoItem = nullptr;
    // Set while the item editor saves: the item query's after-post leaves the apply to
    // that save, which forgets the change only once its commit succeeded.
    bool itemApplyDeferred = false;
    // A write refused by the index that keeps a box in one item: the duplicate-box
    // message and a silent abort. Any other error: returns.
    void mostraCaixaRequisitada(const DbError& e);

    // Barcode entry and the serial reader (U_RequisicaoProdutoDetalheLeitor.cpp).
    data::Dataset* Q_ParametroCodigoBarras;
    data::Dataset* Q_BuscaCaixa;
    data::Dataset* Q_HistoricoBloqueioLoteEntrada;
    ComPort* ComPortLeitor;
    DataPacket* DataPacketLeitor;
    TParametrizacaoPeriferico parametroPeriferico;
    void LocalizaParametro(double campo_chave, const QString& coluna_relacionada);
    QString PegaNumeroCaixa(const QString& Codigo);
    QString PegaNumeroCaixa(const QString& Codigo, data::Prefetch& pre);
    // The scan in the barcode field; returns when the field is ready for the next one.
    void edtCodigoBarrasExit();
    void AbreLeitor();
    void B_LeitorClick();
    void DataPacketLeitorPacket(const QString& packet);
    void ComPortLeitorBeforeOpen();
    // Every scan — typed, from a keyboard-wedge scanner or from the reader — goes through
    // the queue: one at a time, in arrival order.
    // A code typed in the field (Enter) clears the field for the next one; a reader's or a
    // wedge's code leaves whatever the clerk is typing there.
    void scan(const QString& code, bool typedInField = true);
    ScanQueue scans;
    // Reader codes waiting for this form to be the window on top again.
    qsizetype heldScans() const;
    // How the last scan ended: "accepted" (an item was stored), "refused" or empty.
    QString lastScanOutcome;

protected:
    void FormShow();
    bool FormKeyPress(QWidget* focus, int key) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void defineBarcodeQueries();
    // The requisition's situation as stored, read at each scan: the form follows a close or
    // a reopen made at another station, and a scan into a closed requisition is refused.
    void followStoredSituation(data::Prefetch& pre);
    // A scan's first reads, in one round trip: the situation, the layout for the code's
    // length, the box as the last layout of that length cuts it, the order's products
    // and the next item key. What a later step reads with other values is read again.
    std::vector<data::Statement> scanReadsAhead(const QString& code);
    void showLeftoverMode();
    void wireReader();
    void wireItemEditorReader();
    void scanFeedback(bool accepted);
    void releaseReader();
    WedgeCapture* m_wedge = nullptr;
    ScanGate* m_gate = nullptr;     // reader codes wait here while another window is up
    WedgeBurst* m_burst = nullptr;  // a scanner's burst typed outside the barcode field
    QTimer* m_flashTimer = nullptr; // ends the field's flash after a scan
    // The barcode layouts seen, by code length (none: the length has no layout).
    QHash<int, std::optional<LayoutCodigoBarras>> m_layouts;
    // While a scan runs: its reads sent ahead (the new item's key among them).
    data::Prefetch* m_scanReads = nullptr;
    QTimer* m_beepTimer = nullptr; // the second beep of a refusal
    bool m_scanStored = false;     // the scan under way stored its item
    // Whether the item commands may add and change items here (closed requisition, workflow).
    bool m_itemEditAllowed = true;
    // The situation the form shows: the header's when shown, then the stored one as of the
    // last scan.
    bool m_closed = false;
    // With pre, its read is taken from the reads sent ahead there.
    void showSituation(data::Prefetch* pre = nullptr);
    std::vector<data::Statement> readsOnShow() override;
    void setEditable(QWidget* w, bool editable);
    void setItemCommands(bool on);
    void openItems();
    void saveHeaderFirst();
    bool isClosed() const;
    QVariant headerValue(const QString& field) const;
    void itemAfterInsert();
    void itemAfterEdit();
    void itemBeforePost();
    void itemAfterPost();
    void itemBeforeDelete();
    void itemAfterCancel();
    QString lookupSql(const QString& base) const;

    TF_RequisicaoProduto* m_list;
    bool m_batchAllowed = false;
};

} // namespace kolva
