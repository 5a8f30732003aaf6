#pragma once
// What an independent reader finds in a PDF: pdftotext (poppler-utils) with the
// layout kept, pages split at form feeds.
#include <QProcess>
#include <QRectF>
#include <QStringList>
#include <QXmlStreamReader>
#include <QtTest>

namespace kolva::test {

inline QStringList pdfPages(const QString& fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << "pdftotext failed:" << p.readAllStandardError();
        return {};
    }
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QChar(u'\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

// A page's text with runs of blanks made one, so columns read as words in order.
inline QString simplified(const QString& page)
{
    QStringList lines;
    for (const QString& l : page.split(u'\n'))
        if (!l.trimmed().isEmpty()) lines << l.simplified();
    return lines.join(u'\n');
}

// One word of a PDF where pdftotext -bbox finds it, in points from the page's top-left.
struct PdfWord
{
    int page = 0; // 0-based
    QRectF box;
    QString text;
};
struct PdfLayout
{
    QList<QSizeF> pages; // points
    QList<PdfWord> words;
};

inline PdfLayout pdfLayout(const QString& fileName)
{
    PdfLayout out;
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), fileName, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << "pdftotext -bbox failed:" << p.readAllStandardError();
        return out;
    }
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = xml.attributes();
        auto number = [&a](const char* name) { return a.value(QLatin1StringView(name)).toDouble(); };
        if (xml.name() == QLatin1StringView("page")) {
            out.pages << QSizeF(number("width"), number("height"));
        } else if (xml.name() == QLatin1StringView("word")) {
            PdfWord w;
            w.page = int(out.pages.size()) - 1;
            w.box = QRectF(QPointF(number("xMin"), number("yMin")), QPointF(number("xMax"), number("yMax")));
            w.text = xml.readElementText();
            out.words << w;
        }
    }
    return out;
}

constexpr double kPointsPerMm = 72 / 25.4;

} // namespace kolva::test
