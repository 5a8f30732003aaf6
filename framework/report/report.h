#pragma once
// A small banded report engine over QPainter.
//
// A Report is a definition: page setup, bands (title, page header, group headers and
// footers, detail, summary, page footer) and the elements on them, all measured in
// millimetres from the band's top-left corner. layout() reads the rows once and turns
// the definition into a Document: pages of placed texts, rules and images with every
// value already formatted and every sum computed. A Document paints any page on any
// paint device (a viewer, a QPrinter, a QPdfWriter), so the preview shows the pages
// without reading the rows again and printing a page range costs only those pages.
#include <QFont>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QPaintDevice;
class QPrinter;

namespace kolva::report {

// A value as the module's grids show it when no pattern is given: numbers without
// thousands separators, dates as dd/MM/yyyy.
QString plainText(const QVariant& value);

// A number as a pattern says, in the given locale's separators. Patterns follow the
// classic format strings: "#,0.00" (grouped, two places), "0" (no places),
// "#,0.00;(#,0.00)" (a second section for negatives, written without the sign),
// an optional third section for zero; text around the digits is kept.
QString formatNumber(double value, const QString& pattern,
                     const QLocale& locale = QLocale(QLocale::Portuguese, QLocale::Brazil));

// The rows a report reads. Columns are found by name once, then read by index.
class Rows
{
public:
    virtual ~Rows() = default;
    virtual int count() const = 0;
    virtual int column(const QString& name) const = 0; // -1 when absent
    virtual QVariant value(int row, int column) const = 0;
};

// Rows kept in memory (tests, small reports).
class TableRows : public Rows
{
public:
    TableRows(QStringList columns, QList<QVariantList> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {
    }
    int count() const override { return int(m_rows.size()); }
    int column(const QString& name) const override;
    QVariant value(int row, int column) const override { return m_rows.at(row).value(column); }

private:
    QStringList m_columns;
    QList<QVariantList> m_rows;
};

enum class ElementKind {
    Label,      // fixed text
    Field,      // a column of the current row
    Sum,        // the sum of a column over the band's scope (group or whole run)
    Rule,       // a horizontal line along the top of the rectangle
    Image,      // a picture stretched to its rectangle; nothing when empty
    PageNumber, // text with %1 for the page number and %2 for the page count
    Date,       // the date and time the run began, in the element's format
};

struct Element
{
    ElementKind kind = ElementKind::Label;
    bool visible = true;
    QRectF rect; // millimetres from the band's top-left corner
    QString text;
    QString field;
    QString format; // number pattern for numbers, date format for dates
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool bold = false;
    double pointSize = 0; // 0: the report's
    // Multi-line text that grows downwards with its content (and the band with it).
    bool grow = false;
    QImage image;
    // Where the column values come from when text is wanted: a text computed from
    // the row, for anything the plain field cannot say.
    std::function<QString(const Rows&, int row)> compute;
};

struct Band
{
    double height = 0; // millimetres; 0 with no elements means "not printed"
    bool visible = true;
    QList<Element> elements;

    bool printed() const { return visible && (height > 0 || !elements.isEmpty()); }
    // Builders; each returns the element added so the caller can adjust it.
    Element& label(const QRectF& rect, const QString& text, Qt::Alignment align = Qt::AlignLeft);
    Element& field(const QRectF& rect, const QString& field, Qt::Alignment align = Qt::AlignLeft,
                   const QString& format = {});
    Element& sum(const QRectF& rect, const QString& field, const QString& format,
                 Qt::Alignment align = Qt::AlignRight);
    Element& rule(double y, double x = 0, double width = -1); // width -1: the whole band
    Element& image(const QRectF& rect, const QImage& image = {});
    Element& pageNumber(const QRectF& rect, const QString& text, Qt::Alignment align = Qt::AlignRight);
    Element& date(const QRectF& rect, const QString& format, Qt::Alignment align = Qt::AlignLeft);
    // The right edge of the right-most element (0 when empty).
    double rightEdge() const;
};

struct Group
{
    QString field;        // the group breaks when this column's value changes
    bool newPage = false; // each group starts on a page of its own
    // The header is printed again at the top of a page the group continues on.
    bool reprintHeader = false;
    Band header, footer;
};

// One piece of a laid-out page, in millimetres from the page's top-left corner.
struct Placed
{
    enum Kind : quint8 { Text, Line, Picture, PageText };
    Kind kind = Text;
    quint8 font = 0; // index into Document::fonts
    bool wrap = false;
    int align = Qt::AlignLeft | Qt::AlignVCenter;
    int image = -1; // index into Document::images
    QRectF rect;
    QString text;
};

struct Page
{
    std::vector<Placed> items;
};

// Tells how far a run got (rows laid out, pages painted); returns false to stop it
// (the run then throws Abort).
using Progress = std::function<bool(int done, int total)>;

// A report laid out into pages.
class Document
{
public:
    QString title;
    // The sheet the pages are for.
    QPageLayout pageLayout;
    // Paper millimetres per millimetre of the layout: below 1 when the report was laid
    // out for a sheet narrower than the one it was designed for.
    double scale = 1;
    QList<QFont> fonts;
    QList<QImage> images;
    // The pages laid out so far; while `complete` is false more are still to come.
    std::vector<Page> pages;
    bool complete = true;

