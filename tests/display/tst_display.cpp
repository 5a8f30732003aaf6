// The module's windows on a real X server with a window manager: each window that opens
// must reach the screen as it paints itself, and closing a modal window over another
// must leave no native window behind. The offscreen platform cannot see either.
#include "ComPort.h"
#include "NumEdit.h"
#include "U_Datamodule_Library.h"
#include "U_Erro.h"
#include "U_Preview.h"
#include "U_RRequisicaoProduto.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_RequisicaoProdutoItem.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "errors.h"
#include "module_globals.h"
#include "testdb.h"
#include "ui.h"
#include "wiring.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtTest>
#include <libpq-fe.h>

using namespace kolva;
using namespace Qt::StringLiterals;

namespace {

// Plays a user at the screen: waits for each expected modal window to be exposed and
// settled, then runs its action (which may open the next window, nested).
class Driver : public QObject
{
public:
    struct Step
    {
        QString window; // objectName or class name of the modal window expected
        std::function<void(QWidget*)> act;
    };

    explicit Driver(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(40);
        m_started.start();
    }
    bool finished() const { return m_steps.isEmpty() && !m_failed; }
    QStringList failures;

private:
    void tick()
    {
        QWidget* top = QApplication::activeModalWidget();
        if (m_started.elapsed() > 60000 && !m_steps.isEmpty())
            fail(u"gave up waiting for %1; on top: %2"_s.arg(m_steps.first().window,
                                                             top ? top->objectName() : u"nothing"_s));
        if (m_failed) {
            // Nothing below a modal window runs until it closes: close them from here.
            if (auto* box = qobject_cast<QMessageBox*>(top))
                box->done(box->button(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok);
            else if (auto* d = qobject_cast<QDialog*>(top))
                d->reject();
            return;
        }
        // A window already played is still at work (its action may wait in a nested loop).
        if (!top || m_steps.isEmpty() || m_handled.contains(top)) return;
        if (top != m_seen) {
            m_seen = top;
            m_since.restart();
            return;
        }
        if (!top->windowHandle() || !top->windowHandle()->isExposed() || m_since.elapsed() < 400) return;
        const Step step = m_steps.takeFirst();
        m_seen = nullptr;
        m_handled.insert(top);
        if (top->objectName() != step.window && !top->inherits(step.window.toUtf8().constData())) {
            fail(u"expected window %1, found %2 (%3)"_s.arg(
                step.window, top->objectName(), QString::fromUtf8(top->metaObject()->className())));
            return;
        }
        // From a posted call, not from inside the timer: a timer does not fire again while
        // its own slot runs, and the action may open the next window, nested.
        QMetaObject::invokeMethod(
            this,
            [step, w = QPointer<QWidget>(top)] {
                if (w) step.act(w);
            },
            Qt::QueuedConnection);
    }
    void fail(const QString& why)
    {
        failures << why;
        qWarning("%s", qPrintable(why));
        m_steps.clear();
        m_failed = true;
    }

    bool m_failed = false;
    QList<Step> m_steps;
    QTimer m_timer;
    QPointer<QWidget> m_seen;
    QSet<QWidget*> m_handled;
    QElapsedTimer m_since, m_started;
};

// The share of pixels the screen shows as the widget paints them; 0 when the screen shows
// one flat colour (a black or empty window).
double shownAsPainted(QWidget* w, const QString& label)
{
    QApplication::processEvents();
    const QImage painted = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const auto save = [&] {
        painted.save(QDir::temp().filePath(u"kolva-display-%1-painted.png"_s.arg(label)));
        shown.save(QDir::temp().filePath(u"kolva-display-%1-shown.png"_s.arg(label)));
    };
    if (shown.size() != painted.size() || shown.isNull()) {
        save();
        return 0;
    }
    qsizetype same = 0, flat = 0;
    const QRgb first = shown.pixel(0, 0);
    for (int y = 0; y < shown.height(); ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* p = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            same += s[x] == p[x];
            flat += s[x] == first;
        }
    }
    const qsizetype total = qsizetype(shown.width()) * shown.height();
    const double ratio = flat == total ? 0.0 : double(same) / double(total);
    if (ratio < 0.97) save();
    return ratio;
}

bool hasNativeWindow(QWidget* w)
{
    return w->windowHandle() && w->windowHandle()->handle();
}

// The boxes of the demo's leftover requisition 3, in the order they were taken.
QStringList boxesOfLeftover3()
{
    const data::Result r =
        db().exec(u"select l.numero_caixa::text from kolva_ven.requisicao_produto_item i"
                  " join kolva_pcp.lote_entrada l using (id_lote_entrada)"
                  " where i.id_requisicao_produto = 3 order by i.id_requisicao_produto_item"_s);
    QStringList boxes;
    for (int i = 0; i < r.rowCount(); ++i)
        boxes << r.value(i, 0).toString();
    return boxes;
}

// Leaves requisition 3 with its one demo item when the test ends.
auto keepItemsOfLeftover3()
{
    return qScopeGuard([] {
        db().exec(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = 3"
                  " and id_requisicao_produto_item <> 4"_s);
    });
}

} // namespace

