/*
 * The report preview window: toolbar buttons to print, save as PDF and step through pages, a
 * page-number box and a zoom list above a page viewer and a status line. Execute takes either a
 * producer that builds the whole document at once, or a report and rows that a LayoutRun lays out
 * piece by piece: a first step when the page box gets the focus, further slices on a zero-interval
 * timer, and, when the viewer or a print needs it, everything up to a page at once under a
 * progress dialog. The page box also drives the keyboard: the event filter turns its keys into
 * scrolling and paging, and its focus changes into starting the layout and jumping to the typed
 * page. Printing and PDF first finish the layout. The run-based state borrows the caller's report
 * and rows, so it is dropped when the modal run returns.
 */
#include "U_Preview.h"
#include "C_Print_Form.h"
#include "NumEdit.h"
#include "ui.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <limits>

using namespace Qt::StringLiterals;

namespace kolva {

using ZoomMode = report::PageViewer::ZoomMode;

// Collapses whitespace and turns each path separator, control character and any of : * ? " < > |
// into "_", then appends ".pdf": "Vendas 01/02" gives "Vendas 01_02.pdf".
QString pdfFileName(const QString& title)
{
    static const QRegularExpression unsafe(u"[\\\\/:*?\"<>|\\x00-\\x1f]"_s);
    QString name = title.simplified();
    name.replace(unsafe, u"_"_s);
    // The name is never empty and never starts with a dot: an empty title gives "relatorio.pdf",
    // ".x" gives "relatorio.x.pdf".
    if (name.isEmpty() || name.startsWith(u'.')) name.prepend(u"relatorio"_s);
    return name + u".pdf"_s;
}

TF_Preview::TF_Preview(QWidget* parent) : TF_Global_Form5(parent)
{
    setObjectName(u"F_Preview"_s);
    setWindowTitle(u"Visualização"_s);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    B_Sair = addToolButton(u"B_Sair"_s, u"&Sair"_s, u"Fechar a janela"_s);
    B_Imprime = addToolButton(u"B_Imprime"_s, u"&Imprime"_s, u"Imprimir o relatório"_s);
    B_Pdf = addToolButton(u"B_Pdf"_s, u"P&DF"_s, u"Salvar o relatório em PDF"_s);
    addToolSeparator();
    auto* lblPaginacao = new QLabel(u"Paginação"_s, ToolBar1);
    lblPaginacao->setObjectName(u"Label1"_s);
    ToolBar1->addWidget(lblPaginacao);
    auto pageButton = [this](const char* name, const QString& glyph, const QString& hint) {
        QToolButton* b = addToolButton(QString::fromLatin1(name), glyph, hint);
        b->setMinimumSize(30, 26);
        return b;
    };
    SpeedButton3 = pageButton("SpeedButton3", u"|◀"_s, u"Primeira página"_s);
    SpeedButton4 = pageButton("SpeedButton4", u"◀"_s, u"Página anterior"_s);
    // With 0 decimals the box holds whole page numbers only.
    NumEdit1 = new TNumEdit(ToolBar1);
    NumEdit1->setObjectName(u"NumEdit1"_s);
    NumEdit1->setToolTip(u"Ir para a página ..."_s);
    NumEdit1->setDecimals(0);
    NumEdit1->setAlignment(Qt::AlignCenter);
    NumEdit1->setValue(1);
    NumEdit1->setFixedWidth(60);
    ToolBar1->addWidget(NumEdit1);
    SpeedButton5 = pageButton("SpeedButton5", u"▶"_s, u"Próxima página"_s);
    SpeedButton6 = pageButton("SpeedButton6", u"▶|"_s, u"Última página"_s);
    addToolSeparator();
    auto* lblZoom = new QLabel(u"Zoom"_s, ToolBar1);
    lblZoom->setObjectName(u"Label2"_s);
    ToolBar1->addWidget(lblZoom);
    AdrockComboBox1 = new QComboBox(ToolBar1);
    AdrockComboBox1->setObjectName(u"AdrockComboBox1"_s);
    AdrockComboBox1->setToolTip(u"Zoom"_s);
    AdrockComboBox1->addItems({u"Largura da Página"_s, u"Página Inteira"_s, u"Tamanho Normal"_s, u"10%"_s,
                               u"25%"_s, u"50%"_s, u"75%"_s, u"100%"_s, u"150%"_s});
    ToolBar1->addWidget(AdrockComboBox1);

    ppViewer1 = new report::PageViewer(clientArea());
    clientLayout()->setContentsMargins(0, 0, 0, 0);
    clientLayout()->addWidget(ppViewer1, 1);
    L_Status = new QLabel(clientArea());
    L_Status->setObjectName(u"L_Status"_s);
    L_Status->setContentsMargins(6, 2, 6, 2);
    clientLayout()->addWidget(L_Status);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    addMenuItem(PopupMenu1, u"Imprime1"_s, u"Imprime"_s, {QKeySequence(Qt::CTRL | Qt::Key_P)}, B_Imprime);
    QAction* irPara = addMenuItem(PopupMenu1, u"IrParaPagina1"_s, u"Ir para página ..."_s,
                                  {QKeySequence(Qt::CTRL | Qt::Key_G)});
    QAction* zoom = addMenuItem(PopupMenu1, u"Zoom1"_s, u"Zoom"_s, {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    addMenuItem(PopupMenu1, u"Sair1"_s, u"Sair"_s, {QKeySequence(Qt::Key_Escape)}, B_Sair);
    setWindowPopup(PopupMenu1);
    // These items only move the focus; for the page box, the focus-in seen by eventFilter then
    // does the work.
    connect(irPara, &QAction::triggered, this, [this] { NumEdit1->setFocus(Qt::ShortcutFocusReason); });
    connect(zoom, &QAction::triggered, this, [this] { AdrockComboBox1->setFocus(Qt::ShortcutFocusReason); });

    // Each click runs its member function inside ui::guard, the same wrapper every handler of this
    // window goes through, so an Abort or Error thrown by the click does not leave the slot
    // unwrapped.
    auto on = [this](QToolButton* b, auto f) {
        connect(b, &QToolButton::clicked, this, [this, f] { ui::guard([this, f] { (this->*f)(); }); });
    };
    on(B_Imprime, &TF_Preview::B_ImprimeClick);
    on(B_Pdf, &TF_Preview::B_PdfClick);
    connect(B_Sair, &QToolButton::clicked, this, [this] { close(); });
    connect(SpeedButton3, &QToolButton::clicked, ppViewer1, &report::PageViewer::firstPage);
    connect(SpeedButton4, &QToolButton::clicked, ppViewer1, &report::PageViewer::priorPage);
    connect(SpeedButton5, &QToolButton::clicked, ppViewer1, &report::PageViewer::nextPage);
    connect(SpeedButton6, &QToolButton::clicked, ppViewer1, &report::PageViewer::lastPage);
    // Keeps the box in step with the viewer, so the stepping buttons and scrolling update the
    // number shown.
    connect(ppViewer1, &report::PageViewer::pageChanged, this,
            [this](int page) { NumEdit1->setValue(page); });
    connect(ppViewer1, &report::PageViewer::statusChanged, L_Status, &QLabel::setText);
    connect(AdrockComboBox1, &QComboBox::activated, this,
            [this] { ui::guard([this] { AdrockComboBox1Change(); }); });
    // The box's key, focus and shortcut-override events reach eventFilter before the box itself.
    NumEdit1->installEventFilter(this);
    setTabOrder(NumEdit1, AdrockComboBox1);

    // Later pages are laid out between the user's keys and the window's paints.
    m_more = new QTimer(this);
    m_more->setInterval(0);
    connect(m_more, &QTimer::timeout, this, [this] { ui::guard([this] { layOutMore(); }); });
    // The viewer calls this for a page not yet laid out; layOutUpTo then lays it out on the spot.
    ppViewer1->setPageSupplier([this](int page) { ui::guard([this, page] { layOutUpTo(page); }); });
}

TF_Preview::~TF_Preview() = default;

void TF_Preview::Execute(Producer produce, ZoomMode zoom)
{
    m_produce = std::move(produce);
    run(zoom);
}

void TF_Preview::Execute(const report::Report& report, const report::Rows& rows, ZoomMode zoom)
{
    // Both functions hold references to the caller's report and rows, valid only while this call
    // lasts.
    m_startRun = [&report, &rows] { return std::make_unique<report::LayoutRun>(report, rows); };
    m_relayout = [this, &report, &rows](const QPageLayout& paper) {
        return produceReport(report, rows, this, &paper);
    };
    // The destructor runs on every way out of this function, an exception from run included; m_run
    // is kept, so document() still returns the pages already laid out, but with m_startRun empty
    // no further layout happens.
    struct Forget
    {
        TF_Preview* p;
        // The report and the rows are the caller's: nothing reads them once this returns.
        ~Forget()
        {
            p->m_more->stop();
            p->m_startRun = {};
            p->m_relayout = {};
        }
    } forget{this};
    run(zoom);
}

// The zoom is kept for FormShow, which picks the matching zoom list entry.
void TF_Preview::run(ZoomMode zoom)
{
    m_initialZoom = zoom;
    ppViewer1->setZoomMode(zoom);
    // The whole screen also where no window manager maximises windows.
    if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
    ui::showModal(this);
}

const report::Document& TF_Preview::document() const
{
    return m_run ? m_run->document() : m_doc;
}

void TF_Preview::showEvent(QShowEvent* e)
{
    TF_Global_Form5::showEvent(e);
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // FormShow runs only on the show this code asks for.
    if (e->spontaneous()) return;
    ui::guard([this] { FormShow(); });
}

void TF_Preview::FormShow()
{
    // Cleared so that NumEdit1Enter builds the document again on this show.
    Executed = false;
    // The first entry names the zoom the viewer already starts in.
    const QSignalBlocker block(AdrockComboBox1);
    // Index 0 ("Largura da Página") stands for every mode but WholePage; the blocker keeps this
    // from counting as a change of zoom.
    AdrockComboBox1->setCurrentIndex(m_initialZoom == ZoomMode::WholePage ? 1 : 0);
    NumEdit1->setFocus(Qt::OtherFocusReason);
    // The box may not get the focus while the window is not yet active.
    NumEdit1Enter();
}

// Builds the document once per show, Executed guarding it, so the later calls from focus-in, print
// and PDF return at once. The run path lays out one step and leaves the rest to the timer; the
// producer path builds the whole document here.
void TF_Preview::NumEdit1Enter()
{
    if (Executed) return;
    if (m_startRun) {
        Executed = true;
        ui::WaitCursor wait;
        m_run = m_startRun();
        // One layout step before the viewer is given the document.
        m_run->next();
        ppViewer1->setDocument(&m_run->document());
        if (!m_run->finished()) m_more->start();
        return;
    }
    if (!m_produce) return;
    Executed = true;
    m_doc = m_produce();
    ppViewer1->setDocument(&m_doc);
}

void TF_Preview::layOutMore()
{
    // Stopped first: a run that fails is not tried again on every turn of the loop.
    m_more->stop();
    // An empty m_startRun means Execute has returned and the rows may no longer exist.
    if (!m_run || !m_startRun || m_run->finished()) return;
    // A slice of pages at a time, so keys and paints keep their turn.
    QElapsedTimer slice;
    slice.start();
    // next() runs before the time is checked, so each slice makes at least one step; with 15 ms
    // steps it ends after the third, at 45 ms.
    while (m_run->next() && slice.elapsed() < 40) {
    }
    // The viewer learns of the new pages once per slice, not per step.
    ppViewer1->documentGrew();
    if (!m_run->finished()) m_more->start();
}

void TF_Preview::layOutUpTo(int page)
{
    // The rows are read only while Execute runs.
    if (!m_run || !m_startRun || m_run->finished() || m_run->document().pageCount() >= page) return;
    ReportProgress progress(u"Gerando o relatório..."_s, m_run->document().title, this);
    const report::Progress step = progress.callback();
    struct Tell
    {
        report::PageViewer* viewer;
        // The viewer is told of the pages laid out even when the loop ends with Abort.
        ~Tell() { viewer->documentGrew(); }
    } tell{ppViewer1};
    while (m_run->document().pageCount() < page && m_run->next())
        if (!step(m_run->rowsDone(), m_run->rowCount())) throw Abort();
}

void TF_Preview::NumEdit1Exit()
{
    // value() is rounded to 0 decimals, so the number typed is a whole page number.
    ppViewer1->gotoPage(int(NumEdit1->value()));
}

// Returns true when the key was used for the viewer and must not reach the box; keys not listed
// here, such as digits and Backspace, fall through to the box's own editing.
bool TF_Preview::NumEdit1KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    QScrollBar* v = ppViewer1->verticalScrollBar();
    QScrollBar* h = ppViewer1->horizontalScrollBar();
    const int step = v->singleStep();
    // Ctrl must be the only modifier: Ctrl+Shift+End scrolls to the page's bottom instead of going
    // to the last page.
    const bool ctrlAlone =
        (modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) == Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        NumEdit1Exit();
        return true;
    case Qt::Key_PageUp:
        // Ten single steps up (200 pixels with a step of 20); at the top, the prior page is shown
        // from its bottom.
        if (v->value() != 0) {
            v->setValue(v->value() - 10 * step);
        } else {
            ppViewer1->priorPage();
            v->setValue(v->maximum());
        }
        return true;
    case Qt::Key_PageDown:
        // At the bottom, the next page is shown from its top; otherwise ten steps down.
        if (v->value() == v->maximum()) {
            ppViewer1->nextPage();
            v->setValue(0);
        } else {
            v->setValue(v->value() + 10 * step);
        }
        return true;
    case Qt::Key_End:
        if (ctrlAlone)
            ppViewer1->lastPage();
        else
            v->setValue(v->maximum());
        return true;
    case Qt::Key_Home:
        if (ctrlAlone)
            ppViewer1->firstPage();
        else
            v->setValue(0);
        return true;
    // Left and Right scroll the page sideways, so the caret in the box does not move.
    case Qt::Key_Left:
        h->setValue(h->value() - h->singleStep());
        return true;
    case Qt::Key_Right:
        h->setValue(h->value() + h->singleStep());
        return true;
    case Qt::Key_Up:
        v->setValue(v->value() - step);
        return true;
    case Qt::Key_Down:
        v->setValue(v->value() + step);
        return true;
    default:
        return false;
    }
}

bool TF_Preview::eventFilter(QObject* watched, QEvent* event)
{
    // Esc on the open zoom list closes the list: the window's Esc ("Sair") does not see it.
    if (event->type() == QEvent::ShortcutOverride && AdrockComboBox1->view()->isVisible() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // An accepted ShortcutOverride sends Esc to the list as a plain key instead of to the
        // window's Esc shortcut.
        event->accept();
        return true;
    }
    if (watched == NumEdit1) {
        if (event->type() == QEvent::ShortcutOverride) {
            // The window's own keys win over the box's editing keys: Ctrl+Z is "Zoom"
            // here, not undo.
            const QKeySequence typed(static_cast<QKeyEvent*>(event)->keyCombination());
            // Returning true without accepting keeps the box from claiming the key, so the
            // window's shortcut fires.
            for (const QAction* a : PopupMenu1->actions())
                if (a->isEnabled() && a->shortcuts().contains(typed)) return true;
        } else if (event->type() == QEvent::FocusIn) {
            // Focus events are not consumed: the base filter and the box still see them.
            ui::guard([this] { NumEdit1Enter(); });
        } else if (event->type() == QEvent::FocusOut) {
            ui::guard([this] { NumEdit1Exit(); });
        } else if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            bool used = false;
            ui::guard([&] { used = NumEdit1KeyDown(k->key(), k->modifiers()); });
            if (used) return true;
        }
    }
    return TF_Global_Form5::eventFilter(watched, event);
}

