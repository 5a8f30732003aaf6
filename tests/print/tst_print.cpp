// Printing: the guarded option window, the preview with its keys, print and PDF export,
// the requisition report from the list and the detail form, the grid listing, and the
// inconsistency report. What is printed is read back from PDF files by pdftotext.
#include "C_EntryGrid5.h"
#include "C_Print_Form.h"
#include "NumEdit.h"
#include "U_Datamodule_Library.h"
#include "U_Listagem5.h"
#include "U_Preview.h"
#include "U_ProcessarContabilizacaoInconsistencia.h"
#include "U_RRequisicaoProduto.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "dataset.h"
#include "datasource.h"
#include "dbwidgets.h"
#include "listwindow.h"
#include "module_globals.h"
#include "pdftext.h"
#include "rotinasbanco.h"
#include "testdb.h"
#include "ui.h"
#include "wiring.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <libpq-fe.h>

using namespace kolva;
using namespace Qt::StringLiterals;
using kolva::test::openList;

namespace {

// An option window that counts its runs and can fail.
class ContaExecucoes : public TF_Print_Form
{
public:
    // Counts every run of either button, failing runs included, since it is bumped before the
    // throw. The reentrancy test expects 1 after nested clicks and 3 after one good run, one
    // failing run and one more.
    int runs = 0;
    // Holds the sender of each run in order, so a test can tell a run started by B_Visualiza from
    // one started by B_Imprime.
    QList<QObject*> senders;
    // Called inside the run, between counting and failing, so a test can click the buttons while a
    // run is still in progress.
    std::function<void()> during;
    // When set, the run throws after counting. The error then travels to the handler installed in
    // initTestCase and lands in m_errors as "falhou".
    bool fail = false;

protected:
    // The order is count, record sender, call `during`, then throw. A nested click that got
    // through would show up as an extra run and an extra sender.
    void B_VisualizaClick(QObject* sender) override
    {
        ++runs;
        senders << sender;
        if (during) during();
        if (fail) throw Error(u"falhou"_s);
    }
    // Both buttons share one body, so `runs` and `senders` cover both, and `senders` tells them
    // apart.
    void B_ImprimeClick(QObject* sender) override { B_VisualizaClick(sender); }
};

// A report of `pages` pages, one row per page.
report::Report onePerPage()
{
    report::Report r;
    r.title = u"Páginas"_s;
    // Grouping on field "n" with a new page on each change puts every row on its own page, because
    // pagesRows gives each row a different n.
    report::Group g;
    g.field = u"n"_s;
    g.newPage = true;
    r.groups << g;
    r.detail.height = 6;
    r.detail.field({0, 0, 60, 5}, u"texto"_s);
    r.pageFooter.height = 6;
    // The %1/%2 footer is what the page range test reads back as "Página 3 de 3".
    r.pageFooter.pageNumber({100, 0, 60, 5}, u"Página %1 de %2"_s);
    return r;
}
report::TableRows pagesRows(int pages)
{
    // Rows run from 1 to `pages`, one row per page. For example, pagesRows(3) gives n = 1, 2, 3
    // with texts "conteúdo da página 1".."3", and onePerPage turns them into three pages.
    QList<QVariantList> rows;
    for (int i = 1; i <= pages; ++i)
        rows << QVariantList{i, u"conteúdo da página %1"_s.arg(i)};
    return report::TableRows({u"n"_s, u"texto"_s}, rows);
}

// Rows that remember how far they have been read.
class CountingRows : public report::Rows
{
public:
    // Keeps a reference to the wrapped rows, not a copy, so the wrapped rows must outlive this
    // object. In previewShowsTheFirstPageFirst, `pages` is declared before `rows` for that reason.
    explicit CountingRows(const report::Rows& rows) : m_rows(rows) {}
    int count() const override { return m_rows.count(); }
    int column(const QString& name) const override { return m_rows.column(name); }
    // Forwards to the wrapped rows and records how far the report has read.
    QVariant value(int row, int column) const override
    {
        // Keeps the highest row index plus one. Reading row 4 and then row 2 leaves `read` at 5.
        read = std::max(read, row + 1);
        return m_rows.value(row, column);
    }
    // Mutable because value() is const. It ends at 40 once all 40 rows of the streaming test have
    // been read.
    mutable int read = 0;

private:
    const report::Rows& m_rows;
};

// A browse window with a listing grid over the products.
class Listavel : public TF_EntryGrid5
{
public:
    // Created in the constructor. A test hands it to the entry window with `w.Grid = w.grade`
    // before pressing B_Print.
    ui::DbGrid* grade = nullptr;
    Listavel() : TF_EntryGrid5(&db())
    {
        setWindowTitle(u"Produtos"_s);
        // descricao is selected three times under the aliases descr, d2 and d3. This gives seven
        // columns: seq, cod, descr, un, mat, d2, d3. These are the headings the grid listing test
        // compares against.
        MainTable->sql() =
            QStringList{u"select sequencial_produto seq, codigo_produto cod, descricao descr,"_s,
                        u"       codigo_unidade_medida un, codigo_material mat, descricao d2, descricao d3"_s,
                        u"  from kolva_ven.produto order by sequencial_produto"_s};
        grade = new ui::DbGrid(clientArea());
        // Column fitting is off. The grid tests set every section width themselves with
        // resizeSection before printing.
        grade->setColumnFit(false);
        grade->setDataSource(DS_MainTable);
        clientLayout()->addWidget(grade);
        resize(900, 500);
    }
};

} // namespace

