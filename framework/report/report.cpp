#include "report.h"
#include "abort.h"
#include "dataset.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <numeric>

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

QString plainText(const QVariant& value)
{
    return data::Field::toText(value, data::DataType::Unknown);
}

namespace {

// Fonts are measured on a 1200 dpi image, the resolution PDF and printer output use.
constexpr double kMeasureDpi = 1200;
// What a grown text gets below its last line, so descenders never touch what follows.
constexpr double kGrowMargin = 0.3;
// Positions closer than this (mm) count as the same.
constexpr double kEps = 0.01;

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

class Layouter
{
public:
    Layouter(const Report& r, const Rows& rows, const QPageLayout* paper) : m_r(r), m_rows(rows)
    {
        m_doc.title = r.title;
        m_doc.pageLayout = r.pageLayout();
        QSizeF page = m_doc.pageSizeMm();
        if (paper) {
            // The layout keeps the report's own width where the sheet is narrower and is
            // scaled down to the sheet when painted; the page breaks follow the sheet's length.
            const QSizeF sheet = paper->fullRect(QPageLayout::Millimeter).size();
            m_doc.scale = std::min(1.0, sheet.width() / page.width());
            page = sheet / m_doc.scale;
            m_doc.pageLayout = *paper;
        }
        m_pageHeight = page.height();
        m_width = page.width() - r.margins.left() - r.margins.right();
        m_runStart = QDateTime::currentDateTime();
        m_measure = QImage(1, 1, QImage::Format_RGB32);
        const int dpm = int(std::lround(kMeasureDpi / 0.0254));
        m_measure.setDotsPerMeterX(dpm);
        m_measure.setDotsPerMeterY(dpm);
        fontIndex(false, 0);
        prepareSums();
        m_count = m_rows.count();
        for (const Group& g : m_r.groups)
            m_groupColumns.push_back(m_rows.column(g.field));
        m_doc.complete = false;
    }

    // Lays rows out until one more page is complete; false once every page is.
    bool next()
    {
        const size_t before = m_doc.pages.size();
        while (!m_doc.complete && m_doc.pages.size() == before) {
            if (!m_started) {
                m_started = true;
                m_row = m_count > 0 ? 0 : -1;
                newPage();
            } else if (m_next < m_count) {
                placeRow(m_next++);
            } else {
                finish();
            }
        }
        return !m_doc.complete;
    }

