#include "report.h"
#include "abort.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kolva::report {

// ---------------------------------------------------------------- number patterns

namespace {

struct NumberSection
{
    QString prefix, suffix;
    bool grouped = false;
    int minInt = 0;      // '0's before the point
    int minDecimals = 0; // '0's after the point
    int maxDecimals = 0; // '0's and '#'s after the point
    bool valid = false;
};

NumberSection parseSection(const QString& s)
{
    NumberSection out;
    const auto isPlaceholder = [](QChar c) { return c == u'#' || c == u'0'; };
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (isPlaceholder(s[i])) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) {
        out.prefix = s;
        return out;
    }
    // A point or comma right after the last placeholder still belongs to the number
    // only when followed by placeholders, which the scan above already covered.
    out.prefix = s.left(first);
    out.suffix = s.mid(last + 1);
    const QString body = s.mid(first, last - first + 1);
    const qsizetype point = body.indexOf(u'.');
    const QString intPart = point < 0 ? body : body.left(point);
    const QString decPart = point < 0 ? QString() : body.mid(point + 1);
    out.grouped = intPart.contains(u',');
    out.minInt = int(intPart.count(u'0'));
    out.minDecimals = int(decPart.count(u'0'));
    out.maxDecimals = int(decPart.count(u'0') + decPart.count(u'#'));
    out.valid = true;
    return out;
}

QString formatSection(double magnitude, const NumberSection& f, const QLocale& locale)
{
    if (!f.valid) return f.prefix;
    const double factor = std::pow(10.0, f.maxDecimals);
    const double rounded = std::round(magnitude * factor) / factor;
    QString digits = QString::number(rounded, 'f', f.maxDecimals);
    QString intDigits = digits, decDigits;
    if (const qsizetype p = digits.indexOf(u'.'); p >= 0) {
        intDigits = digits.left(p);
        decDigits = digits.mid(p + 1);
    }
    while (decDigits.size() > f.minDecimals && decDigits.endsWith(u'0'))
        decDigits.chop(1);
    if (intDigits == u"0"_s && f.minInt == 0) intDigits.clear();
    while (intDigits.size() < f.minInt)
        intDigits.prepend(u'0');
    if (f.grouped && intDigits.size() > 3) {
        const QString sep = locale.groupSeparator();
        QString grouped;
        const qsizetype n = intDigits.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0) grouped += sep;
            grouped += intDigits[i];
        }
        intDigits = grouped;
    }
    QString number = intDigits;
    if (!decDigits.isEmpty()) number += locale.decimalPoint() + decDigits;
    if (number.isEmpty()) number = u"0"_s;
    return f.prefix + number + f.suffix;
}

} // namespace

QString formatNumber(double value, const QString& pattern, const QLocale& locale)
{
    if (std::isnan(value)) return {};
    const QStringList sections = pattern.split(u';');
    const NumberSection positive = parseSection(sections.value(0));
    if (sections.size() == 1 || (value > 0 && sections.size() > 1)) {
        const QString text = formatSection(std::fabs(value), positive, locale);
        // One section: a negative number keeps its sign unless it rounds to zero.
        if (value < 0 && sections.size() == 1) {
            const QString zero = formatSection(0, positive, locale);
            return text == zero ? text : u'-' + text;
        }
        if (value == 0 && sections.size() > 2) return formatSection(0, parseSection(sections[2]), locale);
        return text;
    }
    if (value == 0) {
        if (sections.size() > 2 && !sections[2].isEmpty())
            return formatSection(0, parseSection(sections[2]), locale);
        return formatSection(0, positive, locale);
    }
    const QString negative = sections[1].isEmpty() ? u'-' + sections[0] : sections[1];
    return formatSection(std::fabs(value), parseSection(negative), locale);
}

