#pragma once
// Shows the pages of a laid-out report one at a time: a white page on a grey
// surround, with scroll bars when the page is larger than the window. Pages are
// painted when shown, and a document still being laid out is shown from its first
// page on, its later pages as they come.
#include "report.h"

#include <QAbstractScrollArea>
#include <functional>

namespace kolva::report {

class PageViewer : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class ZoomMode { PageWidth, WholePage, Percentage };

    explicit PageViewer(QWidget* parent = nullptr);

    // The document shown; the viewer does not own it. Goes to the first page.
    void setDocument(const Document* document);
    const Document* document() const { return m_doc; }
    // Asked to lay pages out up to the given one (INT_MAX: all) when a page beyond those
    // of an incomplete document is wanted.
    void setPageSupplier(std::function<void(int page)> supplier) { m_supplier = std::move(supplier); }
    // The document has more pages (or is complete): the status and the page are redone.
    void documentGrew();

    int pageCount() const { return m_doc ? m_doc->pageCount() : 0; }
    // The page shown, 1-based (0 without a document).
    int absolutePageNo() const { return m_page; }
    // Goes to a page; a number out of range goes to the first or the last page.
    void gotoPage(int page);
    void firstPage() { gotoPage(1); }
    void priorPage() { gotoPage(m_page - 1); }
    void nextPage() { gotoPage(m_page + 1); }
    void lastPage();

    ZoomMode zoomMode() const { return m_mode; }
    void setZoomMode(ZoomMode mode);
    // Percent of the page's real size on this screen.
    int zoomPercentage() const;
    void setZoomPercentage(int percent);
    // Screen pixels to a millimetre of paper at the current zoom.
    double pixelsPerMm() const;

    QString statusText() const { return m_status; }

signals:
    void pageChanged(int page);
    void statusChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void relayout();
    void setStatus(const QString& text);
    QSizeF pageSizeMm() const;

    void showStatus();
    const Document* m_doc = nullptr;
    std::function<void(int)> m_supplier;
    int m_page = 0;
    ZoomMode m_mode = ZoomMode::PageWidth;
    int m_percent = 100;
    QString m_status;
};

} // namespace kolva::report
