// The banded report engine: number patterns, groups, sums, page breaks and page
// numbers, checked in the PDF it writes, read back by pdftotext.
#include "abort.h"
#include "pageviewer.h"
#include "pdftext.h"
#include "report.h"

#include <QPaintEngine>
#include <QPdfWriter>
#include <QPrintEngine>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace kolva;
using namespace kolva::report;
using namespace Qt::StringLiterals;

namespace {

// Items of two groups; each group on a page of its own with its subtotal.
Report groupedReport(bool newPagePerGroup)
{
    // The report under test: a page header and footer, one group on "grupo" with its own header
    // and footer, a detail band and a summary band. Margins are left, top, right, bottom; the
    // bottom one is 15. Each element is placed by a rectangle {x, y, width, height} inside its
    // band.
    Report r;
    r.title = u"Teste"_s;
    r.margins = QMarginsF(10, 10, 10, 15);
    r.pageHeader.height = 10;
    // The label sits at the top of a band 10 high, and the rule below it at 8 stays inside the
    // band. This is the text every page must start with in groupsSumsAndPagesInThePdf.
    r.pageHeader.label({0, 0, 100, 6}, u"Cabeçalho da Página"_s);
    r.pageHeader.rule(8);
    Group g;
    g.field = u"grupo"_s;
    // Decides whether each value of "grupo" starts a page of its own. The test checks its two
    // branches differently: B on a page without A when true, and a single page when false.
    g.newPage = newPagePerGroup;
    g.header.height = 6;
    g.header.label({0, 0, 20, 5}, u"Grupo:"_s);
    g.header.field({22, 0, 30, 5}, u"grupo"_s);
    g.footer.height = 6;
    g.footer.label({0, 0, 40, 5}, u"Total Grupo"_s);
    // The subtotal uses the same two-section pattern as the detail field, so the test can rebuild
    // the expected text with formatNumber. The first section is for positives, the second for
    // negatives in parentheses. The element returned is set bold in place.
    g.footer.sum({120, 0, 40, 5}, u"valor"_s, u"#,0.00;(#,0.00)"_s).bold = true;
    r.groups << g;
    r.detail.height = 5;
    r.detail.field({0, 0, 100, 5}, u"nome"_s);
    // Right-aligned so the values line up under the sums at x 120. Every value in the generated
    // rows is positive, so only the first pattern section is used.
    r.detail.field({120, 0, 40, 5}, u"valor"_s, Qt::AlignRight, u"#,0.00;(#,0.00)"_s);
    r.summary.height = 6;
    r.summary.label({0, 0, 40, 5}, u"Total Geral"_s);
    // Written with the two-section pattern, although the test compares the grand total against
    // "#,0.00". Both render a positive total identically.
    r.summary.sum({120, 0, 40, 5}, u"valor"_s, u"#,0.00;(#,0.00)"_s);
    r.pageFooter.height = 6;
    // %1 is the page and %2 the page count, so the total must be known before any page is drawn.
    // The test expects the last text on page p of n to read "Página p de n".
    r.pageFooter.pageNumber({140, 0, 50, 5}, u"Página %1 de %2"_s);
    return r;
}

// Rows already come ordered by group: all of A, then all of B, with perGroup items each. Values
// are 1000.5 * (i + 1). For perGroup 3 each group holds 1000.5, 2001 and 3001.5, a subtotal of
// 6003 ("6.003,00") and a grand total of 12006 ("12.006,00").
TableRows groupedRows(int perGroup)
{
    QList<QVariantList> rows;
    // Both groups get the same values. That is why a subtotal text is expected exactly twice in
    // the PDF.
    for (const char* grupo : {"A", "B"})
        for (int i = 0; i < perGroup; ++i)
            rows << QVariantList{QString::fromLatin1(grupo),
                                 u"item %1%2"_s.arg(QLatin1StringView(grupo)).arg(i),
                                 QVariant(1000.5 * (i + 1))};
    // The column names must match the field names that the report's elements and the group read.
    return TableRows({u"grupo"_s, u"nome"_s, u"valor"_s}, rows);
}

// A header of two growing texts one under the other, then a rule, headings side by
// side (one of them grows), and a rule under everything; printed again on every page
// its group goes on to.
Report stackedReport()
{
    // Header layout, top to bottom: field a at y 0 and field b at y 4, each 4 high and growing.
    // Then a rule at 8.5, headings at y 9, and a rule at 13.5. stackedGrowingTextsStayApart checks
    // that this order survives any growth.
    Report r;
    r.margins = QMarginsF(10, 10, 10, 15);
    Group g;
    g.field = u"grupo"_s;
    // The header goes on every continuation page of the group. The test checks the stacking on
    // each page, not just the first.
    g.reprintHeader = true;
    Band& h = g.header;
    h.field({0, 0, 60, 4}, u"a"_s).grow = true;
    h.field({0, 4, 60, 4}, u"b"_s).grow = true;
    h.rule(8.5);
    h.label({0, 9, 30, 4}, u"Produto"_s);
    // "Objeto de Custo" does not fit 14 wide on one line. The test requires it to come out taller
    // than its 4, so it wraps to two lines.
    h.label({32, 9, 14, 4}, u"Objeto de Custo"_s).grow = true;
    h.rule(13.5);
    // Set after the elements, and tall enough to hold the last rule at 13.5.
    h.height = 14;
    r.groups << g;
    r.detail.height = 5;
    r.detail.field({0, 0, 60, 5}, u"item"_s);
    r.pageFooter.height = 6;
    r.pageFooter.pageNumber({100, 0, 60, 5}, u"Página %1"_s);
    return r;
}

// Rows of one page each.
Report pagesReport()
{
    // Each row has its own value of n and its group starts a new page, so a layout of pagesRows(k)
    // gives exactly k pages. There is no page header or footer, so each page holds only its
    // "conteúdo" text.
    Report r;
    r.title = u"Páginas"_s;
    Group g;
    g.field = u"n"_s;
    g.newPage = true;
    r.groups << g;
    r.detail.height = 6;
    r.detail.field({0, 0, 60, 5}, u"texto"_s);
    return r;
}
// Page k carries "conteúdo k", which contents() reads back to show the order pages came out in.
TableRows pagesRows(int pages)
{
    QList<QVariantList> rows;
    for (int i = 1; i <= pages; ++i)
        rows << QVariantList{i, u"conteúdo %1"_s.arg(i)};
    return TableRows({u"n"_s, u"texto"_s}, rows);
}
// The page numbers a PDF holds, page by page, from their "conteúdo N".
QList<int> contents(const QString& file)
{
    // Gives one number per PDF page, in page order. A page without the text yields 0, because the
    // empty capture of a failed match converts to 0.
    QList<int> out;
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression re(u"conteúdo (\\d+)"_s);
    for (const QString& page : test::pdfPages(file))
        out << re.match(page).captured(1).toInt();
    return out;
}

// A printer whose spooler is watched: the pages painted, whether the run was aborted,
// and how many pages reached the spool when the run ended.
class SpoolEngine : public QPaintEngine, public QPrintEngine
{
public:
    // Answers PPK_SupportsMultipleCopies. When true, the document leaves copies to this device
    // instead of painting them again.
    bool makesCopies = false;
    // Whatever copy count QPrinter last set. The copies test reads it back to see that it reached
    // the device untouched.
    int copies = 1;
    // A4 portrait with no margins until QPrinter sets a layout through setProperty. metric()
    // derives every size from it.
    QPageLayout layout{QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()};
    // painted counts the pages of the current run. submitted takes its value only when a run ends
    // without an abort, so it stays at the last finished run's count.
    int painted = 0, submitted = 0;
    bool aborted = false;
    // Returned by printerState(). begin, end and abort move it between Active, Idle and Aborted.
    QPrinter::PrinterState state = QPrinter::Idle;