int TableRows::column(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// ---------------------------------------------------------------- band builders

Element& Band::label(const QRectF& rect, const QString& text, Qt::Alignment align)
{
    Element e;
    e.kind = ElementKind::Label;
    e.rect = rect;
    e.text = text;
    e.align = align | Qt::AlignVCenter;
    elements.append(e);
    return elements.last();
}

Element& Band::field(const QRectF& rect, const QString& fieldName, Qt::Alignment align, const QString& format)
{
    Element e;
    e.kind = ElementKind::Field;
    e.rect = rect;
    e.field = fieldName;
    e.format = format;
    e.align = align | Qt::AlignVCenter;
    elements.append(e);
    return elements.last();
}

Element& Band::sum(const QRectF& rect, const QString& fieldName, const QString& format, Qt::Alignment align)
{
    Element e;
    e.kind = ElementKind::Sum;
    e.rect = rect;
    e.field = fieldName;
    e.format = format;
    e.align = align | Qt::AlignVCenter;
    elements.append(e);
    return elements.last();
}

Element& Band::rule(double y, double x, double width)
{
    Element e;
    e.kind = ElementKind::Rule;
    e.rect = QRectF(x, y, width, 0);
    elements.append(e);
    return elements.last();
}

Element& Band::image(const QRectF& rect, const QImage& img)
{
    Element e;
    e.kind = ElementKind::Image;
    e.rect = rect;
    e.image = img;
    elements.append(e);
    return elements.last();
}

Element& Band::pageNumber(const QRectF& rect, const QString& text, Qt::Alignment align)
{
    Element e;
    e.kind = ElementKind::PageNumber;
    e.rect = rect;
    e.text = text;
    e.align = align | Qt::AlignVCenter;
    elements.append(e);
    return elements.last();
}

Element& Band::date(const QRectF& rect, const QString& format, Qt::Alignment align)
{
    Element e;
    e.kind = ElementKind::Date;
    e.rect = rect;
    e.format = format;
    e.align = align | Qt::AlignVCenter;
    elements.append(e);
    return elements.last();
}

double Band::rightEdge() const
{
    double right = 0;
    for (const Element& e : elements)
        right = std::max(right, e.rect.right());
    return right;
}

// ---------------------------------------------------------------- layout

Report::Report() = default;

QPageLayout Report::pageLayout() const
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation, margins, QPageLayout::Millimeter);
}

double Report::bandWidth() const
{
    return pageLayout().fullRect(QPageLayout::Millimeter).width() - margins.left() - margins.right();
}

namespace {

// Fonts are measured on a 1200 dpi image, the resolution PDF and printer output use.
constexpr double kMeasureDpi = 1200;

class Layouter
{
public:
    Layouter(const Report& r, const Rows& rows) : m_r(r), m_rows(rows)
    {
        m_doc.title = r.title;
        m_doc.pageLayout = r.pageLayout();
        m_pageHeight = m_doc.pageSizeMm().height();
        m_width = r.bandWidth();
        m_runStart = QDateTime::currentDateTime();
        m_measure = QImage(1, 1, QImage::Format_RGB32);
        const int dpm = int(std::lround(kMeasureDpi / 0.0254));
        m_measure.setDotsPerMeterX(dpm);
        m_measure.setDotsPerMeterY(dpm);
        fontIndex(false, 0);
        prepareSums();
    }

