// The detail form's barcode entry and serial reader: a scanned box becomes an item of a
// production-leftover requisition.
#include "CodigoBarras.h"
#include "ComPort.h"
#include "DataPacket.h"
#include "PortSetupDialog.h"
#include "ScanGate.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "WedgeCapture.h"
#include "dataset.h"
#include "errors.h"
#include "rotinasbanco.h"
#include "ui.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kolva {

namespace {

const QString kAdvertencia = u".:: Advertência ::."_s;
// How long the barcode field shows a scan's outcome, in ms (a refusal: after its message).
constexpr int kFlashAceita = 350;
constexpr int kFlashRecusa = 700;

// Barcode layouts: every field of the layout for one barcode length, or only one field.
const QString kParametroCodigoBarras = uR"sql(select /*PRG#7636*/ i.*, p.*
  from kolva_pcp.item_parametro_codigo_barras i
  join kolva_pcp.parametro_codigo_barras p on p.id_parametro_codigo_barras = i.id_parametro_codigo_barras
 where p.campo_chave = :campo_chave
   and (coalesce(:coluna_relacionada, '') = '' or i.coluna_relacionada = :coluna_relacionada))sql"_s;

// The newest production lot of a box.
const QString kBuscaCaixa =
    uR"sql(select /*PRG#7635*/ p.codigo_produto, p.codigo_material, p.codigo_unidade_medida,
       l.sequencial_produto, l.peso, l.codigo_almoxarifado, l.data_producao, l.cancelado, l.expedido,
       l.id_lote_entrada, l.liberado, l.especie_movimento, l.data_etiqueta,
       case when p.apuracao_quantidade_expedida = 1 then l.quantidade else 1 end quantidade,
       coalesce(l.bloqueado, 0) bloqueado, pl.sobra_producao,
       kolva_mat.custo_medio(p.codigo_material, :data_movimento, :codigo_empresa) custo,
       al.nome
  from kolva_pcp.lote_entrada l
  join kolva_ven.produto p on p.sequencial_produto = l.sequencial_produto
  left join kolva_pcp.parametro_lote pl on pl.id_parametro_lote = l.id_parametro_lote
  left join kolva_mat.almoxarifado al on al.codigo_almoxarifado = l.codigo_almoxarifado
 where l.numero_caixa = :p_caixa
 order by l.id_lote_entrada desc
 limit 1)sql"_s;

// concat, not ||: a block without a sector or a reason still has its message.
const QString kHistoricoBloqueio = uR"sql(select /*PRG#7635*/ v.codigo_setor, v.descricao_setor_industria,
       v.codigo_motivo_bloqueio, v.descricao_motivo_bloqueio,
       concat('Operação não permitida! Esse produto foi bloqueado pelo Setor: ', v.codigo_setor, '-',
              v.descricao_setor_industria, '! Pelo motivo: ', v.codigo_motivo_bloqueio, '-',
              v.descricao_motivo_bloqueio, '! Verifique!') mensagem_erro,
       concat('Operação não permitida! Existem etiquetas bloqueadas pelo Setor: ', v.codigo_setor, '-',
              v.descricao_setor_industria, '! Pelo motivo: ', v.codigo_motivo_bloqueio, '-',
              v.descricao_motivo_bloqueio, ' dentro deste Pallet! Verifique!') mensagem_erro_pallet
  from kolva_pcp.v_hist_bloqueio_lote_entrada v
 where v.id_lote_entrada = :id_lote_entrada)sql"_s;

// The requisition's situation as stored and, when it is closed, the database's own words
// for an item refused there (the same the refused write would show).
const QString kSituacao = uR"sql(select /*PRG#7635*/ r.situacao,
       case when r.situacao = 'F'
            then kolva.pkg_erro_mensagem_erro('KV001 requisicao_produto_fechada') end recusa
  from kolva_ven.requisicao_produto r
 where r.id_requisicao_produto = :id_requisicao_produto)sql"_s;

// A scan where "Adiciona" is off: under the approval workflow items are added only while
// the requisition is created.
const QString kInclusaoNaoPermitida =
    u"OPERAÇÃO NÃO PERMITIDA! Não é possível incluir itens nesta Requisição, pois a mesma está sujeita a "
    u"aprovação e já foi gravada. Os itens são incluídos somente enquanto a requisição é criada."_s;