    int pageCount() const { return int(pages.size()); }
    QSizeF pageSizeMm() const { return pageLayout.fullRect(QPageLayout::Millimeter).size(); }
    // Paints page `index` (0-based) with its top-left corner at the painter's origin,
    // `pxPerMm` device pixels to a millimetre of paper.
    void paintPage(QPainter& painter, int index, double pxPerMm) const;
    // Pages from..to (1-based, inclusive; 0 and 0 for all) on a PDF writer or another
    // paged device, on this document's sheet, one device page each. Returns false when
    // the device could not be painted on.
    bool print(QPagedPaintDevice* device, int from = 0, int to = 0, const Progress& progress = {}) const;
    // Prints on a printer with the sheet, page range, copies and page order its print
    // dialog set; pages laid out for another sheet are scaled down to fit it. Copies the
    // device does not make itself are painted here. A printer that writes a PDF file
    // leaves the file in place only when the run completes. A run stopped through
    // `progress` is aborted on the printer and throws Abort.
    bool print(QPrinter* printer, const Progress& progress = {}) const;
    // Writes the whole document as a PDF file; the file appears (or replaces the old
    // one) only when the run completes.
    bool writePdf(const QString& fileName, const Progress& progress = {}) const;
    // The page's texts, top to bottom (tests and searches).
    QStringList pageTexts(int index) const;
};

class Layouter;
class Report;

// A layout done a page at a time: the first pages can be shown while later ones are
// still being laid out. The report and the rows must outlive the run.
class LayoutRun
{
public:
    // `paper`: lay out for that sheet instead of the report's own (see Report::layout).
    LayoutRun(const Report& report, const Rows& rows, const QPageLayout* paper = nullptr);
    ~LayoutRun();
    LayoutRun(const LayoutRun&) = delete;
    LayoutRun& operator=(const LayoutRun&) = delete;

    // Lays rows out until one more page is complete; false once every page is.
    bool next();
    bool finished() const;
    // The pages complete so far (all of them once finished).
    const Document& document() const;
    // The document, moved out; the run is finished first.
    Document take();
    int rowsDone() const;
    int rowCount() const;

private:
    std::unique_ptr<Layouter> m_layouter;
};

class Report
{
public:
    Report();

    QString title;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{10, 10, 10, 10}; // millimetres
    QString fontFamily;                // empty: a sans-serif face
    double pointSize = 8;

    Band titleBand; // once, at the top of the first page, under the page header
    Band pageHeader;
    QList<Group> groups; // outermost first
    Band detail;
    Band summary;
    Band pageFooter;

    // The printable width between the margins, in millimetres.
    double bandWidth() const;
    QPageLayout pageLayout() const;

    // Reads every row and lays the pages out. Sums in a group footer cover that
    // group's rows; sums in the summary (or any other band) cover every row read so
    // far. With no rows the report is one page of headers and footers. A band taller
    // than the room left on a page goes on over the next pages, its growing texts
    // split between lines.
    Document layout(const Rows& rows, const Progress& progress = {}) const;
    // The same for another sheet (paper and orientation): the pages break for its
    // length, and a sheet narrower than the report's own gets the whole width scaled
    // down to it, so no column falls off.
    Document layout(const Rows& rows, const QPageLayout& paper, const Progress& progress = {}) const;
};

} // namespace kolva::report