    Document run(const Progress& progress)
    {
        const int n = m_rows.count();
        const int groups = int(m_r.groups.size());
        std::vector<int> groupColumns;
        for (const Group& g : m_r.groups)
            groupColumns.push_back(m_rows.column(g.field));
        m_row = n > 0 ? 0 : -1;
        newPage();
        for (int row = 0; row < n; ++row) {
            m_row = row;
            int level = groups; // the outermost group that breaks here
            if (row == 0)
                level = 0;
            else
                for (int g = 0; g < groups; ++g)
                    if (m_rows.value(row, groupColumns[size_t(g)]) !=
                        m_rows.value(row - 1, groupColumns[size_t(g)])) {
                        level = g;
                        break;
                    }
            if (row > 0)
                for (int g = groups - 1; g >= level; --g)
                    closeGroup(g, row - 1);
            for (int g = level; g < groups; ++g) {
                m_open = g; // headers above g are already open
                if (m_r.groups[g].newPage && m_bodyUsed) {
                    newPage();
                    reprintHeaders(row);
                }
                placeBand(m_r.groups[g].header, row);
                m_open = g + 1;
            }
            for (SumSlot& s : m_sums)
                if (s.column >= 0) {
                    const QVariant v = m_rows.value(row, s.column);
                    if (!v.isNull()) s.value += v.toDouble();
                }
            placeBand(m_r.detail, row);
            if (progress && (row % 500 == 499) && !progress(row + 1, n)) throw Abort();
        }
        if (n > 0)
            for (int g = groups - 1; g >= 0; --g)
                closeGroup(g, n - 1);
        m_open = 0;
        placeBand(m_r.summary, n > 0 ? n - 1 : -1);
        finishPage();
        if (progress) progress(n, n);
        return std::move(m_doc);
    }

private:
    struct SumSlot
    {
        int column = -1;
        double value = 0;
        int resetGroup = -1; // the group whose footer ends it; -1 for the whole run
    };

    void prepareSums()
    {
        auto add = [this](const Band& b, int group) {
            for (const Element& e : b.elements)
                if (e.kind == ElementKind::Sum) {
                    m_sumOf.insert(&e, int(m_sums.size()));
                    m_sums.push_back({m_rows.column(e.field), 0, group});
                }
        };
        add(m_r.titleBand, -1);
        add(m_r.pageHeader, -1);
        for (int g = 0; g < m_r.groups.size(); ++g) {
            add(m_r.groups[g].header, -1);
            add(m_r.groups[g].footer, g);
        }
        add(m_r.detail, -1);
        add(m_r.summary, -1);
        add(m_r.pageFooter, -1);
    }

    void closeGroup(int g, int lastRow)
    {
        m_open = g + 1;
        placeBand(m_r.groups[g].footer, lastRow);
        m_open = g;
        for (SumSlot& s : m_sums)
            if (s.resetGroup == g) s.value = 0;
    }

    quint8 fontIndex(bool bold, double pointSize)
    {
        const double size = pointSize > 0 ? pointSize : m_r.pointSize;
        for (int i = 0; i < m_doc.fonts.size(); ++i)
            if (m_doc.fonts[i].bold() == bold && m_doc.fonts[i].pointSizeF() == size) return quint8(i);
        QFont f;
        if (m_r.fontFamily.isEmpty()) {
            f.setFamily(u"DejaVu Sans"_s);
            f.setStyleHint(QFont::SansSerif);
        } else {
            f.setFamily(m_r.fontFamily);
        }
        f.setPointSizeF(size);
        f.setBold(bold);
        // No ligatures: text copied or searched in a PDF reads "fi", not one glyph.
        f.setStyleStrategy(QFont::PreferNoShaping);
        m_doc.fonts.append(f);
        m_metrics.push_back(std::make_unique<QFontMetricsF>(f, &m_measure));
        return quint8(m_doc.fonts.size() - 1);
    }