class TstDisplay : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    QTemporaryDir m_config; // this user's configuration folder (PORT.INI), the test's own
    PGconn* m_host = nullptr;
    std::unique_ptr<TF_RequisicaoProduto> m_list;

    // Records a window that does not reach the screen as painted.
    static void expectOnScreen(QWidget* w, const QString& label, QStringList& failures)
    {
        const double r = shownAsPainted(w, label);
        if (r < 0.97)
            failures << u"%1: the screen shows %2% of what the window paints (pictures in %3)"_s.arg(label)
                            .arg(int(r * 100))
                            .arg(QDir::tempPath());
    }
    // Runs a command later from the event loop (it opens a modal window) and plays the steps.
    static QStringList play(const std::function<void()>& command, QList<Driver::Step> steps)
    {
        Driver driver(std::move(steps));
        bool returned = false;
        QTimer::singleShot(0, [&] {
            ui::guard(command);
            returned = true;
        });
        QElapsedTimer t;
        t.start();
        while (!(returned && driver.finished()) && t.elapsed() < 60000)
            QTest::qWait(20);
        QStringList failures = driver.failures;
        if (!driver.finished()) failures << u"steps not reached: the expected window never appeared"_s;
        // Leave nothing modal behind for the next test.
        while (QWidget* top = QApplication::activeModalWidget()) {
            if (auto* d = qobject_cast<QDialog*>(top))
                d->reject();
            else
                top->close();
            QTest::qWait(50);
            if (t.elapsed() > 70000) break;
        }
        return failures;
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        registerModuleWindows();
        moduleStartup();
        DBSync(m_host);
        m_list = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = m_list.get();
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
        m_list->activateWindow();
        QTest::qWait(300);
    }
    void cleanupTestCase()
    {
        m_list.reset();
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    void theListAndItsDeleteQuestion()
    {
        QStringList failures;
        expectOnScreen(m_list.get(), u"list"_s, failures);
        QVERIFY(m_list->MainTable->recordCount() > 0);
        failures << play([this] { m_list->B_Exclui->click(); },
                         {{u"QMessageBox"_s, [&](QWidget* box) {
                               expectOnScreen(box, u"delete-question"_s, failures);
                               static_cast<QMessageBox*>(box)->done(QMessageBox::No);
                           }}});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    // The item editor over the detail form, its close question, and the keyboard back in
    // the detail form.
    void itemEditorOverTheDetailForm()
    {
        QStringList failures;
        QPointer<QWidget> detail, editor;
        QVERIFY(m_list->MainTable->locate(u"id_requisicao_produto"_s, 1)); // open, with items
        const auto key = [](int k) {
            QWidget* f = QApplication::focusWidget();
            QTest::keyClick(f ? f : QApplication::activeModalWidget(), Qt::Key(k));
        };
        QList<Driver::Step> steps{
            {u"F_RequisicaoProdutoDetalhe"_s,
             [&](QWidget* w) {
                 detail = w;
                 auto* d = static_cast<TF_RequisicaoProdutoDetalhe*>(w);
                 d->b_Adiciona->click();
                 if (editor && hasNativeWindow(editor))
                     failures << u"the closed item editor left a native window behind"_s;
                 if (!QTest::qWaitForWindowActive(d))
                     failures << u"the detail form did not get the keyboard back"_s;
                 key(Qt::Key_Escape);
             }},
            {u"F_RequisicaoProdutoItem"_s,
             [&](QWidget* w) {
                 editor = w;
                 expectOnScreen(w, u"item-editor"_s, failures);
                 if (QApplication::focusWidget() != static_cast<TF_RequisicaoProdutoItem*>(w)->edNumeroCaixa)
                     failures << u"the item editor did not open on the box number"_s;
                 key(Qt::Key_Escape);
             }},
            {u"QMessageBox"_s,
             [&](QWidget* w) {
                 expectOnScreen(w, u"item-close-question"_s, failures);
                 static_cast<QMessageBox*>(w)->done(QMessageBox::No);
             }},
        };
        failures << play([this] { m_list->B_Altera->click(); }, std::move(steps));
        QVERIFY(detail && editor);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY2(!hasNativeWindow(detail), "the closed detail form left a native window behind");
    }

    // Twice: the second round finds the windows the first one closed.
    void windowsOpenedFromTheDetailForm_data()
    {
        QTest::addColumn<int>("round");
        QTest::newRow("first") << 1;
        QTest::newRow("again") << 2;
    }
    void windowsOpenedFromTheDetailForm()
    {
        QFETCH(int, round);
        QStringList failures;
        QPointer<QWidget> detail, lookup;
        const auto key = [](int k) {
            QWidget* f = QApplication::focusWidget();
            QTest::keyClick(f ? f : QApplication::activeModalWidget(), Qt::Key(k));
        };
        QList<Driver::Step> steps{
            {u"F_RequisicaoProdutoDetalhe"_s,
             [&](QWidget* w) {
                 detail = w;
                 expectOnScreen(w, u"detail-%1"_s.arg(round), failures);
                 auto* d = static_cast<TF_RequisicaoProdutoDetalhe*>(w);
                 d->DBEdit1->setFocus();
                 key(Qt::Key_F3); // the warehouse lookup, back on Esc
                 if (lookup && hasNativeWindow(lookup))
                     failures << u"the closed lookup left a native window behind"_s;
                 // As a user would: typing goes on once the form has the keyboard again.
                 if (!QTest::qWaitForWindowActive(d))
                     failures << u"the detail form did not get the keyboard back"_s;
                 d->DBEdit1->setFocus();
                 d->DBEdit1->selectAll();
                 QTest::keyClicks(d->DBEdit1, u"999"_s);
                 key(Qt::Key_Tab); // an unknown warehouse: a warning
                 ui::guard([] { throw Error(u"Falha simulada para o teste de tela."_s); });
                 key(Qt::Key_Escape); // the close question, answered No
             }},
            {u"kolva::TF_PesquisaLista"_s,
             [&](QWidget* w) {
                 lookup = w;
                 expectOnScreen(w, u"lookup-%1"_s.arg(round), failures);
                 key(Qt::Key_Escape);
             }},
            {u"QMessageBox"_s,
             [&](QWidget* w) {
                 expectOnScreen(w, u"warning-%1"_s.arg(round), failures);
                 static_cast<QMessageBox*>(w)->done(QMessageBox::Ok);
             }},
            {u"F_Erro"_s,
             [&](QWidget* w) {
                 expectOnScreen(w, u"error-%1"_s.arg(round), failures);
                 static_cast<QDialog*>(w)->accept();
             }},
            {u"QMessageBox"_s,
             [&](QWidget* w) {
                 expectOnScreen(w, u"close-question-%1"_s.arg(round), failures);
                 static_cast<QMessageBox*>(w)->done(QMessageBox::No);
             }},
        };
        if (round == 2) {
            // Minimising and restoring the form is not opening it again: its show handler
            // (which reads the record and its items) does not run.
            steps.first().act = [&, first = steps.first().act](QWidget* w) {
                auto* d = static_cast<TF_RequisicaoProdutoDetalhe*>(w);
                int shows = 0;
                const auto handler = d->onShow;
                d->onShow = [&shows, handler] {
                    ++shows;
                    if (handler) handler();
                };
                d->showMinimized();
                QTest::qWait(500);
                d->showNormal();
                if (!QTest::qWaitForWindowExposed(d))
                    failures << u"the restored detail form never came back"_s;
                QTest::qWait(300);
                d->onShow = handler;
                if (shows != 0)
                    failures << u"restoring the detail form ran its show handler %1 time(s)"_s.arg(shows);
                first(w);
            };
        }
        failures << play([this] { m_list->B_Novo->click(); }, std::move(steps));
        QVERIFY(detail);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY2(!hasNativeWindow(detail), "the closed detail form left a native window behind");
        // The keyboard is back in the list, where the user was.
        QTRY_VERIFY2_WITH_TIMEOUT(
            m_list->isActiveWindow(),
            qPrintable(u"active: %1, focus window: %2"_s.arg(
                QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : u"none"_s,
                QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName() : u"none"_s)),
            5000);
    }

    // A column title's filter, as a user reaches it: right button on the title, the
    // menu's first item from the keyboard, the text typed into the prompt and Enter.
    // The prompt runs its own event loop while the menu is being torn down: three filters
    // in a row and the menu's "Limpar filtros" must leave the program running and the
    // rows filtered as typed.
    void columnFilterFromTheTitleMenu()
    {
        ui::DbGrid* grid = m_list->cxGrid1;
        QHeaderView* header = grid->horizontalHeader();
        const int column = grid->datasetModel()->columnOfField(u"observacao"_s);
        QVERIFY(column >= 0);
        const int all = grid->model()->rowCount();
        const auto rightClickTitle = [&] {
            const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
            QWindow* w = m_list->windowHandle();
            const QPoint inWindow = header->viewport()->mapTo(m_list.get(), at);
            QTest::mousePress(w, Qt::RightButton, {}, inWindow);
            QTest::mouseRelease(w, Qt::RightButton, {}, inWindow);
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()), 5000);
            QTest::qWait(100);
        };
        const auto menuKeys = [](QList<Qt::Key> keys) {
            for (Qt::Key k : keys) {
                QWidget* popup = QApplication::activePopupWidget();
                if (!popup) return;
                QTest::keyClick(popup->windowHandle(), k);
                QTest::qWait(30);
            }
        };
        const auto shownTexts = [&] {
            QStringList out;
            for (int r = 0; r < grid->model()->rowCount(); ++r)
                out << grid->model()->index(r, column).data().toString();
            return out;
        };
        for (const QString& typed : {u"aprov"_s, u"sobra"_s, u"a"_s}) {
            QString offered;
            QStringList failures = play(
                [&] {
                    rightClickTitle();
                    menuKeys({Qt::Key_Down, Qt::Key_Return});
                },
                {{u"GridFilterDialog"_s, [&](QWidget* d) {
                      auto* edit = d->findChild<QLineEdit*>();
                      offered = edit->text();
                      // The filter in force is offered selected: typing replaces it.
                      QTest::keyClicks(edit, typed);
                      QTest::keyClick(d->windowHandle(), Qt::Key_Return);
                  }}});
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
            QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 5000);
            QTest::qWait(200); // what the menu and the prompt left posted runs now
            const QStringList shown = shownTexts();
            QVERIFY2(!shown.isEmpty(), qPrintable(typed));
            for (const QString& t : shown)
                QVERIFY2(t.contains(typed, Qt::CaseInsensitive), qPrintable(t + u" / "_s + typed));
            QVERIFY(shown.size() < all || typed == u"a"_s);
        }
        // The menu's second item clears every filter.
        rightClickTitle();
        menuKeys({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
        QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), all, 5000);
        QTest::qWait(200);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // The error window has no frame for the window manager to place: the module centres
    // it on the screen every time it shows, never leaving it at the screen's corner.
    void theErrorWindowIsCentred_data()
    {
        QTest::addColumn<QString>("over");
        QTest::newRow("the list") << u"list"_s;
        QTest::newRow("the detail form") << u"detail"_s;
    }
    void theErrorWindowIsCentred()
    {
        QFETCH(QString, over);
        QList<QRect> shown;
        QStringList failures;
        const auto error = [&](const QString& text) {
            return Driver::Step{u"F_Erro"_s, [&shown, text](QWidget* w) {
                                    if (static_cast<TF_Erro*>(w)->Memo1->toPlainText().contains(text))
                                        shown << w->frameGeometry();
                                    static_cast<QDialog*>(w)->accept();
                                }};
        };
        for (int round = 1; round <= 3; ++round) {
            const QString text = u"Falha simulada %1."_s.arg(round);
            const auto raise = [text] { ui::guard([&] { throw Error(text); }); };
            if (over == u"list"_s) {
                failures << play(raise, {error(text)});
            } else {
                QVERIFY(m_list->MainTable->locate(u"id_requisicao_produto"_s, 1));
                failures << play([this] { m_list->B_Altera->click(); },
                                 {{u"F_RequisicaoProdutoDetalhe"_s,
                                   [raise](QWidget* w) {
                                       raise();
                                       static_cast<TF_RequisicaoProdutoDetalhe*>(w)->B_Sair->click();
                                   }},
                                  error(text)});
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QCOMPARE(shown.size(), 3);
        const QPoint centre = m_list->screen()->availableGeometry().center();
        for (const QRect& r : shown)
            QVERIFY2(
                (r.center() - centre).manhattanLength() <= 4,
                qPrintable(u"shown at %1,%2 (%3x%4)"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    }

    // A click in the empty area under the rows leaves the current row shown selected, with
    // the keyboard in the grid, and the command acts on the row the clerk sees (Enter opens it).
    void theCurrentRowIsAlwaysShown()
    {
        ui::DbGrid* g = m_list->cxGrid1;
        QApplication::setActiveWindow(m_list.get());
        QVERIFY(QTest::qWaitForWindowActive(m_list.get()));
        const int rows = g->model()->rowCount();
        QVERIFY(rows >= 2);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                          g->visualRect(g->model()->index(rows - 2, 1)).center());
        const QPoint below(20, g->visualRect(g->model()->index(rows - 1, 1)).bottom() + 20);
        QVERIFY2(g->viewport()->rect().contains(below), "no empty area under the rows");
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, below);
        QTest::qWait(100);
        const QModelIndexList selected = g->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), g->currentIndex().row());
        QVERIFY(g->hasFocus());
        const int f = m_list->MainTable->fieldIndex(u"id_requisicao_produto"_s);
        const qlonglong shown =
            m_list->MainTable->valueAt(g->datasetRow(selected.first().row()), f).toLongLong();
        qlonglong opened = 0;
        QStringList failures =
            play([g] { QTest::keyClick(g, Qt::Key_Return); },
                 {{u"F_RequisicaoProdutoDetalhe"_s, [&](QWidget* w) {
                       auto* d = static_cast<TF_RequisicaoProdutoDetalhe*>(w);
                       opened = d->header()->field(u"id_requisicao_produto"_s).value().toLongLong();
                       d->B_Sair->click();
                   }}});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QCOMPARE(opened, shown);
    }

    // The station this machine is in the demo scans by keyboard wedge: a leftover
    // requisition opens without a word about a serial port.
    void theDemoStationScansByWedge()
    {
        qputenv("ClientName", "KOLVATEST"); // the station the demo data was loaded for
        const auto unset = qScopeGuard([] { qunsetenv("ClientName"); });
        QVERIFY(m_list->MainTable->locate(u"id_requisicao_produto"_s, 3)); // a leftover requisition
        bool readerOff = false;
        const QStringList failures =
            play([this] { m_list->B_Altera->click(); },
                 {{u"F_RequisicaoProdutoDetalhe"_s, [&](QWidget* w) {
                       auto* d = static_cast<TF_RequisicaoProdutoDetalhe*>(w);
                       readerOff = !d->ComPortLeitor->isOpen() && d->edtCodigoBarras->isVisible();
                       d->B_Sair->click();
                   }}});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY(readerOff);
    }

    // A station with a serial reader whose port is missing: the warning when the form opens,
    // then "&Leitor": the set-up dialog shows its whole title; cancelled, it leaves the reader
    // as it was without another window; confirmed on a missing port, the module's own warning.
    void theReaderSetUpCancelled_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed, port missing") << true;
    }
    void theReaderSetUpCancelled()
    {
        QFETCH(bool, confirm);
        db().exec(
            u"insert into kolva_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao,"
            " porta_leitor, tipo_leitor, bits_segundos_leitor, bits_dados_leitor, bits_parada_leitor,"
            " terminal_sem_porta_serial) values (9901, 1, 'KOLVAMONITOR', 'COM1', 'S', 9600, 8, 1, 0)"_s);
        qputenv("ClientName", "KOLVAMONITOR");
        const auto undo = qScopeGuard([] {
            qunsetenv("ClientName");
            db().exec(u"delete from kolva_pcp.parametro_balanca where id_parametro_balanca = 9901"_s);
        });
        QVERIFY(m_list->MainTable->locate(u"id_requisicao_produto"_s, 3));
        QStringList failures;
        int titleRoom = 0, dialogWidth = 0;
        QString after;
        QList<Driver::Step> steps{
            {u"QMessageBox"_s,
             [&](QWidget* w) {
                 if (!static_cast<QMessageBox*>(w)->text().contains(u"não existe ou está indisponível"_s))
                     failures << u"expected the missing port's warning, found: "_s +
                                     static_cast<QMessageBox*>(w)->text();
                 static_cast<QMessageBox*>(w)->done(QMessageBox::Ok);
             }},
            {u"F_RequisicaoProdutoDetalhe"_s,
             [&](QWidget* w) {
                 auto* d = static_cast<TF_RequisicaoProdutoDetalhe*>(w);
                 d->B_Leitor->click();
                 QTest::qWait(1200);
                 d->B_Sair->click();
             }},
            {u"F_ConfiguraPorta"_s,
             [&](QWidget* w) {
                 dialogWidth = w->width();
                 titleRoom = w->fontMetrics().horizontalAdvance(w->windowTitle()) + 100;
                 expectOnScreen(w, u"port-setup"_s, failures);
                 auto* dlg = static_cast<QDialog*>(w);
                 // Whatever comes up once the dialog is gone is on top of the form.
                 QTimer::singleShot(700, this, [&] {
                     QWidget* top = QApplication::activeModalWidget();
                     if (auto* box = qobject_cast<QMessageBox*>(top)) {
                         after = u"message: "_s + box->text();
                         box->done(QMessageBox::Ok);
                     } else if (top && top->objectName() == u"F_RequisicaoProdutoDetalhe"_s) {
                         after = u"the form"_s;
                     } else if (auto* other = qobject_cast<QDialog*>(top)) {
                         after = top->objectName() + u' ' + QString::fromUtf8(top->metaObject()->className());
                         other->accept();
                     } else {
                         after = u"nothing"_s;
                     }
                 });
                 if (confirm)
                     dlg->accept();
                 else
                     dlg->reject();
             }},
        };
        failures << play([this] { m_list->B_Altera->click(); }, std::move(steps));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        if (confirm)
            QVERIFY2(after.startsWith(u"message: Porta de Comunicação parametrizada"_s), qPrintable(after));
        else
            QCOMPARE(after, u"the form"_s);
        QVERIFY2(dialogWidth >= titleRoom, qPrintable(u"%1 < %2"_s.arg(dialogWidth).arg(titleRoom)));
    }

    // The list's print: the option window, then the preview with the first page on
    // screen and its page keys and the window's own keys working from the keyboard.
    void thePrintPreview()
    {
        QStringList failures;
        bool previewed = false;
        failures << play([this] { m_list->B_Print->click(); },
                         {{u"F_RRequisicaoProduto"_s,
                           [&](QWidget* w) {
                               expectOnScreen(w, u"report-options"_s, failures);
                               static_cast<TF_RRequisicaoProduto*>(w)->B_Visualiza->click();
                               static_cast<QDialog*>(w)->reject();
                           }},
                          {u"F_Preview"_s, [&](QWidget* w) {
                               previewed = true;
                               auto* p = static_cast<TF_Preview*>(w);
                               expectOnScreen(w, u"preview"_s, failures);
                               if (QApplication::focusWidget() != p->NumEdit1)
                                   failures << u"the page number box does not have the keyboard"_s;
                               QTest::keyClick(p->NumEdit1, Qt::Key_End);
                               QScrollBar* v = p->ppViewer1->verticalScrollBar();
                               if (v->value() != v->maximum()) failures << u"End did not scroll down"_s;
                               // The window's keys win over the box's own: Ctrl+Z is "Zoom".
                               QTest::keyClick(p->NumEdit1, Qt::Key_Z, Qt::ControlModifier);
                               if (QApplication::focusWidget() != p->AdrockComboBox1)
                                   failures << u"Ctrl+Z did not go to the zoom list"_s;
                               p->NumEdit1->setFocus();
                               QTest::keyClick(p->NumEdit1, Qt::Key_Escape);
                           }}});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY(previewed);
    }

    // Esc pressed on the keyboard (through the X server, as a clerk presses it) while the
    // zoom list is open closes the list; the next Esc closes the preview.
    void escOnTheZoomListClosesTheList()
    {
        const auto escOnTheKeyboard = [] {
            return QProcess::execute(u"xdotool"_s, {u"key"_s, u"Escape"_s}) == 0;
        };
        QStringList failures;
        bool listOpened = false, listClosed = false, previewStayed = false, previewClosed = false;
        failures << play([this] { m_list->B_Print->click(); },
                         {{u"F_RRequisicaoProduto"_s,
                           [&](QWidget* w) {
                               static_cast<TF_RRequisicaoProduto*>(w)->B_Visualiza->click();
                               static_cast<QDialog*>(w)->reject();
                           }},
                          {u"F_Preview"_s, [&](QWidget* w) {
                               auto* p = static_cast<TF_Preview*>(w);
                               p->AdrockComboBox1->showPopup(); // as a click on it does
                               listOpened =
                                   QTest::qWaitFor([p] { return p->AdrockComboBox1->view()->isVisible(); });
                               if (!listOpened || !escOnTheKeyboard()) return;
                               listClosed = QTest::qWaitFor(
                                   [p] { return !p->AdrockComboBox1->view()->isVisible(); }, 3000);
                               QTest::qWait(300);
                               previewStayed = p->isVisible();
                               if (!previewStayed || !escOnTheKeyboard()) return;
                               previewClosed = QTest::qWaitFor([p] { return !p->isVisible(); }, 3000);
                           }}});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY(listOpened);
        QVERIFY(listClosed);
        QVERIFY(previewStayed);
        QVERIFY(previewClosed);
    }

    // A stored leftover requisition opens with the keyboard in the barcode field: the first
    // scan, typed through the X server as a keyboard-wedge scanner types it, is stored.
    void theFirstScanOfAStoredLeftoverRequisition()
    {
        qputenv("ClientName", "KOLVATEST"); // the demo's station: a wedge scanner
        const auto unset = qScopeGuard([] { qunsetenv("ClientName"); });
        const auto undo = keepItemsOfLeftover3();
        QVERIFY(m_list->MainTable->locate(u"id_requisicao_produto"_s, 3)); // a leftover requisition
        QString focused;
        bool typed = false;
        const QStringList failures =
            play([this] { m_list->B_Altera->click(); },
                 {{u"F_RequisicaoProdutoDetalhe"_s, [&](QWidget* w) {
                       auto* d = static_cast<TF_RequisicaoProdutoDetalhe*>(w);
                       QWidget* f = QApplication::focusWidget();
                       focused = f ? f->objectName() : u"nothing"_s;
                       typed = QProcess::execute(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"8"_s,
                                                                u"10010000100102001000"_s}) == 0 &&
                               QProcess::execute(u"xdotool"_s, {u"key"_s, u"Return"_s}) == 0;
                       (void)QTest::qWaitFor([] { return boxesOfLeftover3().size() == 2; }, 5000);
                       d->B_Sair->click();
                   }}});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY(typed);
        QCOMPARE(focused, u"edtCodigoBarras"_s);
        QCOMPARE(boxesOfLeftover3(), (QStringList{u"100101"_s, u"100102"_s}));
    }

    // A date that does not exist, typed through the X server and left with Tab, is told once
    // as a warning; Esc then asks about the unsaved changes and, discarded, closes the form
    // with no other message.
    void aBadDateNeverTrapsTheForm()
    {
        QList<QPointer<QMessageBox>> seen; // every message box that came up, once each
        QStringList texts;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                if (!seen.contains(box)) {
                    seen << box;
                    texts << box->text();
                }
        });
        watch.start(10);
        QString warningTitle;
        QMessageBox::Icon warningIcon = QMessageBox::NoIcon;
        QPointer<QWidget> detail;
        const auto xkey = [](const char* key) {
            return QProcess::execute(u"xdotool"_s, {u"key"_s, QString::fromLatin1(key)}) == 0;
        };
        QList<Driver::Step> steps{
            {u"F_RequisicaoProdutoDetalhe"_s,
             [&](QWidget* w) {
                 detail = w;
                 auto* d = static_cast<TF_RequisicaoProdutoDetalhe*>(w);
                 d->cxDBDateEdit1->setFocus();
                 d->cxDBDateEdit1->selectAll();
                 QProcess::execute(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"40"_s, u"77/72/2026"_s});
                 xkey("Tab");
             }},
            {u"QMessageBox"_s,
             [&](QWidget* w) {
                 auto* box = static_cast<QMessageBox*>(w);
                 warningTitle = box->windowTitle();
                 warningIcon = box->icon();
                 box->done(QMessageBox::Ok);
                 // Esc on the keyboard once the form is on top again.
                 QTimer::singleShot(600, [&] { xkey("Escape"); });
             }},
            {u"QMessageBox"_s, [&](QWidget* w) { static_cast<QMessageBox*>(w)->done(QMessageBox::No); }},
        };
        QStringList failures = play([this] { m_list->B_Novo->click(); }, std::move(steps));
        QTest::qWait(500); // a message that came back after the form closed shows by now
        watch.stop();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY2(texts.size() == 2, qPrintable(texts.join(u" | "_s)));
        QVERIFY2(texts[0].contains(u"não é uma data válida"_s), qPrintable(texts[0]));
        QCOMPARE(warningTitle, ui::dlgCaption(ui::DlgType::Warning));
        QCOMPARE(warningIcon, QMessageBox::Warning);
        QVERIFY2(texts[1].startsWith(u"Dados alterados"_s), qPrintable(texts[1]));
        QVERIFY(detail.isNull() || !detail->isVisible());
    }

    // A refused scan's message on screen while a keyboard-wedge scanner goes on typing:
    // its codes land on the message box, which neither takes them nor closes on their
    // Enter; they are stored once the message is closed.
    void aScanRefusalWhileTheScannerGoesOn()
    {
        const auto undo = keepItemsOfLeftover3();
        const auto label20 = [](qlonglong box) {
            return u"1001"_s + u"%1"_s.arg(box, 10, 10, QChar(u'0')) + u"001000"_s;
        };
        QVERIFY(m_list->MainTable->locate(u"id_requisicao_produto"_s, 3)); // a leftover requisition
        QStringList failures;
        bool boxStayedOpen = false;
        QString refusal;
        QList<Driver::Step> steps{
            {u"F_RequisicaoProdutoDetalhe"_s,
             [&](QWidget* w) {
                 expectOnScreen(w, u"leftover-detail"_s, failures);
                 auto* d = static_cast<TF_RequisicaoProdutoDetalhe*>(w);
                 d->edtCodigoBarras->setFocus();
                 QTest::keyClicks(d->edtCodigoBarras, label20(100202)); // shipped
                 QTest::keyClick(d->edtCodigoBarras, Qt::Key_Return);
                 d->B_Sair->click();
             }},
            {u"QMessageBox"_s,
             [&](QWidget* w) {
                 auto* box = static_cast<QMessageBox*>(w);
                 expectOnScreen(box, u"scan-refusal"_s, failures);
                 refusal = box->text();
                 for (qlonglong b : {100102, 100103}) {
                     QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : box,
                                      label20(b));
                     QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box,
                                     Qt::Key_Return);
                 }
                 QTest::qWait(200);
                 boxStayedOpen = box->isVisible();
                 box->done(QMessageBox::Ok);
             }},
        };
        failures << play([this] { m_list->B_Altera->click(); }, std::move(steps));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY2(refusal.contains(u"esta Expedida no Sistema!"_s), qPrintable(refusal));
        QVERIFY(boxStayedOpen);
        QCOMPARE(boxesOfLeftover3(), (QStringList{u"100101"_s, u"100102"_s, u"100103"_s}));
    }
};

QTEST_MAIN(TstDisplay)
#include "tst_display.moc"
