// The banded report engine: number patterns, groups, sums, page breaks and page
// numbers, checked in the PDF it writes, read back by pdftotext.
#include "pageviewer.h"
#include "pdftext.h"
#include "report.h"

#include <QPdfWriter>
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
    Report r;
    r.title = u"Teste"_s;
    r.margins = QMarginsF(10, 10, 10, 15);
    r.pageHeader.height = 10;
    r.pageHeader.label({0, 0, 100, 6}, u"Cabeçalho da Página"_s);
    r.pageHeader.rule(8);
    Group g;
    g.field = u"grupo"_s;
    g.newPage = newPagePerGroup;
    g.header.height = 6;
    g.header.label({0, 0, 20, 5}, u"Grupo:"_s);
    g.header.field({22, 0, 30, 5}, u"grupo"_s);
    g.footer.height = 6;
    g.footer.label({0, 0, 40, 5}, u"Total Grupo"_s);
    g.footer.sum({120, 0, 40, 5}, u"valor"_s, u"#,0.00;(#,0.00)"_s).bold = true;
    r.groups << g;
    r.detail.height = 5;
    r.detail.field({0, 0, 100, 5}, u"nome"_s);
    r.detail.field({120, 0, 40, 5}, u"valor"_s, Qt::AlignRight, u"#,0.00;(#,0.00)"_s);
    r.summary.height = 6;
    r.summary.label({0, 0, 40, 5}, u"Total Geral"_s);
    r.summary.sum({120, 0, 40, 5}, u"valor"_s, u"#,0.00;(#,0.00)"_s);
    r.pageFooter.height = 6;
    r.pageFooter.pageNumber({140, 0, 50, 5}, u"Página %1 de %2"_s);
    return r;
}

TableRows groupedRows(int perGroup)
{
    QList<QVariantList> rows;
    for (const char* grupo : {"A", "B"})
        for (int i = 0; i < perGroup; ++i)
            rows << QVariantList{QString::fromLatin1(grupo),
                                 u"item %1%2"_s.arg(QLatin1StringView(grupo)).arg(i),
                                 QVariant(1000.5 * (i + 1))};
    return TableRows({u"grupo"_s, u"nome"_s, u"valor"_s}, rows);
}

} // namespace

