// The requisition list and detail form against the demo data, driven through their
// controls: search filters, close and reopen, new requisitions with their checks,
// the header's locks, marking and deleting items.
#include "C_PesquisaGlobal5.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "listwindow.h"
#include "module_globals.h"
#include "rotinasbanco.h"
#include "testdb.h"
#include "ui.h"
#include "wiring.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <libpq-fe.h>

using namespace kolva;
using namespace Qt::StringLiterals;
using kolva::test::openList;

// Qt Test fixture for the requisition list and its detail form. QTEST_MAIN runs the private slots
// as tests in the order they are declared. initTestCase and cleanupTestCase bracket the whole run,
// and init and cleanup bracket each test. The members hold state the tests share: the test
// database, a raw libpq connection, and the exceptions caught by the UI handler.
class TstRequisicao : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // Raw libpq connection opened in initTestCase and handed to DBSync. cleanupTestCase closes it
    // with PQfinish before m_db is reset, so the connection goes away before the test database
    // object that gave it out.
    PGconn* m_host = nullptr;
    // Exception texts that reach the UI exception handler end up here. cleanup fails the test
    // unless the list is empty. A test that expects a refusal from the database must therefore
    // check the entry itself and clear the list before it ends.
    QStringList m_errors;

    // Statements go through db().exec. theListOpensInTwoRoundTrips and periodStartAfterItsEnd
    // compare db().stats() readings taken before and after an action, so a helper query placed
    // between two readings would be counted with the action.
    data::Result sql(const QString& s, const data::Params& p = {}) { return db().exec(s, p); }
    // A list window as the entry point opens it, shown.
    QList<qlonglong> ids(TF_RequisicaoProduto* w)
    {
        // Reads every record of MainTable, whatever the grid's column filters hide. shownIds is
        // the variant that sees only the rows the grid shows.
        QList<qlonglong> out;
        // The field index is looked up once, not on each of the recordCount() iterations.
        const int f = w->MainTable->fieldIndex(QStringLiteral("id_requisicao_produto"));
        for (int i = 0; i < w->MainTable->recordCount(); ++i)
            out << w->MainTable->valueAt(i, f).toLongLong();
        // Sorted ascending, so the comparison with SQL results ordered by 1 does not depend on the
        // order the list uses.
        std::sort(out.begin(), out.end());
        return out;
    }
    static void type(QWidget* e, const QString& text)
    {
        // The window is made active first, so the field really holds the application's focus.
        // Later Tab presses and exit checks then behave as they would for a user.
        QApplication::setActiveWindow(e->window());
        e->setFocus();
        // For a line edit, the existing text is selected so the typed text replaces it. For
        // example, a field holding "10" that is typed "2" ends as "2", not "102". Other widgets
        // receive the text at their cursor.
        if (auto* l = qobject_cast<QLineEdit*>(e)) l->selectAll();
        // keyClicks sends one key event per character, so the field's input rules see each one.
        // The tests rely on this when letters vanish from numeric fields: "9x9" ends as "99".
        QTest::keyClicks(e, text);
    }
    // The role switch lasts for the session until RESET SESSION AUTHORIZATION. cleanup runs that
    // reset, and so does the guard from keepRequisicao.
    void asUser(const QString& role) { sql(QStringLiteral("SET SESSION AUTHORIZATION ") + role); }

    // Puts a requisition header's situation and stamps back as they were when the scope ends,
    // whatever the test did or where it stopped.
    auto keepRequisicao(qlonglong id)
    {
        // Reads the header's situation and both the closing and approval stamps before the test
        // touches them. The select returns one row whose columns follow the order of the list
        // below.
        const data::Result before =
            sql(u"select situacao, data_fechamento, usuario_fechamento, data_aprovacao,"
                " usuario_aprovacao from kolva_ven.requisicao_produto"
                " where id_requisicao_produto = :id"_s,
                {{"id", id}});
        // The parameters are named after the columns, so the restoring update binds each saved
        // value to the placeholder of the same name. For requisition 1, p holds "id" plus the five
        // values read in row 0.
        data::Params p{{"id", id}};
        const QStringList columns{u"situacao"_s, u"data_fechamento"_s, u"usuario_fechamento"_s,
                                  u"data_aprovacao"_s, u"usuario_aprovacao"_s};
        for (int c = 0; c < columns.size(); ++c)
            p.set(columns[c], before.value(0, c));
        // The guard captures p by value and this. The caller keeps it as "const auto keep", so it
        // runs when the test's scope ends, including an early return from a failed QVERIFY. RESET
        // comes first because the test may have switched to a role that lacks update rights.
        return qScopeGuard([this, p] {
            sql(u"RESET SESSION AUTHORIZATION"_s);
            sql(u"update kolva_ven.requisicao_produto set situacao = :situacao, data_fechamento = "
                u":data_fechamento,"
                " usuario_fechamento = :usuario_fechamento, data_aprovacao = :data_aprovacao,"
                " usuario_aprovacao = :usuario_aprovacao where id_requisicao_produto = :id"_s,
                p);
        });
    }

    // Alt+letter clashes among the controls a window shows: buttons, labels with a buddy,
    // group boxes. Menu items count only inside their menu.
    static QStringList mnemonicClashes(QWidget* window)
    {
        // Groups the visible texts by the key sequence of their mnemonic. QKeySequence::mnemonic
        // turns "&Fechar" into Alt+F and gives an empty sequence for text without an ampersand,
        // which note() skips.
        QHash<QKeySequence, QStringList> byKey;
        const auto note = [&](QWidget* w, const QString& text) {
            const QKeySequence k = QKeySequence::mnemonic(text);
            // Only widgets whose top-level window is this window, and that are visible to it,
            // count. Hidden buttons and controls of another window found among the children do not
            // clash.
            if (!k.isEmpty() && w->window() == window && w->isVisibleTo(window)) byKey[k] << text;
        };
        for (auto* b : window->findChildren<QAbstractButton*>())
            note(b, b->text());
        // Labels count only when they have a buddy, since that is the case the check covers.
        for (auto* l : window->findChildren<QLabel*>())
            if (l->buddy()) note(l, l->text());
        for (auto* g : window->findChildren<QGroupBox*>())
            note(g, g->title());
        QStringList out;
        // Each key shared by more than one text becomes one line, such as "F_X Alt+F: &Fechar,
        // &Filtro". The result is empty when no key is shared.
        for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
            if (it->size() > 1)
                out << u"%1 %2: %3"_s.arg(window->objectName(), it.key().toString(), it->join(u", "_s));
        return out;
    }
    // Keys that carry their text, accented letters too (keyClicks takes ASCII only).
    static void typeText(QWidget* w, const QString& text)
    {
        // Each character is sent as Key_unknown with the character as the event's text. A line
        // edit inserts the text, so characters such as "í" or "Ã" arrive, which keyClicks cannot
        // send.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // The requisitions the list shows.
    QList<qlonglong> shownIds(TF_RequisicaoProduto* w)
    {
        // Walks the grid's model rows, which leave out the rows hidden by column filters. Each row
        // is mapped to its record with datasetRow before the id is read.
        QList<qlonglong> out;
        const int f = w->MainTable->fieldIndex(u"id_requisicao_produto"_s);
        for (int i = 0; i < w->cxGrid1->model()->rowCount(); ++i)
            out << w->MainTable->valueAt(w->cxGrid1->datasetRow(i), f).toLongLong();
        std::sort(out.begin(), out.end());
        return out;
    }
    // The list's requisitions (company 1, the last 60 days) that also meet a condition.
    QList<qlonglong> listedWhere(const QString& condition)
    {
        // The condition is spliced into the SQL as text. "true" gives the list's whole default
        // period and "false" gives an empty list. The company and the 60-day window match what the
        // list shows when it opens.
        QList<qlonglong> out;
        const data::Result r =
            sql(u"select r.id_requisicao_produto from kolva_ven.requisicao_produto r"
                " where r.codigo_empresa = 1 and r.data_movimento between current_date - 60 and current_date"
                " and (%1) order by 1"_s.arg(condition));
        for (int i = 0; i < r.rowCount(); ++i)
            out << r.value(i, 0).toLongLong();
        return out;
    }
    // A right click on a column title, then a click on an item of the menu it opens.
    static void chooseFromTitleMenu(QTableView* grid, int column, const QString& item)
    {
        // Aims at the middle of the column's title. The event is sent synchronously, so the menu
        // must already be the active popup when sendEvent returns.
        QHeaderView* h = grid->horizontalHeader();
        const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, h->viewport()->mapToGlobal(at));
        QApplication::sendEvent(h->viewport(), &click);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A failed check here marks the test failed and returns from this helper only. The
        // caller's later comparisons then fail as well.
        QVERIFY2(menu, "no menu on the column title");
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == item) chosen = a;
        // The last action whose text equals item is chosen. A missing or disabled item fails with
        // the item's text as the message.
        QVERIFY2(chosen && chosen->isEnabled(), qPrintable(item));
        // The click lands at the centre of the action's rectangle. Triggering an item closes the
        // menu, which the next check requires.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        QVERIFY(!menu->isVisible());
        // What the item opens comes on the next turn of the event loop.
        QCoreApplication::processEvents();
    }
    // Drags the right border of a column title by dx; the column's new width.
    static int dragTitleBorder(QTableView* grid, int column, int dx)
    {
        QHeaderView* h = grid->horizontalHeader();
        // The last pixel of the section, where the header's resize grip sits. For a section
        // starting at 100 and 80 wide, edge is 179. With dx 90, the mouse moves to 224 and then to
        // 269 before the release.
        const int edge = h->sectionViewportPosition(column) + h->sectionSize(column) - 1;
        const int y = h->height() / 2;
        QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
        // The move is made in two steps, so the header sees a drag in progress before the button
        // comes up.
        QTest::mouseMove(h->viewport(), QPoint(edge + dx / 2, y));
        QTest::mouseMove(h->viewport(), QPoint(edge + dx, y));
        QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(edge + dx, y));
        return h->sectionSize(column);
    }
    // Titles no narrower than their text and margins, for every visible column.
    static QStringList clippedTitles(QTableView* grid)
    {
        QStringList out;
        QHeaderView* h = grid->horizontalHeader();
        // PM_HeaderMargin counts once on each side of the title text.
        const int margins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int c = 0; c < h->count(); ++c) {
            if (h->isSectionHidden(c)) continue;
            const QString title = h->model()->headerData(c, Qt::Horizontal).toString();
            // The width a title needs: its text advance in the header's font plus both margins. A
            // column of 60 for a title needing 72 yields "Title: 60 < 72".
            const int needed = h->fontMetrics().horizontalAdvance(title) + margins;
            if (h->sectionSize(c) < needed)
                out << u"%1: %2 < %3"_s.arg(title).arg(h->sectionSize(c)).arg(needed);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        // The order matters. The database must exist before the raw connection, the windows must
        // be registered before the module starts, and DBSync runs on the raw connection. The
        // handler is installed last, so errors raised during these steps do not go to m_errors.
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        registerModuleWindows();
        moduleStartup();
        DBSync(m_host);
        ui::setExceptionHandler([this](const std::exception& e) { m_errors << QString::fromUtf8(e.what()); });
    }
    // Errors left by one test must not fail the next one.
    void init() { m_errors.clear(); }
    void cleanup()
    {
        // Fails the test that just ran if any exception reached the UI handler. The message lists
        // every collected text, one per line.
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
        // Undoes any asUser from the test, so the next test runs under the login role again.
        sql(QStringLiteral("RESET SESSION AUTHORIZATION"));
    }
    void cleanupTestCase()
    {
        // Tears down in the reverse order of initTestCase: the module first, then the raw
        // connection, then the test database.
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    // A station on a remote link: the list's opening reads (filter criteria, the user's
    // restrictions, the companies, the session's company, the server's date) go in one round
    // trip, the list itself in one more (the detail form made with the list reads nothing
    // until it is opened).
    void theListOpensInTwoRoundTrips()
    {
        // The difference between the two readings counts only what openList did. With 40 round
        // trips before, the count after must be 42.
        const auto before = db().stats();
        auto w = openList();
        QCOMPARE(db().stats().roundTrips - before.roundTrips, 2);
        QVERIFY(w->MainTable->recordCount() > 0);
        // The company combo opens on the entry for company 1.
        QVERIFY(w->Combo_Empresa->currentText().startsWith(QStringLiteral("( 01) ")));
        // The period's end defaults to the server's date, not the station's clock.
        QCOMPARE(w->cxDateFinal->date(), DataServidor().date());
    }

    // "Altera": the user's restrictions and the detail form's opening reads (the workflow
    // setting, the items, the movement type, the label parameter, the batch permission) go
    // in one round trip, and the form shows the requisition's items as stored and the
    // batch command the user may use.
    void theDetailOpensInOneRoundTrip()
    {
        auto w = openList();
        // Puts MainTable's cursor on requisition 1, the record B_Altera opens.
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, 1));
        const int stored =
            sql(u"select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = 1"_s)
                .value(0, 0)
                .toInt();
        QVERIFY(stored > 0);
        // The values start impossible (-1, false), so they fail the comparisons if the form never
        // opens and the handler never runs.
        qint64 trips = -1;
        int shown = -1;
        QString movimentacao;
        bool batch = false;
        ui::Script script;
        const auto before = db().stats();
        // The handler runs while the form is shown. The round trips read there include the form's
        // opening reads but not its closing. B_Sair closes the form, and its result becomes the
        // handler's return value.
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            trips = db().stats().roundTrips - before.roundTrips;
            shown = e->cxGrid1->model()->rowCount();
            movimentacao = e->Q_BuscaTipoMovimentacao->field(u"descricao"_s).asString();
            batch = e->b_RequisitarLote->isVisible();
            e->B_Sair->click();
            return d->result();
        });
        // The click returns only after the modal form has come and gone, so the captured values
        // are final here.
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(trips, 1);
        QVERIFY(batch);
        QCOMPARE(shown, stored);
        // The form must show the description of the movement type joined to requisition 1, as read
        // by a separate query.
        QCOMPARE(
            movimentacao,
            sql(u"select t.descricao from kolva_mat.tipo_movimentacao t join kolva_ven.requisicao_produto r"
                u" using (codigo_tipo_movimentacao) where r.id_requisicao_produto = 1"_s)
                .value(0, 0)
                .toString());
    }

    void showsTheCompanysRequisitionsOfThePeriod()
    {
        auto w = openList();
        QCOMPARE(w->windowTitle(), QStringLiteral("Requisição de Produto"));
        QVERIFY(w->Combo_Empresa->currentText().startsWith(QStringLiteral("( 01) ")));
        QCOMPARE(w->lblAlmoxarifado->text(), QStringLiteral("Todos"));
        const QDate hoje = DataServidor().date();
        // The period defaults to the 60 days before the server's date, inclusive at both ends.
        QCOMPARE(w->cxDateInicial->date(), hoje.addDays(-60));
        QCOMPARE(w->cxDateFinal->date(), hoje);
        // The expected ids use the same company and date bounds as the list's default search.
        const QList<qlonglong> expected = [&] {
            QList<qlonglong> out;
            const data::Result r = sql(QStringLiteral(
                "select id_requisicao_produto from kolva_ven.requisicao_produto where codigo_empresa = 1"
                " and data_movimento between current_date - 60 and current_date order by 1"));
            for (int i = 0; i < r.rowCount(); ++i)
                out << r.value(i, 0).toLongLong();
            return out;
        }();
        // More than two rows make the comparison meaningful. The later tests that pick middle rows
        // need this too.
        QVERIFY(expected.size() > 2);
        QCOMPARE(ids(w.get()), expected);
        // The filter button stays hidden by default.
        QVERIFY(!w->toolButtonVisible(w->B_Filtro));
    }

    void filters_data()
    {
        // Each row sets the two situation boxes and the warehouse code, and gives the SQL
        // condition that must select the same requisitions.
        QTest::addColumn<bool>("abertas");
        QTest::addColumn<bool>("fechadas");
        QTest::addColumn<QString>("almoxarifado");
        QTest::addColumn<QString>("where");
        // With neither box checked the list must come back empty, so "false" stands for zero rows.
        QTest::newRow("both situations unchecked") << false << false << "0"
                                                   << "false";
        QTest::newRow("open only") << true << false << "0"
                                   << "situacao = 'A'";
        QTest::newRow("closed only") << false << true << "0"
                                     << "situacao = 'F'";
        // "0" in the other rows adds no warehouse condition, while "12" narrows the list to that
        // one warehouse.
        QTest::newRow("one warehouse") << true << true << "12"
                                       << "codigo_almoxarifado = 12";
    }
    void filters()
    {
        QFETCH(bool, abertas);
        QFETCH(bool, fechadas);
        QFETCH(QString, almoxarifado);
        QFETCH(QString, where);
        auto w = openList();
        w->ckbAbertas->setChecked(abertas);
        w->ckbFechadas->setChecked(fechadas);
        w->chbxPeriodo->setChecked(false); // the dates are passed but ignored
        // Dates far from the demo data: had they counted, every row would have been left out.
        w->cxDateInicial->setDate(QDate(2000, 1, 1));
        w->cxDateFinal->setDate(QDate(2000, 1, 2));
        w->edtAlmoxarifado->setText(almoxarifado);
        // Runs the field's exit check directly, as leaving the field would, so the code is taken
        // in before the search.
        w->edtAlmoxarifadoExit();
        w->B_Localiza->click();
        const data::Result r =
            sql(QStringLiteral(
                    "select count(*) from kolva_ven.requisicao_produto where codigo_empresa = 1 and ") +
                where);
        // The expected count has no date bound, which proves that the period was ignored.
        QCOMPARE(w->MainTable->recordCount(), r.value(0, 0).toInt());
        // Altera is enabled exactly when the search found at least one requisition.
        QCOMPARE(w->B_Altera->isEnabled(), r.value(0, 0).toInt() > 0);
    }

    void unknownWarehouseKeepsTheCode()
    {
        auto w = openList();
        ui::Script script;
        // The warning is expected before the field is typed, since the check that raises it runs
        // on exit.
        script.answer(QStringLiteral("O Almoxarifado informado não existe!"));
        type(w->edtAlmoxarifado, QStringLiteral("9x9"));
        QCOMPARE(w->edtAlmoxarifado->text(), QStringLiteral("99")); // letters are dropped
        w->edtAlmoxarifadoExit();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.first().caption, QStringLiteral(".:: Advetência ::."));
        QCOMPARE(w->edtAlmoxarifado->text(), QStringLiteral("99"));
        // An unknown code clears the warehouse name but keeps the code, so the user can correct
        // it.
        QCOMPARE(w->lblAlmoxarifado->text(), QString());
        w->B_Localiza->click();
        // The search still uses the unknown code, so it matches nothing rather than every
        // warehouse.
        QVERIFY(w->MainTable->isEmpty());
        // A known code restores the name, which shows the label follows each check.
        w->edtAlmoxarifado->setText(QStringLiteral("10"));
        w->edtAlmoxarifadoExit();
        QCOMPARE(w->lblAlmoxarifado->text(), QStringLiteral("ALMOXARIFADO CENTRAL"));
    }

    // A clerk's bad warehouse code: one warning whatever leaves the field, F3 goes straight
    // to the lookup, and the keyboard is back in the field after the warning.
    void unknownWarehouseWarnsOnce()
    {
        auto w = openList();
        QApplication::setActiveWindow(w.get());
        ui::Script script;
        script.answer(QStringLiteral("O Almoxarifado informado não existe!"));
        type(w->edtAlmoxarifado, QStringLiteral("999"));
        // Tab leaves the field, which runs the check and the warning. Focus must then come back to
        // the field.
        QTest::keyClick(w->edtAlmoxarifado, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->edtAlmoxarifado);
        QTest::keyClick(w->edtAlmoxarifado, Qt::Key_Tab); // the same value: no second warning
        w->B_Localiza->click();
        QVERIFY(w->MainTable->isEmpty());
        // F3 over the same value opens the lookup without a warning first.
        script.modal(QString(), [](QDialog*) { return int(QDialog::Rejected); });
        w->edtAlmoxarifado->setFocus();
        QTest::keyClick(w->edtAlmoxarifado, Qt::Key_F3);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.size(), 1);
        // A new bad value is a new warning.
        script.answer(QStringLiteral("O Almoxarifado informado não existe!"));
        // A different unknown code must raise the warning again, bringing the count to two.
        type(w->edtAlmoxarifado, QStringLiteral("998"));
        QTest::keyClick(w->edtAlmoxarifado, Qt::Key_Tab);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.size(), 2);
    }

    // The detail form's items of a header without a warehouse (the query left-joins it)
    // read " - " as their warehouse, as the original database joined a null code and name
    // with ||, not nothing.
    void itemsOfAHeaderWithoutWarehouse()
    {
        // The header is inserted with a null warehouse, so the item query's join finds no
        // warehouse for it.
        const qlonglong id =
            sql(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao)"
                u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, null, 5, 'OSA', 'A')"
                u" returning id_requisicao_produto"_s)
                .value(0, 0)
                .toLongLong();
        // One plain item with unit values, enough for the item query to return one row.
        sql(u"insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, "
            u"id_requisicao_produto,"
            u" sequencial_produto, peso, quantidade, codigo_unidade_digitada, valor_unitario, valor_total,"
            u" usuario, origem) values (nextval('kolva_ven.sq_requisicao_produto_item'), :id, 1, 1, 1, 'KG',"
            u" 1, 1, session_user, 'M')"_s,
            {{u"id"_s, id}});
        // The guard deletes the items before the header, because the database refuses to delete a
        // header that still has items (see refusedDeleteKeepsTheRow).
        const auto undo = qScopeGuard([&] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
        });
        // (The list does not show such a header; the detail form's item query is read as
        // the form reads it.)
        auto w = openList();
        // The item query of the detail form built with the list, read without showing the form.
        data::Dataset* q = w->detalhe()->qryRequisicaoProdutoItem;
        q->close();
        // The header key is passed as a double.
        q->setParam(u"id_requisicao_produto"_s, double(id));
        q->open();
        const int rows = q->recordCount();
        const QVariant shown = q->field(u"almoxarifado"_s).value();
        // The query is closed again, so the form's state is as it was before the check.
        q->close();
        QCOMPARE(rows, 1);
        // The warehouse column reads " - " when both the code and the name are null.
        QCOMPARE(shown, QVariant(u" - "_s));
    }

    // A code longer than a warehouse code holds stops at its ninth digit: nothing out of
    // the column's range reaches the database, neither from the check nor from the search.
    void warehouseCodeKeepsToItsRange()
    {
        auto w = openList();
        QApplication::setActiveWindow(w.get());
        ui::Script script;
        script.answer(QStringLiteral("O Almoxarifado informado não existe!"));
        // Twenty digits typed.
        type(w->edtAlmoxarifado, QStringLiteral("12345678901234567890"));
        // The field keeps only the first nine digits.
        QCOMPARE(w->edtAlmoxarifado->text(), QStringLiteral("123456789"));
        // Tab runs the exit check on the nine-digit code. The script expects exactly one "does not
        // exist" warning from it.
        QTest::keyClick(w->edtAlmoxarifado, Qt::Key_Tab);
        w->B_Localiza->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The search with the out-of-range code finds nothing, and it raises no database error,
        // which cleanup would report.
        QVERIFY(w->MainTable->isEmpty());
    }

    void periodStartAfterItsEnd()
    {
        auto w = openList();
        const QList<qlonglong> before = ids(w.get());
        ui::Script script;
        script.answer(QStringLiteral("A data inicial é maior que a data final."));
        // A start one day after the end.
        w->cxDateInicial->setDate(w->cxDateFinal->date().addDays(1));
        // No statement may run between this reading and the check after the click. The refusal
        // must come before any query.
        const qint64 statements = db().stats().statements;
        w->B_Localiza->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(db().stats().statements, statements); // no query ran
        // The list keeps the rows it had before the refused search.
        QCOMPARE(ids(w.get()), before);
        // Focus goes to the start date, the field to correct.
        QCOMPARE(QApplication::focusWidget(), w->cxDateInicial);
        w->chbxPeriodo->setChecked(false);
        QVERIFY(!w->cxDateInicial->isEnabled() && !w->cxDateFinal->isEnabled());
        // Unchecking the period disables both date fields.
        w->B_Localiza->click(); // no period: the dates do not count
        // The search without a period must list at least as many rows as the default 60 days did.
        QVERIFY(w->MainTable->recordCount() >= before.size());
        w->chbxPeriodo->setChecked(true);
        QVERIFY(w->cxDateInicial->isEnabled() && w->cxDateFinal->isEnabled());
    }

    // Column filters hide rows; the commands act only on rows the user can see.
    void commandsFollowTheShownRows()
    {
        auto w = openList();
        QVERIFY(w->MainTable->recordCount() > 2);
        // The six commands that act on the current row, each as a button or a menu item.
        const auto enabled = [&] {
            return QList<bool>{w->B_Altera->isEnabled(), w->B_Exclui->isEnabled(), w->B_Fechar->isEnabled(),
                               w->B_Print->isEnabled(),  w->Altera1->isEnabled(),  w->Exclui1->isEnabled()};
        };
        // All six are on while rows are shown.
        QCOMPARE(enabled(), QList<bool>(6, true));
        const int idColumn = 0;
        // Column 0 holds the requisition id, and no id contains this text, so the filter hides
        // every row.
        w->cxGrid1->setColumnFilter(idColumn, QStringLiteral("no such requisition"));
        QCOMPARE(w->cxGrid1->model()->rowCount(), 0);
        QCOMPARE(enabled(), QList<bool>(6, false));
        // A script with no expected windows: any window opened by the commands below is reported
        // by verify().
        ui::Script script; // nothing may open
        // Both the keyboard route and the menu item must do nothing while no row is shown.
        QTest::keyClick(w->cxGrid1, Qt::Key_Return, Qt::AltModifier);
        w->Altera1->trigger();
        w->cxGrid1->clearFilters();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // Clearing the filters turns the commands back on.
        QCOMPARE(enabled(), QList<bool>(6, true));
        // A filter that hides the current row moves the cursor to a row that is shown.
        const qlonglong shownId = w->MainTable->valueAt(1, 0).toLongLong();
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), w->MainTable->valueAt(0, 0)));
        // The cursor sits on record 0, and the filter keeps only record 1's id. The current row is
        // hidden, so the cursor must move to the one row left.
        w->cxGrid1->setColumnFilter(idColumn, QString::number(shownId));
        QCOMPARE(w->cxGrid1->model()->rowCount(), 1);
        QCOMPARE(w->MainTable->field(QStringLiteral("id_requisicao_produto")).value().toLongLong(), shownId);
        w->cxGrid1->clearFilters();
    }

    // From a leftover type back to a plain one: items are added and changed one by one again.
    void itemCommandsFollowTheMovementType()
    {
        auto w = openList();
        QList<bool> afterLeftover, afterPlain;
        ui::Script script;
        // A new requisition's form asks the "Dados alterados" question when it closes. No leaves
        // nothing stored.
        script.answer(QStringLiteral("Dados alterados"), QMessageBox::No);
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            const auto commands = [e] {
                return QList<bool>{e->b_Adiciona->isEnabled(), e->b_Modifica->isEnabled(),
                                   e->Adiciona1->isEnabled(), e->Modifica1->isEnabled()};
            };
            // Type 2 is the leftover type in headerChecksOnSave_data. Tab runs the type's check,
            // which switches the item commands.
            type(e->DBEdit3, QStringLiteral("2"));
            QTest::keyClick(e->DBEdit3, Qt::Key_Tab);
            afterLeftover = commands();
            // Type 1 is a plain type, and going back to it must turn the commands on again.
            type(e->DBEdit3, QStringLiteral("1"));
            QTest::keyClick(e->DBEdit3, Qt::Key_Tab);
            afterPlain = commands();
            e->B_Sair->click();
            return d->result();
        });
        // The menu item opens a new requisition. The handler's results are read only after the
        // modal form has gone.
        w->Novo1->trigger();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(afterLeftover, QList<bool>(4, false));
        QCOMPARE(afterPlain, QList<bool>(4, true));
    }

    // The field that has the keyboard shows it as soon as a window opens.
    void focusShownWhenAWindowOpens()
    {
        auto w = openList();
        // WA_KeyboardFocusChange makes Qt draw the focus indicator. It is set on both windows from
        // the start, rather than after the first keyboard focus change.
        QVERIFY(w->testAttribute(Qt::WA_KeyboardFocusChange));
        ui::Script script;
        bool detailShows = false;
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            detailShows = d->testAttribute(Qt::WA_KeyboardFocusChange);
            static_cast<TF_RequisicaoProdutoDetalhe*>(d)->B_Sair->click();
            return d->result();
        });
        script.answer(QStringLiteral("Dados alterados"), QMessageBox::No);
        w->Novo1->trigger();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(detailShows);
    }

    // In every language no two controls of a window answer to the same Alt+letter.
    void noSharedMnemonics_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Português") << 1;
        QTest::newRow("Español") << 2;
        QTest::newRow("English") << 3;
    }
    void noSharedMnemonics()
    {
        QFETCH(int, language);
        // Switches the interface language. The guard puts back language 1 even when a check fails.
        globals().DataModule_Library->setLanguage(language);
        const auto back = qScopeGuard([] { globals().DataModule_Library->setLanguage(1); });
        auto w = openList();
        QStringList clashes;
        // On an open and on a closed requisition: the close command changes its caption.
        for (const char* situacao : {"A", "F"}) {
            // The list is checked once on an open row and once on a closed one, since the close
            // command's caption differs between them.
            QVERIFY(w->MainTable->locate(QStringLiteral("situacao"), QString::fromLatin1(situacao)));
            clashes << mnemonicClashes(w.get());
        }
        ui::Script script;
        // An answer with an empty text. Per the comment beside it, it covers the close question if
        // one is asked.
        script.answer(QString(), QMessageBox::No); // the close question, if any
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            clashes << mnemonicClashes(d);
            e->B_Sair->click();
            return d->result();
        });
        w->Novo1->trigger();
        // A handler that rejects the window opened by btnAlmoxarifado, so that window is checked
        // as well.
        script.modal(QString(), [&](QDialog* d) {
            clashes << mnemonicClashes(d);
            return int(QDialog::Rejected);
        });
        w->btnAlmoxarifado->click();
        // All clashes from the list, the detail form and the lookup are reported together, one per
        // line.
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(u'\n')));
    }

    void localeFollowsTheLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("january");
        QTest::newRow("Português") << 1 << "pt_BR"
                                   << "janeiro";
        QTest::newRow("Español") << 2 << "es_ES"
                                 << "enero";
        QTest::newRow("English") << 3 << "en_US"
                                 << "January";
    }
    void localeFollowsTheLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, locale);
        QFETCH(QString, january);
        globals().DataModule_Library->setLanguage(language);
        const auto back = qScopeGuard([] { globals().DataModule_Library->setLanguage(1); });
        // The default QLocale follows the chosen language.
        QCOMPARE(QLocale().name(), locale);
        auto w = openList();
        // The period's calendar speaks the language.
        QCOMPARE(w->cxDateInicial->locale().standaloneMonthName(1).toLower(), january.toLower());
    }

    // A user without update rights: each requisition shows its own items, only "&Sair" works.
    void readOnlyUserSeesEachRequisitionsItems()
    {
        // A role without update rights, kept until cleanup resets the session.
        asUser(QStringLiteral("kolva_consulta"));
        auto w = openList();
        // Requisition 1 is opened again after requisition 2, which shows that the form does not
        // keep the items of the previous opening.
        for (const qlonglong id : {1, 2, 1}) {
            QList<qlonglong> itemOwners;
            QStringList enabled;
            ui::Script script;
            script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
                auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
                data::Dataset* items = e->qryRequisicaoProdutoItem;
                const int f = items->fieldIndex(QStringLiteral("id_requisicao_produto"));
                for (int i = 0; i < items->recordCount(); ++i)
                    itemOwners << items->valueAt(i, f).toLongLong();
                // Counts visible, enabled tool buttons with a caption. Lookup buttons show "..."
                // and are left out.
                for (auto* b : e->findChildren<QToolButton*>())
                    if (b->isEnabled() && b->isVisibleTo(e) && !b->text().isEmpty() && b->text() != u"..."_s)
                        enabled << b->objectName();
                e->B_Sair->click();
                return d->result();
            });
            QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), id));
            w->B_Altera->click();
            QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
            const qlonglong expected =
                sql(u"select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                    {{"id", id}})
                    .value(0, 0)
                    .toLongLong();
            QCOMPARE(itemOwners.size(), expected);
            QVERIFY(
                std::all_of(itemOwners.cbegin(), itemOwners.cend(), [id](qlonglong o) { return o == id; }));
            QCOMPARE(enabled, QStringList{u"B_Sair"_s});
        }
    }

    // After a requisition whose items lock its header, a new one starts with every field open.
    void newRequisitionAfterALockedOne()
    {
        auto w = openList();
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 1)); // has items
        QList<bool> lockedSeen, newSeen;
        // Whether each field takes input: the warehouse and type fields must be enabled and
        // writable, and their lookup buttons enabled.
        const auto fields = [](TF_RequisicaoProdutoDetalhe* e) {
            return QList<bool>{e->DBEdit1->isEnabled() && !e->DBEdit1->isReadOnly(),
                               e->DBEdit3->isEnabled() && !e->DBEdit3->isReadOnly(),
                               e->btnAlmoxarifado->isEnabled(), e->btnTipo->isEnabled()};
        };
        ui::Script script;
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            lockedSeen = fields(e);
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        // Queued only now: the stored requisition closes unchanged and asks nothing, while the new
        // one asks when it closes.
        script.answer(QStringLiteral("Dados alterados"), QMessageBox::No);
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            newSeen = fields(e);
            e->B_Sair->click();
            return d->result();
        });
        w->Novo1->trigger();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // Requisition 1 has items, which lock all four.
        QCOMPARE(lockedSeen, QList<bool>({false, false, false, false}));
        QCOMPARE(newSeen, QList<bool>(4, true));
    }

    void closeButtonFollowsTheRow()
    {
        auto w = openList();
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 2));
        // Requisition 2 is closed in the demo data, so the button offers to reopen it and its tool
        // tip says so.
        QCOMPARE(w->B_Fechar->text(), QStringLiteral("&Reabrir"));
        QCOMPARE(w->B_Fechar->toolTip(), QStringLiteral("Reabrir Requisição de Produtos"));
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 1));
        QCOMPARE(w->B_Fechar->text(), QStringLiteral("&Fechar"));
        // Closed rows are drawn green, open ones black.
        auto* model = w->cxGrid1->datasetModel();
        // recNo() serves as the model row. The grid has no filters here, so each record sits at
        // the row of the same number.
        const int closedPos = [&] {
            w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 2);
            return w->MainTable->recNo();
        }();
        QCOMPARE(model->index(closedPos, 0).data(Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(0, 128, 0));
        w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 1);
        QCOMPARE(model->index(w->MainTable->recNo(), 0).data(Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(Qt::black));
    }

    void closeAndReopen()
    {
        const auto keep = keepRequisicao(1);
        auto w = openList();
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 1));
        // Closing stamps the date and the user and leaves the reopening date empty, as the query
        // checks.
        w->B_Fechar->click();
        const data::Result closed = sql(QStringLiteral(
            "select situacao, data_fechamento is not null, usuario_fechamento, data_reabertura is null"
            "  from kolva_ven.requisicao_produto where id_requisicao_produto = 1"));
        QCOMPARE(closed.value(0, 0).toString(), QStringLiteral("F"));
        QVERIFY(closed.value(0, 1).toBool());
        // The closing user is the session's current user.
        QCOMPARE(closed.value(0, 2).toString(), UsuarioAtual());
        QVERIFY(closed.value(0, 3).toBool());
        // The list was read again; the row is green and the button reopens.
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 1));
        QCOMPARE(w->B_Fechar->text(), QStringLiteral("&Reabrir"));
        w->B_Fechar->click();
        // Reopening clears both closing stamps and stamps the reopening date.
        const data::Result reopened =
            sql(QStringLiteral("select situacao, data_fechamento is null and usuario_fechamento is null, "
                               "data_reabertura is not null"
                               "  from kolva_ven.requisicao_produto where id_requisicao_produto = 1"));
        QCOMPARE(reopened.value(0, 0).toString(), QStringLiteral("A"));
        QVERIFY(reopened.value(0, 1).toBool());
        QVERIFY(reopened.value(0, 2).toBool());
        // Unchecking "Fechadas" hides a closed requisition.
        w->ckbFechadas->setChecked(false);
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 1));
        w->B_Fechar->click();
        // The close reads the list again, and the now-closed requisition is no longer in it.
        QVERIFY(!w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 1));
    }

    void listKeepsItsRowWhenReadAgain_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("fechadas");
        QTest::newRow("close") << "close" << true;
        QTest::newRow("reopen") << "reopen" << true;
        QTest::newRow("search") << "search" << true;
        QTest::newRow("save from the detail form") << "save" << true;
        QTest::newRow("closed and no longer listed") << "close" << false;
    }
    void listKeepsItsRowWhenReadAgain()
    {
        QFETCH(QString, action);
        QFETCH(bool, fechadas);
        auto w = openList();
        data::Dataset* t = w->MainTable;
        const int key = t->fieldIndex(u"id_requisicao_produto"_s);
        QVERIFY(t->recordCount() > 2);
        // A row in the middle, so that rows exist both before and after it.
        const int pos = t->recordCount() / 2;
        const qlonglong id = t->valueAt(pos, key).toLongLong();
        // The guard writes back every stamped column from the snapshot in requisicao_antes and
        // then drops the temporary table.
        const auto restore = qScopeGuard([this] {
            sql(u"update kolva_ven.requisicao_produto r set situacao = a.situacao,"
                u" data_fechamento = a.data_fechamento, usuario_fechamento = a.usuario_fechamento,"
                u" data_reabertura = a.data_reabertura, usuario_reabertura = a.usuario_reabertura,"
                u" data_aprovacao = a.data_aprovacao, usuario_aprovacao = a.usuario_aprovacao"
                u" from requisicao_antes a where r.id_requisicao_produto = a.id_requisicao_produto"_s);
            sql(u"drop table requisicao_antes"_s);
        });
        // The snapshot holds the row before the test changes its situation.
        sql(u"create temp table requisicao_antes as select * from kolva_ven.requisicao_produto"
            u" where id_requisicao_produto = :id"_s,
            {{u"id"_s, id}});
        // Reopen needs a closed row ("F"). Close, search and save start from an open one ("A").
        sql(u"update kolva_ven.requisicao_produto set situacao = :s where id_requisicao_produto = :id"_s,
            {{u"s"_s, action == u"reopen"_s ? u"F"_s : u"A"_s}, {u"id"_s, id}});
        w->ckbFechadas->setChecked(fechadas);
        // The cursor is put on the chosen row, and the first search must keep it there.
        t->moveTo(pos);
        w->B_Localiza->click();
        QCOMPARE(t->valueAt(t->recNo(), key).toLongLong(), id);
        // The row's position after the first search. Closed rows may have left the list, so pos no
        // longer applies.
        const int at = t->recNo(); // the closed rows may have gone
        // The ids of every other row, in list order, to find the row that takes the place of a row
        // that leaves.
        QList<qlonglong> others;
        for (int p = 0; p < t->recordCount(); ++p)
            if (p != at) others << t->valueAt(p, key).toLongLong();

        ui::Script script;
        if (action == u"search"_s) {
            w->B_Localiza->click();
        } else if (action == u"save"_s) {
            script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
                static_cast<TF_RequisicaoProdutoDetalhe*>(d)->B_Grava->click();
                return d->result();
            });
            w->B_Altera->click();
        } else {
            w->B_Fechar->click();
        }
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // After a close the row is "F". After a reopen, a search or a save it is "A".
        QCOMPARE(sql(u"select situacao from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                     {{u"id"_s, id}})
                     .text(0, 0),
                 action == u"close"_s ? u"F"_s : u"A"_s);
        const qlonglong current = t->valueAt(t->recNo(), key).toLongLong();
        if (fechadas)
            QCOMPARE(current, id);
        else
            QCOMPARE(current, others.value(std::min(at, int(others.size()) - 1)));
    }

    void reopeningNeedsThePermission()
    {
        // The guard restores requisition 4 as the login role, after RESET.
        const auto keep = keepRequisicao(4);
        asUser(QStringLiteral("kolva_estoque"));
        auto w = openList();
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 4));
        // Under this role the close still stores "F".
        w->B_Fechar->click(); // closing needs no permission
        QCOMPARE(sql(QStringLiteral(
                         "select situacao from kolva_ven.requisicao_produto where id_requisicao_produto = 4"))
                     .value(0, 0)
                     .toString(),
                 QStringLiteral("F"));
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 4));
        ui::Script script;
        // The refusal names the role and stops before any change. The stored situation stays "F".
        script.answer(QStringLiteral(
            "OPERAÇÃO NÃO PERMITIDA! O Usuário (kolva_estoque) não possui permissão para Reabrir a "
            "Requisição de Produtos. Por favor verifique"));
        w->B_Fechar->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The refusal shows the error icon.
        QCOMPARE(script.messages.first().icon, ui::Icon::Error);
        QCOMPARE(sql(QStringLiteral(
                         "select situacao from kolva_ven.requisicao_produto where id_requisicao_produto = 4"))
                     .value(0, 0)
                     .toString(),
                 QStringLiteral("F"));
        sql(QStringLiteral("RESET SESSION AUTHORIZATION"));
    }

    void newRequisitionFromTheKeyboard_data()
    {
        // "stamped" tells whether saving under this movement type fills the approval date and
        // user.
        QTest::addColumn<int>("tipo");
        QTest::addColumn<bool>("stamped");
        QTest::newRow("type without approval") << 1 << true;
        QTest::newRow("type with approval") << 3 << false;
    }
    void newRequisitionFromTheKeyboard()
    {
        QFETCH(int, tipo);
        QFETCH(bool, stamped);
        auto w = openList();
        // The id the save is expected to draw from the sequence, provided nothing else draws from
        // it in between.
        const double next = sql(QStringLiteral("select last_value + 1 from kolva_ven.sq_requisicao_produto"))
                                .value(0, 0)
                                .toDouble();
        ui::Script script;
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // Letters are dropped as they are typed: "1x0" becomes warehouse 10, and "77a7"
            // becomes document "777".
            type(e->DBEdit1, QStringLiteral("1x0"));
            type(e->DBEdit2, QStringLiteral("77a7"));
            type(e->DBEdit3, QString::number(tipo));
            type(e->DBEdit4, QStringLiteral("teste de teclado"));
            // The checks run in a lambda that is called at once. A failed QCOMPARE returns only
            // from that lambda, so the save and the close still run. The handler, which must
            // return an int, cannot contain a bare QCOMPARE.
            [&] {
                QCOMPARE(e->DBText2->text(), QStringLiteral("ALMOXARIFADO CENTRAL"));
                QCOMPARE(e->DBEdit2->text(), QStringLiteral("777"));
            }();
            // Saving through the menu item closes the form, and its result is the handler's
            // return.
            e->Grava1->trigger();
            return d->result();
        });
        w->Novo1->trigger();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        const data::Result r = sql(
            QStringLiteral("select codigo_almoxarifado, documento, codigo_tipo_movimentacao, especie, "
                           "observacao, situacao,"
                           " data_aprovacao is not null, usuario_aprovacao, codigo_empresa, data_movimento"
                           " from kolva_ven.requisicao_produto where id_requisicao_produto = :id"),
            {{"id", next}});
        QCOMPARE(r.rowCount(), 1);
        QCOMPARE(r.value(0, 0).toInt(), 10);
        QCOMPARE(r.value(0, 1).toString(), QStringLiteral("777"));
        QCOMPARE(r.value(0, 2).toInt(), tipo);
        // The species "REQ" comes in without being typed.
        QCOMPARE(r.value(0, 3).toString(), QStringLiteral("REQ"));
        // The observation is stored in upper case.
        QCOMPARE(r.value(0, 4).toString(), QStringLiteral("TESTE DE TECLADO"));
        QCOMPARE(r.value(0, 5).toString(), QStringLiteral("A"));
        QCOMPARE(r.value(0, 6).toBool(), stamped);
        QCOMPARE(r.value(0, 7).toString(), stamped ? UsuarioAtual() : QString());
        QCOMPARE(r.value(0, 8).toInt(), 1);
        // The movement date is midnight of the server's date.
        QCOMPARE(r.value(0, 9).toDateTime(), QDateTime(DataServidor().date(), QTime(0, 0)));
        // The list is read again and shows the new requisition.
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), next));
    }

    void approvalStampMovesAtEverySave()
    {
        const auto keep = keepRequisicao(1);
        // An old stamp, to see whether a save without changes moves it.
        sql(QStringLiteral("update kolva_ven.requisicao_produto set data_aprovacao = '2020-01-01', "
                           "usuario_aprovacao = 'antigo'"
                           " where id_requisicao_produto = 1"));
        auto w = openList();
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 1));
        ui::Script script;
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // Saving without any edit.
            e->B_Grava->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        const data::Result r = sql(QStringLiteral(
            "select data_aprovacao, usuario_aprovacao, situacao from kolva_ven.requisicao_produto"
            " where id_requisicao_produto = 1"));
        // The stamp moves to today's server date and the current user, and the situation stays
        // open.
        QCOMPARE(r.value(0, 0).toDateTime().date(), DataServidor().date());
        QCOMPARE(r.value(0, 1).toString(), UsuarioAtual());
        QCOMPARE(r.value(0, 2).toString(), QStringLiteral("A"));
    }

    void headerChecksOnSave_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("message");
        // An empty type leaves DBEdit3 untouched, so the save finds no movement type.
        QTest::newRow("no movement type") << ""
                                          << "O Tipo de Movimentação deve ser Informado!";
        QTest::newRow("leftover type without production order")
            << "2"
            << "É Necessário Informar a Ordem de Produção!";
        QTest::newRow("type without species")
            << "7"
            << "A Espécie de Movimentação deve ser informada no Cadastro de Tipo de Movimentação!";
    }
    void headerChecksOnSave()
    {
        QFETCH(QString, tipo);
        QFETCH(QString, message);
        auto w = openList();
        // The row count before the attempt. A refused save must leave it unchanged.
        const int before =
            sql(QStringLiteral("select count(*) from kolva_ven.requisicao_produto")).value(0, 0).toInt();
        bool open = false;
        ui::Script script;
        // The refusal's message comes first. The "Dados alterados" question follows when B_Sair
        // closes the unsaved form.
        script.answer(message);
        script.answer(QStringLiteral("Dados alterados"), QMessageBox::No);
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            type(e->DBEdit1, QStringLiteral("10"));
            if (!tipo.isEmpty()) type(e->DBEdit3, tipo);
            type(e->DBEdit4, QStringLiteral("x"));
            e->B_Grava->click();
            // The form is still shown after the refused save, so the clerk can correct it.
            open = d->isVisible();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Novo->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(open);
        QCOMPARE(sql(QStringLiteral("select count(*) from kolva_ven.requisicao_produto")).value(0, 0).toInt(),
                 before);
    }

    void unknownMovementTypeKeepsTheFocus()
    {
        auto w = openList();
        bool focusKept = false;
        QVariant code;
        ui::Script script;
        script.answer(QStringLiteral("O Tipo de Movimentação informado não existe!"));
        script.answer(QStringLiteral("Dados alterados"), QMessageBox::No);
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // Return runs the type's check on "6".
            type(e->DBEdit3, QStringLiteral("6")); // an entry type: not offered here
            QTest::keyClick(e->DBEdit3, Qt::Key_Return);
            // Read right after the warning: the focus stays in the type field.
            focusKept = e->DBEdit3->hasFocus();
            // The header's movement type stays null, so the rejected code is not kept.
            code = e->header()->field(QStringLiteral("codigo_tipo_movimentacao")).value();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Novo->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(focusKept);
        QVERIFY(code.isNull());
    }

    void leftoverModeAndHeaderLocks()
    {
        auto w = openList();
        // Requisition 3 has a leftover type and one item.
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 3)); // leftover type, one item
        QMap<QString, bool> seen;
        ui::Script script;
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            seen["barcode shown"] = e->edtCodigoBarras->isVisible();
            seen["add"] = e->b_Adiciona->isEnabled();
            seen["modify"] = e->b_Modifica->isEnabled();
            seen["delete"] = e->b_Exclui->isEnabled();
            seen["warehouse"] = e->DBEdit1->isEnabled();
            // The type counts as open if either its field or its lookup button is enabled.
            seen["type"] = e->DBEdit3->isEnabled() || e->btnTipo->isEnabled();
            seen["order"] = e->edtOrdemProducao->isEnabled();
            seen["document"] = e->DBEdit2->isEnabled();
            seen["date editable"] = !e->cxDBDateEdit1->isReadOnly();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(seen["barcode shown"]);
        // A leftover requisition takes items through the barcode field, with add and modify off,
        // but its items can still be deleted.
        QVERIFY(!seen["add"] && !seen["modify"]);
        QVERIFY(seen["delete"]);
        // The item locks every header field and also makes the date read-only.
        QVERIFY(!seen["warehouse"] && !seen["type"] && !seen["order"] && !seen["document"]);
        QVERIFY(!seen["date editable"]);
    }

    void closedRequisitionIsReadOnly()
    {
        auto w = openList();
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 2));
        QMap<QString, bool> seen;
        ui::Script script;
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // Each entry is true when something would let the clerk change the closed requisition.
            // The loop below names any entry that is true.
            seen["save"] = e->B_Grava->isEnabled() || e->Grava1->isEnabled();
            seen["items"] =
                e->b_Adiciona->isEnabled() || e->b_Exclui->isEnabled() || e->B_SelecionarTodos->isEnabled();
            seen["document"] = !e->DBEdit2->isReadOnly();
            // The first grid column holds the mark. Its readOnly flag must be set.
            seen["mark"] = !e->cxGrid1->datasetModel()->columns().first().readOnly;
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            QVERIFY2(!it.value(), qPrintable(it.key()));
    }

    void twoMarkedRowsAndModify()
    {
        // Requisition 1 has two items.
        auto w = openList();
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 1));
        int marksAfter = -1;
        ui::Script script;
        script.answer(QStringLiteral("Selecione um único registro para alterar."));
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // Marks both of requisition 1's items, so Modifica has two rows where it needs one.
            e->B_SelecionarTodos->click();
            e->b_Modifica->click();
            // The marks are counted from the query's "marcado" field after the refusal. They must
            // all be 0, so the refusal clears the marks.
            marksAfter = 0;
            data::Dataset* q = e->qryRequisicaoProdutoItem;
            for (int i = 0; i < q->recordCount(); ++i)
                marksAfter += q->valueAt(i, q->fieldIndex(QStringLiteral("marcado"))).toInt();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        // The item editor would show up here as an unexpected window.
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.first().caption, QStringLiteral(".:: Adivertência ::."));
        QCOMPARE(marksAfter, 0);
        QVERIFY(!script.modalsShown.contains(QStringLiteral("F_RequisicaoProdutoItem")));
        // Both items are still stored.
        QCOMPARE(
            sql(QStringLiteral(
                    "select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = 1"))
                .value(0, 0)
                .toInt(),
            2);
    }

    void deleteMarkedItems()
    {
        auto w = openList();
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 5));
        // The lot linked to requisition 5's first item. A null reads as 0, which skips the check
        // at the end.
        const qlonglong box =
            sql(QStringLiteral("select id_lote_entrada from kolva_ven.requisicao_produto_item where "
                               "id_requisicao_produto = 5"))
                .value(0, 0)
                .toLongLong();
        bool documentFreed = false;
        ui::Script script;
        // The first Exclui, with nothing marked, gets this notice, and the delete question is not
        // asked.
        script.answer(u"Nenhum item marcado para excluir."_s); // none marked: nothing asked
        script.answer(QStringLiteral("Deseja Excluir o(s) Registro(s) Selecionado(s) ?"), QMessageBox::Yes);
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            e->b_Exclui->click();
            // Run in a lambda called at once, so a failed check does not skip the rest of the
            // handler.
            [&] { QCOMPARE(e->qryRequisicaoProdutoItem->recordCount(), 1); }();
            // Ticks the first row through the model, as a click on its checkbox does.
            e->cxGrid1->model()->setData(e->cxGrid1->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
            e->b_Exclui->click();
            // With no items left, the document field opens.
            documentFreed = e->DBEdit2->isEnabled();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(
            sql(QStringLiteral(
                    "select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = 5"))
                .value(0, 0)
                .toInt(),
            0);
        QVERIFY(documentFreed);
        // When the item was linked to a lot, deleting the item clears the lot's link to it.
        if (box)
            QVERIFY(sql(QStringLiteral("select id_requisicao_produto_item from kolva_pcp.lote_entrada where "
                                       "id_lote_entrada = :b"),
                        {{"b", box}})
                        .isNull(0, 0));
    }

    void closedMeanwhileRefusesChanges()
    {
        const auto keep = keepRequisicao(1);
        auto w = openList();
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 1));
        // A second connection that acts as another station while the form is open.
        auto other = m_db->openConnection(); // another station
        ui::Script script;
        script.answer(
            QStringLiteral("Não é possivel alterar itens desta Requisição, pois a mesma já foi Fechada."));
        // The answers come in order: modify refused, the delete question answered Yes, then delete
        // refused.
        script.answer(QStringLiteral("Deseja Excluir"), QMessageBox::Yes);
        script.answer(
            QStringLiteral("Não é possivel excluir itens desta Requisição, pois a mesma já foi Fechada."));
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // Requisition 1 is closed from the other station after the form has read it as open.
            other->exec(QStringLiteral(
                "update kolva_ven.requisicao_produto set situacao = 'F' where id_requisicao_produto = 1"));
            // Ticking writes the mark to the database, which refuses it because the requisition is
            // closed. The refusal reaches m_errors.
            e->cxGrid1->model()->setData(e->cxGrid1->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
            e->b_Modifica->click();
            e->b_Exclui->click();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The mark's own write was refused by the database too.
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().contains(QStringLiteral("KV001")));
        // Cleared so that cleanup does not fail the test over the expected error.
        m_errors.clear();
        QCOMPARE(
            sql(QStringLiteral(
                    "select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = 1"))
                .value(0, 0)
                .toInt(),
            2);
    }

    // What the error window shows for an error: the database's wording.
    QString shown(const QString& error)
    {
        // Passes the collected exception text to the database function and returns the text in row
        // 0.
        return sql(u"select kolva.pkg_erro_mensagem_erro(:t)"_s, {{u"t"_s, error}}).text(0, 0);
    }

    void headerDeletedElsewhereKeepsTheFormOpen()
    {
        // An open header with no items, with its id taken from the column's default.
        const qlonglong id = sql(u"insert into kolva_ven.requisicao_produto (data_movimento, codigo_empresa,"
                                 u" codigo_almoxarifado, documento, codigo_tipo_movimentacao, especie)"
                                 u" values (date_trunc('day', localtimestamp(0)), 1, 10, 'OUTRA', 1, 'REQ')"
                                 u" returning id_requisicao_produto"_s)
                                 .value(0, 0)
                                 .toLongLong();
        // A delete that matches nothing if the other station has already removed the row.
        const auto drop = qScopeGuard([&] {
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
        });
        auto w = openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, id));
        auto other = m_db->openConnection();
        bool openAfterSave = false;
        QString documento;
        ui::Script script;
        // B_Sair finds the edit still unsaved after the failed save, so the question comes. No
        // leaves it unsaved.
        script.answer(u"Dados alterados. Deseja gravar o registro?"_s, QMessageBox::No);
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // The header is deleted from the other station before the edit.
            other->exec(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                        {{u"id"_s, id}});
            type(e->DBEdit2, u"EDITADO"_s);
            // The save finds no row to update, raises the error checked below, and the form stays
            // open.
            e->B_Grava->click();
            openAfterSave = e->isVisible();
            documento = e->DBEdit2->text();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(m_errors.size(), 1);
        QCOMPARE(shown(m_errors.first()),
                 u"O registro foi alterado ou excluído por outra estação. Leia os dados novamente."_s);
        m_errors.clear();
        QVERIFY(openAfterSave);
        QCOMPARE(documento, u"EDITADO"_s); // the edit is still there to save again
    }

    void markOfAnItemChangedElsewhereReadsTheItemsAgain()
    {
        auto w = openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, 1));
        auto other = m_db->openConnection();
        qlonglong item = 0;
        double before = 0;
        // The original quantity is restored only if the handler captured an item.
        const auto restore = qScopeGuard([&] {
            if (item)
                sql(u"update kolva_ven.requisicao_produto_item set quantidade = :q"
                    u" where id_requisicao_produto_item = :i"_s,
                    {{u"q"_s, before}, {u"i"_s, item}});
        });
        double gridAfter = 0;
        int markAfter = -1;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            data::Dataset* q = e->qryRequisicaoProdutoItem;
            // The item shown in the grid's first row.
            const int row = e->cxGrid1->datasetRow(0);
            item = q->valueAt(row, q->fieldIndex(u"id_requisicao_produto_item"_s)).toLongLong();
            before = q->valueAt(row, q->fieldIndex(u"quantidade"_s)).toDouble();
            // The other station raises the quantity by 7. With a quantity of 3 before, it reads
            // 10.
            other->exec(u"update kolva_ven.requisicao_produto_item set quantidade = quantidade + 7"
                        u" where id_requisicao_produto_item = :i"_s,
                        {{u"i"_s, item}});
            // The mark's write finds the row changed, raises the conflict, and the items are read
            // again.
            e->cxGrid1->model()->setData(e->cxGrid1->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
            // Run in a lambda called at once, so a failed locate does not skip closing the form.
            [&] { QVERIFY(q->locate(u"id_requisicao_produto_item"_s, item)); }();
            gridAfter = q->field(u"quantidade"_s).asDouble();
            markAfter = int(q->field(u"marcado"_s).asInteger());
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(m_errors.size(), 1);
        QCOMPARE(shown(m_errors.first()),
                 u"O registro foi alterado ou excluído por outra estação. Leia os dados novamente."_s);
        m_errors.clear();
        // The other station's value stands, and the grid shows it.
        QCOMPARE(
            sql(u"select quantidade from kolva_ven.requisicao_produto_item where id_requisicao_produto_item = :i"_s,
                {{u"i"_s, item}})
                .value(0, 0)
                .toDouble(),
            before + 7);
        // The grid shows the other station's value, not the value held when the form was opened.
        QCOMPARE(gridAfter, before + 7);
        // The item read again comes back unmarked.
        QCOMPARE(markAfter, 0);
    }

    void refusedDeleteKeepsTheRow()
    {
        auto w = openList();
        data::Dataset* t = w->MainTable;
        QVERIFY(t->recordCount() > 2);
        // Requisition 1 still has items: the database refuses to delete it.
        QVERIFY(t->locate(u"id_requisicao_produto"_s, 1));
        // The position before the attempt. The refused delete must leave the cursor there.
        const int pos = t->recNo();
        ui::Script script;
        script.answer(u"Deseja excluir registro?"_s, QMessageBox::Yes);
        w->B_Exclui->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(m_errors.size(), 1);
        QCOMPARE(shown(m_errors.first()),
                 u"Esta requisição possui itens e não pode ser excluída. Exclua os itens "
                 u"antes de excluir a requisição."_s);
        m_errors.clear();
        // The refusal leaves no open transaction and no pending change in MainTable.
        QVERIFY(!db().inTransaction());
        QVERIFY(!t->updatesPending());
        QCOMPARE(t->recNo(), pos);
        QCOMPARE(t->field(u"id_requisicao_produto"_s).asInteger(), 1);
        // The commands stay on for the row that is still there.
        QVERIFY(w->B_Altera->isEnabled());
        QVERIFY(w->B_Exclui->isEnabled());
        QVERIFY(w->B_Fechar->isEnabled());
        QCOMPARE(sql(u"select count(*) from kolva_ven.requisicao_produto where id_requisicao_produto = 1"_s)
                     .value(0, 0)
                     .toInt(),
                 1);
    }

    void batchNeedsThePermission()
    {
        // This role lacks the batch permission: the button is hidden, and neither Alt+R nor the
        // menu item opens the batch window.
        asUser(QStringLiteral("kolva_estoque"));
        auto w = openList();
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), 1));
        bool visible = true;
        ui::Script script;
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            visible = e->b_RequisitarLote->isVisible();
            e->cxGrid1->setFocus();
            QTest::keyClick(e->cxGrid1, Qt::Key_R, Qt::AltModifier);
            e->RequisitaremLote1->trigger();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        // The batch window never opened (an unexpected window would be a problem).
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(!visible);
        // The only window shown was the detail form.
        QCOMPARE(script.modalsShown, QStringList{u"F_RequisicaoProdutoDetalhe"_s});
    }

    void wholeLifeFromTheKeyboard()
    {
        auto w = openList();
        // The id the new requisition is expected to take.
        const double id = sql(QStringLiteral("select last_value + 1 from kolva_ven.sq_requisicao_produto"))
                              .value(0, 0)
                              .toDouble();
        // Sends each key to whatever widget has the focus at that moment, as a clerk's key would
        // go. QVERIFY inside returns from this lambda only.
        auto key = [](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f);
            QTest::keyClick(f, Qt::Key(k), m);
            // A button's mnemonic clicks it with a short animation.
            if (m == Qt::AltModifier) QTest::qWait(300);
        };
        auto typeHere = [](const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); };
        ui::Script script;
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // The form is made active, so focus moves with Return as it would for a clerk.
            QApplication::setActiveWindow(e);
            e->cxDBDateEdit1->setFocus();
            key(Qt::Key_Return); // date kept, on to the warehouse
            typeHere(QStringLiteral("10"));
            key(Qt::Key_Return); // the name is looked up
            typeHere(QStringLiteral("4242"));
            key(Qt::Key_Return);
            typeHere(QStringLiteral("5"));
            key(Qt::Key_Return); // movement type: on to the order
            // Ctrl+S saves and closes the form, and the handler returns its result.
            key(Qt::Key_S, Qt::ControlModifier);
            return d->result();
        });
        QApplication::setActiveWindow(w.get());
        w->cxGrid1->setFocus();
        // Insert on the grid opens a new requisition.
        key(Qt::Key_Insert);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The three typed values are read back in one string: document, warehouse and type.
        QCOMPARE(sql(QStringLiteral(
                         "select documento || '/' || codigo_almoxarifado || '/' || codigo_tipo_movimentacao"
                         "  from kolva_ven.requisicao_produto where id_requisicao_produto = :id"),
                     {{"id", id}})
                     .value(0, 0)
                     .toString(),
                 QStringLiteral("4242/10/5"));

        // Find it again, close it, reopen it, delete it: mnemonics and shortcuts. The
        // offscreen platform may hand the activation back to the closed editor late.
        auto listKey = [&](int k, Qt::KeyboardModifiers m) {
            // The list is reactivated before each key, so the key reaches it and not the closed
            // form.
            QApplication::setActiveWindow(w.get());
            key(k, m);
        };
        w->cxGrid1->setFocus();
        // Alt+L searches again and brings the new row into the list.
        listKey(Qt::Key_L, Qt::AltModifier);
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), id));
        // Alt+F closes the current requisition.
        listKey(Qt::Key_F, Qt::AltModifier);
        QCOMPARE(
            sql(QStringLiteral(
                    "select situacao from kolva_ven.requisicao_produto where id_requisicao_produto = :id"),
                {{"id", id}})
                .value(0, 0)
                .toString(),
            QStringLiteral("F"));
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), id));
        // After the close the caption is "&Reabrir", so Alt+R reopens.
        listKey(Qt::Key_R, Qt::AltModifier);
        QCOMPARE(
            sql(QStringLiteral(
                    "select situacao from kolva_ven.requisicao_produto where id_requisicao_produto = :id"),
                {{"id", id}})
                .value(0, 0)
                .toString(),
            QStringLiteral("A"));
        QVERIFY(w->MainTable->locate(QStringLiteral("id_requisicao_produto"), id));
        ui::Script del;
        del.answer(QStringLiteral("Deseja excluir registro?"), QMessageBox::Yes);
        // Ctrl+Delete deletes the row after the confirmation answered below.
        listKey(Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY2(del.verify().isEmpty(), SCRIPT_PROBLEMS(del));
        QCOMPARE(
            sql(QStringLiteral(
                    "select count(*) from kolva_ven.requisicao_produto where id_requisicao_produto = :id"),
                {{"id", id}})
                .value(0, 0)
                .toInt(),
            0);
        QVERIFY(!w->MainTable->locate(QStringLiteral("id_requisicao_produto"), id));
    }

    // Enter on a row of the list opens that requisition, as Alt+Enter does.
    void enterOpensTheRow_data()
    {
        QTest::addColumn<qlonglong>("id");
        QTest::addColumn<int>("modifiers");
        // Return on the main keyboard opens requisition 5.
        QTest::newRow("Enter") << qlonglong(5) << int(Qt::NoModifier);
        // Enter on the keypad, sent as Key_Enter with KeypadModifier, opens requisition 4.
        QTest::newRow("Enter of the keypad") << qlonglong(4) << int(Qt::KeypadModifier);
    }
    void enterOpensTheRow()
    {
        QFETCH(qlonglong, id);
        QFETCH(int, modifiers);
        auto w = openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, id));
        qlonglong opened = 0;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // The id of the header the form opened on.
            opened = e->header()->field(u"id_requisicao_produto"_s).value().toLongLong();
            e->B_Sair->click();
            return d->result();
        });
        QApplication::setActiveWindow(w.get());
        w->cxGrid1->setFocus();
        QTest::keyClick(w->cxGrid1, modifiers ? Qt::Key_Enter : Qt::Key_Return,
                        Qt::KeyboardModifiers(modifiers));
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(opened, id);
    }

    // The detail form opens with the keyboard where the clerk can type: a new requisition's
    // date, a stored one's first field still open, a stored leftover requisition's barcode
    // field; with no header field open, the items (never a read-only field, where typing
    // and scans went nowhere).
    void theKeyboardStartsWhereTheClerkCanType_data()
    {
        QTest::addColumn<qlonglong>("id");
        QTest::addColumn<QString>("field");
        // Id 0 stands for a new requisition, opened with B_Novo.
        QTest::newRow("new") << qlonglong(0) << u"cxDBDateEdit1"_s;
        QTest::newRow("stored, no items: the document") << qlonglong(4) << u"DBEdit2"_s;
        QTest::newRow("stored, with items") << qlonglong(1) << u"cxGrid1"_s;
        QTest::newRow("closed") << qlonglong(2) << u"cxGrid1"_s;
        QTest::newRow("stored leftover") << qlonglong(3) << u"edtCodigoBarras"_s;
    }
    void theKeyboardStartsWhereTheClerkCanType()
    {
        QFETCH(qlonglong, id);
        QFETCH(QString, field);
        auto w = openList();
        if (id) QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, id));
        QString focused;
        ui::Script script;
        // Only the unsaved new form asks when it closes.
        if (!id) script.answer(u"Dados alterados"_s, QMessageBox::No); // the new one, not kept
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // Reads the dialog's focus widget by object name, or "nothing" when none.
            focused = e->focusWidget() ? e->focusWidget()->objectName() : u"nothing"_s;
            e->B_Sair->click();
            return d->result();
        });
        (id ? w->B_Altera : w->B_Novo)->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(focused, field);
    }

    // A header field that takes no input looks it (greyed), whether it is read-only or
    // switched off; one that takes input is in the window's colour.
    void aFieldThatTakesNoInputLooksIt_data()
    {
        QTest::addColumn<qlonglong>("id");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("open");
        QTest::newRow("document, no items yet") << qlonglong(4) << u"DBEdit2"_s << true;
        QTest::newRow("document, once there are items") << qlonglong(1) << u"DBEdit2"_s << false;
        QTest::newRow("date of a stored requisition") << qlonglong(1) << u"cxDBDateEdit1"_s << false;
    }
    void aFieldThatTakesNoInputLooksIt()
    {
        QFETCH(qlonglong, id);
        QFETCH(QString, field);
        QFETCH(bool, open);
        auto w = openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, id));
        // Starts at the opposite of the expected value, so it fails if the handler never runs.
        bool takesInput = !open;
        QColor shown;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = d->findChild<QLineEdit*>(field);
            // The field takes input only when it is both enabled and writable.
            takesInput = e->isEnabled() && !e->isReadOnly();
            // The Base colour in the colour group the field is drawn with.
            shown = e->palette().color(QPalette::Base); // in the group the field is shown in
            static_cast<TF_RequisicaoProdutoDetalhe*>(d)->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(takesInput, open);
        if (open)
            QCOMPARE(shown, QApplication::palette().color(QPalette::Active, QPalette::Base));
        else
            QCOMPARE(shown, QColor(0xE4, 0xE4, 0xE4));
    }

    // Choosing another company reads the list again: it shows the company a new
    // requisition is created for.
    void changingTheCompanyReadsTheList()
    {
        auto w = openList();
        QCOMPARE(w->empresaSelecionada().toInt(), 1);
        // Requisitions of company 2 in the default 60-day period. The list must show exactly these
        // after the switch.
        const QList<qlonglong> company2 = [&] {
            QList<qlonglong> out;
            const data::Result r =
                sql(u"select id_requisicao_produto from kolva_ven.requisicao_produto where codigo_empresa = 2"
                    " and data_movimento between current_date - 60 and current_date order by 1"_s);
            for (int i = 0; i < r.rowCount(); ++i)
                out << r.value(i, 0).toLongLong();
            return out;
        }();
        QVERIFY(!company2.isEmpty());
        QApplication::setActiveWindow(w.get());
        w->Combo_Empresa->setFocus();
        // Down moves the combo to the next entry, which is company 2 here.
        QTest::keyClick(w->Combo_Empresa, Qt::Key_Down);
        QCOMPARE(w->empresaSelecionada().toInt(), 2);
        QCOMPARE(shownIds(w.get()), company2);
        // The read leaves the keyboard in the combo.
        QVERIFY(w->Combo_Empresa->hasFocus());
    }

    // The items keep one order, the order they were taken in (their keys), also when the
    // database holds them in another (two stations storing at the same time).
    void itemsKeepTheirOrder()
    {
        // A fresh open header, so the test decides every item it holds.
        const qlonglong req =
            sql(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, "
                u"codigo_empresa,"
                " codigo_almoxarifado, documento, codigo_tipo_movimentacao, especie, situacao)"
                " values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, '7001', 1, 'REQ', "
                "'A')"
                " returning id_requisicao_produto"_s)
                .value(0, 0)
                .toLongLong();
        // The guard removes the items before the header, since a header with items cannot be
        // deleted.
        const auto drop = qScopeGuard([&] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :r"_s,
                {{"r", req}});
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :r"_s, {{"r", req}});
        });
        // Keys taken in order 1, 2, 3; stored 3, 1, 2.
        const qlonglong first =
            sql(u"select nextval('kolva_ven.sq_requisicao_produto_item') from generate_series(1, 3) order by 1"_s)
                .value(0, 0)
                .toLongLong();
        // The rows are stored in the order first+2, first, first+1.
        for (qlonglong id : {first + 2, first, first + 1})
            sql(u"insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, "
                u"id_requisicao_produto,"
                " sequencial_produto, codigo_objeto_custo, codigo_empenho, peso, quantidade, "
                "codigo_unidade_digitada,"
                " valor_unitario, valor_total, usuario, origem, nome_terminal)"
                " values (:i, :r, 6, 101, 411002, 0, 1, 'UN', 0, 0, session_user, 'M', 'KOLVA')"_s,
                {{"i", id}, {"r", req}});
        auto w = openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, req));
        QList<QList<qlonglong>> openings;
        ui::Script script;
        // Two handlers, one for each click on B_Altera below.
        for (int round = 0; round < 2; ++round)
            script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
                auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
                QList<qlonglong> ids;
                data::Dataset* q = e->qryRequisicaoProdutoItem;
                for (int i = 0; i < e->cxGrid1->model()->rowCount(); ++i)
                    ids << q->valueAt(e->cxGrid1->datasetRow(i),
                                      q->fieldIndex(u"id_requisicao_produto_item"_s))
                               .toLongLong();
                openings << ids;
                // Ticked and unticked: each writes the first row back unchanged.
                QAbstractItemModel* m = e->cxGrid1->model();
                // Ticking and unticking writes the first row twice. The second opening reads the
                // items after those writes and must list them in the same key order.
                m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole);
                m->setData(m->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
                e->B_Sair->click();
                return d->result();
            });
        w->B_Altera->click();
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(openings.size(), 2);
        // The order is by key, not by the order of storage.
        QCOMPARE(openings[0], (QList<qlonglong>{first, first + 1, first + 2}));
        QCOMPARE(openings[1], openings[0]);
    }

    // "Exclui" with no item ticked says so instead of asking a question that leads nowhere.
    void deleteWithNothingTicked()
    {
        auto w = openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, 1));
        const auto count = [&] {
            return sql(u"select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = 1"_s)
                .value(0, 0)
                .toInt();
        };
        // The stored count before the click. A notice alone must leave it unchanged.
        const int before = count();
        ui::Script script;
        script.answer(u"Nenhum item marcado para excluir. Marque os itens que deseja excluir."_s);
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // With nothing ticked, Exclui shows only the notice and asks no question.
            e->b_Exclui->click();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.size(), 1);
        QCOMPARE(script.messages.first().caption, u".:: Advertência ::."_s);
        QCOMPARE(count(), before);
    }

    void eachListHasItsOwnDetailForm()
    {
        auto first = openList();
        auto second = openList();
        // The QPointer goes null if the second list's form is destroyed.
        QPointer<TF_RequisicaoProdutoDetalhe> secondDetail = second->detalhe();
        QVERIFY(first->detalhe() != second->detalhe());
        // The global accessor returns the form of the list opened last.
        QCOMPARE(F_RequisicaoProdutoDetalhe(), second->detalhe());
        // Destroying the first list must leave the second list's form alive and still tied to that
        // list.
        first.reset();
        QVERIFY(!secondDetail.isNull());
        QCOMPARE(secondDetail->list(), second.get());
    }

    void doubleClickOnEmptyListStartsANewRequisition()
    {
        auto w = openList();
        // With both situations unchecked, the search finds nothing and Altera goes off.
        w->ckbAbertas->setChecked(false);
        w->ckbFechadas->setChecked(false);
        w->B_Localiza->click();
        QVERIFY(!w->B_Altera->isEnabled());
        // Value-initialised. Only a form that opened in insert mode makes it Insert.
        data::DatasetState state{};
        ui::Script script;
        script.answer(QStringLiteral("Dados alterados"), QMessageBox::No);
        script.modal(QStringLiteral("F_RequisicaoProdutoDetalhe"), [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            state = e->header()->state();
            e->B_Sair->click();
            return d->result();
        });
        // A double click on the empty grid's viewport starts a new requisition.
        QTest::mouseDClick(w->cxGrid1->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(state, data::DatasetState::Insert);
    }

    // A column filter chosen from the title's menu: rows whose text contains it in any
    // case, accents included; the title says so; the prompt shows it again; the menu clears it.
    void columnFilterFromTheTitleMenu_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("condition");
        // Each row names the column, the text typed into the filter prompt, and the SQL condition
        // that selects the rows the filter must keep.
        QTest::newRow("accented, lower case")
            << u"descricao"_s << u"saída"_s << u"r.codigo_tipo_movimentacao in (4, 5)"_s;
        QTest::newRow("mixed case") << u"descricao"_s << u"ReQuIsIçÃo"_s
                                    << u"r.codigo_tipo_movimentacao in (1, 3, 7)"_s;
        QTest::newRow("observation") << u"observacao"_s << u"já fechada"_s
                                     << u"r.id_requisicao_produto = 2"_s;
        QTest::newRow("no match") << u"documento"_s << u"zz"_s << u"false"_s;
    }
    void columnFilterFromTheTitleMenu()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, condition);
        auto w = openList();
        ui::DbGrid* grid = w->cxGrid1;
        // The grid column bound to the field.
        const int column = grid->datasetModel()->columnOfField(field);
        QAbstractItemModel* m = grid->model();
        const QList<qlonglong> all = shownIds(w.get());
        // The grid starts unfiltered, showing the whole default period.
        QCOMPARE(all, listedWhere(u"true"_s));

        QString offered = u"?"_s;
        ui::Script script;
        // The prompt's line edit is read for its starting text, the filter is typed in, and Return
        // accepts it.
        script.modal(u"GridFilterDialog"_s, [&](QDialog* d) {
            auto* e = d->findChild<QLineEdit*>();
            offered = e->text();
            typeText(e, typed);
            QTest::keyClick(e, Qt::Key_Return);
            return d->result();
        });
        chooseFromTitleMenu(grid, column, u"Filtrar esta coluna..."_s);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The first prompt starts empty.
        QCOMPARE(offered, QString());
        QCOMPARE(shownIds(w.get()), listedWhere(condition));
        // The filtered title is bold and carries an icon and the palette's highlight colour.
        QVERIFY(m->headerData(column, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
        QVERIFY(!m->headerData(column, Qt::Horizontal, Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(m->headerData(column, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(),
                 grid->palette().color(QPalette::Highlight));
        // The title's tool tip states the filter, and the next column's title stays plain.
        QCOMPARE(m->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(), u"Filtro: "_s + typed);
        QVERIFY(!m->headerData(column + 1, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
        // The bold title with its icon must still fit its column.
        QVERIFY(clippedTitles(grid).isEmpty());

        // Asked again: the filter in force, selected; a cancel keeps it.
        QString selected;
        ui::Script again;
        // The prompt shows the filter in force with its whole text selected. Escape cancels it.
        again.modal(u"GridFilterDialog"_s, [&](QDialog* d) {
            auto* e = d->findChild<QLineEdit*>();
            offered = e->text();
            selected = e->selectedText();
            QTest::keyClick(e, Qt::Key_Escape);
            return d->result();
        });
        chooseFromTitleMenu(grid, column, u"Filtrar esta coluna..."_s);
        QVERIFY2(again.verify().isEmpty(), SCRIPT_PROBLEMS(again));
        QCOMPARE(offered, typed);
        QCOMPARE(selected, typed);
        // The cancel keeps the filter.
        QCOMPARE(shownIds(w.get()), listedWhere(condition));

        // The menu item clears the filter, and the title loses its bold font, icon and tool tip.
        chooseFromTitleMenu(grid, column, u"Limpar filtros"_s);
        QCOMPARE(shownIds(w.get()), all);
        QVERIFY(!m->headerData(column, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
        QVERIFY(m->headerData(column, Qt::Horizontal, Qt::DecorationRole).isNull());
        QVERIFY(m->headerData(column, Qt::Horizontal, Qt::ToolTipRole).isNull());
    }

    // Every title shows whole, in the list and in the detail form's items; the list's
    // spare width goes to its texts, and a wider window widens them all.
    void columnsShowTheirTitles()
    {
        auto w = openList();
        QStringList clipped = clippedTitles(w->cxGrid1);
        // The list's titles all fit when it opens.
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
        ui::DbGrid* grid = w->cxGrid1;
        const int observacao = grid->datasetModel()->columnOfField(u"observacao"_s);
        const int descricao = grid->datasetModel()->columnOfField(u"descricao"_s);
        const QFontMetrics fm = grid->fontMetrics();
        // The demo's observations are read whole.
        QVERIFY(grid->columnWidth(observacao) >= fm.horizontalAdvance(u"AGUARDANDO APROVAÇÃO"_s));
        QVERIFY(grid->columnWidth(descricao) >= fm.horizontalAdvance(u"REQUISIÇÃO PARA CONSUMO"_s));
        const int narrowObservacao = grid->columnWidth(observacao),
                  narrowDescricao = grid->columnWidth(descricao);
        // processEvents lets the widened window resize the grid before the widths are read.
        w->resize(1600, w->height());
        QCoreApplication::processEvents();
        QVERIFY(grid->columnWidth(observacao) > narrowObservacao);
        QVERIFY(grid->columnWidth(descricao) > narrowDescricao);
        int total = 0;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (!grid->isColumnHidden(c)) total += grid->columnWidth(c);
        // The visible columns fill the viewport exactly, with no gap and no overflow.
        QCOMPARE(total, grid->viewport()->width());

        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, 1));
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // Run in a lambda called at once, so a failed check does not skip closing the form.
            [&] { QVERIFY(e->qryRequisicaoProdutoItem->recordCount() > 0); }();
            clipped = clippedTitles(e->cxGrid1);
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
    }

    // A width the user drags is the column's the next time the window opens.
    void draggedWidthSurvivesReopening_data()
    {
        QTest::addColumn<bool>("items");
        QTest::addColumn<QString>("field");
        QTest::newRow("list") << false << u"observacao"_s;
        QTest::newRow("detail items") << true << u"descricao"_s;
    }
    void draggedWidthSurvivesReopening()
    {
        QFETCH(bool, items);
        QFETCH(QString, field);
        // The grid the row is about, shown; run hands it over.
        auto inGrid = [&](std::function<void(ui::DbGrid*)> run) {
            auto w = openList();
            if (!items) {
                run(w->cxGrid1);
                return;
            }
            QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, 1));
            ui::Script script;
            script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
                auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
                run(e->cxGrid1);
                e->B_Sair->click();
                return d->result();
            });
            w->B_Altera->click();
            QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        };
        int fitted = 0, dragged = 0;
        inGrid([&](ui::DbGrid* g) {
            const int c = g->datasetModel()->columnOfField(field);
            fitted = g->columnWidth(c);
            // The border is dragged 90 pixels to the right.
            dragged = dragTitleBorder(g, c, 90);
        });
        // The column takes the dragged width exactly.
        QCOMPARE(dragged, fitted + 90);
        int reopened = 0, afterResize = 0;
        inGrid([&](ui::DbGrid* g) {
            const int c = g->datasetModel()->columnOfField(field);
            reopened = g->columnWidth(c);
            // Widening the window by 300 must not take the dragged column back into the spread of
            // spare width.
            g->window()->resize(g->window()->width() + 300, g->window()->height());
            QCoreApplication::processEvents();
            afterResize = g->columnWidth(c);
        });
        QCOMPARE(reopened, dragged);
        QCOMPARE(afterResize, dragged);
    }

    // The detail form's text fields take no more than their column holds, and the save goes through.
    void fieldsStopAtTheColumnLength_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<QChar>("stored");
        // The observation's lower-case key is stored as the same letter in upper case.
        QTest::newRow("observation") << u"DBEdit4"_s << u"observacao"_s << QChar(u'a') << QChar(u'A');
        QTest::newRow("document") << u"DBEdit2"_s << u"documento"_s << QChar(u'7') << QChar(u'7');
    }
    void fieldsStopAtTheColumnLength()
    {
        QFETCH(QString, control);
        QFETCH(QString, column);
        QFETCH(QChar, key);
        QFETCH(QChar, stored);
        // The column's declared length, read from information_schema.
        const int length = sql(u"select character_maximum_length from information_schema.columns"
                               " where table_schema = 'kolva_ven' and table_name = 'requisicao_produto'"
                               " and column_name = :c"_s,
                               {{u"c"_s, column}})
                               .value(0, 0)
                               .toInt();
        // The length must be under 700, so the 700 characters typed below are more than the column
        // holds.
        QVERIFY(length > 0 && length < 700);
        auto w = openList();
        const double next =
            sql(u"select last_value + 1 from kolva_ven.sq_requisicao_produto"_s).value(0, 0).toDouble();
        int shown = -1;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            type(e->DBEdit1, u"10"_s);
            type(e->DBEdit3, u"1"_s);
            auto* field = d->findChild<QLineEdit*>(control);
            type(field, QString(700, key));
            // How many characters the field kept. It must equal the column's length.
            shown = int(field->text().size());
            e->Grava1->trigger();
            return d->result();
        });
        w->Novo1->trigger();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(shown, length);
        const data::Result r = sql(
            u"select %1 from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s.arg(column),
            {{u"id"_s, next}});
        QCOMPARE(r.rowCount(), 1);
        // Every stored character is the upper-cased key, and the save went through without an
        // error.
        QCOMPARE(r.value(0, 0).toString(), QString(length, stored));
    }
};

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstRequisicao)
#include "tst_requisicao.moc"