    const Document& document() const { return m_doc; }
    Document take()
    {
        while (next()) {
        }
        return std::move(m_doc);
    }
    int rowsDone() const { return m_next; }
    int rowCount() const { return m_count; }

private:
    void placeRow(int row)
    {
        const int groups = int(m_r.groups.size());
        m_row = row;
        int level = groups; // the outermost group that breaks here
        if (row == 0)
            level = 0;
        else
            for (int g = 0; g < groups; ++g)
                if (m_rows.value(row, m_groupColumns[size_t(g)]) !=
                    m_rows.value(row - 1, m_groupColumns[size_t(g)])) {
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
    }

    void finish()
    {
        if (m_count > 0)
            for (int g = int(m_r.groups.size()) - 1; g >= 0; --g)
                closeGroup(g, m_count - 1);
        m_open = 0;
        placeBand(m_r.summary, m_count > 0 ? m_count - 1 : -1);
        finishPage();
        m_doc.complete = true;
    }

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
        // The height of one line and the distance from one line to the next, as
        // QPainter::drawText sets lines one under the other.
        const QRectF one =
            m_metrics.back()->boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, u"X"_s);
        const QRectF two =
            m_metrics.back()->boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, u"X\nX"_s);
        m_lines.push_back({pxToMm(one.height()), pxToMm(two.height() - one.height())});
        return quint8(m_doc.fonts.size() - 1);
    }

    QString valueText(const QVariant& v, const QString& format) const
    {
        if (v.isNull()) return {};
        // No pattern: as the grids show it.
        if (format.isEmpty()) return plainText(v);
        if (isNumber(v)) return formatNumber(v.toDouble(), format);
        switch (v.typeId()) {
        case QMetaType::QDate:
            return v.toDate().toString(format);
        case QMetaType::QDateTime:
            return v.toDateTime().toString(format);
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
        QStringList lines; // a growing text, line by line
        quint8 font = 0;
        double top = 0;    // mm from the band's top, after what grew above it
        double height = 0; // mm, grown
    };

    double linesHeight(quint8 font, qsizetype lines) const
    {
        if (lines <= 0) return 0;
        return m_lines[font].first + double(lines - 1) * m_lines[font].step;
    }
    // How many of the text's lines fit in `space` millimetres.
    qsizetype linesFitting(const Pending& p, double space) const
    {
        const LineMetrics& m = m_lines[p.font];
        if (space + kEps < m.first) return 0;
        const qsizetype k = 1 + qsizetype(std::floor((space + kEps - m.first) / m.step));
        return std::min(k, p.lines.size());
    }

    // The lines a text takes in a column `widthMm` wide; a word longer than the column
    // is broken, so nothing runs past its edge.
    QStringList breakLines(const QString& text, quint8 font, double widthMm) const
    {
        QString t = text;
        t.remove(u'\r');
        t.replace(u'\n', QChar::LineSeparator);
        QTextLayout layout(t, m_doc.fonts[font], &m_measure);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const double width = mmToPx(widthMm);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        QStringList lines;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            QString s = t.mid(line.textStart(), line.textLength());
            while (!s.isEmpty() && s.back().isSpace())
                s.chop(1);
            lines << s;
        }
        return lines;
    }

    double prepare(const Band& b, int row, std::vector<Pending>& out)
    {
        for (const Element& e : b.elements) {
            if (!e.visible) continue;
            Pending p{&e, {}, {}, fontIndex(e.bold, e.pointSize), e.rect.top(), e.rect.height()};
            bool number = false;
            switch (e.kind) {
            case ElementKind::Label:
            case ElementKind::PageNumber:
                p.text = e.text;
                break;
            case ElementKind::Field:
                if (e.compute) {
                    p.text = row >= 0 ? e.compute(m_rows, row) : QString();
                } else if (row >= 0) {
                    const QVariant v = m_rows.value(row, column(e.field));
                    number = isNumber(v);
                    p.text = valueText(v, e.format);
                }
                break;
            case ElementKind::Sum: {
                const double v = m_sums[size_t(m_sumOf.value(&e))].value;
                p.text = e.format.isEmpty() ? plainText(v) : formatNumber(v, e.format);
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
                p.lines = breakLines(p.text, p.font, e.rect.width());
                p.height = std::max(e.rect.height(), linesHeight(p.font, p.lines.size()) + kGrowMargin);
            } else if ((e.kind == ElementKind::Field && !number) || e.kind == ElementKind::Label) {
                // A number cut short would read as another number: it is printed whole.
                p.text = fitted(p.text, p.font, e.rect.width());
            }
            out.push_back(std::move(p));
        }
        // What lies below a grown text moves down with it; below texts stacked one
        // under the other, by what they grew together.
        std::vector<size_t> order(out.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::stable_sort(order.begin(), order.end(), [&out](size_t a, size_t b) {
            const QRectF &ra = out[a].e->rect, &rb = out[b].e->rect;
            return ra.top() != rb.top() ? ra.top() < rb.top() : ra.height() < rb.height();
        });
        std::vector<double> shift(out.size(), 0);
        double height = b.height, extra = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            Pending& p = out[order[i]];
            double s = 0;
            for (size_t j = 0; j < i; ++j) {
                const Pending& above = out[order[j]];
                if (p.e->rect.top() >= above.e->rect.bottom() - kEps)
                    s = std::max(s, shift[order[j]] + above.height - above.e->rect.height());
            }
            shift[order[i]] = s;
            p.top = p.e->rect.top() + s;
            extra = std::max(extra, s + p.height - p.e->rect.height());
            height = std::max(height, p.top + p.height);
        }
        return std::max(height, b.height + extra);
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

    // Cuts a band `room` millimetres below its top, or higher where that would cut an
    // element or a line of text in two. What lies above the cut stays in `pending`;
    // the rest goes to `rest`, moved up by the height returned (0: nothing fits).
    double split(std::vector<Pending>& pending, double room, std::vector<Pending>& rest) const
    {
        double cut = room;
        for (bool moved = true; moved;) {
            moved = false;
            for (const Pending& p : pending) {
                if (p.top + p.height <= cut + kEps || p.top >= cut - kEps) continue;
                double at = p.top;
                if (!p.lines.isEmpty()) {
                    const qsizetype k = linesFitting(p, cut - p.top);
                    if (k >= p.lines.size()) continue; // only the space under the last line is cut
                    if (k > 0) at = p.top + linesHeight(p.font, k);
                }
                if (at < cut - kEps) {
                    cut = at;
                    moved = true;
                }
            }
        }
        if (cut <= kEps) return 0;
        std::vector<Pending> here;
        for (Pending& p : pending) {
            if (p.top + p.height <= cut + kEps) {
                here.push_back(std::move(p));
            } else if (p.top >= cut - kEps) {
                p.top -= cut;
                rest.push_back(std::move(p));
            } else {
                // A growing text across the cut: its first lines here, the others after.
                const qsizetype k = linesFitting(p, cut - p.top);
                Pending first = p;
                first.height = cut - p.top;
                if (k < p.lines.size()) {
                    first.lines = p.lines.mid(0, k);
                    p.lines = p.lines.mid(k);
                    p.top = 0;
                    p.height = linesHeight(p.font, p.lines.size()) + kGrowMargin;
                    rest.push_back(std::move(p));
                }
                here.push_back(std::move(first));
            }
        }
        pending = std::move(here);
        return cut;
    }

    void placeBand(const Band& b, int row)
    {
        if (!b.printed()) return;
        std::vector<Pending> pending;
        double h = prepare(b, row, pending);
        // A band that fits on a page is kept whole: on the next page when not on this one.
        if (m_y + h > bottom() + kEps && m_bodyUsed && h <= bottom() - m_bodyTop + kEps) {
            newPage();
            reprintHeaders(row);
        }
        // A taller one goes on over as many pages as it needs.
        while (m_y + h > bottom() + kEps) {
            std::vector<Pending> rest;
            const double cut = split(pending, bottom() - m_y, rest);
            if (cut <= 0) {
                if (!m_bodyUsed) break; // not a line fits even on an empty page: as it is
                newPage();
                reprintHeaders(row);
                continue;
            }
            put(pending, m_y);
            m_bodyUsed = true;
            if (rest.empty()) {
                m_y = bottom();
                return;
            }
            newPage();
            reprintHeaders(row);
            pending = std::move(rest);
            h -= cut;
        }
        put(pending, m_y);
        m_y += h;
        m_bodyUsed = true;
    }

    void put(const std::vector<Pending>& pending, double top)
    {
        const double left = m_r.margins.left();
        for (const Pending& p : pending) {
            const Element& e = *p.e;
            Placed out;
            out.rect = QRectF(left + e.rect.left(), top + p.top, e.rect.width(), p.height);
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
                if (p.lines.isEmpty()) {
                    if (p.text.isEmpty()) continue;
                    out.text = p.text;
                } else {
                    if (p.lines.size() == 1 && p.lines[0].isEmpty()) continue;
                    out.text = p.lines.join(u'\n');
                    // One line stays centred like its neighbours; more lines run from the top.
                    out.wrap = p.lines.size() > 1 || p.height != e.rect.height();
                }
                out.font = p.font;
                out.align = int(e.align);
                break;
            }
            m_page.items.push_back(std::move(out));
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
        if (!m_pageOpen) return;
        if (m_r.pageFooter.printed()) {
            std::vector<Pending> pending;
            prepare(m_r.pageFooter, m_row, pending);
            put(pending, m_pageHeight - m_r.margins.bottom() - m_r.pageFooter.height);
        }
        m_doc.pages.push_back(std::move(m_page));
        m_page = Page();
        m_pageOpen = false;
    }

    void placeWhole(const Band& b, int row)
    {
        if (!b.printed()) return;
        std::vector<Pending> pending;
        const double h = prepare(b, row, pending);
        put(pending, m_y);
        m_y += h;
    }

    void newPage()
    {
        finishPage();
        m_pageOpen = true;
        m_y = m_r.margins.top();
        m_bodyUsed = false;
        placeWhole(m_r.pageHeader, m_row);
        if (m_doc.pages.empty()) placeWhole(m_r.titleBand, m_row);
        m_bodyTop = m_y;
    }

    void reprintHeaders(int row)
    {
        for (int g = 0; g < m_open; ++g) {
            const Group& grp = m_r.groups[g];
            if (grp.reprintHeader) placeWhole(grp.header, row);
        }
        m_bodyTop = m_y;
    }

    struct LineMetrics
    {
        double first; // mm
        double step;  // mm
    };

    const Report& m_r;
    const Rows& m_rows;
    Document m_doc;
    Page m_page; // the page being laid out
    bool m_pageOpen = false;
    QImage m_measure;
    std::vector<std::unique_ptr<QFontMetricsF>> m_metrics;
    std::vector<LineMetrics> m_lines; // by font
    QHash<QString, int> m_columns;
    QHash<const Element*, int> m_sumOf;
    std::vector<SumSlot> m_sums;
    std::vector<int> m_groupColumns;
    QDateTime m_runStart;
    double m_pageHeight = 0, m_width = 0, m_y = 0;
    double m_bodyTop = 0; // where the body of the current page began
    bool m_bodyUsed = false;
    bool m_started = false;
    int m_open = 0; // groups whose header is printed and footer not yet
    int m_row = -1;
    int m_next = 0; // the next row to lay out
    int m_count = 0;
};

LayoutRun::LayoutRun(const Report& report, const Rows& rows, const QPageLayout* paper)
    : m_layouter(std::make_unique<Layouter>(report, rows, paper))
{
}
LayoutRun::~LayoutRun() = default;
bool LayoutRun::next()
{
    return m_layouter->next();
}
bool LayoutRun::finished() const
{
    return m_layouter->document().complete;
}
const Document& LayoutRun::document() const
{
    return m_layouter->document();
}
Document LayoutRun::take()
{
    return m_layouter->take();
}
int LayoutRun::rowsDone() const
{
    return m_layouter->rowsDone();
}
int LayoutRun::rowCount() const
{
    return m_layouter->rowCount();
}

namespace {

Document layoutAll(LayoutRun& run, const Progress& progress)
{
    while (run.next())
        if (progress && !progress(run.rowsDone(), run.rowCount())) throw Abort();
    if (progress) progress(run.rowCount(), run.rowCount());
    return run.take();
}

} // namespace

Document Report::layout(const Rows& rows, const Progress& progress) const
{
    LayoutRun run(*this, rows);
    return layoutAll(run, progress);
}

Document Report::layout(const Rows& rows, const QPageLayout& paper, const Progress& progress) const
{
    LayoutRun run(*this, rows, &paper);
    return layoutAll(run, progress);
}

// ---------------------------------------------------------------- painting

void Document::paintPage(QPainter& painter, int index, double pxPerMm) const
{
    if (index < 0 || index >= pageCount()) return;
    // Work in units where a point-sized font comes out right: a millimetre of the
    // layout is dpi / 25.4 units, scaled to the pixels asked for.
    const double dpi = painter.device()->logicalDpiY();
    const double unit = dpi / 25.4;
    const double ppm = pxPerMm * scale;
    painter.save();
    painter.scale(ppm / unit, ppm / unit);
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
            // Grown texts come broken into lines by the layout: set from the top, as they are.
            int flags = p.align | Qt::TextDontClip;
            if (p.wrap) flags = (flags & ~Qt::AlignVertical_Mask) | Qt::AlignTop;
            painter.drawText(r, flags, text);
            break;
        }
        }
    }
    painter.restore();
}

