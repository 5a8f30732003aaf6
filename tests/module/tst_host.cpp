// The host stand-in's failures: one clear line on stderr and a distinct exit code.
#include "testdb.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <libpq-fe.h>

class TstHost : public QObject
{
    Q_OBJECT
    std::unique_ptr<kolva::test::TestDb> m_db;

    struct Run
    {
        int code;
        QString err;
    };
    Run host(const QStringList& args, bool withDisplay = true)
    {
        QProcess p;
        if (!withDisplay) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(v));
            p.setProcessEnvironment(env);
        }
        p.start(QStringLiteral(KOLVA_HOST_FILE), args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            return {-1, QStringLiteral("timeout")};
        }
        // A crash is not an exit code.
        return {p.exitStatus() == QProcess::CrashExit ? -2 : p.exitCode(),
                QString::fromUtf8(p.readAllStandardError())};
    }

private slots:
    void initTestCase() { m_db = std::make_unique<kolva::test::TestDb>(); }
    void cleanupTestCase() { m_db.reset(); }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("unreachable database")
            << QStringList{"--db", "host=127.0.0.1 port=1 connect_timeout=3"} << 2
            << "cannot connect to the database";
        QTest::newRow("schema not loaded")
            << QStringList{"--db", "dbname=postgres"} << 3 << "has no kolva schema";
        QTest::newRow("missing module")
            << QStringList{"--module", "/nonexistent/libkolva.so"} << 4 << "cannot load the module";
        QTest::newRow("bad language") << QStringList{"--language", "7"} << 64 << "--language takes 1, 2 or 3";
        QTest::newRow("bad company") << QStringList{"--company", "x"} << 64
                                     << "--company takes a positive whole number";
        QTest::newRow("bad repeat") << QStringList{"--repeat", "0"} << 64
                                    << "--repeat takes a positive whole number";
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        if (!args.contains(QStringLiteral("--db"))) args << QStringLiteral("--db") << m_db->conninfo();
        const Run r = host(args);
        QCOMPARE(r.code, code);
        // Qt may add its own notices; the host says exactly one line of its own.
        QStringList own;
        for (const QString& line : r.err.split(u'\n'))
            if (line.startsWith(QStringLiteral("kolva-host: "))) own << line;
        QCOMPARE(own.size(), 1);
        QVERIFY2(own.first().contains(message), qPrintable(r.err));
    }

    void runsTheModuleEndToEnd_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("modal") << QStringList{};
        QTest::newRow("modeless") << QStringList{QStringLiteral("--modeless")};
        QTest::newRow("detail form") << QStringList{QStringLiteral("--trigger"), QStringLiteral("B_Novo")};
        // Unloaded and loaded again on the same session: the second load meets what the
        // first left in the session (statement names, hand-over).
        QTest::newRow("twice on one session") << QStringList{QStringLiteral("--repeat"), QStringLiteral("2")};
    }
    void runsTheModuleEndToEnd()
    {
        // Load, hand over, open the list, close it, exit and unload: a clean exit and
        // a picture of the window.
        QFETCH(QStringList, extra);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("w.png"));
        const Run r =
            host(QStringList{QStringLiteral("--db"), m_db->conninfo(), QStringLiteral("--screenshot"), png} +
                 extra);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // An entry point that fails says so on stderr (it cannot throw to the host).
        for (const char* entry : {"DBSync:", "Ex_F_RequisicaoProduto:", "LibExit:"})
            QVERIFY2(!r.err.contains(QLatin1String(entry)), qPrintable(r.err));
        QImage img(png);
        QVERIFY(!img.isNull());
        QVERIFY(img.width() > 400 && img.height() > 300);
    }

    void noDisplaySaysWhatToDo()
    {
        const Run r = host({QStringLiteral("--db"), m_db->conninfo()}, false);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("kolva-host: no display")), qPrintable(r.err));
    }
};

QTEST_MAIN(TstHost)
#include "tst_host.moc"