// The SQLSTATE of an item write refused because its requisition is closed.
const QString kRequisicaoFechada = u"KV001"_s;

data::Dataset* query(QObject* owner, const char* name, const QString& sql)
{
    auto* q = new data::Dataset(owner);
    q->setObjectName(QString::fromLatin1(name));
    q->setConnection(&db());
    q->sql() = sql.split(u'\n');
    return q;
}

// Closes the port when the window hides: a window nobody sees takes no scans.
class HideWatcher : public QObject
{
public:
    HideWatcher(QWidget* w, std::function<void()> onHide) : QObject(w), m_onHide(std::move(onHide))
    {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Minimising is not closing: the window system's own hide leaves the reader on.
        if (e->type() == QEvent::Hide && !e->spontaneous() && watched == parent()) ui::guard(m_onHide);
        return false;
    }

private:
    std::function<void()> m_onHide;
};

} // namespace

void TF_RequisicaoProdutoDetalhe::defineBarcodeQueries()
{
    Q_ParametroCodigoBarras = query(this, "Q_ParametroCodigoBarras", kParametroCodigoBarras);
    Q_BuscaCaixa = query(this, "Q_BuscaCaixa", kBuscaCaixa);
    Q_HistoricoBloqueioLoteEntrada = query(this, "Q_HistoricoBloqueioLoteEntrada", kHistoricoBloqueio);
    // Read by key at every scan: planned once per session (the box's plan took longer
    // than its run).
    for (data::Dataset* q : {Q_ParametroCodigoBarras, Q_BuscaCaixa, Q_HistoricoBloqueioLoteEntrada})
        q->setPlan(data::Plan::Prepared);
}

void TF_RequisicaoProdutoDetalhe::wireReader()
{
    ComPortLeitor = new ComPort(this);
    ComPortLeitor->setObjectName(u"ComPortLeitor"_s);
    DataPacketLeitor = new DataPacket(this);
    DataPacketLeitor->setObjectName(u"DataPacketLeitor"_s);
    DataPacketLeitor->setComPort(ComPortLeitor);
    connect(ComPortLeitor, &ComPort::beforeOpen, this, [this] { ComPortLeitorBeforeOpen(); });
    // Queued: a scan never runs inside the port's read notification, which the port does
    // not repeat while it is under way — bytes arriving during a scan's message box would
    // stay unread until the next scan.
    connect(
        DataPacketLeitor, &DataPacket::packet, this,
        [this](const QString& p) { ui::guard([&] { DataPacketLeitorPacket(p); }); }, Qt::QueuedConnection);

    scans.handler = [this](const QString& code) {
        // What the clerk is typing in the field meanwhile stays there: a reader's code
        // arrives whatever the keyboard is doing.
        const QString typed = edtCodigoBarras->text();
        const int caret = edtCodigoBarras->cursorPosition();
        edtCodigoBarras->setText(code);
        m_scanStored = false;
        lastScanOutcome.clear();
        // The refusal's sound and colour come with its message, not once it is closed; the
        // colour stays while the message is up and for its usual time after.
        ui::BeforeMessage refusal([this] {
            scanFeedback(false);
            m_flashTimer->stop();
        });
        const bool finished = ui::guard([this] { edtCodigoBarrasExit(); });
        const bool accepted = finished && m_scanStored;
        if (!refusal.fired() || accepted)
            scanFeedback(accepted);
        else
            m_flashTimer->start(kFlashRecusa);
        if (!typed.isEmpty() && edtCodigoBarras->text().isEmpty()) {
            edtCodigoBarras->setText(typed);
            edtCodigoBarras->setCursorPosition(caret);
        }
    };
    // While a scan is processed, a wedge scanner's next code is gathered, not lost.
    m_wedge = new WedgeCapture(this);
    m_wedge->onCode = [this](const QString& code) { scan(code, false); };
    m_wedge->onPartial = [this](const QString& text) { edtCodigoBarras->insert(text); };
    scans.busyChanged = [this](bool busy) { m_wedge->setActive(busy); };
    // Reader codes that came while another window was up go on once this one is back.
    m_gate = new ScanGate(this, [this](const QStringList& codes) {
        if (isVisible()) scans.push(codes);
    });
    // In leftover mode scanning is the station's job: a wedge scanner's burst typed with
    // the keyboard in another field of this form is a scan all the same.
    m_burst = new WedgeBurst(
        this,
        [this](QWidget* target) {
            return sobraProducao && target != edtCodigoBarras && edtCodigoBarras->isVisible() &&
                   header()->state() != data::DatasetState::Insert;
        },
        [this](const QString& code) { scan(code, false); });
    new HideWatcher(this, [this] { releaseReader(); });
}

