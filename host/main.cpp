// kolva-host: the stand-in for the ERP host. It opens the database session, sets the
// session's company, hands its parameters over through kolva.kolva_session, loads the
// requisition module and calls its three entry points in order; with --repeat N, N times
// on the one session, as a host that opens the window again does.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTimeZone>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <libpq-fe.h>

namespace {

// Prints the message and hands the code back, so that callers can write return fail(...). The
// codes in use are 2 (display or database), 3 (schema or session set-up), 4 (module), 5
// (screenshot) and 64 (bad option).
int fail(int code, const QString& message)
{
    std::fprintf(stderr, "kolva-host: %s\n", message.toLocal8Bit().constData());
    return code;
}

// Unlike fail, this does not end the run.
void warn(const QString& message)
{
    std::fprintf(stderr, "kolva-host: warning: %s\n", message.toLocal8Bit().constData());
}

// A password inside a connection string or URI (libpq's own parser decides).
bool carriesPassword(const QString& conninfo)
{
    char* error = nullptr;
    // A string libpq cannot parse gives null options; the error text is freed and the answer is
    // "no password", which leaves the report of the bad string to the connection attempt.
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!options) return false;
    bool found = false;
    // The option array ends at a null keyword; an empty password= does not count.
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val) found = true;
    PQconninfoFree(options);
    return found;
}

bool libpqConfigured()
{
    // Any of these means libpq can find its server from the environment, so the demo cluster is
    // not started; PGPASSWORD alone does not count.
    for (const char* v : {"PGHOST", "PGHOSTADDR", "PGDATABASE", "PGSERVICE", "PGPORT", "PGUSER"})
        if (qEnvironmentVariableIsSet(v)) return true;
    return false;
}

// Starts (creating on first use) the private demo cluster and returns its conninfo.
QString demoDatabase(QString* error)
{
    const QString script =
        QDir(QStringLiteral(KOLVA_SOURCE_DIR)).filePath(QStringLiteral("scripts/demo-db.sh"));
    if (!QFileInfo::exists(script)) {
        *error = QStringLiteral("no database configured and %1 not found").arg(script);
        return {};
    }
    QProcess p;
    // The script's stderr reaches the terminal as progress, while stdout is captured for the
    // connection line.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("bash"), {script, QStringLiteral("start")});
    // The long wait allows for creating the cluster on first use; a timeout or a non-zero exit
    // code both count as failure.
    if (!p.waitForFinished(15 * 60 * 1000) || p.exitCode() != 0) {
        *error = QStringLiteral("could not start the demo database (%1)").arg(script);
        return {};
    }
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty()) {
        *error = QStringLiteral("the demo database script printed no connection");
        return {};
    }
    // Only the last non-empty stdout line is taken as the conninfo; earlier lines are ignored.
    return lines.last().trimmed();
}

bool exec(PGconn* c, const char* sql, int n, const char* const* values, QString* error)
{
    // Parameters are sent as text with server-inferred types; the result rows are discarded, and
    // either command or tuples status counts as success.
    PGresult* r = PQexecParams(c, sql, n, nullptr, values, nullptr, nullptr, 0);
    const auto st = PQresultStatus(r);
    const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!ok) *error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    PQclear(r);
    return ok;
}

// The settings for one round; each repeat gets the same ones.
struct Run
{
    QByteArray languageText, companyText;
    QString modulePath;
    bool modeless = false;
    QString screenshotFile; // empty: no screenshot
    QString triggerName;
};

