/*
 * Shows one page of a Document at a time on a grey viewport. The zoom mode gives pixels per
 * millimetre, which relayout turns into scroll ranges and paintEvent into the sheet's position;
 * document, zoom and size changes each call relayout before repainting. Page moves go through
 * gotoPage, which asks the supplier for pages not yet laid out and then reports the page through
 * pageChanged and the text through statusChanged.
 */
#include "pageviewer.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace kolva::report {

namespace {
constexpr int kGap = 12; // grey around the page, pixels
}

PageViewer::PageViewer(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(u"ppViewer1"_s);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, QColor(128, 128, 128));
    viewport()->setPalette(p);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
    // The viewer never takes the keyboard focus, so keys stay with other widgets.
    setFocusPolicy(Qt::NoFocus);
}

void PageViewer::setDocument(const Document* document)
{
    m_doc = document;
    // A document with no pages yet shows page 0 until documentGrew finds one.
    m_page = pageCount() > 0 ? 1 : 0;
    relayout();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    emit pageChanged(m_page);
    showStatus();
}

void PageViewer::documentGrew()
{
    if (!m_doc) return;
    if (m_page == 0 && pageCount() > 0) {
        m_page = 1;
        emit pageChanged(m_page);
    }
    // The page shown may print the page count.
    viewport()->update();
    showStatus();
}

void PageViewer::showStatus()
{
    setStatus(m_doc ? u"Página %1 de %2"_s.arg(m_page).arg(pageCount()) : QString());
}

void PageViewer::gotoPage(int page)
{
    if (!m_doc) return;
    // A page not laid out yet is asked for; the engine stops at the last one there is.
    if (page > pageCount() && !m_doc->complete && m_supplier) m_supplier(page);
    // Still no page after asking the supplier: nothing to show and no signal sent.
    if (pageCount() == 0) return;
    // With 5 pages, 0 goes to page 1 and 9 to page 5.
    page = std::clamp(page, 1, pageCount());
    if (page != m_page) {
        m_page = page;
        viewport()->update();
    }
    // Told even when the page stays, so a typed number beyond the last page is
    // put right in the page box.
    emit pageChanged(m_page);
    showStatus();
}

void PageViewer::lastPage()
{
    // An incomplete document asks for INT_MAX, so the supplier lays out every page before the
    // clamp picks the last.
    gotoPage(m_doc && !m_doc->complete ? std::numeric_limits<int>::max() : pageCount());
}

void PageViewer::setZoomMode(ZoomMode mode)
{
    m_mode = mode;
    relayout();
    viewport()->update();
}

void PageViewer::setZoomPercentage(int percent)
{
    // Values below 1 become 1, so the scale is never zero.
    m_percent = std::max(1, percent);
    m_mode = ZoomMode::Percentage;
    relayout();
    viewport()->update();
}

int PageViewer::zoomPercentage() const
{
    // At 96 dpi a real millimetre is 3.78 pixels, so a PageWidth zoom giving 3.78 pixels per mm
    // reports 100.
    const double real = logicalDpiX() / 25.4;
    return int(std::lround(100 * pixelsPerMm() / real));
}

QSizeF PageViewer::pageSizeMm() const
{
    // Without a document A4 portrait is assumed, so zoom and scroll ranges stay defined.
    return m_doc ? m_doc->pageSizeMm() : QSizeF(210, 297);
}

double PageViewer::pixelsPerMm() const
{
    const QSizeF page = pageSizeMm();
    const QSize view = viewport()->size();
    switch (m_mode) {
    case ZoomMode::PageWidth:
        // A viewport 818 pixels wide on A4 portrait gives (818 - 24) / 210 = 3.78; 0.1 is the
        // floor for a tiny window.
        return std::max(0.1, (view.width() - 2.0 * kGap) / page.width());
    case ZoomMode::WholePage:
        // The smaller ratio, so the sheet fits both across and down.
        return std::max(0.1, std::min((view.width() - 2.0 * kGap) / page.width(),
                                      (view.height() - 2.0 * kGap) / page.height()));
    case ZoomMode::Percentage:
        break;
    }
    return logicalDpiX() / 25.4 * m_percent / 100.0;
}

void PageViewer::relayout()
{
    const double ppm = pixelsPerMm();
    const QSizeF page = pageSizeMm();
    // Content is the scaled sheet plus a gap on each side; the scroll range is what exceeds the
    // viewport, 0 when it fits.
    const int w = int(std::ceil(page.width() * ppm)) + 2 * kGap;
    const int h = int(std::ceil(page.height() * ppm)) + 2 * kGap;
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, w - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, std::max(0, h - view.height()));
    verticalScrollBar()->setPageStep(view.height());
}

void PageViewer::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // PageWidth and WholePage depend on the viewport size, so the ranges are redone on each
    // resize.
    relayout();
}

void PageViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (!m_doc || m_page < 1) return;
    const double ppm = pixelsPerMm();
    const QSizeF page = pageSizeMm();
    const QRectF sheet(0, 0, page.width() * ppm, page.height() * ppm);
    // Centred when narrower than the viewport, otherwise starting at the gap and shifted by the
    // horizontal scroll.
    const double x =
        std::max<double>(kGap, (viewport()->width() - sheet.width()) / 2) - horizontalScrollBar()->value();
    const double y = kGap - verticalScrollBar()->value();
    painter.translate(x, y);
    // A dark rectangle offset by 3 pixels, painted before the white sheet, shows as its shadow.
    painter.fillRect(sheet.translated(3, 3), QColor(64, 64, 64));
    painter.fillRect(sheet, Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The layout's pages are 0-based, the viewer's 1-based.
    m_doc->paintPage(painter, m_page - 1, ppm);
}

void PageViewer::setStatus(const QString& text)
{
    // Only a changed text emits statusChanged, so repeated showStatus calls stay quiet.
    if (text == m_status) return;
    m_status = text;
    emit statusChanged(text);
}

} // namespace kolva::report