namespace {

const QString kCreator = u"KOLVA - Sistemas Corporativos"_s;

// Paints the pages of `sequence` (0-based), one device page each, scaled down where
// the device's sheet is smaller than the pages. A run stopped through `progress` is
// aborted on `printer` (when given) and throws Abort.
bool paintPages(const Document& doc, QPagedPaintDevice* device, const std::vector<int>& sequence,
                const Progress& progress, QPrinter* printer = nullptr)
{
    QPainter painter;
    if (!painter.begin(device)) return false;
    const QSizeF sheet = device->pageLayout().fullRect(QPageLayout::Millimeter).size();
    const QSizeF page = doc.pageSizeMm();
    const double fit = std::min({1.0, sheet.width() / page.width(), sheet.height() / page.height()});
    // A device that keeps a printable area of its own still gets pages placed from
    // the paper's corner.
    const double pxPerMm = device->logicalDpiY() / 25.4;
    const QRectF paint = device->pageLayout().paintRect(QPageLayout::Millimeter);
    for (size_t i = 0; i < sequence.size(); ++i) {
        if (i > 0 && !device->newPage()) return false;
        painter.save();
        painter.translate(-paint.left() * pxPerMm, -paint.top() * pxPerMm);
        doc.paintPage(painter, sequence[i], pxPerMm * fit);
        painter.restore();
        if (progress && !progress(int(i + 1), int(sequence.size()))) {
            // What the printer has not sent yet stays unsent.
            if (printer) printer->abort();
            painter.end();
            throw Abort();
        }
    }
    return painter.end();
}

std::vector<int> pageRange(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i - 1);
    return out;
}