    QString valueText(const QVariant& v, const QString& format) const
    {
        if (v.isNull()) return {};
        switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return format.isEmpty() ? m_locale.toString(v.toDouble(), 'g', 15)
                                    : formatNumber(v.toDouble(), format);
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return format.isEmpty() ? v.toString() : formatNumber(v.toDouble(), format);
        case QMetaType::QDate:
            return v.toDate().toString(format.isEmpty() ? u"dd/MM/yyyy"_s : format);
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            if (!format.isEmpty()) return dt.toString(format);
            return dt.time() == QTime(0, 0) ? dt.date().toString(u"dd/MM/yyyy"_s)
                                            : dt.toString(u"dd/MM/yyyy HH:mm:ss"_s);
        }
        default:
            return v.toString();
        }
    }

    double mmToPx(double mm) const { return mm * kMeasureDpi / 25.4; }
    double pxToMm(double px) const { return px * 25.4 / kMeasureDpi; }

    // The texts of one band for one row, before they are placed.
    struct Pending
    {
        const Element* e;
        QString text;
        quint8 font;
        double height;    // grown height (mm)
        double shift = 0; // moved down by a grown text above it
    };

    double prepare(const Band& b, int row, std::vector<Pending>& out)
    {
        double height = b.height;
        for (const Element& e : b.elements) {
            if (!e.visible) continue;
            Pending p{&e, {}, fontIndex(e.bold, e.pointSize), e.rect.height(), 0};
            switch (e.kind) {
            case ElementKind::Label:
            case ElementKind::PageNumber:
                p.text = e.text;
                break;
            case ElementKind::Field:
                if (e.compute)
                    p.text = row >= 0 ? e.compute(m_rows, row) : QString();
                else if (row >= 0)
                    p.text = valueText(m_rows.value(row, column(e.field)), e.format);
                break;
            case ElementKind::Sum: {
                const double v = m_sums[size_t(m_sumOf.value(&e))].value;
                p.text = e.format.isEmpty() ? m_locale.toString(v, 'g', 15) : formatNumber(v, e.format);
                break;
            }
            case ElementKind::Date:
                p.text = m_runStart.toString(e.format.isEmpty() ? u"dd/MM/yyyy HH:mm:ss"_s : e.format);
                break;
            case ElementKind::Rule:
            case ElementKind::Image:
                break;
            }
            if (e.grow && !p.text.isEmpty()) {
                const QFontMetricsF& fm = *m_metrics[p.font];
                const QRectF r =
                    fm.boundingRect(QRectF(0, 0, mmToPx(e.rect.width()), 1e9),
                                    int(Qt::TextWordWrap | (e.align & Qt::AlignHorizontal_Mask)), p.text);
                p.height = std::max(e.rect.height(), pxToMm(r.height()) + 0.3);
            } else if (e.kind == ElementKind::Field || e.kind == ElementKind::Label) {
                p.text = fitted(p.text, p.font, e.rect.width());
            }
            out.push_back(std::move(p));
        }
        // What lies below a grown text moves down with it.
        double extraAll = 0;
        for (Pending& p : out) {
            double shift = 0;
            for (const Pending& g : out)
                if (g.e->grow && g.height > g.e->rect.height() &&
                    p.e->rect.top() >= g.e->rect.bottom() - 0.01)
                    shift = std::max(shift, g.height - g.e->rect.height());
            p.shift = shift;
            extraAll = std::max(extraAll, shift + p.height - p.e->rect.height());
            height = std::max(height, p.e->rect.top() + shift + p.height);
        }
        return std::max(height, b.height + extraAll);
    }

    // A one-line text cut to its width, so no text runs into the next column.
    QString fitted(const QString& text, quint8 font, double widthMm)
    {
        if (text.isEmpty()) return text;
        const QFontMetricsF& fm = *m_metrics[font];
        const double width = mmToPx(widthMm);
        // Most values are far shorter than their column: skip the measuring.
        if (text.size() * fm.maxWidth() <= width) return text;
        if (fm.horizontalAdvance(text) <= width) return text;
        return fm.elidedText(text, Qt::ElideRight, width);
    }

    int column(const QString& name)
    {
        auto it = m_columns.find(name);
        if (it == m_columns.end()) it = m_columns.insert(name, m_rows.column(name));
        return *it;
    }

    double bottom() const { return m_pageHeight - m_r.margins.bottom() - bandHeight(m_r.pageFooter); }
    static double bandHeight(const Band& b) { return b.printed() ? b.height : 0; }

    void placeBand(const Band& b, int row)
    {
        if (!b.printed()) return;
        std::vector<Pending> pending;
        const double h = prepare(b, row, pending);
        if (m_y + h > bottom() && m_bodyUsed) {
            newPage();
            reprintHeaders(row);
        }
        put(pending, m_y);
        m_y += h;
        m_bodyUsed = true;
    }

    void put(const std::vector<Pending>& pending, double top)
    {
        Page& page = m_doc.pages.back();
        const double left = m_r.margins.left();
        for (const Pending& p : pending) {
            const Element& e = *p.e;
            Placed out;
            out.rect = QRectF(left + e.rect.left(), top + e.rect.top() + p.shift, e.rect.width(), p.height);
            switch (e.kind) {
            case ElementKind::Rule:
                out.kind = Placed::Line;
                if (e.rect.width() < 0) out.rect.setWidth(m_width - e.rect.left());
                break;
            case ElementKind::Image:
                if (e.image.isNull()) continue;
                out.kind = Placed::Picture;
                out.image = imageIndex(e.image);
                break;
            case ElementKind::PageNumber:
                out.kind = Placed::PageText;
                [[fallthrough]];
            default:
                if (p.text.isEmpty()) continue;
                out.text = p.text;
                out.font = p.font;
                out.align = int(e.align);
                // One line stays centred like its neighbours; more lines run from the top.
                out.wrap = e.grow && p.height > e.rect.height();
                break;
            }
            page.items.push_back(std::move(out));
        }
    }

    int imageIndex(const QImage& img)
    {
        for (int i = 0; i < m_doc.images.size(); ++i)
            if (m_doc.images[i].cacheKey() == img.cacheKey()) return i;
        m_doc.images.append(img);
        return int(m_doc.images.size() - 1);
    }

    void finishPage()
    {
        if (m_doc.pages.empty() || !m_r.pageFooter.printed()) return;
        std::vector<Pending> pending;
        prepare(m_r.pageFooter, m_row, pending);
        put(pending, m_pageHeight - m_r.margins.bottom() - m_r.pageFooter.height);
    }

    void newPage()
    {
        finishPage();
        m_doc.pages.emplace_back();
        m_y = m_r.margins.top();
        m_bodyUsed = false;
        auto place = [this](const Band& b) {
            if (!b.printed()) return;
            std::vector<Pending> pending;
            const double h = prepare(b, m_row, pending);
            put(pending, m_y);
            m_y += h;
        };
        place(m_r.pageHeader);
        if (m_doc.pages.size() == 1) place(m_r.titleBand);
    }

    void reprintHeaders(int row)
    {
        for (int g = 0; g < m_open; ++g) {
            const Group& grp = m_r.groups[g];
            if (!grp.reprintHeader || !grp.header.printed()) continue;
            std::vector<Pending> pending;
            const double h = prepare(grp.header, row, pending);
            put(pending, m_y);
            m_y += h;
        }
    }

    const Report& m_r;
    const Rows& m_rows;
    Document m_doc;
    QImage m_measure;
    std::vector<std::unique_ptr<QFontMetricsF>> m_metrics;
    QHash<QString, int> m_columns;
    QHash<const Element*, int> m_sumOf;
    std::vector<SumSlot> m_sums;
    QLocale m_locale{QLocale::Portuguese, QLocale::Brazil};
    QDateTime m_runStart;
    double m_pageHeight = 0, m_width = 0, m_y = 0;
    bool m_bodyUsed = false;
    int m_open = 0; // groups whose header is printed and footer not yet
    int m_row = -1;
};

} // namespace

