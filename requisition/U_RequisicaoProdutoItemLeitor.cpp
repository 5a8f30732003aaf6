// The item editor's serial reader: the same port component and framer as the detail form,
// turned on when the editor shows and released when it closes; a packet looks up a box (or
// a pallet) through the detail form's barcode layouts.
#include "ComPort.h"
#include "DataPacket.h"
#include "PortSetupDialog.h"
#include "Rotinas.h"
#include "ScanGate.h"
#include "ScanQueue.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_RequisicaoProdutoItem.h"
#include "WedgeCapture.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "rotinasbanco.h"
#include "ui.h"

#include <QEvent>
#include <QScopeGuard>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kolva {

namespace {

// What the editor keeps for its reader, as its child.
class LeitorItem : public QObject
{
public:
    explicit LeitorItem(TF_RequisicaoProdutoItem* editor) : QObject(editor), m_editor(editor)
    {
        setObjectName(u"LeitorItem"_s);
        ComPortLeitor = new ComPort(editor);
        ComPortLeitor->setObjectName(u"ComPortLeitor"_s); // the detail form's section of PORT.INI
        DataPacketLeitor = new DataPacket(editor);
        DataPacketLeitor->setObjectName(u"DataPacketLeitor"_s);
        DataPacketLeitor->setComPort(ComPortLeitor);
        connect(ComPortLeitor, &ComPort::beforeOpen, this,
                [this] { DataPacketLeitor->setStopString(u"\r\n"_s); });
        // Queued, and one at a time: a packet never runs inside the port's read notification
        // nor inside another packet's message box.
        // Like a key press, a packet belongs to the window on top: under one of the
        // editor's lookups or the refusal of a box typed in its field it waits.
        connect(
            DataPacketLeitor, &DataPacket::packet, this,
            [this](const QString& p) {
                if (!m_editor->isVisible()) return;
                if (!scans.busy() && gate->blocked())
                    gate->hold(p);
                else
                    scans.push(p);
            },
            Qt::QueuedConnection);
        scans.handler = [this](const QString& p) {
            lendoPacote = true;
            ui::guard([&] { m_editor->DataPacketLeitorPacket(p); });
            lendoPacote = false;
        };
        gate = new ScanGate(editor, [this](const QStringList& codes) {
            if (m_editor->isVisible()) scans.push(codes);
        });
        // A wedge scanner's code typed over a message of the box checks (a packet's, or
        // the box field's own) is gathered as a scan, not lost, and its Enter does not
        // close the message.
        wedge = new WedgeCapture(this);
        wedge->onCode = [this](const QString& code) {
            if (scans.busy())
                scans.push(code);
            else
                gate->hold(code);
        };
        wedge->onPartial = [this](const QString& text) { m_editor->edNumeroCaixa->insert(text); };
        scans.busyChanged = [this](bool busy) { capture(busy); };
        // However the editor closes (Grava's accept, Sair, Esc, the title bar, a lost
        // session), it hides: the port goes then, so the detail form can take it again.
        editor->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Minimising is not closing: the window system's own hide leaves the reader on.
        if (watched == m_editor && e->type() == QEvent::Hide && !e->spontaneous())
            ui::guard([this] { desliga(); });
        return false;
    }

    void liga()
    {
        const TParametrizacaoPeriferico anterior = parametroPeriferico;
        parametroPeriferico = CarregaParametrizacaoPeriferico(EmpresaAtual().toInt(), NomeEstacao());
        m_editor->B_Leitor->setEnabled(parametroPeriferico.TerminalSemPortaSerial == 0);
        // "&Novo" shows the editor again: an open port the station still sets the same way
        // stays open, so a box read while the last item was saved is not thrown away.
        if (ComPortLeitor->isOpen() && m_editor->B_Leitor->isEnabled() &&
            mesmaLeituraSerial(anterior, parametroPeriferico))
            return;
        if (m_editor->B_Leitor->isEnabled() && parametroPeriferico.TipoLeitor == u"S"_s)
            ConectaLeitorSerial(ComPortLeitor, DataPacketLeitor, parametroPeriferico);
    }
    // The wedge capture is on while a box check runs (nested: a packet's check inside
    // the field's). When the last ends, codes gathered meanwhile go on.
    void capture(bool on)
    {
        m_checks += on ? 1 : -1;
        wedge->setActive(m_checks > 0);
        if (m_checks == 0) gate->releaseLater();
    }
    void desliga()
    {
        scans.clear();
        gate->clear();
        DesconectaLeitorSerial(ComPortLeitor);
    }
    void B_LeitorClick()
    {
        if (!m_editor->B_Leitor->isEnabled() || parametroPeriferico.TipoLeitor != u"S"_s) return;
        ConfiguraLeitorSerial(ComPortLeitor, m_editor);
    }

    ComPort* ComPortLeitor;
    DataPacket* DataPacketLeitor;
    TParametrizacaoPeriferico parametroPeriferico;
    ScanQueue scans;
    ScanGate* gate;
    WedgeCapture* wedge;
    bool lendoPacote = false; // a reader packet is being handled

private:
    TF_RequisicaoProdutoItem* m_editor;
    int m_checks = 0;
};

LeitorItem* leitorDe(TF_RequisicaoProdutoItem* editor)
{
    return editor ? editor->findChild<LeitorItem*>(u"LeitorItem"_s, Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

void TF_RequisicaoProdutoDetalhe::wireItemEditorReader()
{
    TF_RequisicaoProdutoItem* editor = F_RequisicaoProdutoItem;
    auto* leitor = new LeitorItem(editor);
    // Box numbers of reader packets and of codes in the box field: this form's layouts. A
    // short code typed in the box field whose length has no layout is a box number as it
    // stands (the field takes both); a reader packet is always a barcode.
    editor->PegaNumeroCaixa = [this, leitor](const QString& codigo) {
        CodBarra = codigo.trimmed();
        if (!leitor->lendoPacote && CodBarra.size() < 16) {
            LocalizaParametro(CodBarra.size(), QString());
            if (Q_ParametroCodigoBarras->isEmpty()) return CodBarra;
        }
        return PegaNumeroCaixa(CodBarra);
    };
    TF_RequisicaoProdutoItem::reader = [](TF_RequisicaoProdutoItem* f, bool open) {
        if (LeitorItem* l = leitorDe(f)) open ? l->liga() : l->desliga();
    };
    // The box field's check: a wedge code typed over its refusal is a scan, not lost.
    editor->edNumeroCaixa->onExit = [leitor, check = editor->edNumeroCaixa->onExit](QWidget* w) {
        leitor->capture(true);
        const auto end = qScopeGuard([leitor] { leitor->capture(false); });
        if (check) check(w);
    };
    // "&Leitor" sets the port up by hand, as in this form.
    disconnect(editor->B_Leitor, &QToolButton::clicked, nullptr, nullptr);
    connect(editor->B_Leitor, &QToolButton::clicked, leitor,
            [leitor] { ui::guard([leitor] { leitor->B_LeitorClick(); }); });
}

} // namespace kolva
