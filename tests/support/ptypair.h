#pragma once
// A pair of connected pseudo-terminals made by socat: the reader's end (the device the
// module opens) and the scanner's end, where the test writes what a scanner would send.
// Both are symbolic links in a folder of the test's own, found by name.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace kolva::test {

class PtyPair
{
public:
    // Short paths: the station keeps its port name in 30 characters.
    explicit PtyPair(const QString& name = QStringLiteral("ttyLeitor"))
        : m_dir(QStringLiteral("/tmp/kv-XXXXXX"))
    {
        m_reader = m_dir.filePath(name);
        m_scanner = m_dir.filePath(name + QStringLiteral("Scanner"));
        m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + m_reader,
                                                QStringLiteral("pty,raw,echo=0,link=") + m_scanner});
        m_socat.waitForStarted();
        // socat makes the links once both terminals exist.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_reader) && QFileInfo::exists(m_scanner), 10000);
    }
    ~PtyPair()
    {
        m_socat.terminate();
        m_socat.waitForFinished(5000);
    }
    bool ready() const { return QFileInfo::exists(m_reader) && QFileInfo::exists(m_scanner); }
    // The device the module opens.
    const QString& reader() const { return m_reader; }
    // What the scanner sends, as bytes on the wire.
    void send(const QByteArray& bytes)
    {
        QFile f(m_scanner);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            qFatal("cannot open %s", qPrintable(m_scanner));
        f.write(bytes);
        f.close();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_socat;
    QString m_reader, m_scanner;
};

} // namespace kolva::test