void TF_RequisicaoProdutoDetalhe::releaseReader()
{
    scans.clear();
    m_gate->clear();
    DesconectaLeitorSerial(ComPortLeitor);
}

bool TF_RequisicaoProdutoDetalhe::FormKeyPress(QWidget* focus, int key)
{
    // The Enter that ends a scanner's burst is the scan's, not the key to the next field.
    if (m_burst && m_burst->claimsEnter(focus)) return false;
    return TF_DetailGrid5::FormKeyPress(focus, key);
}

qsizetype TF_RequisicaoProdutoDetalhe::heldScans() const
{
    return m_gate ? m_gate->held() : 0;
}

void TF_RequisicaoProdutoDetalhe::scan(const QString& code, bool typedInField)
{
    // The field is free for the next code at once; the queue keeps this one.
    if (typedInField && !scans.busy()) edtCodigoBarras->clear();
    if (code.trimmed().isEmpty()) return;
    scans.push(code);
}

void TF_RequisicaoProdutoDetalhe::scanFeedback(bool accepted)
{
    lastScanOutcome = accepted ? u"accepted"_s : u"refused"_s;
    // A short flash of the field and a sound: one beep for a stored box, two for a refusal,
    // so the worker hears the good case without looking at the screen.
    QPalette p = edtCodigoBarras->palette();
    p.setColor(QPalette::Base, accepted ? QColor(0xB9, 0xF6, 0xCA) : QColor(0xFF, 0xC2, 0xC2));
    edtCodigoBarras->setPalette(p);
    QApplication::beep();
    // The form's own timers, not QTimer::singleShot: a pending single-shot call outlives its
    // context and holds code of this library, which the host may unload right after a scan.
    if (!m_flashTimer) {
        m_flashTimer = new QTimer(this);
        m_flashTimer->setSingleShot(true);
        // Back to the colour of the field's state, which the scan may have changed (a
        // requisition closed or reopened at another station).
        connect(m_flashTimer, &QTimer::timeout, this,
                [this] { setEditable(edtCodigoBarras, !edtCodigoBarras->isReadOnly()); });
        m_beepTimer = new QTimer(this);
        m_beepTimer->setSingleShot(true);
        connect(m_beepTimer, &QTimer::timeout, this, [] { QApplication::beep(); });
    }
    // A new scan's flash replaces the one still showing.
    m_flashTimer->start(accepted ? kFlashAceita : kFlashRecusa);
    if (!accepted) m_beepTimer->start(180);
}

namespace {
const QString kProximoItem = u"SELECT nextval(:seq::regclass) SEQUENCIAL FROM DUAL"_s;
const QString kSequenciaItem = u"kolva_ven.sq_requisicao_produto_item"_s;
} // namespace

std::vector<data::Statement> TF_RequisicaoProdutoDetalhe::scanReadsAhead(const QString& code)
{
    data::Dataset* h = header();
    std::vector<data::Statement> ahead{
        {kSituacao, {{u"id_requisicao_produto"_s, headerValue(u"id_requisicao_produto"_s)}}},
        Q_ParametroCodigoBarras->openStatement(
            {{u"campo_chave"_s, double(code.size())}, {u"coluna_relacionada"_s, QString()}})};
    if (const auto layout = m_layouts.constFind(int(code.size())); layout != m_layouts.constEnd()) {
        const CorteCaixa corte = cortaNumeroCaixa(code, *layout, ImprimeEmpresa);
        if (corte.falha == CorteCaixa::Falha::Nenhuma && !corte.caixa.isEmpty())
            ahead.push_back(
                Q_BuscaCaixa->openStatement({{u"p_caixa"_s, corte.caixa},
                                             {u"data_movimento"_s, h->field(u"data_movimento"_s).value()},
                                             {u"codigo_empresa"_s, h->field(u"codigo_empresa"_s).value()}}));
    }
    if (!Q_BuscaOP->isOpen())
        ahead.push_back(Q_BuscaOP->openStatement({{u"id_tabela_pcp"_s, h->field(u"id_tabela_pcp"_s).value()},
                                                  {u"codigo_empresa"_s, list()->empresaSelecionada()}}));
    ahead.push_back({kProximoItem, {{u"seq"_s, kSequenciaItem}}});
    return ahead;
}