Document Report::layout(const Rows& rows, const Progress& progress) const
{
    return Layouter(*this, rows).run(progress);
}

// ---------------------------------------------------------------- painting

void Document::paintPage(QPainter& painter, int index, double pxPerMm) const
{
    if (index < 0 || index >= pageCount()) return;
    // Work in units where a point-sized font comes out right: a millimetre is
    // dpi / 25.4 units, scaled to the pixels per millimetre asked for.
    const double dpi = painter.device()->logicalDpiY();
    const double unit = dpi / 25.4;
    painter.save();
    painter.scale(pxPerMm / unit, pxPerMm / unit);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPen pen(Qt::black);
    pen.setWidthF(0.2 * unit);
    painter.setPen(pen);
    int currentFont = -1;
    const QString total = QString::number(pageCount());
    const QString number = QString::number(index + 1);
    for (const Placed& p : pages[size_t(index)].items) {
        const QRectF r(p.rect.left() * unit, p.rect.top() * unit, p.rect.width() * unit,
                       p.rect.height() * unit);
        switch (p.kind) {
        case Placed::Line:
            painter.drawLine(r.topLeft(), r.topRight());
            break;
        case Placed::Picture:
            painter.drawImage(r, images.at(p.image));
            break;
        case Placed::Text:
        case Placed::PageText: {
            if (p.font != currentFont) {
                painter.setFont(fonts.at(p.font));
                currentFont = p.font;
            }
            QString text = p.text;
            if (p.kind == Placed::PageText) text.replace(u"%1"_s, number).replace(u"%2"_s, total);
            int flags = p.align | Qt::TextDontClip;
            if (p.wrap) flags = (flags & ~Qt::AlignVertical_Mask) | Qt::AlignTop | Qt::TextWordWrap;
            painter.drawText(r, flags, text);
            break;
        }
        }
    }
    painter.restore();
}