// All tests share one test database, the two fixture requisitions made in initTestCase, and
// m_errors, which each test must leave empty for cleanup to pass.
class TstPrint : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // A raw libpq connection (number 1 of the test database), used only for DBSync and closed with
    // PQfinish in cleanupTestCase.
    PGconn* m_host = nullptr;
    // Filled by the exception handler set in initTestCase. init clears it and cleanup fails the
    // test if anything is left. A test that expects an error clears it itself.
    QStringList m_errors;
    // Removed with its PDFs when the suite ends. PDFs written to KOLVA_TEST_PDF_DIR are outside it
    // and stay.
    QTemporaryDir m_tmp;
    // Order is r1 then r2. listPrintsTheShownRequisitions compares it with clausula_in numbers
    // sorted ascending, so it expects r1's id below r2's.
    QList<qlonglong> m_requisicoes; // the two fixture requisitions

    // Where the PDFs go: a temporary folder, or KOLVA_TEST_PDF_DIR to keep them.
    struct PdfDir
    {
        TstPrint* t;
        // The variable is read on every call. When it is unset or empty, the file goes in the
        // temporary folder; otherwise it goes in the named folder under the same name.
        QString filePath(const QString& name) const
        {
            const QString keep = qEnvironmentVariable("KOLVA_TEST_PDF_DIR");
            return keep.isEmpty() ? t->m_tmp.filePath(name) : QDir(keep).filePath(name);
        }
    } m_dir{this};

    // Shorthand for the shared db() connection. Parameters are named in the SQL as :name and
    // passed as a list of name/value pairs.
    data::Result sql(const QString& s, const data::Params& p = {}) { return db().exec(s, p); }

    // A modal action that saves the preview's report as PDF through its file dialog.
    std::function<int(QDialog*)> saveAs(const QString& file)
    {
        // The file name is captured by value, so the action stays valid after saveAs returns and
        // can be handed straight to script.modal.
        return [file](QDialog* d) {
            auto* f = qobject_cast<QFileDialog*>(d);
            // Any dialog that is not a file dialog is rejected, so the preview saves nothing.
            if (!f) return int(QDialog::Rejected);
            // selectFile sets the choice. On a shown dialog the name box is also overwritten, so
            // that accepting reads the full path from it.
            f->selectFile(file);
            // On a dialog that is up, the name is typed whole into its file name box.
            if (auto* name = f->findChild<QLineEdit*>(u"fileNameEdit"_s); name && f->isVisible())
                name->setText(file);
            // Accepted makes the preview go on and write the PDF to `file`.
            return int(QDialog::Accepted);
        };
    }
    // Text is extracted per page by test::pdfPages, then each page goes through test::simplified.
    // Line breaks survive: the subtotal check looks for "\n...\n" and the inconsistency test turns
    // "\n" into spaces itself.
    QStringList readPdf(const QString& file)
    {
        QStringList pages = test::pdfPages(file);
        for (QString& p : pages)
            p = test::simplified(p);
        return pages;
    }
    // Waits up to 60 seconds for pdfimages. If it produces no output at all, the empty text still
    // splits into one part and the result is -1.
    int pdfImages(const QString& file)
    {
        QProcess p;
        p.start(u"pdfimages"_s, {u"-list"_s, file});
        // With only the two heading lines the count is 0. aMissingLogoPrintsWithoutOneOrAMessage
        // expects exactly that.
        p.waitForFinished(60000);
        // Two heading lines, then one line per image.
        return int(QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u'\n').size()) - 2;
    }

    // Two requisitions of today in warehouse 10 with known items.
    void createFixture()
    {
        // Each header is dated today at midnight, for company 1, warehouse 10, movement type 5,
        // kind 'OSA', status 'A'. `returning` hands back the new id as value(0, 0).
        const QString header =
            u"insert into kolva_ven.requisicao_produto (data_movimento, codigo_empresa, codigo_almoxarifado,"
            " documento, observacao, codigo_tipo_movimentacao, especie, situacao)"
            " values (date_trunc('day', localtimestamp(0)), 1, 10, :doc, :obs, 5, 'OSA', 'A')"
            " returning id_requisicao_produto"_s;
        // Every item has typed unit 'KG', user 'TESTE' and origin 'M'. "TESTE" is the word the
        // paper and observation tests look for in the user column.
        const QString item =
            u"insert into kolva_ven.requisicao_produto_item (id_requisicao_produto, sequencial_produto,"
            " codigo_objeto_custo, peso, quantidade, codigo_unidade_digitada, valor_unitario, valor_total,"
            " usuario, origem) values (:r, :p, :o, :peso, :q, 'KG', :vu, :vt, 'TESTE', 'M')"_s;
        // r1 carries the long observation text and document PRINTTEST-1. The list test filters on
        // the "PRINTTEST" prefix to find exactly these two.
        const qlonglong r1 =
            sql(header, {{"doc", u"PRINTTEST-1"_s}, {"obs", u"Primeira requisição impressa"_s}})
                .value(0, 0)
                .toLongLong();
        const qlonglong r2 =
            sql(header, {{"doc", u"PRINTTEST-2"_s}, {"obs", u"Segunda"_s}}).value(0, 0).toLongLong();
        // Argument order is requisition, product, cost object, weight, quantity, unit value,
        // total. The total is given, not computed: 10 × 25.5 = 255 on the first line.
        auto add = [&](qlonglong r, int p, QVariant o, double peso, double q, double vu, double vt) {
            sql(item, {{"r", r}, {"p", p}, {"o", o}, {"peso", peso}, {"q", q}, {"vu", vu}, {"vt", vt}});
        };
        // r1 totals: weight 10 + 5 + 1000 = 1015, quantity 1 + 2 + 3 = 6, value 255 + 127.5 + 1250
        // = 1632.50. The report prints this as "1.015,00 6,00 1.632,50".
        add(r1, 1, 101, 10, 1, 25.5, 255);
        add(r1, 1, 102, 5, 2, 25.5, 127.5);
        add(r1, 2, QVariant(), 1000, 3, 1.25, 1250); // no cost object
        // r2 totals: weight 0, quantity 100 + 1 = 101, value 200 − 50 = 150. Adding r1 gives the
        // grand total 1015, 107, 1782.50.
        add(r2, 5, 104, 0, 100, 2, 200);
        add(r2, 3, 104, 0, 1, -50, -50);
        // Stored only after both inserts, in insertion order.
        m_requisicoes = {r1, r2};
    }

    // Returns the first column whose field matches regardless of case, or -1 when none does.
    static int columnOf(ui::DbGrid* grid, const QString& field)
    {
        // Works on the model's column list, so the index is one that setColumnFilter accepts.
        const auto& cols = grid->datasetModel()->columns();
        for (int i = 0; i < cols.size(); ++i)
            if (cols[i].field.compare(field, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }

private slots:
    // Order matters: the temporary folder is checked first, then the database and raw connection,
    // module start, DBSync, and the error handler. The fixture is written last through db().
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_db = std::make_unique<test::TestDb>();
        // Connection number 1 of the test database, kept open for the whole suite.
        m_host = m_db->openRaw(1);
        registerModuleWindows();
        moduleStartup();
        DBSync(m_host);
        // Exceptions that reach the UI are collected as UTF-8 text instead of being shown. cleanup
        // then reports them against the test that raised them.
        ui::setExceptionHandler([this](const std::exception& e) { m_errors << QString::fromUtf8(e.what()); });
        createFixture();
    }
    // Clears the list before each test, so errors left by one test cannot fail the next.
    void init() { m_errors.clear(); }
    // An unexpected UI error fails the test, and the message lists every collected error, one per
    // line.
    void cleanup() { QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n'))); }
    // Tears down in reverse order: module, raw connection, then the test database.
    void cleanupTestCase()
    {
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    // ------------------------------------------------------------ option window

    void aSecondClickDuringARunIsIgnored()
    {
        // Shown so that clicks on its buttons are delivered.
        ContaExecucoes w;
        w.show();
        // Both nested clicks happen while the first run is still inside its handler.
        w.during = [&] {
            w.B_Visualiza->click();
            w.B_Imprime->click();
        };
        // One run with one sender proves the nested clicks were dropped, not queued. The guard
        // flag is clear again after the run.
        w.B_Visualiza->click();
        QCOMPARE(w.runs, 1);
        QCOMPARE(w.senders, QList<QObject*>{w.B_Visualiza});
        QVERIFY(!w.BotaoClicado);
        // A failing run reaches the error presentation and leaves the buttons usable.
        w.during = {};
        // The failing run goes through B_Imprime. It still counts and must not leave the guard
        // flag set.
        w.fail = true;
        w.B_Imprime->click();
        // The throw is reported once, through the handler. m_errors is then cleared so cleanup
        // does not fail the test.
        QCOMPARE(m_errors, QStringList{u"falhou"_s});
        m_errors.clear();
        QVERIFY(!w.BotaoClicado);
        w.fail = false;
        w.B_Imprime->click();
        // Runs are 1 (first click), 2 (failing) and 3 (this one), so the buttons work again after
        // a failure.
        QCOMPARE(w.runs, 3);
        QCOMPARE(w.senders.last(), w.B_Imprime);
    }

    // ------------------------------------------------------------ preview

    void previewKeysMovePages()
    {
        // Three rows give three pages, one per row.
        const report::Report r = onePerPage();
        const report::TableRows rows = pagesRows(3);
        // Counts calls of the layout functor passed to Execute, to prove the report is produced
        // once per window.
        int produced = 0;
        TF_Preview preview;
        ui::Script script;
        // The action runs while the modal preview is up and must return the dialog result.
        script.modal(u"F_Preview"_s, [&](QDialog*) {
            // Checks sit in a lambda called at once. A failed QCOMPARE returns only from that
            // lambda, so the window is still closed and an int is returned.
            [&] {
                // The layout ran once before the window came up, and the viewer opens on page 1 at
                // page width.
                QCOMPARE(produced, 1);
                QVERIFY(preview.Executed);
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 1);
                QCOMPARE(preview.AdrockComboBox1->currentText(), u"Largura da Página"_s);
                // Gaining the focus again does not produce the report again.
                preview.NumEdit1->clearFocus();
                // Losing and regaining focus, then Enter, must not call the layout functor again,
                // so `produced` stays 1.
                preview.NumEdit1->setFocus();
                preview.NumEdit1Enter();
                QCOMPARE(produced, 1);

                // The scale after index 2 is taken as the reference, and typing "100%" must give
                // exactly the same pixels per millimetre.
                preview.AdrockComboBox1->setCurrentIndex(2); // "Tamanho Normal"
                preview.AdrockComboBox1Change();
                const double normal = preview.ppViewer1->pixelsPerMm();
                preview.AdrockComboBox1->setCurrentText(u"100%"_s);
                preview.AdrockComboBox1Change();
                QCOMPARE(preview.ppViewer1->pixelsPerMm(), normal);
                QScrollBar* v = preview.ppViewer1->verticalScrollBar();
                // At normal size a page is taller than the view, so the scroll bar has room. The
                // key checks below rely on that.
                QVERIFY(v->maximum() > 0);
                // Every key goes to the page box, where the focus normally is.
                auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
                    QTest::keyClick(preview.NumEdit1, k, m);
                };
                auto at = [&](int page, int position) {
                    return preview.ppViewer1->absolutePageNo() == page && v->value() == position;
                };
                // Page Down inside a page scrolls ten single steps, not a whole page.
                key(Qt::Key_PageDown);
                QVERIFY(at(1, 10 * v->singleStep()));
                key(Qt::Key_End);
                QVERIFY(at(1, v->maximum()));
                // Page Down and Page Up cross pages only at the bottom and top edges. Elsewhere
                // they scroll within the page.
                key(Qt::Key_PageDown); // at the bottom: the next page, from its top
                QVERIFY(at(2, 0));
                QCOMPARE(preview.NumEdit1->value(), 2.0);
                QCOMPARE(preview.L_Status->text(), u"Página 2 de 3"_s);
                key(Qt::Key_PageUp); // at the top: the previous page, at its bottom
                QVERIFY(at(1, v->maximum()));
                key(Qt::Key_Home);
                QVERIFY(at(1, 0));
                key(Qt::Key_End, Qt::ControlModifier);
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 3);
                key(Qt::Key_End);
                // On the last page, Page Down at the bottom does not move on. It shows the same
                // page from its top.
                key(Qt::Key_PageDown); // the last page stays, shown from its top
                QVERIFY(at(3, 0));
                key(Qt::Key_Home, Qt::ControlModifier);
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 1);
                // Ctrl+Shift+End stays on page 1 and goes to its bottom, unlike Ctrl+End, which
                // changes page.
                key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier); // only scrolls
                QVERIFY(at(1, v->maximum()));
                // Down at the bottom of page 1 stays put. Up then moves back by one single step.
                key(Qt::Key_Down);
                QVERIFY(at(1, v->maximum()));
                key(Qt::Key_Up);
                QVERIFY(at(1, v->maximum() - v->singleStep()));
                // Selecting all first makes the typed digit replace the box's content, so Enter
                // asks for exactly that page.
                preview.NumEdit1->selectAll();
                key(Qt::Key_3);
                key(Qt::Key_Return);
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 3);
                preview.NumEdit1->selectAll();
                // Page 9 of 3: the viewer stays on page 3, and the box is set back to 3 to match.
                key(Qt::Key_9);
                key(Qt::Key_Return); // beyond the last page: the viewer decides
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 3);
                QCOMPARE(preview.NumEdit1->value(), 3.0);
                // SpeedButton3 goes to page 1, SpeedButton5 forward one, SpeedButton6 to the last
                // page, and SpeedButton4 back one.
                preview.SpeedButton3->click();
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 1);
                preview.SpeedButton5->click();
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 2);
                preview.SpeedButton6->click();
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 3);
                preview.SpeedButton4->click();
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 2);
            }();
            // Runs even when a check above failed, so the modal always closes.
            preview.B_Sair->click();
            return int(QDialog::Rejected);
        });
        // The functor form of Execute lets the test count how often the report is laid out.
        preview.Execute([&] {
            ++produced;
            return r.layout(rows);
        });
        // Empty when every scripted modal appeared and ran. The message lists what went wrong
        // otherwise.
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
    }

    // The window's own keys work while the page box has the focus, which it almost
    // always has: Ctrl+Z is "Zoom" there, not the box's undo.
    void windowKeysWorkInThePageBox()
    {
        // Two pages are enough for Ctrl+G to have a page to go to.
        const report::Report r = onePerPage();
        const report::TableRows rows = pagesRows(2);
        TF_Preview preview;
        QString afterZoom, afterGoTo;
        ui::Script script;
        script.modal(u"F_Preview"_s, [&](QDialog*) {
            // The preview is made the active window so the key clicks reach its shortcuts.
            QApplication::setActiveWindow(&preview);
            preview.NumEdit1->setFocus();
            // Typing leaves something the box could undo. If Ctrl+Z reached the box's undo, focus
            // would stay in NumEdit1.
            QTest::keyClicks(preview.NumEdit1, u"2"_s); // something the box could undo
            QTest::keyClick(preview.NumEdit1, Qt::Key_Z, Qt::ControlModifier);
            // Ctrl+Z moves the focus to the zoom combo box, and Ctrl+G, sent from there, brings it
            // back to the page box.
            afterZoom = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
            afterGoTo = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            return int(QDialog::Rejected);
        });
        preview.Execute(r, rows);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(afterZoom, u"AdrockComboBox1"_s);
        QCOMPARE(afterGoTo, u"NumEdit1"_s);
    }

    // The first page is shown as soon as it is laid out, before the rows are all read;
    // the later pages fill in while the window is open, and the page keys reach pages
    // not laid out yet.
    void previewShowsTheFirstPageFirst()
    {
        // Forty pages give the viewer a chance to show page 1 before the remaining rows are read.
        const report::Report r = onePerPage();
        const report::TableRows pages = pagesRows(40);
        // `rows` wraps `pages` by reference and must not outlive it.
        CountingRows rows(pages);
        TF_Preview preview;
        int readAtFirstPage = -1, pagesAtFirstPage = -1;
        // Records the state only the first time page 1 is shown. The test expects one page laid
        // out and fewer than 40 rows read at that moment.
        connect(preview.ppViewer1, &report::PageViewer::pageChanged, &preview, [&](int page) {
            if (page == 1 && pagesAtFirstPage < 0) {
                readAtFirstPage = rows.read;
                pagesAtFirstPage = preview.ppViewer1->pageCount();
            }
        });
        QString statusAtEnd;
        int typedPage = 0, nextPage = 0, lastPage = 0;
        ui::Script script;
        script.modal(u"F_Preview"_s, [&](QDialog*) {
            QApplication::setActiveWindow(&preview);
            QScrollBar* v = preview.ppViewer1->verticalScrollBar();
            // The number of pages laid out when the window opens may be below 40.
            const int shown = preview.ppViewer1->pageCount();
            // Page Down at the bottom of the last page there is brings the next one.
            preview.ppViewer1->gotoPage(shown);
            v->setValue(v->maximum());
            // Typing 25 and Ctrl+End both ask for pages that may not be laid out yet. The viewer
            // must still reach 25 and 40.
            QTest::keyClick(preview.NumEdit1, Qt::Key_PageDown);
            nextPage = preview.ppViewer1->absolutePageNo();
            // Select all so the typed "25" replaces the current number.
            preview.NumEdit1->selectAll();
            QTest::keyClicks(preview.NumEdit1, u"25"_s);
            QTest::keyClick(preview.NumEdit1, Qt::Key_Return);
            typedPage = preview.ppViewer1->absolutePageNo();
            QTest::keyClick(preview.NumEdit1, Qt::Key_End, Qt::ControlModifier);
            lastPage = preview.ppViewer1->absolutePageNo();
            preview.ppViewer1->firstPage();
            // QTRY_COMPARE keeps the event loop turning until all 40 pages exist. The lambda keeps
            // a failure from returning out of the int-returning action.
            [&] { QTRY_COMPARE(preview.ppViewer1->pageCount(), 40); }();
            statusAtEnd = preview.L_Status->text();
            return int(QDialog::Rejected);
        });
        preview.Execute(r, rows);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // One page at first display, and fewer than 40 rows read, shows the window did not wait
        // for the whole report.
        QCOMPARE(pagesAtFirstPage, 1);
        QVERIFY2(readAtFirstPage < 40, qPrintable(QString::number(readAtFirstPage)));
        QVERIFY(nextPage >= 2);
        QCOMPARE(typedPage, 25);
        QCOMPARE(lastPage, 40);
        // After going back to page 1, the status counts all 40 pages, and all 40 rows have been
        // read.
        QCOMPARE(statusAtEnd, u"Página 1 de 40"_s);
        QCOMPARE(rows.read, 40);
    }

    // Prints pages 2–3 through the print dialog and exports all 3 through the save dialog, both
    // from one preview.
    void previewPrintsAPageRangeAndExportsPdf()
    {
        const report::Report r = onePerPage();
        const report::TableRows rows = pagesRows(3);
        // Both files go to m_dir, so they are kept when KOLVA_TEST_PDF_DIR is set.
        const QString printed = m_dir.filePath(u"impresso.pdf"_s);
        const QString exported = m_dir.filePath(u"exportado.pdf"_s);
        TF_Preview preview;
        QString suggested;
        ui::Script script;
        // Print first, then PDF. Each click opens its own modal, answered by the actions below.
        script.modal(u"F_Preview"_s, [&](QDialog*) {
            preview.B_Imprime->click();
            preview.B_Pdf->click();
            return int(QDialog::Rejected);
        });
        // The printer writes to a PDF instead of a device, so the printed pages can be read back.
        script.modal(u"PrintDialog1"_s, [&](QDialog* d) {
            QPrinter* p = static_cast<QPrintDialog*>(d)->printer();
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(printed);
            // Range 2 to 3: the printed PDF has two pages. The first holds row 2's text and the
            // second still says "Página 3 de 3", the count of the whole report.
            p->setPrintRange(QPrinter::PageRange);
            p->setFromTo(2, 3);
            return int(QDialog::Accepted);
        });
        // Records the name the dialog proposes before saveAs replaces it.
        script.modal(u"SaveDialog1"_s, [&](QDialog* d) {
            // The suggested name is the report title plus ".pdf": "Páginas" becomes "Páginas.pdf".
            suggested = QFileInfo(static_cast<QFileDialog*>(d)->selectedFiles().value(0)).fileName();
            return saveAs(exported)(d);
        });
        preview.Execute(r, rows);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(suggested, u"Páginas.pdf"_s);
        // Two pages from the range, and three from the export of the whole report.
        const QStringList range = readPdf(printed);
        QCOMPARE(range.size(), 2);
        QVERIFY(range[0].contains(u"conteúdo da página 2"_s));
        QVERIFY(range[1].contains(u"Página 3 de 3"_s));
        QCOMPARE(readPdf(exported).size(), 3);
    }

    // ------------------------------------------------------------ requisition report

    void listPrintsTheShownRequisitions_data()
    {
        // false prints the detail layout only. true ticks "cbTotalizarProdutos" and adds a
        // subtotal per product.
        QTest::addColumn<bool>("porProduto");
        QTest::newRow("detail layout") << false;
        QTest::newRow("with product totals") << true;
    }
    void listPrintsTheShownRequisitions()
    {
        QFETCH(bool, porProduto);
        auto w = openList();
        // The column is found by field name, so the filter still works if the column order
        // changes.
        const int docColumn = columnOf(w->cxGrid1, u"documento"_s);
        QVERIFY(docColumn >= 0);
        // Filtering on "PRINTTEST" leaves exactly the two fixture requisitions shown. Other
        // requisitions in the database are hidden.
        w->cxGrid1->setColumnFilter(docColumn, u"PRINTTEST"_s);
        QCOMPARE(w->cxGrid1->model()->rowCount(), 2);
        // The first shown row is current; printing leaves the last one current.
        w->MainTable->moveTo(w->cxGrid1->datasetRow(0));
        // The same file name is used for both data rows. The second run overwrites the first.
        const QString file = m_dir.filePath(u"requisicoes.pdf"_s);
        int previews = 0;
        ui::Script script;
        // The option window opens with the box unticked, no single requisition (id 0) and company
        // 1. id 0 makes it print the listed requisitions.
        script.modal(u"F_RRequisicaoProduto"_s, [&](QDialog* d) {
            auto* r = static_cast<TF_RRequisicaoProduto*>(d);
            [&] {
                QCOMPARE(r->windowTitle(), u"Relatório Requisição de Produtos"_s);
                QVERIFY(!r->cbTotalizarProdutos->isChecked());
                // Checks are wrapped in a lambda so a failure does not skip the clicks that close
                // the window.
                QCOMPARE(r->id_requisicao_produto, 0.0);
                QCOMPARE(r->codigo_empresa, 1.0);
            }();
            // B_Visualiza opens the preview handled below. B_Sair then closes the option window.
            r->cbTotalizarProdutos->setChecked(porProduto);
            r->B_Visualiza->click();
            r->B_Sair->click();
            return int(QDialog::Rejected);
        });
        // Counts previews, to prove the nested clicks below do not open a second one.
        script.modal(u"F_Preview"_s, [&](QDialog* d) {
            ++previews;
            auto* p = static_cast<TF_Preview*>(d);
            // A second click on the option window while the preview is up does nothing.
            auto* r = static_cast<TF_RRequisicaoProduto*>(p->parentWidget());
            // The option window's buttons are clicked while its preview is still open. They must
            // be ignored, so `previews` stays 1.
            r->B_Visualiza->click();
            r->B_Imprime->click();
            p->B_Pdf->click();
            return int(QDialog::Rejected);
        });
        script.modal(u"SaveDialog1"_s, saveAs(file));
        w->B_Print->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // One preview, and the last shown row current: printing walks the shown rows from the
        // first.
        QCOMPARE(previews, 1);
        // Row 1 of the filtered grid is the second fixture requisition.
        QCOMPARE(w->MainTable->recNo(), w->cxGrid1->datasetRow(1));
        QList<qlonglong> listed;
        // Key 3 of clausula_in is where printing from the list stores the ids it lists, one per
        // row. Sorted, they must equal the fixture ids.
        const data::Result in = sql(u"select numero from kolva.clausula_in where chave = 3 order by 1"_s);
        for (int i = 0; i < in.rowCount(); ++i)
            listed << in.value(i, 0).toLongLong();
        QCOMPARE(listed, m_requisicoes);

        // The PDF is the one saved through SaveDialog1 in the preview action.
        const QStringList pages = readPdf(file);
        // Each requisition begins a new page, so two requisitions give two pages, numbered "Pag.:
        // 1" and "Pag.: 2".
        QCOMPARE(pages.size(), 2); // one requisition per page
        for (int p = 0; p < 2; ++p) {
            QVERIFY2(pages[p].contains(u"Requisição - Detalhes"_s), qPrintable(pages[p]));
            QVERIFY(pages[p].contains(u"Empresa: 1 - Kolva Alimentos S.A."_s));
            QVERIFY(pages[p].contains(u"Almoxarifado: 0 - <Todos>"_s));
            QVERIFY(pages[p].contains(u"Código: %1"_s.arg(m_requisicoes[p])));
            QVERIFY(pages[p].contains(u"KOLVA - Sistemas Corporativos - RB"_s));
            QVERIFY(pages[p].contains(u"Pag.: %1"_s.arg(p + 1)));
        }
        // r1 totals from createFixture: weight 1015, quantity 6, value 1632.50, in Brazilian
        // number format.
        QVERIFY(pages[0].contains(u"Total Requisição 1.015,00 6,00 1.632,50"_s));
        QVERIFY(pages[0].contains(u"PRINTTEST-1"_s));
        QVERIFY(!pages[0].contains(u"PRINTTEST-2"_s));
        // r2 totals: 0 weight, 101 quantity, 150 value.
        QVERIFY2(pages[1].contains(u"Total Requisição 0,00 101,00 150,00"_s), qPrintable(pages[1]));
        // The −50 item of r2 prints as "(50,00)".
        QVERIFY(pages[1].contains(u"(50,00)"_s)); // a negative value in parentheses
        // The grand total adds both requisitions: 1015, 107 and 1782.50. It appears on the last
        // page only.
        QVERIFY(pages[1].contains(u"Total Geral 1.015,00 107,00 1.782,50"_s));
        QVERIFY(!pages[0].contains(u"Total Geral"_s));
        // An item without a cost object still prints.
        QVERIFY(pages[0].contains(u"ALCATRA BOVINA CONGELADA KG 1.000,00 3,00 1,25 1.250,00 TESTE"_s));
        // Product subtotals: the two lines of PICANHA add up to one subtotal line.
        const QString subtotal = u"\n15,00 3,00 382,50\n"_s;
        // The subtotal must be a whole line of its own. It is r1's two lines of product 1: weight
        // 10 + 5, quantity 1 + 2, value 255 + 127.5. It appears only when porProduto is true.
        QCOMPARE(pages[0].contains(subtotal), porProduto);
        // At least one image, the logo read from the company row.
        QVERIFY(pdfImages(file) > 0); // the company logo
    }

    // The form prints the requisition it shows, not the list's clausula_in contents.
    void detailFormPrintsItsRequisitionWithoutTheList()
    {
        auto w = openList();
        // r2 becomes the current row, so B_Altera opens the detail form on it.
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, m_requisicoes[1]));
        sql(u"delete from kolva.clausula_in where chave = 3"_s);
        // clausula_in is pointed at r1 on purpose. A report that used the list's ids would print
        // PRINTTEST-1 instead of PRINTTEST-2.
        sql(u"insert into kolva.clausula_in (chave, numero) values (3, :id)"_s, {{"id", m_requisicoes[0]}});
        const QString file = m_dir.filePath(u"detalhe.pdf"_s);
        ui::Script script;
        // SpeedButton1 on the detail form opens the option window for its requisition.
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            static_cast<TF_RequisicaoProdutoDetalhe*>(d)->SpeedButton1->click();
            return int(QDialog::Rejected);
        });
        script.modal(u"F_RRequisicaoProduto"_s, [&](QDialog* d) {
            auto* r = static_cast<TF_RRequisicaoProduto*>(d);
            // The option window receives r2's id from the form. The lambda keeps a failed compare
            // from skipping the click.
            [&] { QCOMPARE(qlonglong(r->id_requisicao_produto), m_requisicoes[1]); }();
            r->B_Visualiza->click();
            return int(QDialog::Rejected);
        });
        script.modal(u"F_Preview"_s, [&](QDialog* d) {
            static_cast<TF_Preview*>(d)->B_Pdf->click();
            return int(QDialog::Rejected);
        });
        script.modal(u"SaveDialog1"_s, saveAs(file));
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        const QStringList pages = readPdf(file);
        // One page, and its grand total equals r2's own totals (0, 101, 150), so only r2 was
        // printed.
        QCOMPARE(pages.size(), 1);
        QVERIFY(pages[0].contains(u"PRINTTEST-2"_s));
        QVERIFY(pages[0].contains(u"Total Geral 0,00 101,00 150,00"_s));
    }

    // The detail form prints the requisition on screen also when the list's warehouse
    // filter, typed since the list was read, names another warehouse.
    void detailFormPrintsItsRequisitionWhateverTheListFilter_data()
    {
        // filtro is typed into the list's warehouse box after the list was read. almoxarifadoTexto
        // is the warehouse line the report must show.
        QTest::addColumn<QString>("filtro");
        QTest::addColumn<QString>("almoxarifadoTexto");
        QTest::newRow("every warehouse") << u"0"_s << u"0 - <Todos>"_s;
        QTest::newRow("its warehouse") << u"10"_s << u"10 - ALMOXARIFADO CENTRAL"_s;
        // With warehouse 11 typed, the report still shows warehouse 10, the requisition's own
        // warehouse.
        QTest::newRow("another warehouse") << u"11"_s << u"10 - ALMOXARIFADO CENTRAL"_s;
    }
    // The text is read from the preview's document, not from a PDF, so no file is written.
    void detailFormPrintsItsRequisitionWhateverTheListFilter()
    {
        QFETCH(QString, filtro);
        QFETCH(QString, almoxarifadoTexto);
        auto w = openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, m_requisicoes[1]));
        // Only the box text changes. The list is not read again before printing.
        w->edtAlmoxarifado->setText(filtro);
        QStringList texts;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            static_cast<TF_RequisicaoProdutoDetalhe*>(d)->SpeedButton1->click();
            return int(QDialog::Rejected);
        });
        script.modal(u"F_RRequisicaoProduto"_s, [&](QDialog* d) {
            static_cast<TF_RRequisicaoProduto*>(d)->B_Visualiza->click();
            return int(QDialog::Rejected);
        });
        script.modal(u"F_Preview"_s, [&](QDialog* d) {
            // Page 0's texts in layout order. Index 0 is the title and items 1–4 are the company
            // and warehouse labels and values.
            texts = static_cast<TF_Preview*>(d)->document().pageTexts(0);
            return int(QDialog::Rejected);
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY2(texts.contains(u"PRINTTEST-2"_s), qPrintable(texts.join(u'|')));
        // Company 1's name and the warehouse text must follow the title directly.
        QCOMPARE(texts.mid(1, 4), (QStringList{u"Empresa:"_s, u"1 - Kolva Alimentos S.A."_s,
                                               u"Almoxarifado:"_s, almoxarifadoTexto}));
    }

    // Company and warehouse are given as numbers, as the option window's fields hold them. Rows
    // come from both fixture requisitions.
    void reportFilters_data()
    {
        QTest::addColumn<double>("empresa");
        QTest::addColumn<double>("almoxarifado");
        QTest::addColumn<QString>("empresaTexto");
        QTest::addColumn<QString>("almoxarifadoTexto");
        QTest::addColumn<int>("linhas");
        QTest::newRow("every company and warehouse")
            << 0.0 << 0.0 << u"0 - <Todas>"_s << u"0 - <Todos>"_s << 5;
        QTest::newRow("its warehouse")
            << 1.0 << 10.0 << u"1 - Kolva Alimentos S.A."_s << u"10 - ALMOXARIFADO CENTRAL"_s << 5;
        // Another company or warehouse gives no rows. The empty header texts are not compared
        // then.
        QTest::newRow("another company") << 2.0 << 0.0 << QString() << QString() << 0;
        QTest::newRow("another warehouse") << 1.0 << 11.0 << QString() << QString() << 0;
    }
    // The option window is used alone, with the listed ids set in clausula_in.
    void reportFilters()
    {
        QFETCH(double, empresa);
        QFETCH(double, almoxarifado);
        QFETCH(QString, empresaTexto);
        QFETCH(QString, almoxarifadoTexto);
        QFETCH(int, linhas);
        // Key 3 is reset to exactly the two fixture ids, so earlier tests cannot change the row
        // count.
        sql(u"delete from kolva.clausula_in where chave = 3"_s);
        for (qlonglong id : m_requisicoes)
            sql(u"insert into kolva.clausula_in (chave, numero) values (3, :id)"_s, {{"id", id}});
        // Created directly, with no list, so the filters come only from the two fields set below.
        TF_RRequisicaoProduto w;
        w.codigo_empresa = empresa;
        w.almoxarifado = almoxarifado;
        int rows = -1;
        QStringList header;
        ui::Script script;
        script.modal(u"F_Preview"_s, [&](QDialog* d) {
            auto* p = static_cast<TF_Preview*>(d);
            // The query is read while the preview is up. It must be closed again once the preview
            // is gone.
            rows = w.Q_Relatorio->recordCount();
            header = p->document().pageTexts(0).mid(0, 5);
            return int(QDialog::Rejected);
        });
        w.show();
        w.B_Visualiza->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The preview appears even with 0 rows, since the script expects it in every data row.
        QCOMPARE(rows, linhas);
        // The query is closed once the preview ends.
        QVERIFY(!w.Q_Relatorio->isOpen());
        if (linhas > 0)
            QCOMPARE(header, (QStringList{u"Requisição - Detalhes"_s, u"Empresa:"_s, empresaTexto,
                                          u"Almoxarifado:"_s, almoxarifadoTexto}));
    }

    // With key 3 emptied, the query must return no rows, and a preview is still shown.
    void emptyInClauseListsNothing()
    {
        sql(u"delete from kolva.clausula_in where chave = 3"_s);
        TF_RRequisicaoProduto w;
        w.codigo_empresa = 1;
        int rows = -1;
        ui::Script script;
        // The preview is the only modal expected. Any other would make script.verify report a
        // problem.
        script.modal(u"F_Preview"_s, [&](QDialog*) {
            rows = w.Q_Relatorio->recordCount();
            return int(QDialog::Rejected);
        });
        w.show();
        w.B_Visualiza->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(rows, 0);
    }

    // Writes bytes that are no image into company 1's logo, and expects a PDF with no image and no
    // message.
    void aMissingLogoPrintsWithoutOneOrAMessage()
    {
        // The logo is saved before it is overwritten, so the guard below can put it back.
        const QByteArray logo = sql(u"select logotipo from kolva_fis.empresa where codigo_empresa = 1"_s)
                                    .value(0, 0)
                                    .toByteArray();
        // The guard restores the logo on every exit, including a failed check, so later tests keep
        // the real logo.
        auto restore = qScopeGuard([&] {
            sql(u"update kolva_fis.empresa set logotipo = :l where codigo_empresa = 1"_s, {{"l", logo}});
        });
        // The bytes written are not a picture, so the logo cannot be loaded.
        sql(u"update kolva_fis.empresa set logotipo = 'not a picture'::bytea where codigo_empresa = 1"_s);
        TF_RRequisicaoProduto w;
        w.id_requisicao_produto = double(m_requisicoes[0]);
        w.codigo_empresa = 1;
        const QString file = m_dir.filePath(u"semlogo.pdf"_s);
        ui::Script script; // no message may appear
        script.modal(u"F_Preview"_s, [&](QDialog* d) {
            static_cast<TF_Preview*>(d)->B_Pdf->click();
            return int(QDialog::Rejected);
        });
        script.modal(u"SaveDialog1"_s, saveAs(file));
        w.show();
        w.B_Visualiza->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // No image in the PDF, yet the report heading printed.
        QCOMPARE(pdfImages(file), 0);
        QVERIFY(readPdf(file).value(0).contains(u"Requisição - Detalhes"_s));
    }

    // B_Imprime goes straight to the print dialog. No preview is scripted, so one appearing would
    // be a script problem.
    void printButtonGoesToThePrinter()
    {
        TF_RRequisicaoProduto w;
        w.id_requisicao_produto = double(m_requisicoes[0]);
        w.codigo_empresa = 1;
        const QString file = m_dir.filePath(u"impressora.pdf"_s);
        ui::Script script;
        // The printer is set to PDF output so the printed page can be read back.
        script.modal(u"PrintDialog1"_s, [&](QDialog* d) {
            QPrinter* p = static_cast<QPrintDialog*>(d)->printer();
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(file);
            return int(QDialog::Accepted);
        });
        w.show();
        w.B_Imprime->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        const QStringList pages = readPdf(file);
        // r1 alone: one page, and its grand total equals r1's totals.
        QCOMPARE(pages.size(), 1);
        QVERIFY(pages[0].contains(u"Total Geral 1.015,00 6,00 1.632,50"_s));
    }

    // The paper and orientation picked in the print dialog are kept, and the report is
    // laid out for them: every column on the sheet.
    void printsOnThePaperChosen_data()
    {
        // Paper and orientation travel as ints through the test data and are cast back in the
        // action.
        QTest::addColumn<int>("paper");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSizeF>("points");
        // Expected page sizes in points, as whole numbers. A4 is 595.28 × 841.89 points and rounds
        // to 595 × 842 through toSize.
        QTest::newRow("Letter, landscape")
            << int(QPageSize::Letter) << int(QPageLayout::Landscape) << QSizeF(792, 612);
        QTest::newRow("A4, portrait") << int(QPageSize::A4) << int(QPageLayout::Portrait) << QSizeF(595, 842);
        QTest::newRow("A4, landscape as designed")
            << int(QPageSize::A4) << int(QPageLayout::Landscape) << QSizeF(842, 595);
    }
    // Checks the page size of the PDF and that every word lies within the sheet.
    void printsOnThePaperChosen()
    {
        QFETCH(int, paper);
        QFETCH(int, orientation);
        QFETCH(QSizeF, points);
        TF_RRequisicaoProduto w;
        w.id_requisicao_produto = double(m_requisicoes[0]);
        w.codigo_empresa = 1;
        const QString file = m_dir.filePath(u"papel.pdf"_s);
        ui::Script script;
        script.modal(u"PrintDialog1"_s, [&](QDialog* d) {
            QPrinter* p = static_cast<QPrintDialog*>(d)->printer();
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(file);
            // Set on the dialog's printer before accepting, as a user choosing them would.
            p->setPageSize(QPageSize(QPageSize::PageSizeId(paper)));
            p->setPageOrientation(QPageLayout::Orientation(orientation));
            return int(QDialog::Accepted);
        });
        w.show();
        w.B_Imprime->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // Reads page sizes and every word with its box.
        const test::PdfLayout pdf = test::pdfLayout(file);
        QCOMPARE(pdf.pages.size(), 1);
        // Compared after rounding both sides to whole points.
        QCOMPARE(pdf.pages[0].toSize(), points.toSize());
        QStringList words;
        for (const test::PdfWord& word : pdf.words) {
            words << word.text;
            // Each word must end within the page width and height, so no column runs off the
            // sheet.
            QVERIFY2(word.box.right() <= pdf.pages[0].width() && word.box.bottom() <= pdf.pages[0].height(),
                     qPrintable(word.text));
        }
        // The last column and the last total are there.
        QVERIFY(words.contains(u"Usuário"_s));
        // r1 has three items, each printed with user "TESTE" in the last column.
        QCOMPARE(words.count(u"TESTE"_s), 3);
        QVERIFY2(words.join(u' ').contains(u"Total Geral 1.015,00 6,00 1.632,50"_s),
                 qPrintable(words.join(u' ')));
    }

    // A long observation grows and pushes the column headings down, and the headings
    // that take two lines push the rule under them: no rule strikes through a heading,
    // on the first page or where the header is printed again.
    void aLongObservationKeepsTheHeadingsClear()
    {
        // The observation repeats its phrase nine times, so it needs more than one line.
        const qlonglong id =
            sql(u"insert into kolva_ven.requisicao_produto (data_movimento, codigo_empresa, "
                u"codigo_almoxarifado,"
                " documento, observacao, codigo_tipo_movimentacao, especie, situacao)"
                " values (date_trunc('day', localtimestamp(0)), 1, 10, 'PRINTTEST-OBS', :obs, 5, 'OSA', 'A')"
                " returning id_requisicao_produto"_s,
                {{"obs", u"OBSERVAÇÃO LONGA DA REQUISIÇÃO "_s.repeated(9).trimmed()}})
                .value(0, 0)
                .toLongLong();
        // Items are deleted first, then the requisition they belong to, so the fixture counts seen
        // by later tests stay as they were.
        auto drop = qScopeGuard([&] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{"id", id}});
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                {{"id", id}});
        });
        // Sixty items with weight and total i = 1..60, enough for at least two pages, so the
        // repeated header is checked too.
        sql(u"insert into kolva_ven.requisicao_produto_item (id_requisicao_produto, sequencial_produto,"
            " peso, quantidade, codigo_unidade_digitada, valor_unitario, valor_total, usuario, origem)"
            " select :id, 1, i, 1, 'KG', 1, i, 'TESTE', 'M' from generate_series(1, 60) i"_s,
            {{"id", id}});
        TF_RRequisicaoProduto w;
        w.id_requisicao_produto = double(id);
        w.codigo_empresa = 1;
        report::Document doc;
        ui::Script script;
        script.modal(u"F_Preview"_s, [&](QDialog* d) {
            auto* p = static_cast<TF_Preview*>(d);
            // Going to the last page makes the viewer lay out every page before the document is
            // copied.
            p->ppViewer1->lastPage(); // every page laid out
            doc = p->document();
            return int(QDialog::Rejected);
        });
        w.show();
        w.B_Visualiza->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // At least two pages, so the repeated header is checked as well.
        QVERIFY(doc.pageCount() >= 2);
        // Writes the PDF only for inspection. The checks below use the document's placed items.
        QVERIFY(doc.writePdf(m_dir.filePath(u"observacao.pdf"_s))); // to look at, when kept
        // For each page, the items are sorted into rules (lines), the observation box, the four
        // column headings, and the top of the first item row.
        for (int page = 0; page < doc.pageCount(); ++page) {
            QRectF observacao;
            QList<QRectF> headings;
            QList<double> rules;
            // Starts far below any page, so a page without a "TESTE" item does not fail the "above
            // the first item" check.
            double firstItem = 1e9;
            // The document's pages are indexed with size_t, hence the cast of the int page number.
            for (const report::Placed& p : doc.pages[size_t(page)].items) {
                if (p.kind == report::Placed::Line)
                    rules << p.rect.top();
                else if (p.text.startsWith(u"OBSERVAÇÃO LONGA"_s))
                    observacao = p.rect;
                else if (p.text.startsWith(u"Objeto"_s) || p.text.startsWith(u"Unidade"_s) ||
                         p.text == u"Produto"_s || p.text == u"Usuário"_s)
                    headings << p.rect;
                else if (p.text == u"TESTE"_s)
                    firstItem = std::min(firstItem, p.rect.top());
            }
            const QString where = u"page %1"_s.arg(page + 1);
            // More than 5 units high means the observation wrapped to at least two lines.
            QVERIFY2(observacao.height() > 5, qPrintable(where)); // two lines at least
            // Exactly four headings on each page, so the header is printed again on every page.
            QCOMPARE(headings.size(), 4);
            // Each heading starts below the observation and ends above the first item, allowing
            // 0.01 for rounding.
            for (const QRectF& h : headings) {
                QVERIFY2(h.top() >= observacao.bottom() - 0.01, qPrintable(where));
                QVERIFY2(h.bottom() <= firstItem + 0.01, qPrintable(where));
                // A rule may touch a heading's top or bottom edge but not fall strictly between
                // them.
                for (double y : rules)
                    QVERIFY2(y <= h.top() + 0.01 || y >= h.bottom() - 0.01,
                             qPrintable(u"%1: a rule at %2 through a heading at %3-%4"_s.arg(where)
                                            .arg(y)
                                            .arg(h.top())
                                            .arg(h.bottom())));
            }
        }
    }

    // ------------------------------------------------------------ grid listing

    void gridListingTurnsAndLeavesOutColumns_data()
    {
        // `width` is the pixel width given to each of the seven grid columns. `printed` is how
        // many headings reach page 1.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("printed");
        // Seven columns: 80 each fit portrait, 120 each need landscape, 250 each leave only the
        // first four on the sheet.
        QTest::newRow("fits portrait") << 80 << false << 7;
        QTest::newRow("turns to landscape") << 120 << true << 7;
        QTest::newRow("leaves columns out") << 250 << true << 4;
    }
    // Prints the listing from the grid and compares orientation and headings.
    void gridListingTurnsAndLeavesOutColumns()
    {
        QFETCH(int, width);
        QFETCH(bool, landscape);
        QFETCH(int, printed);
        Listavel w;
        // Without this the entry window has no grid to list when B_Print is pressed.
        w.Grid = w.grade;
        ui::Script script;
        const QString file = m_dir.filePath(u"listagem.pdf"_s);
        report::Document doc;
        script.modal(u"F_Preview"_s, [&](QDialog* d) {
            auto* p = static_cast<TF_Preview*>(d);
            doc = p->document();
            p->B_Pdf->click();
            return int(QDialog::Rejected);
        });
        script.modal(u"SaveDialog1"_s, saveAs(file));
        w.show();
        // Every column is resized after show() and before printing, since the listing takes its
        // widths from the grid header.
        for (int c = 0; c < w.grade->model()->columnCount(); ++c)
            w.grade->horizontalHeader()->resizeSection(c, width);
        // The listing goes through the preview action above, which copies the document and then
        // saves it as PDF.
        w.B_Print->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(doc.title, u"Listagem Produtos"_s);
        // The orientation comes from the document, and the headings from the saved PDF.
        QCOMPARE(doc.pageLayout.orientation() == QPageLayout::Landscape, landscape);
        const QStringList pages = readPdf(file);
        QVERIFY(!pages.isEmpty());
        QVERIFY(pages[0].contains(u"Listagem Produtos"_s));
        QVERIFY(pages[0].contains(u"PICANHA"_s));
        QVERIFY(pages[0].contains(u"KOLVA - Sistemas Corporativos"_s));
        // The last page's footer carries its own number, which equals the page count.
        QVERIFY(pages.last().contains(u"Página: %1"_s.arg(pages.size())));
        const QStringList headers{u"seq"_s, u"cod"_s, u"descr"_s, u"un"_s, u"mat"_s, u"d2"_s, u"d3"_s};
        const QStringList headings = pages[0].section(u'\n', 1, 1).split(u' ');
        // The printed headings are a prefix of the seven in order, so columns are dropped from the
        // right.
        QCOMPARE(headings, headers.mid(0, printed));
    }

    // Builds the listing three ways from one grid and compares headings, alignment and page
    // turning.
    void gridKindsDecideColumnsAndAlignment()
    {
        Listavel w;
        w.show();
        // Column 3 ("un") is hidden, to see which grid kinds still print hidden columns.
        w.grade->horizontalHeader()->hideSection(3);
        using Kind = TF_Listagem5::GridKind;
        // Each kind gets its own listing window, built from the same grid.
        auto build = [&](Kind kind) {
            auto l = std::make_unique<TF_Listagem5>();
            l->CriaRelatorio(w.grade, kind);
            return l;
        };
        // Grid and TableView keep the hidden column's heading. BandedView leaves it out.
        const auto grid = build(Kind::Grid);
        const auto table = build(Kind::TableView);
        const auto banded = build(Kind::BandedView);
        QVERIFY(grid->headings().contains(u"un"_s));
        QVERIFY(table->headings().contains(u"un"_s));
        QVERIFY(!banded->headings().contains(u"un"_s));
        // The position of "descr" in the headings indexes the detail band's elements.
        const int descricao = int(grid->headings().indexOf(u"descr"_s));
        // Text aligns left in a Grid and right in a TableView. The number column at index 0 is
        // right-aligned in a Grid.
        QVERIFY(grid->DetailBand1.elements[descricao].align & Qt::AlignLeft);
        QVERIFY(table->DetailBand1.elements[descricao].align & Qt::AlignRight);
        QVERIFY(grid->DetailBand1.elements[0].align & Qt::AlignRight); // a number
        // A grid without a data set builds nothing.
        ui::DbGrid bare;
        // A grid with no data source gives an empty heading list, not an error.
        TF_Listagem5 empty;
        empty.CriaRelatorio(&bare);
        QVERIFY(empty.headings().isEmpty());
        // Too wide for portrait: landscape, and the footer's date and page move right
        // by what the page gained.
        TF_Listagem5 portrait;
        // Footer item 2 is the "Página:" label. Its left edge is taken before any report is built,
        // in portrait.
        const double paginaAntes = portrait.movingFooterItems()[2]->rect.left();
        // 200 pixels for each of the seven columns is too wide for portrait.
        for (int c = 0; c < w.grade->model()->columnCount(); ++c)
            w.grade->horizontalHeader()->resizeSection(c, 200);
        TF_Listagem5 wide;
        wide.CriaRelatorio(w.grade);
        // The wide listing turns to landscape, and the page label's left edge moves right by 328 ×
        // kUnitMm from its portrait position.
        QCOMPARE(wide.QuickRep1.orientation, QPageLayout::Landscape);
        QCOMPARE(wide.movingFooterItems()[2]->text, u"Página:"_s);
        QCOMPARE(wide.movingFooterItems()[2]->rect.left(),
                 paginaAntes + 328 * TF_Relatorio_Default5::kUnitMm);
    }

    // ------------------------------------------------------------ inconsistency report

    void inconsistencyReportPrintsTheFullTexts()
    {
        // 26 copies of "abcdefghi " (260 characters) come before the tail, so the text must wrap.
        // All of it must appear in the PDF.
        const QString longText =
            u"abcdefghi "_s.repeated(26) + u"texto completo da inconsistência até o FIM"_s;
        // Registers one inconsistency for company 1, warehouse 10, kind 'RQ', document 'DOC9'. The
        // second call writes it.
        db().exec(
            u"select kolva_fis.pkg_inconsistencia_contabil_registra(1, localtimestamp(0), 10, 'RQ', 'DOC9', :t)"_s,
            {{"t", longText}});
        db().exec(u"select kolva_fis.pkg_inconsistencia_contabil_grava_inconsistencia()"_s);
        // The guard deletes every inconsistency row, so this test leaves none behind whatever
        // happens.
        auto clear = qScopeGuard([] { db().exec(u"delete from kolva_fis.inconsistencia_contabilizacao"_s); });
        const QString file = m_dir.filePath(u"inconsistencias.pdf"_s);
        TF_ProcessarContabilizacaoInconsistencia w;
        // Reopening finds exactly the one inconsistency registered above.
        QCOMPARE(w.reabrir(), 1);
        ui::Script script;
        // B_Imprime opens the print dialog directly. The printer is sent to a PDF file.
        script.modal(u"PrintDialog1"_s, [&](QDialog* d) {
            QPrinter* p = static_cast<QPrintDialog*>(d)->printer();
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(file);
            return int(QDialog::Accepted);
        });
        w.show();
        w.B_Imprime->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // One page with the title, and company and period exactly as the window holds them.
        const QStringList pages = readPdf(file);
        QCOMPARE(pages.size(), 1);
        QVERIFY(pages[0].contains(u"Relação Inconsistências Contabilização"_s));
        QVERIFY(pages[0].contains(u"Empresa: "_s + w.sEmpresaContabil));
        QVERIFY(pages[0].contains(u"Período: "_s + w.sPeriodoContabil));
        QVERIFY(pages[0].contains(u"DOC9"_s));
        // Line breaks become spaces, so text wrapped over several lines can be matched as one
        // string.
        const QString words = QString(pages[0]).replace(u'\n', u' ');
        QVERIFY2(words.contains(u"texto completo da inconsistência até o FIM"_s), qPrintable(words));
        // All 26 repeats are present, so the long text was printed whole, not cut short.
        QCOMPARE(words.count(u"abcdefghi"_s), 26);
    }
};

// QTEST_MAIN creates the application and runs the private slots in order. The moc include is
// needed because TstPrint declares Q_OBJECT in this .cpp file.
QTEST_MAIN(TstPrint)
#include "tst_print.moc"