void TF_RequisicaoProdutoDetalhe::followStoredSituation(data::Prefetch& pre)
{
    const data::Result r =
        pre.exec(kSituacao, {{u"id_requisicao_produto"_s, headerValue(u"id_requisicao_produto"_s)}});
    // A header not stored yet is saved with its first item; one deleted meanwhile is told by
    // the item's write.
    if (r.isEmpty()) return;
    const bool closed = r.text(0, 0) == u"F"_s;
    if (closed != m_closed) {
        m_closed = closed;
        showSituation();
        DocumentLock();
        if (sobraProducao) showLeftoverMode();
    }
    if (closed) {
        ui::messageDlg(r.text(0, 1), ui::DlgType::Error, QMessageBox::Ok);
        abortSilently();
    }
}

void TF_RequisicaoProdutoDetalhe::LocalizaParametro(double campo_chave, const QString& coluna_relacionada)
{
    Q_ParametroCodigoBarras->close();
    Q_ParametroCodigoBarras->setParam(u"campo_chave"_s, campo_chave);
    Q_ParametroCodigoBarras->setParam(u"coluna_relacionada"_s, coluna_relacionada);
    Q_ParametroCodigoBarras->open();
}

QString TF_RequisicaoProdutoDetalhe::PegaNumeroCaixa(const QString& Codigo)
{
    data::Prefetch none(db());
    return PegaNumeroCaixa(Codigo, none);
}

QString TF_RequisicaoProdutoDetalhe::PegaNumeroCaixa(const QString& Codigo, data::Prefetch& pre)
{
    const QString code = Codigo.trimmed();
    CorteCaixa corte;
    try {
        // One read of the whole layout serves every field the cut needs.
        Q_ParametroCodigoBarras->reopen(
            {{u"campo_chave"_s, double(code.size())}, {u"coluna_relacionada"_s, QString()}}, pre);
        std::optional<LayoutCodigoBarras> layout;
        if (!Q_ParametroCodigoBarras->isEmpty()) {
            layout.emplace();
            data::Dataset* q = Q_ParametroCodigoBarras;
            for (q->first(); !q->eof(); q->next()) {
                const QString coluna = q->field(u"coluna_relacionada"_s).asString().trimmed().toUpper();
                const CampoCodigoBarras campo{int(q->field(u"posicao"_s).asInteger()),
                                              int(q->field(u"qtd_digitos"_s).asInteger())};
                if (coluna == u"NUMERO_CAIXA"_s) layout->numeroCaixa = campo;
                if (coluna == u"CODIGO_FABRICA"_s) layout->codigoFabrica = campo;
                if (q->recNo() == q->recordCount() - 1) break;
            }
        }
        m_layouts.insert(int(code.size()), layout);
        corte = cortaNumeroCaixa(code, layout, ImprimeEmpresa);
    } catch (const Abort&) {
        throw;
    } catch (const ConnectionLostError&) {
        // Not a bad code: the loss is told once, as everywhere else.
        throw;
    } catch (const std::exception&) {
        corte = {{}, CorteCaixa::Falha::Invalido};
    }
    if (corte.falha == CorteCaixa::Falha::TamanhoNaoCadastrado)
        ui::messageBox(mensagemTamanhoNaoCadastrado(int(code.size())), kAdvertencia, QMessageBox::Ok,
                       ui::Icon::Error);
    else if (corte.falha == CorteCaixa::Falha::Invalido)
        ui::messageBox(mensagemCodigoInvalido(), kAdvertencia, QMessageBox::Ok, ui::Icon::Error);
    return corte.caixa;
}