bool Document::print(QPagedPaintDevice* device, int from, int to, const Progress& progress) const
{
    if (pages.empty()) return true;
    if (from <= 0) from = 1;
    if (to <= 0 || to > pageCount()) to = pageCount();
    if (from > to) return true;
    // The whole sheet is the painter's: pages are laid out from the paper's corner.
    QPageLayout full = pageLayout;
    full.setMode(QPageLayout::FullPageMode);
    device->setPageLayout(full);
    QPainter painter;
    if (!painter.begin(device)) return false;
    // A device that keeps a printable area of its own still gets pages placed from
    // the paper's corner.
    const double pxPerMm = device->logicalDpiY() / 25.4;
    const QRectF paint = device->pageLayout().paintRect(QPageLayout::Millimeter);
    for (int i = from; i <= to; ++i) {
        if (i > from && !device->newPage()) return false;
        painter.save();
        painter.translate(-paint.left() * pxPerMm, -paint.top() * pxPerMm);
        paintPage(painter, i - 1, pxPerMm);
        painter.restore();
        if (progress && !progress(i - from + 1, to - from + 1)) {
            painter.end();
            throw Abort();
        }
    }
    return painter.end();
}

bool Document::print(QPrinter* printer, const Progress& progress) const
{
    int from = 0, to = 0;
    if (printer->printRange() == QPrinter::PageRange) {
        from = printer->fromPage();
        to = printer->toPage();
    }
    return print(static_cast<QPagedPaintDevice*>(printer), from, to, progress);
}

bool Document::writePdf(const QString& fileName, const Progress& progress) const
{
    QPdfWriter pdf(fileName);
    pdf.setTitle(title);
    pdf.setCreator(u"KOLVA - Sistemas Corporativos"_s);
    pdf.setResolution(int(kMeasureDpi));
    return print(&pdf, 0, 0, progress);
}

QStringList Document::pageTexts(int index) const
{
    QStringList out;
    if (index < 0 || index >= pageCount()) return out;
    const QString total = QString::number(pageCount());
    for (const Placed& p : pages[size_t(index)].items)
        if (p.kind == Placed::Text || p.kind == Placed::PageText) {
            QString t = p.text;
            if (p.kind == Placed::PageText)
                t.replace(u"%1"_s, QString::number(index + 1)).replace(u"%2"_s, total);
            out << t;
        }
    return out;
}

} // namespace kolva::report