// One load of the module on the session: hand-over, load, the three entry points, unload.
int runModule(QApplication& app, PGconn* conn, const Run& run)
{
    QString error;
    // The hand-over: "*BDE*" + key, value, position. DBSync reads and deletes it.
    const char* handover[] = {run.languageText.constData(), run.companyText.constData()};
    // The positions 1 to 3 become n_value, the order in which LeParametrosSessao reads them back;
    // USER NAME is filled server-side from session_user.
    if (!exec(
            conn,
            "insert into kolva.kolva_session (name, c_value, n_value) values"
            " ('*BDE*USER NAME', session_user, 1), ('*BDE*LANGUAGE', $1, 2), ('*BDE*DEFAULT COMPANY', $2, 3)",
            2, handover, &error))
        return fail(3, QStringLiteral("could not write the session hand-over: ") + error);

    // The library is loaded and, at the end, unloaded on each round, so --repeat exercises a fresh
    // load every time.
    QLibrary lib(run.modulePath);
    if (!lib.load()) return fail(4, QStringLiteral("cannot load the module: ") + lib.errorString());
    using DBSyncFn = void (*)(void*, void*, void*);
    using ExFn = void (*)(void*, int);
    using ExitFn = void (*)();
    auto dbSync = reinterpret_cast<DBSyncFn>(lib.resolve("DBSync"));
    auto exF = reinterpret_cast<ExFn>(lib.resolve("Ex_F_RequisicaoProduto"));
    auto libExit = reinterpret_cast<ExitFn>(lib.resolve("LibExit"));
    // None of the three functions is called unless all of them resolve.
    if (!dbSync || !exF || !libExit) {
        lib.unload();
        return fail(4,
                    QStringLiteral("the module does not export DBSync, Ex_F_RequisicaoProduto and LibExit"));
    }

    int rc = 0;
    QTimer poll;
    QTimer giveUp;
    // first is the window the last command was fired in; while polling still finds it, the window
    // that command opens has not appeared.
    QWidget* first = nullptr;
    int triggered = 0;
    if (!run.screenshotFile.isEmpty()) {
        const QString file = run.screenshotFile;
        // "B_Print,B_Visualiza": each command runs in the window the one before opened.
        const QStringList triggers = run.triggerName.split(u',', Qt::SkipEmptyParts);
        // Once the first window is up (and, with --trigger, the window the last named
        // command opens), grab it and close everything.
        poll.setInterval(100);
        // The captured locals outlive every call: the timers are locals of this function, and the
        // lambda only runs inside exF's modal loop or app.exec below.
        QObject::connect(&poll, &QTimer::timeout, &app, [&poll, &first, &triggered, file, triggers, &rc] {
            // A modal window is preferred; otherwise the first visible top-level that is not a
            // menu.
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (t->isVisible() && t->isWindow() && !qobject_cast<QMenu*>(t)) {
                        w = t;
                        break;
                    }
            if (!w) return;
            if (triggered > 0 && w == first) return; // not opened yet
            // With "B_Print,B_Visualiza": the first poll finds the main window W, sets first=W and
            // clicks B_Print; polls return while W is still found; when its window D appears,
            // B_Visualiza is clicked in D; the window after that is shot.
            if (triggered < triggers.size()) {
                const QString triggerName = triggers[triggered];
                first = w;
                ++triggered;
                // The search is by object name through all descendants of the window.
                QObject* target = w->findChild<QObject*>(triggerName);
                if (!target) {
                    std::fprintf(stderr, "kolva-host: no command named %s in the window\n",
                                 qPrintable(triggerName));
                    rc = 5;
                    poll.stop();
                    for (QWidget* t : QApplication::topLevelWidgets())
                        t->close();
                    QApplication::quit();
                    return;
                }
                // Later, from the event loop: the command may open a modal window.
                QTimer::singleShot(0, target, [target] {
                    if (auto* b = qobject_cast<QAbstractButton*>(target))
                        b->click();
                    else if (auto* a = qobject_cast<QAction*>(target))
                        a->trigger();
                });
                return;
            }
            // On a real display: what the screen shows once the window is up and painted.
            const bool offscreen = QGuiApplication::platformName() == QLatin1StringView("offscreen");
            // On a real display the shot waits until the window is exposed; offscreen rendering
            // needs no exposure.
            if (!offscreen && (!w->windowHandle() || !w->windowHandle()->isExposed())) return;
            poll.stop();
            // Pending paints are flushed first; on a real display a further 300 ms lets the window
            // settle.
            QApplication::processEvents();
            if (!offscreen) {
                QElapsedTimer settle;
                settle.start();
                while (settle.elapsed() < 300)
                    QApplication::processEvents(QEventLoop::AllEvents, 50);
            }
            // Offscreen the widget renders itself; on a display the screen's pixels for that
            // window are grabbed.
            const QPixmap shot = offscreen ? w->grab() : w->screen()->grabWindow(w->winId());
            // A failed save still closes everything, so the run ends with code 5 rather than
            // hanging.
            if (!shot.save(file)) rc = 5;
            // Close the innermost window first; each returns to the one below.
            for (int i = 0; i < 4; ++i) {
                QWidget* top = QApplication::activeModalWidget();
                if (!top) break;
                if (auto* d = qobject_cast<QDialog*>(top))
                    d->done(QDialog::Rejected);
                else
                    top->close();
                QApplication::processEvents();
            }
            for (QWidget* t : QApplication::topLevelWidgets())
                t->close();
            QApplication::quit();
        });
        poll.start();
        giveUp.setSingleShot(true);
        // Sixty seconds after the start, if nothing has been shot, the run ends with code 5 and
        // all windows are closed.
        QObject::connect(&giveUp, &QTimer::timeout, &app, [&rc] {
            rc = 5;
            for (QWidget* t : QApplication::topLevelWidgets())
                t->close();
            QApplication::quit();
        });
        giveUp.start(60000);
    }

    // The connection goes as the second argument; the first and third are null.
    dbSync(nullptr, conn, nullptr);
    // 1 asks for the modal call, which returns once the window closes; 0 returns at once.
    exF(nullptr, run.modeless ? 0 : 1);
    if (run.modeless) {
        bool anyWindow = false;
        for (QWidget* t : QApplication::topLevelWidgets())
            anyWindow = anyWindow || t->isVisible();
        // The event loop runs only when a window is visible; with none, nothing would ever make it
        // quit.
        if (anyWindow) app.exec();
    }
    // LibExit runs while the library is still loaded; unloading first would leave nothing to call.
    libExit();
    lib.unload();
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    // --screenshot shoots the real screen when there is one, and renders offscreen otherwise.
    const bool haveDisplay =
        qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    // The platform is fixed when QApplication is built, so argv is scanned beforehand; a platform
    // the user set is kept.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--screenshot") == 0 && !haveDisplay &&
            !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a display Qt would abort; say what to do instead.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY") &&
        !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        bool help = false;
        for (int i = 1; i < argc; ++i)
            help = help || qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0;
        // Only --help or -h gets past this check without a display.
        if (!help)
            return fail(2, QStringLiteral("no display: run it in a desktop session, or render the first "
                                          "window with --screenshot FILE"));
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kolva-host"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Runs the product requisition module."));
    cli.addHelpOption();
    QCommandLineOption language(QStringLiteral("language"),
                                QStringLiteral("Interface language: 1 Portuguese, 2 Spanish, 3 English."),
                                QStringLiteral("N"), QStringLiteral("1"));
    QCommandLineOption company(QStringLiteral("company"), QStringLiteral("Company code for the session."),
                               QStringLiteral("N"), QStringLiteral("1"));
    QCommandLineOption modeless(QStringLiteral("modeless"),
                                QStringLiteral("Open the window without waiting (non-modal call)."));
    QCommandLineOption dbUri(
        QStringLiteral("db"),
        QStringLiteral(
            "libpq connection string or URI (default: libpq environment, else the local demo database)."),
        QStringLiteral("URI"));
    QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                  QStringLiteral("Render the first window to a PNG file and exit."),
                                  QStringLiteral("FILE"));
    QCommandLineOption trigger(
        QStringLiteral("trigger"),
        QStringLiteral("With --screenshot: click the button or menu item of this name "
                       "in the first window and shoot the window it opens; several "
                       "names, comma-separated, each in the window the one before opened."),
        QStringLiteral("NAME[,NAME...]"));
    QCommandLineOption module(QStringLiteral("module"), QStringLiteral("Path of the module library."),
                              QStringLiteral("FILE"), QStringLiteral(KOLVA_MODULE_FILE));
    QCommandLineOption repeat(
        QStringLiteral("repeat"),
        QStringLiteral(
            "Run the module N times on the one database session (load, DBSync, Ex_F_RequisicaoProduto, "
            "LibExit, unload), as a host that opens the window again does."),
        QStringLiteral("N"), QStringLiteral("1"));
    cli.addOptions({language, company, modeless, dbUri, screenshot, trigger, module, repeat});
    // Handles --help itself and stops on an unknown option.
    cli.process(app);

    bool ok = false;
    // A value of 0, a negative number or text such as "abc" ends the run with code 64.
    const int companyCode = cli.value(company).toInt(&ok);
    if (!ok || companyCode <= 0) return fail(64, QStringLiteral("--company takes a positive whole number"));
    const int languageCode = cli.value(language).toInt(&ok);
    if (!ok || languageCode < 1 || languageCode > 3)
        return fail(64, QStringLiteral("--language takes 1, 2 or 3"));
    const int rounds = cli.value(repeat).toInt(&ok);
    if (!ok || rounds < 1) return fail(64, QStringLiteral("--repeat takes a positive whole number"));

    QString conninfo;
    // --db wins; otherwise the libpq environment is used with an empty conninfo; otherwise the
    // demo cluster.
    if (cli.isSet(dbUri)) {
        conninfo = cli.value(dbUri);
        if (carriesPassword(conninfo))
            warn(QStringLiteral("the password given in --db can be read by every local user in the process "
                                "list; keep it in ~/.pgpass or a service file (PGSERVICE) instead"));
    } else if (!libpqConfigured()) {
        QString error;
        conninfo = demoDatabase(&error);
        if (conninfo.isEmpty()) return fail(2, error);
    }

    PGconn* conn = PQconnectdb(conninfo.toUtf8().constData());
    // libpq returns a connection object even on failure, so it is finished before returning.
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(conn)).simplified();
        PQfinish(conn);
        return fail(2, QStringLiteral("cannot connect to the database: ") + msg);
    }
    // UTF8 matches the toUtf8 text that every query and parameter is sent in.
    PQsetClientEncoding(conn, "UTF8");

    QString error;
    PGresult* check = PQexec(conn, "select to_regclass('kolva.kolva_session') is not null");
    // 't' is the text form of a true boolean; to_regclass yields null, not an error, when the
    // table is missing.
    const bool loaded = PQresultStatus(check) == PGRES_TUPLES_OK && PQgetvalue(check, 0, 0)[0] == 't';
    PQclear(check);
    if (!loaded) {
        PQfinish(conn);
        return fail(3, QStringLiteral("the database has no kolva schema; load it with db/load.sh"));
    }

    // The session as the host sets it up: formats, the workstation's time zone, company.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    const QByteArray companyText = QByteArray::number(companyCode);
    const QByteArray languageText = QByteArray::number(languageCode);
    const char* zoneArg[] = {zone.constData()};
    const char* companyArg[] = {companyText.constData()};
    // The steps run in order and stop at the first failure; the time zone is set only when the
    // system reports an id, and the false argument to set_config makes it last for the session
    // rather than the transaction.
    if (!exec(conn, "SET DateStyle = 'ISO, DMY'", 0, nullptr, &error) ||
        (!zone.isEmpty() && !exec(conn, "select set_config('TimeZone', $1, false)", 1, zoneArg, &error)) ||
        !exec(conn, "select kolva.pkg_kolva_set_empresa($1)", 1, companyArg, &error)) {
        PQfinish(conn);
        return fail(3, QStringLiteral("session set-up failed: ") + error);
    }
    Run run;
    run.languageText = languageText;
    run.companyText = companyText;
    run.modulePath = cli.value(module);
    run.modeless = cli.isSet(modeless);
    run.screenshotFile = cli.isSet(screenshot) ? cli.value(screenshot) : QString();
    run.triggerName = cli.value(trigger);
    int rc = 0;
    // All rounds share the one connection and stop at the first non-zero code.
    for (int round = 0; round < rounds && rc == 0; ++round)
        rc = runModule(app, conn, run);
    PQfinish(conn);
    return rc;
}