// A PDF written to a temporary file beside `fileName` and put in its place only when
// complete, so a run that fails or is cancelled leaves the user's file as it was.
bool writeSafely(const QString& fileName, const std::function<bool(QPdfWriter&)>& write)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    {
        QPdfWriter pdf(&file);
        pdf.setCreator(kCreator);
        if (!write(pdf)) return false;
    }
    return file.commit();
}

} // namespace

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
    return paintPages(*this, device, pageRange(from, to), progress);
}

bool Document::print(QPrinter* printer, const Progress& progress) const
{
    if (pages.empty()) return true;
    int from = 1, to = pageCount();
    if (printer->printRange() == QPrinter::PageRange) {
        if (printer->fromPage() > 0) from = std::max(1, printer->fromPage());
        if (printer->toPage() > 0) to = std::min(pageCount(), printer->toPage());
    }
    if (from > to) return true;
    std::vector<int> once = pageRange(from, to);
    if (printer->pageOrder() == QPrinter::LastPageFirst) std::reverse(once.begin(), once.end());
    // Copies the device does not make itself (a file, a printer without the option)
    // are painted here, one after the other or each page repeated.
    const int copies = printer->supportsMultipleCopies() ? 1 : std::max(1, printer->copyCount());
    std::vector<int> sequence;
    if (printer->collateCopies())
        for (int c = 0; c < copies; ++c)
            sequence.insert(sequence.end(), once.begin(), once.end());
    else
        for (int p : once)
            sequence.insert(sequence.end(), size_t(copies), p);
    // The sheet chosen in the print dialog stays; the painter gets all of it.
    printer->setFullPage(true);
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        const QPageLayout sheet = printer->pageLayout();
        return writeSafely(printer->outputFileName(), [&](QPdfWriter& pdf) {
            pdf.setTitle(printer->docName().isEmpty() ? title : printer->docName());
            pdf.setResolution(printer->resolution());
            pdf.setPdfVersion(printer->pdfVersion());
            pdf.setPageLayout(sheet);
            return paintPages(*this, &pdf, sequence, progress);
        });
    }
    return paintPages(*this, printer, sequence, progress, printer);
}

bool Document::writePdf(const QString& fileName, const Progress& progress) const
{
    return writeSafely(fileName, [&](QPdfWriter& pdf) {
        pdf.setTitle(title);
        pdf.setResolution(int(kMeasureDpi));
        return print(&pdf, 0, 0, progress);
    });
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
