// The accounting inconsistencies an accounting error brings up.
#include "U_Datamodule_Library.h"
#include "U_Erro.h"
#include "U_ProcessarContabilizacaoInconsistencia.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "module_globals.h"
#include "pdftext.h"
#include "rotinasbanco.h"
#include "testdb.h"
#include "ui.h"
#include "wiring.h"

#include <QHeaderView>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <libpq-fe.h>

using namespace kolva;

// Runs the module on a test database with a raw libpq session standing for the host's; each test
// stages inconsistencies through the database's own package functions, then checks what the window
// shows, prints or keeps in the table.
class TstInconsistencia : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // The host's session: DBSync receives it at start-up and cleanupTestCase closes it only after
    // the module has unloaded.
    PGconn* m_host = nullptr;

    // One inconsistency for company 1, key 10, document 'DOC'; the date is cast in SQL, so text
    // such as "2026-12-01 09:00" is enough.
    void stage(const QString& especie, const QString& descricao, const QString& data)
    {
        db().exec(
            QStringLiteral(
                "select kolva_fis.pkg_inconsistencia_contabil_registra(1, :d::timestamp, 10, :e, 'DOC', :t)"),
            {{"d", data}, {"e", especie}, {"t", descricao}});
    }
    int rows()
    {
        return db()
            .exec(QStringLiteral("select count(*) from kolva_fis.inconsistencia_contabilizacao"))
            .value(0, 0)
            .toInt();
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        // Windows are registered before start-up so that handleException can open the
        // inconsistency window by its object name.
        registerModuleWindows();
        moduleStartup();
        DBSync(m_host);
    }
    void cleanupTestCase()
    {
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    void accountingErrorListsTheInconsistencies()
    {
        // 240 'a's plus 22 characters make 262, more than the grid's 250, with a recognisable tail
        // that shows whether the text was cut.
        const QString longText = QString(240, u'a') + QStringLiteral("0123456789FIM-DO-TEXTO");
        stage(QStringLiteral("RQ"), longText, QStringLiteral("2026-12-02 10:00"));
        stage(QStringLiteral("NF"), QStringLiteral("Conta sem contrapartida"),
              QStringLiteral("2026-12-01 09:00"));
        stage(QStringLiteral("AJ"), QStringLiteral("Centro de custo inativo"),
              QStringLiteral("2026-12-01 09:00"));
        // The window's period is today's server date at both ends, whatever the staged dates are;
        // reading the server's clock keeps this independent of the local one.
        const QString hoje = DataServidor().date().toString(QStringLiteral("dd/MM/yyyy"));

        ui::Script script;
        script.modal(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"), [&](QDialog* d) {
            auto* w = static_cast<TF_ProcessarContabilizacaoInconsistencia*>(d);
            auto* model = w->cxGrid1->model();
            // QCOMPARE returns from the function it is in on failure; inside this lambda a failed
            // check still reaches the B_Sair click below, so the dialog closes.
            [&] {
                QCOMPARE(w->windowTitle(), QStringLiteral("Inconsistências Contábeis"));
                QCOMPARE(model->rowCount(), 3);
                QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Empresa"));
                QCOMPARE(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Descrição"));
                // Ordered by date, then species.
                QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("AJ"));
                QCOMPARE(model->index(1, 3).data().toString(), QStringLiteral("NF"));
                QCOMPARE(model->index(2, 3).data().toString(), QStringLiteral("RQ"));
                QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("01/12/2026"));
                // Row 2 is the "RQ" one, sorted last; its grid cell holds only the first 250
                // characters.
                QCOMPARE(model->index(2, 5).data().toString(), longText.left(250));
                QCOMPARE(w->lblTotal->text(), QStringLiteral("Total:3"));
                QCOMPARE(w->sPeriodoContabil, hoje + QStringLiteral(" a ") + hoje);
                QCOMPARE(w->sEmpresaContabil, NomeEmpresa(1));
                // The full text stays in the query for the printed report.
                w->Q_Inconsistencia->last();
                QCOMPARE(w->Q_Inconsistencia->field(QStringLiteral("descricao_erro")).asString(), longText);
            }();
            w->B_Sair->click();
            return int(QDialog::Accepted);
        });
        // A database error with SQLSTATE P0001 whose text names CTB_ONLINE; the script expects it
        // to open exactly the inconsistency window.
        ui::handleException(
            DbError(QStringLiteral("P0001"), QStringLiteral("lançamento recusado CTB_ONLINE")));
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.modalsShown, QStringList{QStringLiteral("F_ProcessarContabilizacaoInconsistencia")});
        // Once the window has closed, the test expects the staged rows to be gone from the table.
        QCOMPARE(rows(), 0);
    }

    // The printed list: a description longer than a page goes on over the next pages,
    // every line above the page footer; the keys print as the grid shows them, whole.
    void printedListHoldsEveryLineAndWholeKeys()
    {
        QStringList palavras;
        // Words d0001 to d1200, five characters each, so the PDF's description words are told
        // apart from other text by first letter and length, and their order can be checked.
        for (int i = 1; i <= 1200; ++i)
            palavras << QStringLiteral("d%1").arg(i, 4, 10, QChar(u'0'));
        db().exec(QStringLiteral("select kolva_fis.pkg_inconsistencia_contabil_registra(1, "
                                 "'2026-12-01 09:00', :c, 'RQ', 'DOC1', :t)"),
                  {{"c", 123456}, {"t", palavras.join(u' ')}});
        db().exec(QStringLiteral("select kolva_fis.pkg_inconsistencia_contabil_registra(1, "
                                 "'2026-12-02 09:00', :c, 'NF', 'DOC2', 'depois')"),
                  {{"c", qlonglong(202400012345)}});
        // Called before the window opens; reabrir is then expected to find both rows. The guard
        // clears them even when a check fails, so the next test starts empty.
        db().exec(QStringLiteral("select kolva_fis.pkg_inconsistencia_contabil_grava_inconsistencia()"));
        auto clear = qScopeGuard([] {
            db().exec(QStringLiteral("select kolva_fis.pkg_inconsistencia_contabil_zera_inconsistencia()"));
        });
        // KOLVA_TEST_PDF_DIR keeps the PDF to look at.
        QTemporaryDir tmp;
        const QString keep = qEnvironmentVariable("KOLVA_TEST_PDF_DIR");
        const QString file =
            QDir(keep.isEmpty() ? tmp.path() : keep).filePath(QStringLiteral("inconsistencias-longas.pdf"));
        TF_ProcessarContabilizacaoInconsistencia w;
        QCOMPARE(w.reabrir(), 2);
        ui::Script script;
        script.modal(QStringLiteral("PrintDialog1"), [&](QDialog* d) {
            QPrinter* p = static_cast<QPrintDialog*>(d)->printer();
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(file);
            return int(QDialog::Accepted);
        });
        w.show();
        w.B_Imprime->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        const test::PdfLayout pdf = test::pdfLayout(file);
        QVERIFY(pdf.pages.size() >= 2);
        QStringList lidas, todas;
        for (const test::PdfWord& word : pdf.words) {
            todas << word.text;
            // Only the description words face the footer check; every word goes into todas for the
            // key checks.
            if (!word.text.startsWith(u'd') || word.text.size() != 5) continue;
            lidas << word.text;
            // Above the footer: its rule stands 19.05 + 7 mm from the sheet's bottom.
            const double footerTop = pdf.pages[word.page].height() - (19.05 + 7) * test::kPointsPerMm;
            QVERIFY2(word.box.bottom() <= footerTop + 0.5, qPrintable(QStringLiteral("%1 at %2 on page %3")
                                                                          .arg(word.text)
                                                                          .arg(word.box.bottom())
                                                                          .arg(word.page + 1)));
        }
        // Equal to the source list: no word lost, repeated or moved across pages.
        QCOMPARE(lidas, palavras);
        QVERIFY2(todas.contains(QStringLiteral("123456")), qPrintable(todas.mid(0, 40).join(u' ')));
        QVERIFY2(todas.contains(QStringLiteral("202400012345")), qPrintable(todas.join(u' ').right(300)));
        // "123.456" would be the key with a thousands separator; its absence beside "123456" shows
        // the key printed whole.
        QVERIFY(!todas.contains(QStringLiteral("123.456")));
    }

    void noInconsistenciesNoWindow()
    {
        ui::Script script; // any window or message would be reported
        // The tests before leave the table empty, so this error must show neither the window nor a
        // message.
        ui::handleException(Error(QStringLiteral("CTB_ONLINE")));
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(rows(), 0);
    }
};

QTEST_MAIN(TstInconsistencia)
#include "tst_inconsistencia.moc"