void TF_RequisicaoProdutoDetalhe::edtCodigoBarrasExit()
{
    if (edtCodigoBarras->text().trimmed().isEmpty()) return;
    std::exception_ptr failure;
    bool closedMeanwhile = false;
    try {
        CodBarra = edtCodigoBarras->text().trimmed();
        data::Prefetch pre(db());
        pre.send(scanReadsAhead(CodBarra));
        m_scanReads = &pre;
        const auto forget = qScopeGuard([this] { m_scanReads = nullptr; });
        followStoredSituation(pre);
        // A scan adds an item only where "Adiciona" may.
        if (!m_itemEditAllowed) {
            const QString situacao = GroupBox_Status->isHidden() ? QString() : L_Status->text().trimmed();
            ui::messageDlg(situacao.isEmpty() ? kInclusaoNaoPermitida
                                              : kInclusaoNaoPermitida + u" Situação: "_s + situacao + u"."_s,
                           ui::DlgType::Error, QMessageBox::Ok);
            abortSilently();
        }
        // The box is checked against the header as stored: changes not saved yet (another
        // warehouse, another production order) are saved first, as "Adiciona" does.
        if (header()->state() == data::DatasetState::Insert || header()->isModified()) {
            saveHeaderFirst();
            Q_BuscaOP->close();
        }
        const QString caixa = PegaNumeroCaixa(CodBarra, pre);
        if (!caixa.isEmpty()) {
            data::Dataset* h = header();
            Q_BuscaCaixa->reopen({{u"p_caixa"_s, caixa},
                                  {u"data_movimento"_s, h->field(u"data_movimento"_s).value()},
                                  {u"codigo_empresa"_s, h->field(u"codigo_empresa"_s).value()}},
                                 pre);
            if (!Q_BuscaOP->isOpen())
                Q_BuscaOP->reopen({{u"id_tabela_pcp"_s, h->field(u"id_tabela_pcp"_s).value()},
                                   {u"codigo_empresa"_s, list()->empresaSelecionada()}},
                                  pre);

            data::Dataset* b = Q_BuscaCaixa;
            CaixaLida lida;
            lida.encontrada = !b->isEmpty();
            lida.caixa = caixa;
            if (lida.encontrada) {
                lida.cancelado = b->field(u"cancelado"_s).asDouble();
                lida.expedido = b->field(u"expedido"_s).asDouble();
                lida.bloqueado = b->field(u"bloqueado"_s).asDouble();
                lida.sobraProducao = b->field(u"sobra_producao"_s).value();
                lida.sequencialProduto = qlonglong(b->field(u"sequencial_produto"_s).asDouble());
                lida.codigoProduto = b->field(u"codigo_produto"_s).asString();
                lida.codigoAlmoxarifado = b->field(u"codigo_almoxarifado"_s).value();
                lida.nomeAlmoxarifado = b->field(u"nome"_s).asString();
                lida.dataProducao = b->field(u"data_producao"_s).value().toDateTime();
                lida.especieMovimento = b->field(u"especie_movimento"_s).asString();
                lida.liberado = b->field(u"liberado"_s).value();
            }
            RequisicaoLeitura req;
            const int f = Q_BuscaOP->fieldIndex(u"sequencial_produto"_s);
            for (int i = 0; f >= 0 && i < Q_BuscaOP->recordCount(); ++i)
                req.produtosOP.insert(qlonglong(Q_BuscaOP->valueAt(i, f).toDouble()));
            req.codigoAlmoxarifado = h->field(u"codigo_almoxarifado"_s).value();
            req.nomeAlmoxarifado = h->field(u"nome"_s).asString();
            req.dataMovimento = h->field(u"data_movimento"_s).value().toDateTime();

            RecusaCaixa recusa = verificaCaixa(lida, req);
            if (recusa.numero == 4) {
                Q_HistoricoBloqueioLoteEntrada->close();
                Q_HistoricoBloqueioLoteEntrada->setParam(u"id_lote_entrada"_s,
                                                         b->field(u"id_lote_entrada"_s).value());
                Q_HistoricoBloqueioLoteEntrada->open();
                if (!Q_HistoricoBloqueioLoteEntrada->isEmpty())
                    recusa.texto = Q_HistoricoBloqueioLoteEntrada->field(u"mensagem_erro"_s).asString();
            }
            if (recusa.numero != 0) {
                ui::messageDlg(recusa.texto, recusa.erro ? ui::DlgType::Error : ui::DlgType::Warning,
                               QMessageBox::Ok);
                abortSilently();
            }

            data::Dataset* q = qryRequisicaoProdutoItem;
            q->append();
            q->field(u"origem"_s).setValue(u"P"_s);
            q->field(u"sequencial_produto"_s).setValue(b->field(u"sequencial_produto"_s).value());
            q->field(u"produto"_s).setValue(b->field(u"codigo_produto"_s).asDouble());
            q->field(u"codigo_objeto_custo"_s).setValue(h->field(u"obj_custo_sobra"_s).value());
            q->field(u"peso"_s).setValue(b->field(u"peso"_s).value());
            q->field(u"quantidade"_s).setValue(b->field(u"quantidade"_s).value());
            q->field(u"codigo_unidade_digitada"_s).setValue(b->field(u"codigo_unidade_medida"_s).value());
            q->field(u"codigo_empenho"_s).setValue(h->field(u"conta_sobra"_s).value());
            q->field(u"valor_unitario"_s).setValue(b->field(u"custo"_s).value());
            q->field(u"id_lote_entrada"_s).setValue(b->field(u"id_lote_entrada"_s).value());
            q->field(u"codigo_almoxarifado"_s).setValue(b->field(u"codigo_almoxarifado"_s).value());
            q->field(u"numero_caixa"_s).setValue(caixa.trimmed());
            q->post();
            m_scanStored = true;
        }
    } catch (const DbError& e) {
        // Closed between the situation's read and the write: refused by the database.
        closedMeanwhile = e.sqlState() == kRequisicaoFechada;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // In every case: the field ready for the next scan and the grid showing what is stored.
    ui::guard([this, closedMeanwhile] {
        if (closedMeanwhile && !m_closed) {
            m_closed = true;
            showSituation();
            if (sobraProducao) showLeftoverMode();
        }
        edtCodigoBarras->clear();
        CodBarra.clear();
        if (edtCodigoBarras->isVisible() && edtCodigoBarras->isEnabled()) edtCodigoBarras->setFocus();
        data::Dataset* q = qryRequisicaoProdutoItem;
        if (q->isEditing()) q->cancel();
        if (db().isLost()) {
            // Not to be read again over the lost session: nothing was written, the rows as read.
            q->cancelUpdates();
            return;
        }
        // A stored box: only its row is read back (the whole grid again cost more than the
        // scan itself in a requisition of a thousand items). Anything else: every row.
        if (m_scanStored && (q->currentRowReadBack() || q->refreshCurrentRow())) {
            qryRequisicaoProdutoItemAfterScroll();
            return;
        }
        q->close();
        q->open();
        q->last();
    });
    if (failure) std::rethrow_exception(failure);
}

void TF_RequisicaoProdutoDetalhe::AbreLeitor()
{
    if (parametroPeriferico.TipoLeitor != u"S"_s) return;
    ConectaLeitorSerial(ComPortLeitor, DataPacketLeitor, parametroPeriferico);
}

void TF_RequisicaoProdutoDetalhe::ComPortLeitorBeforeOpen()
{
    // Whatever the station says, the reader's messages end with CR LF.
    DataPacketLeitor->setStopString(u"\r\n"_s);
}

void TF_RequisicaoProdutoDetalhe::B_LeitorClick()
{
    if (!B_Leitor->isEnabled() || !toolButtonVisible(B_Leitor) || parametroPeriferico.TipoLeitor != u"S"_s)
        return;
    DataPacketLeitor->setComPort(ComPortLeitor);
    ConfiguraLeitorSerial(ComPortLeitor, this);
}

void TF_RequisicaoProdutoDetalhe::DataPacketLeitorPacket(const QString& packet)
{
    // A window nobody sees takes no scans (its port is closed when it hides).
    if (!isVisible()) return;
    const QString code = packet.trimmed();
    if (code.isEmpty()) return;
    // Like a key press, a code belongs to the window on top: under a lookup, a question,
    // the preview or the batch window it waits until this form is back. (The scan's own
    // messages are this form's: the queue keeps those codes in order.)
    if (!scans.busy() && m_gate->blocked()) {
        m_gate->hold(code);
        return;
    }
    scan(code, false);
}

} // namespace kolva
