#pragma once
// What an independent reader finds in a PDF: pdftotext (poppler-utils) with the
// layout kept, pages split at form feeds.
#include <QProcess>
#include <QStringList>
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

} // namespace kolva::test
