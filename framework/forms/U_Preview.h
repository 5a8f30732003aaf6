#pragma once
// The report preview: a maximised window with the pages, page navigation, page
// number entry, zoom, print and export to PDF. The report is produced when the page
// number box first gets the focus, which it does as the window opens: a page at a
// time, the first one shown as soon as it is laid out and the others as they come.
#include "C_Global_Form5.h"
#include "C_Print_Form.h"
#include "pageviewer.h"

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QTimer;

namespace kolva {

class TNumEdit;

class TF_Preview : public TF_Global_Form5
{
    Q_OBJECT
public:
    explicit TF_Preview(QWidget* parent = nullptr);
    ~TF_Preview() override;

    // The report has been produced into the viewer.
    bool Executed = false;
    report::PageViewer* ppViewer1 = nullptr;
    QLabel* L_Status = nullptr;
    QToolButton *B_Sair, *B_Imprime, *B_Pdf;
    QToolButton *SpeedButton3, *SpeedButton4, *SpeedButton5, *SpeedButton6;
    TNumEdit* NumEdit1 = nullptr;
    QComboBox* AdrockComboBox1 = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // Shows the report produced by `produce` and returns when the window closes.
    using Producer = std::function<report::Document()>;
    void Execute(Producer produce,
                 report::PageViewer::ZoomMode zoom = report::PageViewer::ZoomMode::PageWidth);
    // The same for a report over its rows, laid out a page at a time while the window
    // is open; printed, it is laid out again for the sheet chosen.
    void Execute(const report::Report& report, const report::Rows& rows,
                 report::PageViewer::ZoomMode zoom = report::PageViewer::ZoomMode::PageWidth);

    // The pages laid out so far.
    const report::Document& document() const;
    // Lays the pages out up to `page` now (INT_MAX: all of them), with progress;
    // cancelled, throws Abort and the rest comes later as before.
    void layOutUpTo(int page);

    void NumEdit1Enter();
    void NumEdit1Exit();
    // The page keys of the page number box; true when the key was used.
    bool NumEdit1KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void AdrockComboBox1Change();
    void B_ImprimeClick();
    void B_PdfClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    void layOutMore();
    void run(report::PageViewer::ZoomMode zoom);
    Producer m_produce;
    report::Document m_doc;
    std::function<std::unique_ptr<report::LayoutRun>()> m_startRun;
    std::unique_ptr<report::LayoutRun> m_run;
    Relayout m_relayout;
    QTimer* m_more = nullptr;
    report::PageViewer::ZoomMode m_initialZoom = report::PageViewer::ZoomMode::PageWidth;
};

// A file name made from a report's title: what a file system takes.
QString pdfFileName(const QString& title);

} // namespace kolva