    // Claims every paint feature, so nothing is emulated by QPainter. The drawing overrides below
    // discard everything; only pages and job state are watched.
    SpoolEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    // A run starts on its first page, hence 1 rather than 0. Clearing aborted lets the same
    // printer print again after a cancelled run, as aCancelledPrintIsAbortedOnThePrinter does.
    bool begin(QPaintDevice*) override
    {
        painted = 1;
        aborted = false;
        state = QPrinter::Active;
        return true;
    }
    // Pages reach the spool only here. After a cancelled run of 4 with stopAfter(2), painted is 2
    // and aborted is true, so submitted keeps its earlier value: 0 on a fresh printer.
    bool end() override
    {
        if (!aborted) submitted = painted;
        state = QPrinter::Idle;
        return true;
    }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    Type type() const override { return QPaintEngine::User; }
    // Each page after the first comes through here, so painted equals the pages begun.
    bool newPage() override
    {
        ++painted;
        return true;
    }
    // Marks the job aborted. end() then skips the submission.
    bool abort() override
    {
        aborted = true;
        state = QPrinter::Aborted;
        return true;
    }
    // Describes an A4 page at 1200 dpi. The pixel size comes from the layout at that resolution,
    // and the millimetre sizes are truncated to int.
    int metric(QPaintDevice::PaintDeviceMetric m) const override
    {
        const QRect px = layout.fullRectPixels(1200);
        switch (m) {
        case QPaintDevice::PdmWidth:
            return px.width();
        case QPaintDevice::PdmHeight:
            return px.height();
        case QPaintDevice::PdmWidthMM:
            return int(layout.fullRect(QPageLayout::Millimeter).width());
        case QPaintDevice::PdmHeightMM:
            return int(layout.fullRect(QPageLayout::Millimeter).height());
        case QPaintDevice::PdmDpiX:
        case QPaintDevice::PdmDpiY:
        case QPaintDevice::PdmPhysicalDpiX:
        case QPaintDevice::PdmPhysicalDpiY:
            return 1200;
        case QPaintDevice::PdmNumColors:
            return INT_MAX;
        case QPaintDevice::PdmDepth:
            return 32;
        case QPaintDevice::PdmDevicePixelRatio:
            return 1;
        case QPaintDevice::PdmDevicePixelRatioScaled:
            // The scaled ratio for 1 must be the scale factor itself.
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            // Every metric not listed reads 0.
            return 0;
        }
    }
    // QPrinter reads the job state from here. After abort() it is Aborted.
    QPrinter::PrinterState printerState() const override { return state; }
    // Records only the copy count, the page layout and full-page mode. Every other key is ignored.
    void setProperty(PrintEnginePropertyKey key, const QVariant& value) override
    {
        if (key == PPK_CopyCount || key == PPK_NumberOfCopies) copies = value.toInt();
        if (key == PPK_QPageLayout) layout = value.value<QPageLayout>();
        // Full-page mode is kept in the layout, so metric() and property(PPK_FullPage) agree.
        if (key == PPK_FullPage)
            layout.setMode(value.toBool() ? QPageLayout::FullPageMode : QPageLayout::StandardMode);
    }
    // Reports the device as collating and printing first page first, at 1200 dpi. Keys not listed
    // return an invalid QVariant.
    QVariant property(PrintEnginePropertyKey key) const override
    {
        switch (key) {
        case PPK_SupportsMultipleCopies:
            return makesCopies;
        case PPK_CopyCount:
        case PPK_NumberOfCopies:
            return copies;
        case PPK_CollateCopies:
            return true;
        case PPK_QPageLayout:
            return QVariant::fromValue(layout);
        case PPK_FullPage:
            return layout.mode() == QPageLayout::FullPageMode;
        case PPK_Resolution:
            return 1200;
        case PPK_PageOrder:
            return int(QPrinter::FirstPageFirst);
        default:
            return {};
        }
    }
};
// A QPrinter whose print and paint engines are both its own SpoolEngine. The tests can inspect the
// spool after printing through an ordinary QPrinter pointer.
class SpoolPrinter : public QPrinter
{
public:
    SpoolEngine spool;
    // setEngines is protected in QPrinter, which is why this subclass exists.
    SpoolPrinter() : QPrinter(QPrinter::HighResolution) { setEngines(&spool, &spool); }
};

// Stops a run after `pages` pages.
Progress stopAfter(int pages)
{
    // A progress callback of (pages done, total) that asks to continue while done < pages. With
    // stopAfter(2) it answers true at 0 and 1 and false at 2. The tests then expect the run to end
    // with an Abort exception.
    return [pages](int done, int) { return done < pages; };
}

} // namespace