// Entries from index 3 on are read as percentages: "150%" gives 150. "Tamanho Normal" is 100%.
void TF_Preview::AdrockComboBox1Change()
{
    const QString choice = AdrockComboBox1->currentText();
    if (AdrockComboBox1->currentIndex() == 0)
        ppViewer1->setZoomMode(ZoomMode::PageWidth);
    else if (AdrockComboBox1->currentIndex() == 1)
        ppViewer1->setZoomMode(ZoomMode::WholePage);
    else if (AdrockComboBox1->currentIndex() == 2)
        ppViewer1->setZoomPercentage(100);
    else
        ppViewer1->setZoomPercentage(QString(choice).remove(u'%').toInt());
    // The focus goes back to the box, so the arrow and page keys drive the viewer again.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

void TF_Preview::B_ImprimeClick()
{
    NumEdit1Enter();
    // The whole report is laid out before printing, so every page is in the document.
    layOutUpTo(std::numeric_limits<int>::max());
    printDocument(document(), this, m_relayout);
}

void TF_Preview::B_PdfClick()
{
    NumEdit1Enter();
    layOutUpTo(std::numeric_limits<int>::max());
    QFileDialog dialog(this, u"Salvar em PDF"_s);
    dialog.setObjectName(u"SaveDialog1"_s);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(u"PDF (*.pdf)"_s);
    dialog.setDefaultSuffix(u"pdf"_s);
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The user's home folder is used when no documents folder exists.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    dialog.setDirectory(folder);
    const report::Document& doc = document();
    // The suggested name comes from the report title, or the window title when the report has
    // none.
    dialog.selectFile(pdfFileName(doc.title.isEmpty() ? windowTitle() : doc.title));
    // A cancelled dialog ends quietly, with nothing written.
    if (ui::showModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString file = dialog.selectedFiles().constFirst();
    ReportProgress progress(u"Gravando o PDF..."_s, doc.title, this);
    // A failed write throws Error naming the file with the platform's own separators.
    if (!doc.writePdf(file, progress.callback()))
        throw Error(u"Não foi possível gravar o arquivo "_s + QDir::toNativeSeparators(file) + u'.');
}

} // namespace kolva
