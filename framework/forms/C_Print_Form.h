#pragma once
// The base of report option windows: "&Visualiza", "&Imprime" and "&Sair" on the tool
// bar, the descendant's options below. A visualise or print run is guarded: a second
// click while one is going does nothing.
#include "C_Global_Form5.h"
#include "report.h"

#include <QImage>
#include <functional>
#include <memory>
#include <optional>

class QPrintDialog;
class QPrinter;
class QProgressDialog;

namespace kolva {

namespace ui {
class WaitCursor;
}

// The wait cursor, and a progress window with "Cancelar" that shows itself only when
// the work takes more than a moment. Cancelling aborts silently.
class ReportProgress
{
public:
    ReportProgress(const QString& text, const QString& title, QWidget* parent);
    ~ReportProgress();
    report::Progress callback();

private:
    std::unique_ptr<ui::WaitCursor> m_wait;
    std::unique_ptr<QProgressDialog> m_dialog;
};

// Lays a report out under a ReportProgress; for another sheet than the report's own
// when `paper` is given.
report::Document produceReport(const report::Report& report, const report::Rows& rows, QWidget* parent,
                               const QPageLayout* paper = nullptr);

// Lays the document out again for the sheet (paper and orientation) chosen to print on.
using Relayout = std::function<report::Document(const QPageLayout& paper)>;

// Asks for a printer, its sheet, copies and a page range (the print dialog
// "PrintDialog1") and prints the document there, laid out again for the sheet chosen
// when `relayout` is given (otherwise each page is scaled down to the sheet). False
// when the user cancelled the dialog; a print cancelled in its progress window throws
// Abort.
bool printDocument(const report::Document& document, QWidget* parent, const Relayout& relayout = {});
// Lays the report out and prints it as printDocument does.
bool printReport(const report::Report& report, const report::Rows& rows, QWidget* parent);

class TF_Print_Form : public TF_Global_Form5
{
    Q_OBJECT
public:
    explicit TF_Print_Form(QWidget* parent = nullptr);
    ~TF_Print_Form() override;

    QToolButton *B_Visualiza, *B_Imprime, *B_Sair;

    // A visualise or print run is in progress.
    bool BotaoClicado = false;
    // The descendant's handlers of the two buttons; both may be the same handler,
    // which tells them apart by the sender (the button clicked). By default they
    // call B_VisualizaClick and B_ImprimeClick.
    std::function<void(QObject* sender)> EventoVisualizaFilho;
    std::function<void(QObject* sender)> EventoImprimeFilho;

    // The guarded runners the two buttons are bound to.
    void ExecutaVisualiza(QObject* sender);
    void ExecutaImprime(QObject* sender);

    // The module's shared routines the report windows use, set at the module's start-up:
    // whether the user may print from a window, and the current company's logo.
    static std::function<bool(const QString& action, const QString& windowName)> verificaPermissao;
    static std::function<std::optional<QImage>()> logotipoEmpresa;

protected:
    virtual void B_VisualizaClick(QObject*) {}
    virtual void B_ImprimeClick(QObject*) {}
    virtual void B_SairClick();
    virtual void FormShow();
    void showEvent(QShowEvent* e) override;

private:
    void run(const std::function<void(QObject*)>& handler, QObject* sender);
    bool m_shown = false;
};

} // namespace kolva
