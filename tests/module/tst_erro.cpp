// The error window: the database's wording, the technical text on the clipboard,
// the accounting path, and errors thrown from real signal handlers.
#include "U_Datamodule_Library.h"
#include "U_Erro.h"
#include "dataset.h"
#include "datasource.h"
#include "dbwidgets.h"
#include "module_globals.h"
#include "testdb.h"
#include "ui.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <libpq-fe.h>

using namespace kolva;
using namespace Qt::StringLiterals;

// The error window's behaviour is tested through ui::handleException and ui::guard. ui::Script
// drives each modal. All tests share one TestDb and one raw host session, which DBSync attaches in
// initTestCase. public.t_unico already holds key 1, so inserting 1 again always fails on the
// duplicate key.
class TstErro : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // A raw libpq session standing for the host's. It is opened by openRaw(1), attached by DBSync
    // and finished only after moduleUnload, because the module's connection runs on it.
    PGconn* m_host = nullptr;

    // Runs through db(), the module's attached connection, so failures arrive as DbError exactly
    // as the module sees them.
    data::Result sql(const QString& s) { return db().exec(s); }
    // The table name is concatenated into the SQL, so only the fixed names these tests pass belong
    // here. The result is the first column of the first row.
    int count(const QString& table) { return sql("select count(*) from " + table).value(0, 0).toInt(); }
    // Shows the error through the installed handler; returns the text the window showed.
    QString showAndCopy(const std::exception& e)
    {
        // Captured by reference and filled only if an F_Erro modal actually appears; otherwise it
        // stays empty.
        QString shown;
        ui::Script script;
        // Answers the next F_Erro modal. It reads the memo, triggers the copy action so the
        // clipboard gets both texts, and accepts so handleException returns.
        script.modal(QStringLiteral("F_Erro"), [&shown](QDialog* d) {
            auto* w = static_cast<TF_Erro*>(d);
            shown = w->Memo1->toPlainText();
            w->Copiarinformaestcnicas1->trigger();
            return int(QDialog::Accepted);
        });
        ui::handleException(e);
        // Script problems only produce a warning here, so each caller checks the returned text
        // itself.
        if (!script.verify().isEmpty()) qWarning("%s", qPrintable(script.verify().join('\n')));
        return shown;
    }
    // Records one accounting inconsistency through the database routine, with fixed arguments and
    // the given description, so the accounting path has rows to show and clear.
    void stageInconsistency(const QString& descricao)
    {
        db().exec(QStringLiteral("select kolva_fis.pkg_inconsistencia_contabil_registra(1, "
                                 "localtimestamp(0), 10, 'RQ', 'DOC1', :d)"),
                  {{QStringLiteral("d"), descricao}});
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        // moduleStartup creates the globals, including F_Erro, before DBSync attaches m_host; db()
        // is only usable after both.
        moduleStartup();
        DBSync(m_host);
        // The single key 1 inserted here is what later duplicate inserts collide with.
        sql(QStringLiteral("create table public.t_unico (k integer primary key)"));
        sql(QStringLiteral("insert into public.t_unico values (1)"));
    }
    void cleanupTestCase()
    {
        // The hook is static. Clearing it keeps a test's lambda from outliving the test that set
        // it.
        TF_Erro::showInconsistencies = nullptr;
        // Unloading comes before PQfinish, because the module's connection is attached to m_host
        // and must not outlive it.
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    void databaseWordingAndTechnicalText()
    {
        QString raw;
        try {
            sql(QStringLiteral("insert into public.t_unico values (1)"));
            QFAIL("no error");
        } catch (const DbError& e) {
            // The raw server message is kept to check that it reaches the technical text and the
            // clipboard unchanged.
            raw = e.message();
            QCOMPARE(e.sqlState(), QStringLiteral("23505"));
            const QString shown = showAndCopy(e);
            // SQLSTATE 23505 is shown in the database's wording, not as the server's message.
            QCOMPARE(shown, QStringLiteral("Já existe um registro com esta chave."));
        }
        QCOMPARE(globals().F_Erro->sMensagemTecnica, raw);
        // The clipboard layout is: a header, the shown text, a blank line, a second header, the
        // technical text, and a trailing newline.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("****** Mensagem Exibida ******\nJá existe um registro com esta chave.\n\n"
                                "****** Mensagem Técnica ******\n") +
                     raw + u'\n');
    }

    void twoErrorsInARowCopyOnlyTheSecond()
    {
        // The first error is shown only so the second copy can prove it replaces, rather than
        // appends to, the earlier technical text.
        showAndCopy(Error(QStringLiteral("primeiro erro")));
        const QString shown = showAndCopy(Error(QStringLiteral("segundo erro\nlinha dois")));
        QCOMPARE(shown, QStringLiteral("segundo erro\nlinha dois"));
        const QString clip = QGuiApplication::clipboard()->text();
        QVERIFY(!clip.contains(QStringLiteral("primeiro")));
        const QStringList lines = clip.split(u'\n');
        QCOMPARE(lines.value(0), QStringLiteral("****** Mensagem Exibida ******"));
        QCOMPARE(lines.value(1), QStringLiteral("segundo erro"));
        QCOMPARE(lines.value(2), QStringLiteral("linha dois"));
        QCOMPARE(lines.value(3), QString());
        QCOMPARE(lines.value(4), QStringLiteral("****** Mensagem Técnica ******"));
        QCOMPARE(lines.value(5), QStringLiteral("segundo erro"));
    }

    void failedTranslationShowsTheRawText()
    {
        // The division error below aborts this transaction, so every further statement, including
        // the wording call, fails until rollback.
        db().startTransaction();
        try {
            sql(QStringLiteral("select 1/0"));
        } catch (const DbError&) {
        }
        // The session is in a failed transaction: the translation call fails too.
        const QString shown = showAndCopy(Error(QStringLiteral("texto original")));
        // The rollback runs after the window is shown, so the translation meets the aborted
        // session. Without it, later tests would inherit the failed transaction.
        db().rollback();
        QCOMPARE(shown, QStringLiteral("texto original"));
    }

    // A lost session is told in its own words, with the server's kept for the technical
    // details; the database (which may be the one gone) is not asked to word it.
    void lostConnectionIsToldAsItIs()
    {
        // The error is built in memory; no server was involved in producing it.
        const ConnectionLostError lost(QStringLiteral("57P01"),
                                       QStringLiteral("terminating connection due to administrator command"),
                                       QStringLiteral("server closed the connection unexpectedly"),
                                       QStringLiteral("insert into public.t_unico values (2)"));
        // The statement counter is snapshotted so that an equal count afterwards proves no
        // statement was sent to word the error.
        const qint64 statements = db().stats().statements;
        QCOMPARE(showAndCopy(lost), ConnectionLostError::userText());
        QCOMPARE(db().stats().statements, statements);
        const QString technical = globals().F_Erro->sMensagemTecnica;
        QVERIFY2(technical.contains(QStringLiteral("terminating connection due to administrator command")) &&
                     technical.contains(QStringLiteral("server closed the connection unexpectedly")) &&
                     technical.contains(QStringLiteral("SQLSTATE 57P01")),
                 qPrintable(technical));
        QVERIFY(QGuiApplication::clipboard()->text().contains(technical));
    }

    void accountingPathShowsNoText()
    {
        stageInconsistency(QStringLiteral("Conta sem contrapartida"));
        // A 300-character description. A row count of 2 while the window is shown confirms it was
        // stored alongside the short one.
        stageInconsistency(QString(300, u'x'));
        int rowsWhileShown = -1;
        // Stands in for the inconsistencies window and counts rows at the moment it is called,
        // proving the rows still exist while they are shown.
        TF_Erro::showInconsistencies = [&](QObject*) {
            rowsWhileShown = count(QStringLiteral("kolva_fis.inconsistencia_contabilizacao"));
        };
        // No modal or message is scripted here, so any window or message would be reported by
        // verify().
        ui::Script script; // the error text itself must never be shown
        ui::handleException(
            DbError(QStringLiteral("P0001"), QStringLiteral("falha ao contabilizar: CTB_ONLINE lote 7")));
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(rowsWhileShown, 2);
        // Both tables are empty after the path runs, so the shown rows were cleared.
        QCOMPARE(count(QStringLiteral("kolva_fis.inconsistencia_contabilizacao")), 0);
        QCOMPARE(count(QStringLiteral("kolva_fis.inconsistencia_contabil_pendente")), 0);
    }

    void accountingPathClearsEvenWhenTheWindowFails()
    {
        stageInconsistency(QStringLiteral("erro"));
        // The hook throws, so the clearing below must still happen after the window itself has
        // failed.
        TF_Erro::showInconsistencies = [](QObject*) { throw Error(QStringLiteral("janela falhou")); };
        // The window's failure goes on as an error of its own.
        QString shown;
        ui::Script script;
        script.modal(QStringLiteral("F_Erro"), [&shown](QDialog* d) {
            shown = static_cast<TF_Erro*>(d)->Memo1->toPlainText();
            return int(QDialog::Accepted);
        });
        ui::handleException(Error(QStringLiteral("CTB_ONLINE")));
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(shown, QStringLiteral("janela falhou"));
        QCOMPARE(count(QStringLiteral("kolva_fis.inconsistencia_contabilizacao")), 0);
        QCOMPARE(count(QStringLiteral("kolva_fis.inconsistencia_contabil_pendente")), 0);
        // Resets the throwing hook so that later tests do not meet it.
        TF_Erro::showInconsistencies = nullptr;
    }

    void abortIsSilentAndErrorsFromSignalsReachTheWindow()
    {
        QPushButton button;
        int after = 0;
        // ui::guard runs the body and routes an escaping exception to the error window. The
        // duplicate insert throws before ++after runs.
        connect(&button, &QPushButton::clicked, this, [&] {
            ui::guard([&] {
                sql(QStringLiteral("insert into public.t_unico values (1)"));
                ++after;
            });
        });
        QPushButton silent;
        // abortSilently is raised inside the same kind of guard, so any window it caused would
        // show up in modalsShown.
        connect(&silent, &QPushButton::clicked, this, [&] { ui::guard([] { abortSilently(); }); });

        QString shown;
        ui::Script script;
        script.modal(QStringLiteral("F_Erro"), [&shown](QDialog* d) {
            shown = static_cast<TF_Erro*>(d)->Memo1->toPlainText();
            return int(QDialog::Accepted);
        });
        // mouseClick emits clicked synchronously, so both guards have finished before the checks
        // below.
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&silent, Qt::LeftButton);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // after staying 0 proves the insert threw before its increment.
        QCOMPARE(after, 0);
        QCOMPARE(shown, QStringLiteral("Já existe um registro com esta chave."));
        QCOMPARE(script.modalsShown.size(), 1); // the abort showed nothing
    }

    // A value its field cannot take, typed and left, is told once as a warning in the
    // module's message style, not in the error window.
    void aValueTheFieldCannotTakeIsAWarning_data()
    {
        // date selects a DbDateEdit on data_movimento rather than a DbEdit on peso. message is the
        // text of the one warning expected.
        QTest::addColumn<bool>("date");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("a date that does not exist")
            << true << u"77/72/2026"_s << u"'77/72/2026' não é uma data válida."_s;
        QTest::newRow("no number") << false << u"1,2,3"_s << u"'1,2,3' não é um valor numérico válido"_s;
        // peso is numeric(12,4), which holds at most 8 digits before the point; 123456789 has 9.
        QTest::newRow("too large") << false << u"123456789"_s << u"não é um valor válido para o campo"_s;
    }
    void aValueTheFieldCannotTakeIsAWarning()
    {
        QFETCH(bool, date);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        data::Dataset q;
        q.setConnection(&db());
        q.sql() = QStringList{u"select current_date data_movimento, 1.5::numeric(12,4) peso"_s};
        q.open();
        // edit() puts the dataset in edit mode, so the editor may write the typed value into the
        // field.
        q.edit();
        data::DataSource src(&q);
        QWidget w;
        // The layout and addWidget make w the owner of both editors, so they go when w does.
        auto* lay = new QVBoxLayout(&w);
        ui::DbEdit* edit = date ? new ui::DbDateEdit : new ui::DbEdit;
        edit->setDataSource(&src);
        edit->setDataField(date ? u"data_movimento"_s : u"peso"_s);
        auto* other = new QLineEdit;
        lay->addWidget(edit);
        lay->addWidget(other);
        w.show();
        QApplication::setActiveWindow(&w);
        // The window must be active for the focus change below to reach the editor as a focus
        // loss.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ui::Script script;
        // Expects exactly one message with this text and answers it. Anything else is reported by
        // verify().
        script.answer(message);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        other->setFocus();
        // Lets the focus events queued by setFocus run, so the value is checked before the
        // assertions.
        QCoreApplication::processEvents();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.size(), 1);
        // The caption and icon are those of a warning, not of an error.
        QCOMPARE(script.messages[0].caption, ui::dlgCaption(ui::DlgType::Warning));
        QCOMPARE(script.messages[0].icon, ui::Icon::Warning);
        QVERIFY(script.modalsShown.isEmpty()); // not the error window
    }

    void windowLooksAsDesigned()
    {
        // The window is the global created by moduleStartup, so its design is checked without
        // showing it.
        TF_Erro* w = globals().F_Erro;
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w->windowTitle(), QStringLiteral("Mensagem"));
        QVERIFY(w->Memo1->isReadOnly());
        QCOMPARE(w->SpeedButton1->text(), QStringLiteral("&OK"));
        QCOMPARE(w->Copiarinformaestcnicas1->text(), QStringLiteral("Copiar informações técnicas"));
        // Return is bound to the close action.
        QCOMPARE(w->Fechar1->shortcut(), QKeySequence(Qt::Key_Return));
    }
};

// QTEST_MAIN creates the application object that the widgets and the clipboard need.
QTEST_MAIN(TstErro)
#include "tst_erro.moc"
