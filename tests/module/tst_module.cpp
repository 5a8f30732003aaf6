// Entry points and session: hand-over, language, own login, clock check, LibExit.
#include "U_Datamodule_Library.h"
#include "U_Erro.h"
#include "dataset.h"
#include "lang.h"
#include "module_globals.h"
#include "rotinasbanco.h"
#include "testdb.h"
#include "ui.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QtTest>
#include <libpq-fe.h>

using namespace kolva;
using namespace Qt::StringLiterals;

// The module's entry points are exercised against one raw host session. moduleStartup runs once,
// and tests call DBSync repeatedly. Some tests unload and start again, but always leave a started
// module behind for the rest.
class TstModule : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    PGconn* m_host = nullptr;

    // Runs SQL directly on the host session, bypassing the module. QVERIFY2 returns only from this
    // helper, so a failure is recorded but the calling test goes on.
    void hostExec(const QString& sql)
    {
        PGresult* r = PQexec(m_host, sql.toUtf8().constData());
        const auto st = PQresultStatus(r);
        const QString err = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        QVERIFY2(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK, qPrintable(err));
    }
    // The names still present in kolva_session, sorted, to check what DBSync removed.
    QStringList sessionRows()
    {
        PGresult* r = PQexec(m_host, "select name from kolva.kolva_session order by name");
        QStringList names;
        for (int i = 0; i < PQntuples(r); ++i)
            names << QString::fromUtf8(PQgetvalue(r, i, 0));
        PQclear(r);
        return names;
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        moduleStartup();
        // Both globals must exist right after moduleStartup, before any DBSync.
        QVERIFY(globals().DataModule_Library);
        QVERIFY(globals().F_Erro);
    }
    void cleanupTestCase()
    {
        // Unloading comes before PQfinish, since the module may still be attached to m_host.
        moduleUnload();
        if (m_host) PQfinish(m_host);
        m_db.reset();
    }

    void shortDateFormatIsFixed()
    {
        // 7 March 2026 gives 07/03/2026: day, month, four-digit year.
        QCOMPARE(variantToText(QDate(2026, 3, 7)), QStringLiteral("07/03/2026"));
    }

    void handOverReadInPositionOrderAndDeleted()
    {
        // The n_value positions are 3, 1, 2 and 4, so the expected list is ordered by n_value and
        // not by insertion. Every *BDE* is removed, as '*BDE*X*BDE*Y' shows by becoming 'XY'.
        // OUTRO lacks the prefix, so it is neither read nor deleted.
        hostExec(
            QStringLiteral("insert into kolva.kolva_session (name, c_value, n_value) values"
                           " ('*BDE*DEFAULT COMPANY', '2', 3), ('*BDE*USER NAME', 'alice', 1),"
                           " ('*BDE*LANGUAGE', '2', 2), ('*BDE*X*BDE*Y', 'v', 4), ('OUTRO', 'fica', 0)"));
        DBSync(m_host);
        TDataModule_Library* dm = DataModule_Library();
        QCOMPARE(dm->params, (QStringList{QStringLiteral("USER NAME=alice"), QStringLiteral("LANGUAGE=2"),
                                          QStringLiteral("DEFAULT COMPANY=2"), QStringLiteral("XY=v")}));
        // LANGUAGE=2 selects Spanish.
        QCOMPARE(ui::activeLanguage(), int(ui::Spanish));
        QCOMPARE(sessionRows(), QStringList{QStringLiteral("OUTRO")});
        QVERIFY(dm->Database1.isAttached());
        // The module uses the host's own PGconn, not a connection of its own.
        QCOMPARE(dm->Database1.handle(), m_host);
        // Removes OUTRO, so later tests start with an empty table.
        hostExec(QStringLiteral("delete from kolva.kolva_session"));
    }

    void languageSelection_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("language");
        QTest::newRow("spanish") << "('*BDE*LANGUAGE', '2', 1)" << 2;
        QTest::newRow("english") << "('*BDE*LANGUAGE', '3', 1)" << 3;
        // Text, out-of-range values and a missing line all fall back to language 1.
        QTest::newRow("not a number") << "('*BDE*LANGUAGE', 'dois', 1)" << 1;
        QTest::newRow("out of range") << "('*BDE*LANGUAGE', '9', 1)" << 1;
        QTest::newRow("missing") << "('*BDE*USER NAME', 'x', 1)" << 1;
    }
    void languageSelection()
    {
        QFETCH(QString, rows);
        QFETCH(int, language);
        // Starts from 3, so a fallback to 1 is seen as a change made by DBSync.
        ui::setActiveLanguage(3);
        // DBSync deletes these *BDE* rows, so each data row starts from an empty table.
        hostExec(QStringLiteral("insert into kolva.kolva_session (name, c_value, n_value) values ") + rows);
        DBSync(m_host);
        QCOMPARE(ui::activeLanguage(), language);
        // Only language 1 has the caption 'Erro'; 2 and 3 both read 'Error'.
        QCOMPARE(ui::dlgCaption(ui::DlgType::Error),
                 language == 1 ? QStringLiteral("Erro") : QStringLiteral("Error"));
    }

    void emptyHandOverGivesEmptyList()
    {
        // Relies on the previous DBSync having deleted the handed-over rows.
        DBSync(m_host);
        QVERIFY(DataModule_Library()->params.isEmpty());
        QCOMPARE(ui::activeLanguage(), 1);
    }

    void attachRunsNoLoginStatements()
    {
        // The host's session keeps its own role and company.
        hostExec(QStringLiteral("select kolva.pkg_kolva_set_empresa(2)"));
        DBSync(m_host);
        QCOMPARE(EmpresaAtual().toInt(), 2);
        const data::Result r = db().exec(QStringLiteral("select current_user::text"));
        // kolva_user is the role an own login uses (see ownLoginSetsRoleAndCompany), so seeing
        // another role proves no login ran.
        QVERIFY(r.value(0, 0).toString() != QStringLiteral("kolva_user"));
        // Puts company 1 back for the tests that follow.
        hostExec(QStringLiteral("select kolva.pkg_kolva_set_empresa(1)"));
    }

    // The module reads dates in ISO form and talks UTF-8: a host session set otherwise
    // is refused at DBSync with a message naming the setting, and nothing runs there
    // (nor on a login of the module's own) until a DBSync with a fitting session.
    void sessionSettingsCheckedAtDBSync_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        // For the accepted rows refusal is empty, matching the empty error string when DBSync
        // throws nothing.
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::newRow("ISO, DMY") << "DateStyle"
                                  << "ISO, DMY" << QString();
        // Any DateStyle starting with ISO is accepted, whatever the day and month order.
        QTest::newRow("ISO, MDY") << "DateStyle"
                                  << "ISO, MDY" << QString();
        QTest::newRow("SQL, DMY")
            << "DateStyle"
            << "SQL, DMY"
            << "A sessão do banco de dados usa DateStyle 'SQL, DMY', mas o módulo precisa de DateStyle "
               "começando por"
               " ISO (por exemplo, SET DateStyle = 'ISO, DMY'): ele lê as datas no formato ISO.";
        // Set as just 'German', the setting is reported as 'German, DMY' in the refusal.
        QTest::newRow("German")
            << "DateStyle"
            << "German"
            << "A sessão do banco de dados usa DateStyle 'German, DMY', mas o módulo precisa de"
               " DateStyle começando por ISO (por exemplo, SET DateStyle = 'ISO, DMY'): ele lê as"
               " datas no formato ISO.";
        QTest::newRow("LATIN1")
            << "client_encoding"
            << "LATIN1"
            << "A sessão do banco de dados usa client_encoding 'LATIN1', mas o módulo precisa de"
               " client_encoding UTF8 (SET client_encoding = 'UTF8'): ele envia e lê os textos em"
               " UTF-8.";
    }
    void sessionSettingsCheckedAtDBSync()
    {
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        // Restores both settings and re-syncs even when a check returns early, so later tests get
        // an attached, fitting session.
        const auto restore = qScopeGuard([this] {
            hostExec(u"SET DateStyle = 'ISO, DMY'; SET client_encoding = 'UTF8'"_s);
            DBSync(m_host);
        });
        hostExec(u"SET %1 = '%2'"_s.arg(setting, value));
        QString error;
        try {
            DBSync(m_host);
        } catch (const Error& e) {
            error = e.message();
        }
        // An empty refusal means DBSync must not have thrown.
        QCOMPARE(error, refusal);
        data::Connection& c = db();
        if (refusal.isEmpty()) {
            QVERIFY(c.isAttached());
            const data::Result r =
                c.exec(u"select :d::date + 1, :t::text"_s, {{"d", QDate(2026, 3, 7)}, {"t", u"ação"_s}});
            QCOMPARE(r.value(0, 0).toDate(), QDate(2026, 3, 8));
            QCOMPARE(r.value(0, 1).toString(), u"ação"_s);
            return;
        }
        // After a refusal the connection is neither attached nor open.
        QVERIFY(!c.isOpen());
        try {
            // A later statement fails with the same refusal text rather than running or logging
            // in.
            c.exec(u"select 1"_s);
            QFAIL("a statement ran after the refusal");
        } catch (const Error& e) {
            QCOMPARE(e.message(), refusal);
        }
        QVERIFY(!c.isOpen()); // no login of its own either
    }

    // LibExit and a new load in the same host session: the second load's statements
    // never meet the first's, and the first leaves none behind.
    void secondLoadInTheSameSession()
    {
        // The parameterised query becomes a statement prepared on the host session under the
        // module's name prefix.
        const QString sql =
            u"select descricao from kolva_mat.tipo_movimentacao where codigo_tipo_movimentacao = :c"_s;
        // Counts the prepared statements on the host session whose names start with the prefix,
        // passed as the text parameter $1.
        auto moduleStatements = [this](const QByteArray& prefix) {
            const char* args[] = {prefix.constData()};
            PGresult* r = PQexecParams(
                m_host, "select count(*) from pg_prepared_statements where starts_with(name, $1)", 1, nullptr,
                args, nullptr, nullptr, 0);
            const int n = QByteArray(PQgetvalue(r, 0, 0)).toInt();
            PQclear(r);
            return n;
        };
        QByteArray prefixes[2];
        QString texts[2];
        // The second pass unloads and starts the module again before DBSync, as a host reloading
        // it would.
        for (int load = 0; load < 2; ++load) {
            if (load > 0) {
                moduleUnload();
                moduleStartup();
            }
            DBSync(m_host);
            texts[load] = db().exec(sql, {{"c", 1}}).value(0, 0).toString();
            prefixes[load] = db().statementPrefix();
            // Exactly one statement is prepared for the one query run.
            QCOMPARE(moduleStatements(prefixes[load]), 1);
            LibExit();
            // LibExit removes this load's statements while the host session stays open.
            QCOMPARE(moduleStatements(prefixes[load]), 0);
        }
        // Distinct prefixes, so the second load cannot meet names the first one used.
        QVERIFY(prefixes[0] != prefixes[1]);
        QVERIFY(!texts[0].isEmpty());
        // The same row read through both loads gives the same text.
        QCOMPARE(texts[1], texts[0]);
        // The rest of the tests run with a module started.
        moduleUnload();
        moduleStartup();
    }

    void ownLoginSetsRoleAndCompany_data()
    {
        QTest::addColumn<QString>("companyLine");
        QTest::addColumn<int>("company");
        // With no company line, or one that is not a number, company 1 is used.
        QTest::newRow("no DEFAULT COMPANY line") << QString() << 1;
        QTest::newRow("company 2") << "DEFAULT COMPANY=2" << 2;
        QTest::newRow("not a number") << "DEFAULT COMPANY=abc" << 1;
    }
    void ownLoginSetsRoleAndCompany()
    {
        QFETCH(QString, companyLine);
        QFETCH(int, company);
        // A local data module, unattached, whose params name only the database.
        TDataModule_Library dm;
        dm.params = QStringList{QStringLiteral("DATABASE NAME=") + m_db->name()};
        if (!companyLine.isEmpty()) dm.params << companyLine;
        QVERIFY(!dm.Database1.isOpen());
        // The first statement logs in by itself.
        const data::Result r = dm.Database1.exec(QStringLiteral(
            "select kolva.pkg_kolva_get_empresa(), current_user::text, current_setting('DateStyle')"));
        QVERIFY(dm.Database1.isOpen());
        QVERIFY(!dm.Database1.isAttached());
        QCOMPARE(r.value(0, 0).toInt(), company);
        QCOMPARE(r.value(0, 1).toString(), QStringLiteral("kolva_user"));
        // The own login's DateStyle uses day-month order.
        QVERIFY(r.value(0, 2).toString().contains(QStringLiteral("DMY")));
    }

    void ownLoginFailureReachesTheCaller()
    {
        TDataModule_Library dm;
        dm.params = QStringList{QStringLiteral("DATABASE NAME=kolva_nao_existe")};
        // A nonexistent database makes the lazy login throw DbError to the caller.
        QVERIFY_THROWS_EXCEPTION(DbError, dm.Database1.exec(QStringLiteral("select 1")));
        // The failed login leaves the connection closed, not half-open.
        QVERIFY(!dm.Database1.isOpen());
    }

    void setEmpresaChangesTheSessionCompany()
    {
        DBSync(m_host);
        // Each change is read back from the session before the next one.
        DataModule_Library()->SetEmpresa(2);
        QCOMPARE(EmpresaAtual().toInt(), 2);
        DataModule_Library()->SetEmpresa(1);
        QCOMPARE(EmpresaAtual().toInt(), 1);
    }

    void localizerFile()
    {
        QTemporaryDir dir;
        const QString two = dir.filePath(QStringLiteral("two.ini"));
        QFile f(two);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One key in two language sections.
        f.write("[ENU]\nGridNoData=No data\n[PTB]\nGridNoData=Sem dados\n");
        f.close();
        TDataModule_Library dm;
        // With no localizer loaded, the fallback passed in is returned.
        QVERIFY(!dm.localizerActive()); // no file beside the test program
        QCOMPARE(dm.gridText(QStringLiteral("GridNoData"), QStringLiteral("x")), QStringLiteral("x"));
        QCOMPARE(ui::gridText(QStringLiteral("GridNoData"), QStringLiteral("x")), QStringLiteral("x"));
        // Loading reports success, and the key is then answered from the file.
        QVERIFY(dm.loadLocalizer(two));
        QCOMPARE(dm.gridText(QStringLiteral("GridNoData"), QStringLiteral("x")), QStringLiteral("Sem dados"));
        // The grid layer asks through the UI layer.
        QCOMPARE(ui::gridText(QStringLiteral("GridNoData"), QStringLiteral("x")),
                 QStringLiteral("Sem dados"));
        // An unknown key still gets its fallback.
        QCOMPARE(ui::gridText(QStringLiteral("GridOther"), QStringLiteral("y")), QStringLiteral("y"));
        const QString one = dir.filePath(QStringLiteral("one.ini"));
        QFile g(one);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write("[ESP]\nGridNoData=Sin datos\n");
        g.close();
        // Loading a second file replaces the first: the key now answers from one.ini.
        QVERIFY(dm.loadLocalizer(one));
        QCOMPARE(dm.gridText(QStringLiteral("GridNoData"), QStringLiteral("x")), QStringLiteral("Sin datos"));
    }

    void clockTolerance_data()
    {
        QTest::addColumn<qint64>("serverAheadSecs");
        QTest::addColumn<bool>("agree");
        QTest::newRow("same") << qint64(0) << true;
        // The tolerance is 3 hours inclusive: 10800 seconds either way agree, while 10801 does
        // not.
        QTest::newRow("exactly 3h ahead") << qint64(3 * 3600) << true;
        QTest::newRow("exactly 3h behind") << qint64(-3 * 3600) << true;
        QTest::newRow("3h and 1s ahead") << qint64(3 * 3600 + 1) << false;
        QTest::newRow("3h and 1s behind") << qint64(-3 * 3600 - 1) << false;
        QTest::newRow("a day behind") << qint64(-86400) << false;
    }
    void clockTolerance()
    {
        QFETCH(qint64, serverAheadSecs);
        QFETCH(bool, agree);
        // A fixed local time keeps the comparison independent of the real clock.
        const QDateTime local(QDate(2026, 12, 16), QTime(10, 0));
        QCOMPARE(clocksAgree(local.addSecs(serverAheadSecs), local), agree);
    }

    void exFModalClockCheck_data()
    {
        QTest::addColumn<qint64>("localBehindSecs");
        QTest::addColumn<bool>("shown");
        QTest::newRow("clocks agree") << qint64(0) << true;
        // 4 hours either way is beyond the 3-hour tolerance, so the window must not open.
        QTest::newRow("4h apart") << qint64(4 * 3600) << false;
        QTest::newRow("4h the other way") << qint64(-4 * 3600) << false;
    }
    void exFModalClockCheck()
    {
        QFETCH(qint64, localBehindSecs);
        QFETCH(bool, shown);
        DBSync(m_host);
        QPointer<QDialog> created;
        // The factory makes a plain dialog named F_RequisicaoProduto, so the script can answer it
        // as the form.
        factories().requisicaoProduto = [&created](QObject*) {
            auto* d = new QDialog;
            d->setObjectName(QStringLiteral("F_RequisicaoProduto"));
            created = d;
            return d;
        };
        // The local clock is derived from the server's time minus the offset, so the gap is
        // exactly the data row's value.
        localClock = [localBehindSecs] { return DataServidor().addSecs(-localBehindSecs); };
        ui::Script script;
        // Agreeing clocks expect the form modal; otherwise one warning with this text is expected,
        // and no modal.
        if (shown)
            script.modal(QStringLiteral("F_RequisicaoProduto"),
                         [](QDialog*) { return int(QDialog::Accepted); });
        else
            script.answer(QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
        // true asks for the modal form, the path with the clock check.
        Ex_F_RequisicaoProduto(true);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.modalsShown.size(), shown ? 1 : 0);
        if (!shown) {
            QCOMPARE(script.messages.first().icon, ui::Icon::Warning);
            QCOMPARE(script.messages.first().caption, QStringLiteral("Advertência"));
        }
        QVERIFY(created.isNull()); // freed in both cases
        // Restores the real clock for later tests.
        localClock = [] { return QDateTime::currentDateTime(); };
    }

    void exFModelessHasNoClockCheck()
    {
        DBSync(m_host);
        QList<QPointer<QDialog>> created;
        factories().requisicaoProduto = [&created](QObject*) {
            auto* d = new QDialog;
            created << d;
            return d;
        };
        // Two days apart, far beyond the tolerance, yet no message is expected on this path.
        localClock = [] { return DataServidor().addDays(-2); };
        ui::Script script; // any message would be reported
        Ex_F_RequisicaoProduto(false);
        Ex_F_RequisicaoProduto(false);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // Each call builds a new window. Both stay visible, and the global points at the latest.
        QCOMPARE(created.size(), 2);
        QVERIFY(created[0] && created[1]);
        QVERIFY(created[0]->isVisible() && created[1]->isVisible());
        QCOMPARE(globals().F_RequisicaoProduto.data(), created[1].data());
        // The modeless windows are left open by the module, so the test deletes them.
        qDeleteAll(QList<QDialog*>{created[0], created[1]});
        localClock = [] { return QDateTime::currentDateTime(); };
    }

    void exFWithoutWindowRaisesClearError()
    {
        // With no factory, calling directly (not through callFromHost) throws Error to the caller.
        factories().requisicaoProduto = nullptr;
        QVERIFY_THROWS_EXCEPTION(Error, Ex_F_RequisicaoProduto(true));
    }

    // What the host sees of a failing entry point: stderr until DBSync has installed
    // the error window, the error window from then on.
    void entryPointFailuresReachTheErrorWindowAfterDBSync()
    {
        moduleUnload();
        // After a fresh load, failures go to stderr until DBSync installs the window.
        moduleStartup(); // a fresh load: no error window installed yet
        factories().requisicaoProduto = nullptr;
        const QString noWindow = u"A janela de requisição de produto não faz parte desta versão do módulo."_s;
        const auto exF = [] { Ex_F_RequisicaoProduto(true); };
        QStringList shown;
        const auto read = [&](QDialog* d) {
            shown << d->findChild<QPlainTextEdit*>(u"Memo1"_s)->toPlainText();
            return int(QDialog::Accepted);
        };
        ui::Script script;
        // Two F_Erro modals are scripted: one for the missing window, one for DBSync's refusal.
        script.modal(u"F_Erro"_s, read).modal(u"F_Erro"_s, read);

        // Before DBSync, callFromHost writes the entry point's name and message as a critical
        // message. ignoreMessage requires exactly that message.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(u"Ex_F_RequisicaoProduto: "_s + noWindow));
        callFromHost("Ex_F_RequisicaoProduto", exF);
        QVERIFY(shown.isEmpty());

        // DBSync succeeds, so nothing is shown; from here on failures reach the error window.
        callFromHost("DBSync", [this] { DBSync(m_host); });
        QVERIFY(shown.isEmpty());
        callFromHost("Ex_F_RequisicaoProduto", exF);
        QCOMPARE(shown, QStringList{noWindow});

        // A refused session: DBSync's own failure is shown too.
        const auto restore = qScopeGuard([this] {
            hostExec(u"SET DateStyle = 'ISO, DMY'"_s);
            DBSync(m_host);
        });
        // 'German' makes the next DBSync refuse the session, and that failure is shown as the
        // second modal.
        hostExec(u"SET DateStyle = 'German'"_s);
        callFromHost("DBSync", [this] { DBSync(m_host); });
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.last().startsWith(u"A sessão do banco de dados usa DateStyle 'German"_s),
                 qPrintable(shown.last()));
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
    }

    // A modeless list left open across a second DBSync shows nothing of the earlier session.
    void dbSyncClosesTheModulesDatasets()
    {
        DBSync(m_host);
        QDialog list;
        // Parented to the list, so it lives as long as the modeless window would.
        auto* mine = new data::Dataset(&list);
        mine->setConnection(&db());
        mine->sql() = QStringList{u"select 1 as x"_s};
        mine->open();
        // A separate session, so its dataset must survive the module's DBSync.
        auto other = m_db->openConnection();
        data::Dataset elsewhere; // not on the module's connection
        elsewhere.setConnection(other.get());
        elsewhere.sql() = QStringList{u"select 1 as x"_s};
        elsewhere.open();
        // The second DBSync closes only the datasets on the module's connection.
        DBSync(m_host);
        QVERIFY(!mine->isOpen());
        QVERIFY(elsewhere.isOpen());
        mine->open(); // and the list reads the new session
        // Reopened, the dataset reads through the new session and finds the one row.
        QCOMPARE(mine->recordCount(), 1);
    }

    void libExitTwice()
    {
        // LibExit clears the error window, the data module and the search windows.
        LibExit();
        QVERIFY(!globals().F_Erro);
        QVERIFY(!globals().DataModule_Library);
        QVERIFY(!globals().F_PesquisaGlobal && !globals().F_PesquisaGlobal2 && !globals().F_PesquisaGlobal5);
        // The host's session is not ours: it stays open.
        QCOMPARE(PQstatus(m_host), CONNECTION_OK);
        LibExit(); // finds cleared references, frees nothing
        QVERIFY(!globals().DataModule_Library);
        // Only the application object remains; it goes with moduleUnload.
        QVERIFY(globals().application); // goes at unload
    }
};

// QTEST_MAIN creates the application the dialogs need.
QTEST_MAIN(TstModule)
#include "tst_module.moc"
