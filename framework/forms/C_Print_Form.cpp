/*
 * Provides the report windows' printing path and their base form. ReportProgress joins a wait
 * cursor with a delayed progress window and hands the report code a callback that moves it and
 * reports cancellation; produceReport and printDocument each run under one. printDocument lays the
 * pages out again through its Relayout when the sheet chosen in the print dialog differs from the
 * document's. printReport builds that Relayout from the same report and rows. TF_Print_Form binds
 * its two buttons to run, which allows one run at a time through BotaoClicado, and on first show
 * enables them by verificaPermissao.
 */
#include "C_Print_Form.h"
#include "ui.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace kolva {

// Both stay empty until set; FormShow treats an empty verificaPermissao as permission granted.
std::function<bool(const QString&, const QString&)> TF_Print_Form::verificaPermissao;
std::function<std::optional<QImage>()> TF_Print_Form::logotipoEmpresa;

ReportProgress::ReportProgress(const QString& text, const QString& title, QWidget* parent)
    : m_wait(std::make_unique<ui::WaitCursor>()),
      m_dialog(std::make_unique<QProgressDialog>(text, u"Cancelar"_s, 0, 1, parent))
{
    m_dialog->setObjectName(u"ProgressDialog"_s);
    m_dialog->setWindowTitle(title);
    m_dialog->setWindowModality(Qt::WindowModal);
    // The window appears only once the work has lasted 700 ms, so quick runs show just the wait
    // cursor.
    m_dialog->setMinimumDuration(700);
    // Reaching the maximum neither hides nor resets the window, which stays until ReportProgress
    // is destroyed.
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);
}

ReportProgress::~ReportProgress() = default;

report::Progress ReportProgress::callback()
{
    // The lambda holds this, so the callback must not outlive its ReportProgress. It returns false
    // once Cancelar was pressed.
    return [this](int done, int total) {
        // A total of 0 becomes a maximum of 1, so the bar never has an empty range. Example: a
        // call with 3 and 10 sets the maximum to 10 and the value to 3.
        if (m_dialog->maximum() != total) m_dialog->setMaximum(std::max(1, total));
        m_dialog->setValue(done);
        return !m_dialog->wasCanceled();
    };
}

report::Document produceReport(const report::Report& report, const report::Rows& rows, QWidget* parent,
                               const QPageLayout* paper)
{
    // The progress window and wait cursor last exactly as long as the layout call.
    ReportProgress progress(u"Gerando o relatório..."_s, report.title, parent);
    return paper ? report.layout(rows, *paper, progress.callback())
                 : report.layout(rows, progress.callback());
}

bool printDocument(const report::Document& document, QWidget* parent, const Relayout& relayout)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(document.title);
    printer.setPageLayout(document.pageLayout);
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(u"PrintDialog1"_s);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // At least page 1 is offered, even for a document with no pages.
    dialog.setMinMax(1, std::max(1, document.pageCount()));
    if (ui::showModal(&dialog) != QDialog::Accepted) return false;
    // The paper and orientation chosen in the dialog are kept: the pages are laid out
    // for them.
    const QPageLayout chosen = printer.pageLayout();
    std::optional<report::Document> again;
    // Relayout runs only when one was given and the paper size or orientation differs. An
    // equivalent sheet in the same orientation prints the document as it stands.
    if (relayout && !(chosen.pageSize().isEquivalentTo(document.pageLayout.pageSize()) &&
                      chosen.orientation() == document.pageLayout.orientation()))
        again = relayout(chosen);
    const report::Document& out = again ? *again : document;
    ReportProgress progress(u"Imprimindo o relatório..."_s, document.title, parent);
    if (!out.print(&printer, progress.callback())) throw Error(u"Não foi possível imprimir o relatório."_s);
    return true;
}

bool printReport(const report::Report& report, const report::Rows& rows, QWidget* parent)
{
    const report::Document doc = produceReport(report, rows, parent);
    // The lambda captures by reference, which holds because printDocument calls it before
    // returning.
    return printDocument(
        doc, parent, [&](const QPageLayout& paper) { return produceReport(report, rows, parent, &paper); });
}

TF_Print_Form::TF_Print_Form(QWidget* parent) : TF_Global_Form5(parent)
{
    setObjectName(u"F_Print_Form"_s);
    setWindowTitle(u"Relatorio"_s);
    setKeyPreview(true);
    B_Visualiza = addToolButton(u"B_Visualiza"_s, u"&Visualiza"_s, u"Exibe o relatório no vídeo"_s);
    B_Imprime = addToolButton(u"B_Imprime"_s, u"&Imprime"_s, u"Imprime o relatório"_s);
    addToolSeparator();
    B_Sair = addToolButton(u"B_Sair"_s, u"&Sair"_s, u"Fecha a tela"_s);

    // FormCreate: the buttons run the descendant's handlers through the guarded runners.
    EventoVisualizaFilho = [this](QObject* sender) { B_VisualizaClick(sender); };
    // By default each button runs its own virtual handler; a descendant may replace either
    // std::function.
    EventoImprimeFilho = [this](QObject* sender) { B_ImprimeClick(sender); };
    connect(B_Visualiza, &QToolButton::clicked, this,
            [this] { ui::guard([this] { ExecutaVisualiza(B_Visualiza); }); });
    connect(B_Imprime, &QToolButton::clicked, this,
            [this] { ui::guard([this] { ExecutaImprime(B_Imprime); }); });
    connect(B_Sair, &QToolButton::clicked, this, [this] { ui::guard([this] { B_SairClick(); }); });
}

TF_Print_Form::~TF_Print_Form() = default;

void TF_Print_Form::run(const std::function<void(QObject*)>& handler, QObject* sender)
{
    // An option being edited commits its value (and passes its check) before the run
    // reads it.
    completePendingInput();
    // A click while a run is going goes to abortSilently, leaving the running call's flag
    // untouched.
    if (BotaoClicado) abortSilently();
    BotaoClicado = true;
    // The destructor clears BotaoClicado even when the handler throws, so a failed run does not
    // lock the buttons.
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{BotaoClicado};
    if (handler) handler(sender);
}

void TF_Print_Form::ExecutaVisualiza(QObject* sender)
{
    run(EventoVisualizaFilho, sender);
}

void TF_Print_Form::ExecutaImprime(QObject* sender)
{
    run(EventoImprimeFilho, sender);
}

void TF_Print_Form::B_SairClick()
{
    close();
}

void TF_Print_Form::showEvent(QShowEvent* e)
{
    TF_Global_Form5::showEvent(e);
    // FormShow runs on the first show only; showing the window again does not recheck the
    // permission.
    if (m_shown) return;
    m_shown = true;
    ui::guard([this] { FormShow(); });
}

void TF_Print_Form::FormShow()
{
    // The check asks for the "print" action by the window's object name. A refusal disables both
    // buttons, previewing included.
    const bool allowed = !verificaPermissao || verificaPermissao(u"print"_s, objectName());
    B_Imprime->setEnabled(allowed);
    B_Visualiza->setEnabled(allowed);
}

} // namespace kolva