class TstReport : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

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
    void numberPatterns_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grouped two places") << 1234567.891 << u"#,0.00;(#,0.00)"_s << u"1.234.567,89"_s;
        QTest::newRow("negative in parentheses") << -1234.5 << u"#,0.00;(#,0.00)"_s << u"(1.234,50)"_s;
        QTest::newRow("zero") << 0.0 << u"#,0.00;(#,0.00)"_s << u"0,00"_s;
        QTest::newRow("small keeps a leading zero") << 0.5 << u"#,0.00"_s << u"0,50"_s;
        QTest::newRow("rounds half away") << 2.345 << u"#,0.00"_s << u"2,35"_s;
        QTest::newRow("one section keeps the sign") << -12.0 << u"#,0.00"_s << u"-12,00"_s;
        QTest::newRow("no places") << 1234.6 << u"#,0"_s << u"1.235"_s;
        QTest::newRow("optional places") << 1.5 << u"0.##"_s << u"1,5"_s;
        QTest::newRow("text around the digits") << 3.0 << u"Total: #,0"_s << u"Total: 3"_s;
        QTest::newRow("third section for zero") << 0.0 << u"#,0.00;(#,0.00);-"_s << u"-"_s;
        QTest::newRow("thousand exactly") << 1000.0 << u"#,0.00"_s << u"1.000,00"_s;
        QTest::newRow("negative rounding to zero") << -0.001 << u"#,0.00"_s << u"0,00"_s;
    }
    void numberPatterns()
    {
        QFETCH(double, value);
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        QCOMPARE(formatNumber(value, pattern), expected);
    }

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
        const Document doc = r.layout(rows);
        const QStringList pages = writeAndRead(doc, u"grouped.pdf"_s);
        QCOMPARE(pages.size(), doc.pageCount());
        const QString all = pages.join(u'\n');
        double groupTotal = 0;
        for (int i = 0; i < perGroup; ++i)
            groupTotal += 1000.5 * (i + 1);
        const QString sub = formatNumber(groupTotal, u"#,0.00;(#,0.00)"_s);
        QCOMPARE(all.count(u"Total Grupo "_s + sub), 2);
        QVERIFY2(all.contains(u"Total Geral "_s + formatNumber(2 * groupTotal, u"#,0.00"_s)),
                 qPrintable(all));
        for (int p = 0; p < pages.size(); ++p) {
            QVERIFY(pages[p].startsWith(u"Cabeçalho da Página"_s));
            QVERIFY2(pages[p].endsWith(u"Página %1 de %2"_s.arg(p + 1).arg(pages.size())),
                     qPrintable(pages[p]));
        }
        if (newPage) {
            // Group B starts a page; nothing of group A is on it.
            const qsizetype b = pages.indexOf(QRegularExpression(u"(?s).*Grupo: B.*"_s));
            QVERIFY(b > 0);
            QVERIFY(!pages[b].contains(u"item A"_s));
            QVERIFY(pages[b - 1].contains(u"Total Grupo"_s));
        } else {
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

    void emptyReportIsOnePageOfFrame()
    {
        const Report r = groupedReport(true);
        const TableRows none({u"grupo"_s, u"nome"_s, u"valor"_s}, {});
        const Document doc = r.layout(none);
        QCOMPARE(doc.pageCount(), 1);
        const QStringList pages = writeAndRead(doc, u"empty.pdf"_s);
        QCOMPARE(pages.size(), 1);
        QVERIFY(pages[0].contains(u"Total Geral 0,00"_s));
        QVERIFY(pages[0].contains(u"Página 1 de 1"_s));
    }

    void growingTextPrintsInFullAndPushesTheNextLineDown()
    {
        Report r;
        r.detail.height = 5;
        Element& memo = r.detail.field({20, 0, 60, 5}, u"texto"_s);
        memo.grow = true;
        r.detail.field({0, 0, 15, 5}, u"n"_s, Qt::AlignRight);
        const QString longText =
            u"Conta contábil sem contrapartida no período informado; verifique o cadastro e lance de novo. FIM"_s;
        const TableRows rows({u"n"_s, u"texto"_s}, {{1, longText}, {2, u"curto"_s}});
        const Document doc = r.layout(rows);
        const QStringList pages = writeAndRead(doc, u"memo.pdf"_s);
        QCOMPARE(pages.size(), 1);
        const QString words = QString(pages[0]).replace(u'\n', u' ').simplified();
        for (const QString& w : longText.split(u' '))
            QVERIFY2(words.contains(w), qPrintable(words));
        // The second row comes after the whole text, not over it.
        QVERIFY(words.indexOf(u"FIM"_s) < words.indexOf(u"curto"_s));
    }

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
        QVERIFY(texts[0].endsWith(QChar(0x2026)));
        QCOMPARE(texts[1], u"segunda"_s);
    }

    void imagesAndMissingImages()
    {
        Report r;
        r.pageHeader.height = 20;
        r.pageHeader.image({0, 0, 30, 15}); // no picture: nothing drawn, no failure
        r.pageHeader.label({40, 0, 60, 6}, u"Sem logotipo"_s);
        Document doc = r.layout(TableRows({}, {}));
        QCOMPARE(doc.images.size(), 0);
        QImage logo(40, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        r.pageHeader.elements[0].image = logo;
        doc = r.layout(TableRows({}, {}));
        QCOMPARE(doc.images.size(), 1);
        const QString file = m_dir.filePath(u"logo.pdf"_s);
        QVERIFY(doc.writePdf(file));
        QVERIFY(test::pdfPages(file).value(0).contains(u"Sem logotipo"_s));
    }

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

    void viewerPagesAndZoom()
    {
        const Report r = groupedReport(true);
        const Document doc = r.layout(groupedRows(80));
        PageViewer v;
        v.resize(800, 600);
        v.setDocument(&doc);
        v.show();
        QCOMPARE(v.absolutePageNo(), 1);
        v.lastPage();
        QCOMPARE(v.absolutePageNo(), doc.pageCount());
        v.nextPage(); // stays on the last page
        QCOMPARE(v.absolutePageNo(), doc.pageCount());
        v.gotoPage(2);
        QCOMPARE(v.statusText(), u"Página 2 de %1"_s.arg(doc.pageCount()));
        v.setZoomPercentage(100);
        QCOMPARE(v.zoomPercentage(), 100);
        v.setZoomMode(PageViewer::ZoomMode::WholePage);
        QCOMPARE(v.verticalScrollBar()->maximum(), 0);
        v.setZoomMode(PageViewer::ZoomMode::PageWidth);
        QVERIFY(v.verticalScrollBar()->maximum() > 0); // a portrait page is taller than wide
    }
};

QTEST_MAIN(TstReport)
#include "tst_report.moc"