// Each test writes its PDFs into m_dir, which lives for the whole run.
class TstReport : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Returns an empty list when writing fails, so the callers' page-count comparisons fail
    // instead of reading a stale file. Each page is passed through test::simplified so texts can
    // be matched with single spaces.
    QStringList writeAndRead(const Document& doc, const QString& name)
    {
        const QString file = m_dir.filePath(name);
        if (!doc.writePdf(file)) return {};
        QStringList pages = test::pdfPages(file);
        for (QString& p : pages)
            p = test::simplified(p);
        return pages;
    }

private slots:
    // Brazilian Portuguese puts "." between thousands and "," before decimals. Every expected
    // number text in these tests relies on it.
    void initTestCase()
    {
        // As the module sets it for Portuguese.
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    }

    // Patterns are split by ';' into sections for positive, negative and zero. A missing section
    // falls back as the rows show: with one section a negative keeps its minus sign.
    void numberPatterns_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grouped two places") << 1234567.891 << u"#,0.00;(#,0.00)"_s << u"1.234.567,89"_s;
        QTest::newRow("negative in parentheses") << -1234.5 << u"#,0.00;(#,0.00)"_s << u"(1.234,50)"_s;
        QTest::newRow("zero") << 0.0 << u"#,0.00;(#,0.00)"_s << u"0,00"_s;
        QTest::newRow("small keeps a leading zero") << 0.5 << u"#,0.00"_s << u"0,50"_s;
        // 2.345 has no exact binary value, yet it must still round up to 2,35.
        QTest::newRow("rounds half away") << 2.345 << u"#,0.00"_s << u"2,35"_s;
        QTest::newRow("one section keeps the sign") << -12.0 << u"#,0.00"_s << u"-12,00"_s;
        QTest::newRow("no places") << 1234.6 << u"#,0"_s << u"1.235"_s;
        // "##" places are optional: 1.5 shows one decimal and no trailing zero.
        QTest::newRow("optional places") << 1.5 << u"0.##"_s << u"1,5"_s;
        QTest::newRow("text around the digits") << 3.0 << u"Total: #,0"_s << u"Total: 3"_s;
        // With a third section, zero prints that section's text instead of digits.
        QTest::newRow("third section for zero") << 0.0 << u"#,0.00;(#,0.00);-"_s << u"-"_s;
        QTest::newRow("thousand exactly") << 1000.0 << u"#,0.00"_s << u"1.000,00"_s;
        // -0.001 rounds to zero at two places and prints without a sign, "0,00", not "-0,00".
        QTest::newRow("negative rounding to zero") << -0.001 << u"#,0.00"_s << u"0,00"_s;
    }
    void numberPatterns()
    {
        QFETCH(double, value);
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        // formatNumber receives the value and the pattern and uses the default locale set in
        // initTestCase.
        QCOMPARE(formatNumber(value, pattern), expected);
    }

    // 3 items per group fit a page; 80 per group force each group over several pages.
    void groupsSumsAndPagesInThePdf_data()
    {
        QTest::addColumn<bool>("newPage");
        QTest::addColumn<int>("perGroup");
        QTest::newRow("a page per group") << true << 3;
        QTest::newRow("groups run on") << false << 3;
        QTest::newRow("a group over several pages") << true << 80;
    }
    void groupsSumsAndPagesInThePdf()
    {
        QFETCH(bool, newPage);
        QFETCH(int, perGroup);
        const Report r = groupedReport(newPage);
        const TableRows rows = groupedRows(perGroup);
        // Layout fixes the pages before anything is written, so pageCount() can be compared with
        // what the PDF holds.
        const Document doc = r.layout(rows);
        const QStringList pages = writeAndRead(doc, u"grouped.pdf"_s);
        QCOMPARE(pages.size(), doc.pageCount());
        const QString all = pages.join(u'\n');
        // Rebuilt in the same way groupedRows makes its values. For perGroup 3 this gives 6003 and
        // the text "6.003,00".
        double groupTotal = 0;
        for (int i = 0; i < perGroup; ++i)
            groupTotal += 1000.5 * (i + 1);
        const QString sub = formatNumber(groupTotal, u"#,0.00;(#,0.00)"_s);
        // Twice, once per group. A and B hold the same values, so their subtotals read the same.
        QCOMPARE(all.count(u"Total Grupo "_s + sub), 2);
        // The grand total is twice a group's. Being positive, it renders the same under "#,0.00"
        // as under the report's two-section pattern.
        QVERIFY2(all.contains(u"Total Geral "_s + formatNumber(2 * groupTotal, u"#,0.00"_s)),
                 qPrintable(all));
        // On every page the page header comes first and the footer's page number last. On the last
        // page the summary must therefore end up above the footer.
        for (int p = 0; p < pages.size(); ++p) {
            QVERIFY(pages[p].startsWith(u"Cabeçalho da Página"_s));
            QVERIFY2(pages[p].endsWith(u"Página %1 de %2"_s.arg(p + 1).arg(pages.size())),
                     qPrintable(pages[p]));
        }
        if (newPage) {
            // Group B starts a page; nothing of group A is on it.
            const qsizetype b = pages.indexOf(QRegularExpression(u"(?s).*Grupo: B.*"_s));
            // Greater than 0: group B cannot be on the first page when groups start new pages.
            QVERIFY(b > 0);
            QVERIFY(!pages[b].contains(u"item A"_s));
            // The page before B closes group A with its subtotal.
            QVERIFY(pages[b - 1].contains(u"Total Grupo"_s));
        } else {
            // Six short rows, with both group headers and footers, fit one page when groups run
            // on.
            QCOMPARE(pages.size(), 1);
        }
        // Every item once, in order.
        qsizetype at = 0;
        for (const char* g : {"A", "B"})
            for (int i = 0; i < perGroup; ++i) {
                const QString item = u"item %1%2 "_s.arg(QLatin1StringView(g)).arg(i);
                const qsizetype found = all.indexOf(item, at);
                QVERIFY2(found >= 0, qPrintable(item));
                at = found;
            }
    }

    // No rows still gives the page frame: header, summary and footer on one page.
    void emptyReportIsOnePageOfFrame()
    {
        const Report r = groupedReport(true);
        // The columns are declared so the report's fields resolve, with no rows.
        const TableRows none({u"grupo"_s, u"nome"_s, u"valor"_s}, {});
        const Document doc = r.layout(none);
        QCOMPARE(doc.pageCount(), 1);
        const QStringList pages = writeAndRead(doc, u"empty.pdf"_s);
        QCOMPARE(pages.size(), 1);
        // The sum over no rows prints as zero through the pattern.
        QVERIFY(pages[0].contains(u"Total Geral 0,00"_s));
        QVERIFY(pages[0].contains(u"Página 1 de 1"_s));
    }

    void growingTextPrintsInFullAndPushesTheNextLineDown()
    {
        Report r;
        r.detail.height = 5;
        // A reference into the band, so grow can be set after the field is added.
        Element& memo = r.detail.field({20, 0, 60, 5}, u"texto"_s);
        memo.grow = true;
        // Added after the memo but placed to its left: the order elements are added in is not
        // their position on the line.
        r.detail.field({0, 0, 15, 5}, u"n"_s, Qt::AlignRight);
        const QString longText =
            u"Conta contábil sem contrapartida no período informado; verifique o cadastro e lance de novo. FIM"_s;
        const TableRows rows({u"n"_s, u"texto"_s}, {{1, longText}, {2, u"curto"_s}});
        const Document doc = r.layout(rows);
        const QStringList pages = writeAndRead(doc, u"memo.pdf"_s);
        QCOMPARE(pages.size(), 1);
        // The PDF text breaks the memo where it wrapped. Joining the lines with spaces lets each
        // word be searched on its own.
        const QString words = QString(pages[0]).replace(u'\n', u' ').simplified();
        // Every word of the long text must be present. A growing field is not cut to its 5-high
        // box.
        for (const QString& w : longText.split(u' '))
            QVERIFY2(words.contains(w), qPrintable(words));
        // The second row comes after the whole text, not over it.
        QVERIFY(words.indexOf(u"FIM"_s) < words.indexOf(u"curto"_s));
    }

    // Texts that grow push what is under them down by what they grew together, not by
    // the most any one of them grew; on every page the header is printed on.
    void stackedGrowingTextsStayApart_data()
    {
        // The number of 60 mm lines each header text is made to need.
        QTest::addColumn<int>("linhasA");
        QTest::addColumn<int>("linhasB");
        QTest::newRow("neither grows") << 1 << 1;
        QTest::newRow("the upper one grows") << 3 << 1;
        QTest::newRow("the lower one grows") << 1 << 3;
        QTest::newRow("both grow") << 2 << 4;
    }
    void stackedGrowingTextsStayApart()
    {
        QFETCH(int, linhasA);
        QFETCH(int, linhasB);
        // About 30 characters take a line of 60 mm.
        auto texto = [](const QString& marca, int linhas) {
            QStringList palavras;
            for (int i = 0; i < linhas * 5 - 2; ++i)
                palavras << marca + QString::number(i) + u"xxxx"_s;
            return palavras.join(u' ');
        };
        QList<QVariantList> rows;
        // 90 rows, all in group 1, so the group runs over several pages and the reprinted header
        // is checked on each of them.
        for (int i = 0; i < 90; ++i)
            rows << QVariantList{1, texto(u"A"_s, linhasA), texto(u"B"_s, linhasB), u"item %1"_s.arg(i)};
        // Only laid out, not written: this test inspects the placed rectangles directly.
        const Document doc = stackedReport().layout(TableRows({u"grupo"_s, u"a"_s, u"b"_s, u"item"_s}, rows));
        QVERIFY(doc.pageCount() >= 2);
        for (int page = 0; page < doc.pageCount(); ++page) {
            QRectF a, b, produto, objeto, firstItem;
            QList<double> rules;
            // Sorts each placed item on the page: lines are the two rules, and texts are matched
            // by their start. Only the first item text of the page is kept.
            for (const Placed& p : doc.pages[size_t(page)].items) {
                if (p.kind == Placed::Line)
                    rules << p.rect.top();
                else if (p.text.startsWith(u"A0"_s))
                    a = p.rect;
                else if (p.text.startsWith(u"B0"_s))
                    b = p.rect;
                else if (p.text == u"Produto"_s)
                    produto = p.rect;
                else if (p.text.startsWith(u"Objeto"_s))
                    objeto = p.rect;
                else if (p.text.startsWith(u"item"_s) && firstItem.isNull())
                    firstItem = p.rect;
            }
            // Exactly two rules per page: the header's two. Neither the detail nor the page footer
            // draws one.
            QCOMPARE(rules.size(), 2);
            // Allows 0.01 of rounding between a top and the bottom it must not rise above.
            const auto below = [](double top, double bottom) { return top >= bottom - 0.01; };
            // Failure text listing the positions on the page, so a broken order shows its numbers.
            const QString where = u"page %1: A %2-%3, B %4-%5, rules %6 %7, headings to %8"_s.arg(page + 1)
                                      .arg(a.top())
                                      .arg(a.bottom())
                                      .arg(b.top())
                                      .arg(b.bottom())
                                      .arg(rules[0])
                                      .arg(rules[1])
                                      .arg(std::max(produto.bottom(), objeto.bottom()));
            QVERIFY2(objeto.height() > 4, qPrintable(where)); // the heading takes two lines
            // The chain is A, then B, then rule 1, then the headings, then rule 2, then the first
            // item. When both texts grow (2 and 4 lines), B must start at A's grown bottom, not at
            // its own 4.
            QVERIFY2(below(b.top(), a.bottom()), qPrintable(where));
            QVERIFY2(below(rules[0], b.bottom()), qPrintable(where));
            QVERIFY2(below(produto.top(), rules[0]) && below(objeto.top(), rules[0]), qPrintable(where));
            QVERIFY2(below(rules[1], produto.bottom()) && below(rules[1], objeto.bottom()),
                     qPrintable(where));
            QVERIFY2(below(firstItem.top(), rules[1]), qPrintable(where));
        }
    }

    // A growing text taller than a page goes on over the next pages, line by line,
    // above the page footer: no line is lost or printed over the footer.
    void aTextTallerThanAPageGoesOnToTheNextPages()
    {
        // A page header 8 high under a top margin of 10. The long text must therefore start no
        // higher than 18 mm.
        Report r;
        r.margins = QMarginsF(10, 10, 10, 15);
        r.pageHeader.height = 8;
        r.pageHeader.label({0, 0, 100, 6}, u"Cabeçalho"_s);
        // The detail is one line high. Only the growing text can make a row taller than a page.
        r.detail.height = 4.2;
        r.detail.field({0, 0, 10, 4.2}, u"n"_s, Qt::AlignRight);
        r.detail.field({12, 0, 100, 4.2}, u"texto"_s).grow = true;
        r.pageFooter.height = 7;
        // The footer's rule lies at its very top. Any word below the footer top would be printed
        // over it.
        r.pageFooter.rule(0);
        r.pageFooter.pageNumber({100, 1, 60, 5}, u"Página %1 de %2"_s);
        QStringList palavras;
        // Words p0001 to p2500, zero-padded to four digits, so each is distinct and their order is
        // easy to compare.
        for (int i = 1; i <= 2500; ++i)
            palavras << u"p%1"_s.arg(i, 4, 10, QChar(u'0'));
        // A short row, the long text, and a short row after it. Each must stay in this order
        // across pages.
        const TableRows rows({u"n"_s, u"texto"_s},
                             {{1, u"curto"_s}, {2, palavras.join(u' ')}, {3, u"depois"_s}});
        const Document doc = r.layout(rows);
        const QString file = m_dir.filePath(u"alto.pdf"_s);
        QVERIFY(doc.writePdf(file));
        // Gives each word with its page and its box in points measured from the page top, as the
        // comparisons below take them.
        const test::PdfLayout pdf = test::pdfLayout(file);
        QCOMPARE(pdf.pages.size(), doc.pageCount());
        QVERIFY(pdf.pages.size() >= 3);
        QStringList lidas;
        int paginaDepois = -1, paginaPrimeira = -1;
        for (const test::PdfWord& w : pdf.words) {
            // The footer begins above the bottom margin of 15 mm and its own height of 7 mm,
            // measured up from the page's bottom edge.
            const double footerTop = pdf.pages[w.page].height() - (15 + 7) * test::kPointsPerMm;
            // Only the long text's words start with a lowercase 'p'. The footer's "Página" and the
            // short rows do not, since startsWith is case-sensitive.
            if (w.text.startsWith(u'p')) {
                lidas << w.text;
                if (paginaPrimeira < 0) paginaPrimeira = w.page;
                // Every word must lie between the header's bottom (18 mm, less 1 point) and the
                // footer's top (plus 0.5 point).
                QVERIFY2(w.box.bottom() <= footerTop + 0.5 && w.box.top() >= 18 * test::kPointsPerMm - 1,
                         qPrintable(u"%1 on page %2 at %3-%4"_s.arg(w.text)
                                        .arg(w.page + 1)
                                        .arg(w.box.top())
                                        .arg(w.box.bottom())));
            }
            if (w.text == u"depois"_s) paginaDepois = w.page;
        }
        // The words read back equal the words written: none lost, doubled or reordered across the
        // page breaks.
        QCOMPARE(lidas, palavras);
        // It begins where it stands, under the first row, and what follows comes after it.
        QCOMPARE(paginaPrimeira, 0);
        // "depois" follows the whole text, so it comes on the last page.
        QCOMPARE(paginaDepois, pdf.pages.size() - 1);
    }

    // Numbers without a pattern print as the grids show them: no thousands
    // separators, and never cut, with or without a pattern.
    void numbersPrintAsTheGridShowsThem_data()
    {
        // width is the field's width in the same units as the other rectangles. Some rows make it
        // far too narrow for the text.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("expected");
        // A whole number held as a double prints without decimals or separators.
        QTest::newRow("a key read as a decimal") << QVariant(123456.0) << QString() << 20.0 << u"123456"_s;
        QTest::newRow("a long key is not cut")
            << QVariant(202400012345.0) << QString() << 12.0 << u"202400012345"_s;
        QTest::newRow("an integer") << QVariant(qlonglong(1234567)) << QString() << 20.0 << u"1234567"_s;
        // Without a pattern, decimals still use the locale's comma.
        QTest::newRow("decimals") << QVariant(1234.5) << QString() << 20.0 << u"1234,5"_s;
        QTest::newRow("a pattern is not cut either")
            << QVariant(1234567.891) << u"#,0.00"_s << 8.0 << u"1.234.567,89"_s;
    }
    void numbersPrintAsTheGridShowsThem()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, pattern);
        QFETCH(double, width);
        QFETCH(QString, expected);
        Report r;
        r.detail.height = 5;
        // The same value shows through the detail field and through the summary's sum. With one
        // row the sum equals the value, so both texts must read the same.
        r.detail.field({0, 0, width, 5}, u"v"_s, Qt::AlignRight, pattern);
        r.summary.height = 5;
        r.summary.sum({0, 0, width, 5}, u"v"_s, pattern);
        const Document doc = r.layout(TableRows({u"v"_s}, {{value}}));
        // The layout's texts of page 0: the detail's, then the summary's.
        QCOMPARE(doc.pageTexts(0), (QStringList{expected, expected}));
        const QString file = m_dir.filePath(u"numeros.pdf"_s);
        QVERIFY(doc.writePdf(file));
        // The first non-empty line of the PDF text is the detail's value. This checks the written
        // file, not only the layout.
        QCOMPARE(test::pdfPages(file).value(0).split(u'\n', Qt::SkipEmptyParts).first().trimmed(), expected);
    }

    // Copies a device does not make itself are painted by the program, in the order
    // the print dialog asked for; a device that makes them gets each page once.
    void copiesTheDeviceDoesNotMake_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("collate");
        QTest::addColumn<QList<int>>("expected");
        // Each list is the order pages come out in, read from their "conteúdo N".
        QTest::newRow("one copy") << 1 << true << QList<int>{1, 2, 3};
        QTest::newRow("two copies, collated") << 2 << true << QList<int>{1, 2, 3, 1, 2, 3};
        // Uncollated copies repeat each page before moving to the next.
        QTest::newRow("two copies, page by page") << 2 << false << QList<int>{1, 1, 2, 2, 3, 3};
    }
    void copiesTheDeviceDoesNotMake()
    {
        QFETCH(int, copies);
        QFETCH(bool, collate);
        QFETCH(QList<int>, expected);
        // Three pages, one row each.
        const Document doc = pagesReport().layout(pagesRows(3));
        const QString file = m_dir.filePath(u"copias.pdf"_s);
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            printer.setCopyCount(copies);
            printer.setCollateCopies(collate);
            // A PDF printer does not make copies itself, so Document::print has to paint them.
            QVERIFY(!printer.supportsMultipleCopies());
            QVERIFY(doc.print(&printer));
        }
        QCOMPARE(contents(file), expected);
        SpoolPrinter spooler;
        // This device says it makes copies, so print must send each page once and leave the count
        // to it.
        spooler.spool.makesCopies = true;
        spooler.setCopyCount(copies);
        QVERIFY(doc.print(&spooler));
        // Three pages reached the spool whatever the copy count: no page was painted twice.
        QCOMPARE(spooler.spool.submitted, 3);
        QCOMPARE(spooler.spool.copies, copies); // left to the device
    }

    // A run cancelled in its progress aborts the print job, so the pages painted so far
    // are not submitted; a PDF cancelled leaves the user's file as it was.
    void aCancelledPrintLeavesNothingBehind_data()
    {
        // how is "printer" for QPrinter to a PDF file, or "export" for writePdf. existing says
        // whether a file of that name was there before.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("existing");
        QTest::newRow("printer to a new file") << u"printer"_s << false;
        QTest::newRow("printer over a file") << u"printer"_s << true;
        QTest::newRow("export to a new file") << u"export"_s << false;
        QTest::newRow("export over a file") << u"export"_s << true;
    }
    void aCancelledPrintLeavesNothingBehind()
    {
        QFETCH(QString, how);
        QFETCH(bool, existing);
        const Document doc = pagesReport().layout(pagesRows(4));
        // The test's own directory, so the listing below sees only what this run left.
        QTemporaryDir dir;
        const QString file = dir.filePath(u"relatorio.pdf"_s);
        // A file with known content stands where the report will be written.
        if (existing) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("o relatório de ontem");
        }
        bool aborted = false;
        // Both paths end in Abort when stopAfter(2) says no. The catch records that the cancel
        // happened.
        try {
            if (how == u"printer"_s) {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(file);
                doc.print(&printer, stopAfter(2));
            } else {
                doc.writePdf(file, stopAfter(2));
            }
        } catch (const Abort&) {
            aborted = true;
        }
        QVERIFY(aborted);
        // The files left in the folder after the cancel.
        QStringList left = QDir(dir.path()).entryList(QDir::Files);
        if (existing) {
            // Only the old file, not replaced and with no other file beside it.
            QCOMPARE(left, QStringList{u"relatorio.pdf"_s});
            QFile old(file);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("o relatório de ontem"));
        } else {
            // With no earlier file, the cancel leaves no partial PDF behind.
            QCOMPARE(left, QStringList());
        }
    }
    // Four pages cancelled after two. The spool shows two pages painted and none submitted. A
    // second, uncancelled run on the same printer then submits all four.
    void aCancelledPrintIsAbortedOnThePrinter()
    {
        const Document doc = pagesReport().layout(pagesRows(4));
        SpoolPrinter printer;
        bool aborted = false;
        try {
            doc.print(&printer, stopAfter(2));
        } catch (const Abort&) {
            aborted = true;
        }
        QVERIFY(aborted);
        // begin counted page 1 and one newPage made 2; the run stopped before a third.
        QCOMPARE(printer.spool.painted, 2);
        QVERIFY(printer.spool.aborted);
        // end() did not copy painted to submitted after the abort.
        QCOMPARE(printer.spool.submitted, 0);
        // Not cancelled: every page is submitted.
        QVERIFY(doc.print(&printer));
        QCOMPARE(printer.spool.submitted, 4);
    }

    // A value too long for its 20-wide field is cut to the column and ends in an ellipsis. The
    // next field keeps its own text.
    void longValuesAreCutToTheirColumn()
    {
        Report r;
        r.detail.height = 5;
        r.detail.field({0, 0, 20, 5}, u"a"_s);
        r.detail.field({22, 0, 30, 5}, u"b"_s);
        const TableRows rows(
            {u"a"_s, u"b"_s},
            {{u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"_s, u"segunda"_s}});
        const Document doc = r.layout(rows);
        const QStringList texts = doc.pageTexts(0);
        QCOMPARE(texts.size(), 2);
        // The cut text ends with U+2026, the horizontal ellipsis.
        QVERIFY(texts[0].endsWith(QChar(0x2026)));
        QCOMPARE(texts[1], u"segunda"_s);
    }

    // An image element without a picture lays out to no image and no failure, while the rest of
    // the band still prints. Once a picture is set, the layout carries one image.
    void imagesAndMissingImages()
    {
        Report r;
        r.pageHeader.height = 20;
        r.pageHeader.image({0, 0, 30, 15}); // no picture: nothing drawn, no failure
        r.pageHeader.label({40, 0, 60, 6}, u"Sem logotipo"_s);
        // No columns and no rows: only the page header is laid out.
        Document doc = r.layout(TableRows({}, {}));
        QCOMPARE(doc.images.size(), 0);
        QImage logo(40, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        // Index 0 is the image element, added first to the page header.
        r.pageHeader.elements[0].image = logo;
        // Laid out again, so the picture set in the report reaches a new Document.
        doc = r.layout(TableRows({}, {}));
        QCOMPARE(doc.images.size(), 1);
        const QString file = m_dir.filePath(u"logo.pdf"_s);
        QVERIFY(doc.writePdf(file));
        QVERIFY(test::pdfPages(file).value(0).contains(u"Sem logotipo"_s));
    }

    // print(device, from, to) with 1-based page numbers: only page 2 is printed. Its footer still
    // counts the whole document, "Página 2 de 2".
    void pageRangePrintsOnlyThosePages()
    {
        const Report r = groupedReport(true);
        const Document doc = r.layout(groupedRows(3));
        QCOMPARE(doc.pageCount(), 2);
        const QString file = m_dir.filePath(u"range.pdf"_s);
        {
            QPdfWriter pdf(file);
            QVERIFY(doc.print(&pdf, 2, 2));
        }
        const QStringList pages = test::pdfPages(file);
        QCOMPARE(pages.size(), 1);
        QVERIFY2(test::simplified(pages[0]).contains(u"Grupo: B"_s), qPrintable(pages[0]));
        QVERIFY(test::simplified(pages[0]).contains(u"Página 2 de 2"_s));
    }

    // 80 rows per group make many pages, enough for the viewer's navigation to be checked.
    void viewerPagesAndZoom()
    {
        const Report r = groupedReport(true);
        const Document doc = r.layout(groupedRows(80));
        PageViewer v;
        v.resize(800, 600);
        v.setDocument(&doc);
        v.show();
        // Page numbers in the viewer start at 1.
        QCOMPARE(v.absolutePageNo(), 1);
        v.lastPage();
        QCOMPARE(v.absolutePageNo(), doc.pageCount());
        v.nextPage(); // stays on the last page
        QCOMPARE(v.absolutePageNo(), doc.pageCount());
        v.gotoPage(2);
        // The status text counts pages the same way the report's footer does.
        QCOMPARE(v.statusText(), u"Página 2 de %1"_s.arg(doc.pageCount()));
        v.setZoomPercentage(100);
        QCOMPARE(v.zoomPercentage(), 100);
        v.setZoomMode(PageViewer::ZoomMode::WholePage);
        // Fitting the whole page leaves nothing to scroll vertically.
        QCOMPARE(v.verticalScrollBar()->maximum(), 0);
        v.setZoomMode(PageViewer::ZoomMode::PageWidth);
        QVERIFY(v.verticalScrollBar()->maximum() > 0); // a portrait page is taller than wide
    }
};

// Runs every private slot of TstReport as a Qt Test case.
QTEST_MAIN(TstReport)
#include "tst_report.moc"
