// The browse window and the record editor over a small table of their own: the
// commands and restrictions, server-side re-sorting, saving, asking, deleting,
// read-only use, and the keyboard. Also the data-aware widgets end to end.
#include "C_DetailGrid5.h"
#include "C_EntryGrid5.h"
#include "U_Preview.h"
#include "connection.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "lang.h"
#include "testdb.h"
#include "ui.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace kolva;
using data::Dataset;

// A record editor for the demo table.
class DemoEditor : public TF_DetailGrid5
{
public:
    // Three data-aware edits, each tied by field name to the one source below; edtNome upper-cases
    // what is typed, so typing "carla" stores "CARLA", which newRecordTypedAndSaved reads back
    // from the table.
    ui::DbEdit* edtNome;
    ui::DbEdit* edtCidade;
    ui::DbEdit* edtLimite;
    // Parented to the editor; bind() points it at the list's MainTable, so the edits read and
    // write the browse window's current row rather than a copy.
    data::DataSource* source;
    // Counts onShow calls; tests compare it before and after opening a new record to see that the
    // show handler runs again.
    int shows = 0;
    // Counts edtCidade's onExit calls; the exit-check test resets it to 0 and expects exactly 1
    // after one ExecutaOnExit.
    int cidadeExits = 0;
    // One entry per OnCommit call, holding its isDelete flag: a saved insert adds false, a
    // confirmed delete adds true, and nothing is added when the save or delete does not happen.
    QList<bool> commits;

    DemoEditor()
    {
        // ui::Script::modal finds the dialog by this object name, so the scripted tests depend on
        // it staying "F_Demo".
        setObjectName(QStringLiteral("F_Demo"));
        setWindowTitle(QStringLiteral("Cliente"));
        source = new data::DataSource(this);
        edtNome = new ui::DbEdit(clientArea());
        edtNome->setObjectName(QStringLiteral("edtNome"));
        edtNome->setDataField(QStringLiteral("nome"));
        edtNome->setCharCase(ui::DbEdit::CharCase::Upper);
        edtCidade = new ui::DbEdit(clientArea());
        edtCidade->setObjectName(QStringLiteral("edtCidade"));
        edtCidade->setDataField(QStringLiteral("cidade"));
        edtCidade->onExit = [this](QWidget*) { ++cidadeExits; };
        edtLimite = new ui::DbEdit(clientArea());
        edtLimite->setObjectName(QStringLiteral("edtLimite"));
        edtLimite->setDataField(QStringLiteral("limite"));
        for (ui::DbEdit* e : {edtNome, edtCidade, edtLimite}) {
            e->setDataSource(source);
            clientLayout()->addWidget(e);
        }
        // The record editor takes edtNome as its first field.
        FirstTabField = edtNome;
        onShow = [this] { ++shows; };
        OnCommit = [this](bool isDelete) { commits << isDelete; };
    }
    void bind(Dataset* ds) { source->setDataSet(ds); }
};

// Browse window over public.demo_cliente: its grid shows MainTable, and the New, Alter and Delete
// buttons pass MainTable to a single DemoEditor that the list creates and deletes itself.
class DemoList : public TF_EntryGrid5
{
public:
    ui::DbGrid* grid;
    DemoEditor* editor;
    // The connection goes to the base class; AfterInsert queries it again through m_connection for
    // the next id.
    explicit DemoList(data::Connection* c) : TF_EntryGrid5(c)
    {
        setObjectName(QStringLiteral("F_DemoList"));
        // The select is wrapped in a derived table and the WHERE marker sits on its own line, so
        // re-sorting can add ORDER BY lines after it; two title clicks must still leave one marker
        // of each kind.
        MainTable->sql() = QStringList{
            QStringLiteral("select * from (select id, nome, cidade, limite from public.demo_cliente) d"),
            QStringLiteral("/* Clausula WHERE */")};
        UPD_MainTable->insertSql =
            QStringList{QStringLiteral("insert into public.demo_cliente (id, nome, cidade, limite) values "
                                       "(:id, :nome, :cidade, :limite)")};
        // The key is matched with :OLD_id, so an edit that changes id still targets the stored
        // row; the database-error test changes id 2 to 1 and runs into the primary key that way.
        UPD_MainTable->modifySql =
            QStringList{QStringLiteral("update public.demo_cliente set id = :id, nome = :nome, cidade = "
                                       ":cidade, limite = :limite where id = :OLD_id")};
        UPD_MainTable->deleteSql =
            QStringList{QStringLiteral("delete from public.demo_cliente where id = :OLD_id")};
        // The grid is read-only: rows are changed only through the editor dialog.
        grid = new ui::DbGrid(clientArea());
        grid->setObjectName(QStringLiteral("grid"));
        grid->setDataSource(DS_MainTable);
        grid->setReadOnly(true);
        clientLayout()->addWidget(grid);
        // The editor has no parent, which is why the destructor deletes it by hand.
        editor = new DemoEditor();
        editor->bind(MainTable);
        // Each new row gets max(id)+1 from the table, 0+1 = 1 when it is empty and 3 with the two
        // seeded rows, and cidade starts as PATOS; alterOnEmptyQueryInserts relies on that default
        // too.
        MainTable->AfterInsert = [this](Dataset& ds) {
            ds.field(QStringLiteral("id"))
                .setValue(
                    m_connection
                        ->exec(QStringLiteral("select coalesce(max(id), 0) + 1 from public.demo_cliente"))
                        .value(0, 0));
            ds.field(QStringLiteral("cidade")).setValue(QStringLiteral("PATOS"));
        };
        // A nome that is empty or only spaces shows a warning and stops the post through
        // abortSilently; the refused-save test expects the editor to stay in Insert and visible
        // after that.
        MainTable->BeforePost = [](Dataset& ds) {
            if (ds.field(QStringLiteral("nome")).asString().trimmed().isEmpty()) {
                ui::messageBox(QStringLiteral("O nome deve ser informado!"),
                               QStringLiteral(".:: Advertência ::."), QMessageBox::Ok, ui::Icon::Warning);
                abortSilently();
            }
        };
    }
    ~DemoList() override { delete editor; }
    // Each command hands over MainTable at call time; Delete passes true so the user is asked
    // before the row goes.
    void B_NovoClick() override { editor->NovoRegistro(MainTable); }
    void B_AlteraClick() override { editor->AlteraRegistro(MainTable); }
    void B_ExcluiClick() override { editor->ExcluiRegistro(MainTable, true); }
};

// Runs against a temporary database from test::TestDb with one connection shared by every test;
// ui::Script drives modal dialogs and message boxes, answering them by name or text.
class TstForms : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    std::unique_ptr<data::Connection> m_c;
    // Filled by the exception handler installed in initTestCase and cleared before each test, so a
    // test can count the errors the UI caught instead of seeing them thrown.
    QStringList m_errors;

    // Counts rows whose raw SQL condition follows "where"; the default "true" counts every row.
    int count(const QString& where = QStringLiteral("true"))
    {
        return m_c->exec(QStringLiteral("select count(*) from public.demo_cliente where ") + where)
            .value(0, 0)
            .toInt();
    }
    // Deletes the session user's restriction rows first, so after the insert exactly one row holds
    // the three flags (1 forbids, 0 allows).
    void restrict(int noInsert, int noUpdate, int noDelete)
    {
        m_c->exec(QStringLiteral("delete from kolva.usuario_restricao where username = session_user::text"));
        m_c->exec(QStringLiteral("insert into kolva.usuario_restricao (username, no_insert, no_update, "
                                 "no_delete) values (session_user, :i, :u, :d)"),
                  {{"i", noInsert}, {"u", noUpdate}, {"d", noDelete}});
    }
    // Builds, shows and activates a list so key clicks and focus reach it; the caller owns it and
    // it is destroyed at the end of the test.
    std::unique_ptr<DemoList> shownList()
    {
        auto w = std::make_unique<DemoList>(m_c.get());
        w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }
    // The window is activated and the text selected before typing, so the keys replace the field's
    // current value instead of being appended to it.
    static void type(ui::DbEdit* e, const QString& text)
    {
        QApplication::setActiveWindow(e->window());
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }

private slots:
    // The demo table is created once per run; init refills it before every test.
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_c = m_db->openConnection();
        m_c->exec(QStringLiteral(
            "create table public.demo_cliente (id integer primary key, nome varchar(40) not null,"
            " cidade varchar(40), limite numeric(12,2))"));
        // Exceptions the UI catches are collected instead of shown, so a database error during a
        // save becomes one entry in m_errors.
        ui::setExceptionHandler([this](const std::exception& e) { m_errors << QString::fromUtf8(e.what()); });
    }
    // Runs before every test and every data row: rows 1 ANA RECIFE 10 and 2 BETO NATAL 20 come
    // back, restrictions are dropped and old errors cleared; sorting and locate checks depend on
    // these exact values.
    void init()
    {
        m_c->exec(QStringLiteral("delete from public.demo_cliente"));
        m_c->exec(QStringLiteral(
            "insert into public.demo_cliente values (1, 'ANA', 'RECIFE', 10), (2, 'BETO', 'NATAL', 20)"));
        m_c->exec(QStringLiteral("delete from kolva.usuario_restricao where username = session_user::text"));
        m_errors.clear();
    }
    void cleanupTestCase()
    {
        // The handler captures this, so it is removed before the test object's members go away.
        ui::setExceptionHandler({});
        m_c.reset();
        m_db.reset();
    }

    // noInsert and noDelete go into the restriction row; empty deletes every row before the list
    // opens.
    void commandsFollowRowsAndRestrictions_data()
    {
        QTest::addColumn<int>("noInsert");
        QTest::addColumn<int>("noDelete");
        QTest::addColumn<bool>("empty");
        QTest::newRow("free, rows") << 0 << 0 << false;
        QTest::newRow("no insert") << 1 << 0 << false;
        QTest::newRow("no delete, rows") << 0 << 1 << false;
        QTest::newRow("empty list") << 0 << 0 << true;
    }
    void commandsFollowRowsAndRestrictions()
    {
        QFETCH(int, noInsert);
        QFETCH(int, noDelete);
        QFETCH(bool, empty);
        // Restrictions and the emptied table are set before the list is built, since the checks
        // read button states right after show.
        restrict(noInsert, 0, noDelete);
        if (empty) m_c->exec(QStringLiteral("delete from public.demo_cliente"));
        auto w = std::make_unique<DemoList>(m_c.get());
        // The filter button is hidden and then disabled by hand, to check that the state updates
        // leave a hidden button alone.
        w->setToolButtonVisible(w->B_Filtro, false);
        w->B_Filtro->setEnabled(false);
        w->show();
        // Expected: New and its menu item follow only no_insert; Alter and Print need rows; Delete
        // needs rows and no no_delete. E.g. "no delete, rows" expects New on, Alter on, Delete
        // off.
        QCOMPARE(w->B_Novo->isEnabled(), noInsert == 0);
        QCOMPARE(w->Novo1->isEnabled(), noInsert == 0);
        QCOMPARE(w->B_Altera->isEnabled(), !empty);
        QCOMPARE(w->Altera1->isEnabled(), !empty);
        QCOMPARE(w->B_Print->isEnabled(), !empty);
        QCOMPARE(w->Imprime1->isEnabled(), !empty);
        QCOMPARE(w->B_Exclui->isEnabled(), !empty && noDelete == 0);
        QCOMPARE(w->Exclui1->isEnabled(), !empty && noDelete == 0);
        QVERIFY(!w->B_Filtro->isEnabled()); // a hidden button keeps its state
        // Every reopen, post and delete sets them again.
        w->MainTable->close();
        w->MainTable->open();
        QCOMPARE(w->B_Exclui->isEnabled(), !empty && noDelete == 0);
    }

    // Two clicks on the same title must replace the sort, not stack it: one WHERE marker, one
    // ORDER BY marker and one ORDER BY line remain.
    void titleClicksLeaveOneMarkerPair()
    {
        auto w = shownList();
        // Column 1 of the grid is nome, from the select order id, nome, cidade, limite; sorting by
        // it puts ANA first.
        w->CliqueTitulo(w->grid, 1);
        w->CliqueTitulo(w->grid, 1);
        const QStringList sql = w->MainTable->sql();
        QCOMPARE(sql.filter(QStringLiteral("/* Clausula WHERE */")).size(), 1);
        QCOMPARE(sql.filter(QStringLiteral("/* Clausula ORDER BY */")).size(), 1);
        QCOMPARE(sql.filter(QStringLiteral("ORDER BY \"")).size(), 1);
        QCOMPARE(sql.last(), QStringLiteral("ORDER BY \"nome\""));
        QCOMPARE(w->MainTable->field(QStringLiteral("nome")).asString(), QStringLiteral("ANA"));
    }

    // resortSql is checked on its own, without a window or database.
    void resortRules()
    {
        const QStringList noWhere{QStringLiteral("select * from t")};
        // With no markers the browse rule appends the WHERE marker, the ORDER BY marker and the
        // clause, quoting the column and doubling an inner quote: a"b becomes "a""b".
        QCOMPARE(
            resortSql(noWhere, QStringLiteral("a\"b"), {}, ResortRule::Browse),
            (QStringList{QStringLiteral("select * from t"), QStringLiteral("/* Clausula WHERE */"),
                         QStringLiteral("/* Clausula ORDER BY */"), QStringLiteral("ORDER BY \"a\"\"b\"")}));
        // A marker on the first line does not count.
        const QStringList first{QStringLiteral("/* Clausula ORDER BY */ select * from t"),
                                QStringLiteral("/* Clausula WHERE */")};
        // Only the count is checked: the two input lines become four, which shows the marker on
        // line one was not taken as the place for the sort.
        QCOMPARE(resortSql(first, QStringLiteral("x"), QStringLiteral("DESC"), ResortRule::Browse).size(), 4);
        // The editor adds the WHERE marker whenever no ORDER BY marker was found.
        const QStringList withWhere{QStringLiteral("select * from t"),
                                    QStringLiteral("/* Clausula WHERE */")};
        // Counting lines that contain WHERE on the same input: the editor rule gives 2, the browse
        // rule keeps 1.
        QCOMPARE(resortSql(withWhere, QStringLiteral("x"), {}, ResortRule::Editor)
                     .filter(QStringLiteral("WHERE"))
                     .size(),
                 2);
        QCOMPARE(resortSql(withWhere, QStringLiteral("x"), {}, ResortRule::Browse)
                     .filter(QStringLiteral("WHERE"))
                     .size(),
                 1);
    }

    // CliqueTituloCxGrid sorts by the current cell's column, here 2 (cidade): the first click
    // sorts ASC so NATAL is first, the second DESC so RECIFE is first.
    void tableViewTitleClickAlternates()
    {
        auto w = shownList();
        w->grid->setCurrentIndex(w->grid->model()->index(0, 2));
        w->CliqueTituloCxGrid(w->grid, 0);
        QCOMPARE(w->MainTable->sql().last(), QStringLiteral("ORDER BY \"cidade\" ASC"));
        QCOMPARE(w->MainTable->field(QStringLiteral("cidade")).asString(), QStringLiteral("NATAL"));
        // The current cell is set again before the second click, so both clicks target cidade.
        w->grid->setCurrentIndex(w->grid->model()->index(0, 2));
        w->CliqueTituloCxGrid(w->grid, 0);
        QCOMPARE(w->MainTable->sql().last(), QStringLiteral("ORDER BY \"cidade\" DESC"));
        QCOMPARE(w->MainTable->field(QStringLiteral("cidade")).asString(), QStringLiteral("RECIFE"));
    }

    // The modal handler runs when F_Demo opens inside B_Novo's call and returns the dialog's
    // result to it.
    void newRecordTypedAndSaved()
    {
        auto w = shownList();
        ui::Script script;
        script.modal(QStringLiteral("F_Demo"), [](QDialog* d) {
            auto* e = static_cast<DemoEditor*>(d);
            type(e->edtNome, QStringLiteral("carla"));
            // The comma is typed as the decimal separator; the table must hold 1234.5.
            type(e->edtLimite, QStringLiteral("1234,5"));
            // Still focused: the save takes what is being typed.
            e->B_Grava->click();
            return d->result();
        });
        w->B_Novo->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The new row must be id 3 from AfterInsert, upper-cased CARLA, default PATOS and limite
        // 1234.5.
        const data::Result r =
            m_c->exec(QStringLiteral("select nome, cidade, limite from public.demo_cliente where id = 3"));
        QCOMPARE(r.rowCount(), 1);
        QCOMPARE(r.value(0, 0).toString(), QStringLiteral("CARLA"));
        QCOMPARE(r.value(0, 1).toString(), QStringLiteral("PATOS"));
        QCOMPARE(r.value(0, 2).toDouble(), 1234.5);
        // Exactly one commit, an insert, and nothing left pending in the dataset, which now holds
        // three rows.
        QCOMPARE(w->editor->commits, QList<bool>{false});
        QVERIFY(!w->MainTable->updatesPending());
        QCOMPARE(w->MainTable->recordCount(), 3);
    }

    // The editor's own New button must save the row being typed and start another insert in the
    // same dialog.
    void novoSavesAndStartsTheNext()
    {
        auto w = shownList();
        ui::Script script;
        script.modal(QStringLiteral("F_Demo"), [](QDialog* d) {
            auto* e = static_cast<DemoEditor*>(d);
            const int shows = e->shows;
            type(e->edtNome, QStringLiteral("primeiro"));
            e->B_Novo->click();
            // QCOMPARE returns from the enclosing function on failure, and the script handler must
            // return an int, so the checks sit in a void lambda called at once.
            [&] {
                // Starting the second record runs the show handler again, puts the dataset in
                // Insert and clears nome.
                QCOMPARE(e->shows, shows + 1);
                QCOMPARE(e->MainTable->state(), data::DatasetState::Insert);
                QCOMPARE(e->edtNome->text(), QString());
            }();
            type(e->edtNome, QStringLiteral("segundo"));
            e->B_Grava->click();
            return d->result();
        });
        w->B_Novo->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(count(QStringLiteral("nome in ('PRIMEIRO', 'SEGUNDO')")), 2);
    }

    void closedWhileShowingStillReturns()
    {
        // The window lets events through while it shows itself; a close that arrives
        // then (Esc typed early, a host closing it) must still end exec().
        DemoList w(m_c.get());
        // Set only by the fallback timer, so it tells whether exec() needed forcing.
        bool rescued = false;
        // Queued with delay 0, the close arrives while exec() is still showing the window.
        QTimer::singleShot(0, &w, [&] { w.close(); });
        // After 10 seconds the loop is ended by hand so a failure cannot hang the run.
        QTimer::singleShot(10000, &w, [&] {
            rescued = true;
            w.show(); // a hidden dialog's done() would not end the loop
            w.QDialog::done(QDialog::Rejected);
        });
        w.exec();
        QVERIFY2(!rescued, "exec() did not return after the window was closed during its show");
        QVERIFY(!w.isVisible());
    }

    void closingAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<QString>("stored");
        // Cancel keeps the dialog open and the table at ANA; No closes without saving; Yes saves
        // the typed name upper-cased as ANABELA.
        QTest::newRow("cancel keeps the window") << int(QMessageBox::Cancel) << true << "ANA";
        QTest::newRow("no discards") << int(QMessageBox::No) << false << "ANA";
        QTest::newRow("yes saves") << int(QMessageBox::Yes) << false << "ANABELA";
    }
    void closingAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, staysOpen);
        QFETCH(QString, stored);
        auto w = shownList();
        // The editor opens on row 1 (ANA).
        w->MainTable->locate(QStringLiteral("id"), 1);
        bool openAfterEsc = false;
        ui::Script script;
        // The close question is answered with this row's button when its text appears.
        script.answer(QStringLiteral("Dados alterados. Deseja gravar o registro?"),
                      QMessageBox::StandardButton(answer));
        script.modal(QStringLiteral("F_Demo"), [&](QDialog* d) {
            auto* e = static_cast<DemoEditor*>(d);
            type(e->edtNome, QStringLiteral("anabela"));
            QTest::keyClick(e->edtNome, Qt::Key_Escape); // the window's Esc: close
            // Read right after Esc: the dialog is only still visible when the answer was Cancel.
            openAfterEsc = d->isVisible();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The close question must use the caption Confirmação.
        QCOMPARE(script.messages.first().caption, QStringLiteral("Confirmação"));
        QCOMPARE(openAfterEsc, staysOpen);
        QCOMPARE(m_c->exec(QStringLiteral("select nome from public.demo_cliente where id = 1"))
                     .value(0, 0)
                     .toString(),
                 stored);
        QVERIFY(!w->MainTable->isEditing()); // the caller cancels what is left
        // After No or Cancel the row shows ANA again; after Yes it shows ANABELA.
        QCOMPARE(w->MainTable->field(QStringLiteral("nome")).asString(), stored);
    }

    // The close question is expected even though nothing was typed into the new record; answering
    // No leaves two rows in the table and two in the dataset.
    void newRecordUntouchedStillAsks()
    {
        auto w = shownList();
        ui::Script script;
        script.answer(QStringLiteral("Dados alterados"), QMessageBox::No);
        script.modal(QStringLiteral("F_Demo"), [](QDialog* d) {
            static_cast<DemoEditor*>(d)->B_Sair->click();
            return d->result();
        });
        w->B_Novo->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(count(), 2);
        QCOMPARE(w->MainTable->recordCount(), 2);
    }

    // With limite typed but nome empty, Grava hits the BeforePost warning; the editor must stay in
    // Insert and open, nothing is stored and no transaction is left open.
    void refusedSaveKeepsTheRowInEdit()
    {
        auto w = shownList();
        data::DatasetState state{};
        bool visible = false;
        ui::Script script;
        // The warning is answered first, then the close question that Sair raises.
        script.answer(QStringLiteral("O nome deve ser informado!"));
        script.answer(QStringLiteral("Dados alterados"), QMessageBox::No);
        script.modal(QStringLiteral("F_Demo"), [&](QDialog* d) {
            auto* e = static_cast<DemoEditor*>(d);
            type(e->edtLimite, QStringLiteral("5"));
            e->B_Grava->click();
            state = e->MainTable->state();
            visible = d->isVisible();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Novo->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(state, data::DatasetState::Insert);
        QVERIFY(visible);
        QCOMPARE(count(), 2);
        QVERIFY(!m_c->inTransaction());
    }

    // Setting id to 1 breaks the primary key on save: one error is captured, the editor stays in
    // Edit with ROBERTO still pending, the transaction is gone and row 2 is still BETO.
    void databaseErrorRollsBackAndKeepsTheChanges()
    {
        auto w = shownList();
        w->MainTable->locate(QStringLiteral("id"), 2);
        data::DatasetState state{};
        QString typed;
        bool pending = false;
        ui::Script script;
        script.answer(QStringLiteral("Dados alterados"), QMessageBox::No);
        script.modal(QStringLiteral("F_Demo"), [&](QDialog* d) {
            auto* e = static_cast<DemoEditor*>(d);
            e->MainTable->field(QStringLiteral("id")).setValue(1); // taken
            type(e->edtNome, QStringLiteral("roberto"));
            e->B_Grava->click();
            state = e->MainTable->state();
            typed = e->MainTable->field(QStringLiteral("nome")).asString();
            pending = e->MainTable->updatesPending();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().contains(QStringLiteral("23505")));
        QCOMPARE(state, data::DatasetState::Edit);
        QCOMPARE(typed, QStringLiteral("ROBERTO"));
        QVERIFY(pending);
        QVERIFY(!m_c->inTransaction());
        QCOMPARE(count(QStringLiteral("id = 2 and nome = 'BETO'")), 1);
    }

    // With ask the message box answer decides; without it the answer argument decides. Yes deletes
    // one of the two rows.
    void deleteAsksOrNot_data()
    {
        QTest::addColumn<bool>("ask");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("left");
        QTest::newRow("asked, yes") << true << int(QMessageBox::Yes) << 1;
        QTest::newRow("asked, no") << true << int(QMessageBox::No) << 2;
        QTest::newRow("not asked, caller's yes") << false << int(QMessageBox::Yes) << 1;
        QTest::newRow("not asked, caller's no") << false << int(QMessageBox::No) << 2;
    }
    void deleteAsksOrNot()
    {
        QFETCH(bool, ask);
        QFETCH(int, answer);
        QFETCH(int, left);
        auto w = shownList();
        ui::Script script;
        if (ask)
            script.answer(QStringLiteral("Deseja excluir registro?"), QMessageBox::StandardButton(answer));
        // Deletes the current row directly through the editor; a delete adds a single true to
        // commits, and a refusal adds nothing.
        w->editor->ExcluiRegistro(w->MainTable, ask, answer);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(count(), left);
        QCOMPARE(w->MainTable->recordCount(), left);
        QCOMPARE(w->editor->commits, left == 1 ? QList<bool>{true} : QList<bool>{});
    }

    // With no_update set, the editor opens read-only: typing must not reach the table and no close
    // question may appear.
    void userWithoutUpdateRightsSeesItReadOnly()
    {
        restrict(0, 1, 0);
        auto w = shownList();
        QStringList enabled;
        ui::Script script; // no close question
        script.modal(QStringLiteral("F_Demo"), [&](QDialog* d) {
            auto* e = static_cast<DemoEditor*>(d);
            // Names are collected from every enabled tool button and three actions; only the exit
            // button and its menu item may be on.
            for (QToolButton* b : e->findChildren<QToolButton*>())
                if (b->isEnabled()) enabled << b->objectName();
            for (QAction* a : {e->Novo1, e->Grava1, e->Sair1})
                if (a->isEnabled()) enabled << a->objectName();
            type(e->edtNome, QStringLiteral("mudou"));
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(enabled, (QStringList{QStringLiteral("B_Sair"), QStringLiteral("Sair1")}));
        QCOMPARE(count(QStringLiteral("nome = 'ANA'")), 1);
        QVERIFY(!w->MainTable->isEditing());
        // The next new record gets everything back.
        restrict(0, 0, 0);
        bool gravaEnabled = false;
        int shows = -1;
        ui::Script again;
        again.answer(QStringLiteral("Dados alterados"), QMessageBox::No);
        again.modal(QStringLiteral("F_Demo"), [&](QDialog* d) {
            auto* e = static_cast<DemoEditor*>(d);
            gravaEnabled = e->B_Grava->isEnabled() && e->Grava1->isEnabled();
            shows = e->shows;
            e->B_Sair->click();
            return d->result();
        });
        // The count is read from the reused editor before the click, so the scripted handler must
        // see exactly one more.
        const int before = w->editor->shows;
        w->B_Novo->click();
        QVERIFY2(again.verify().isEmpty(), SCRIPT_PROBLEMS(again));
        QVERIFY(gravaEnabled);
        QCOMPARE(shows, before + 1); // the show handler is back
    }

    // The table is emptied before the list opens, so Alter starts disabled and is enabled by hand;
    // Alter with no rows must start an insert, whose row gets PATOS from AfterInsert.
    void alterOnEmptyQueryInserts()
    {
        m_c->exec(QStringLiteral("delete from public.demo_cliente"));
        auto w = shownList();
        data::DatasetState state{};
        ui::Script script;
        script.modal(QStringLiteral("F_Demo"), [&](QDialog* d) {
            auto* e = static_cast<DemoEditor*>(d);
            state = e->MainTable->state();
            type(e->edtNome, QStringLiteral("novo"));
            e->B_Grava->click();
            return d->result();
        });
        w->B_Altera->setEnabled(true);
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(state, data::DatasetState::Insert);
        QCOMPARE(count(QStringLiteral("nome = 'NOVO' and cidade = 'PATOS'")), 1);
    }

    // ExecutaOnExit must call the focused field's exit handler once, keep focus on it and already
    // put OLINDA into the row before Grava saves it.
    void exitCheckRunsOnceBeforeSaveAndFocusStays()
    {
        auto w = shownList();
        w->MainTable->locate(QStringLiteral("id"), 1);
        int exits = -1;
        bool focusBack = false;
        QString inRow;
        ui::Script script;
        script.modal(QStringLiteral("F_Demo"), [&](QDialog* d) {
            auto* e = static_cast<DemoEditor*>(d);
            e->cidadeExits = 0;
            type(e->edtCidade, QStringLiteral("OLINDA"));
            // Called while edtCidade still has focus after typing.
            e->ExecutaOnExit();
            exits = e->cidadeExits;
            focusBack = e->edtCidade->hasFocus();
            inRow = e->MainTable->field(QStringLiteral("cidade")).asString();
            e->B_Grava->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(exits, 1);
        QVERIFY(focusBack);
        QCOMPARE(inRow, QStringLiteral("OLINDA"));
        QCOMPARE(count(QStringLiteral("id = 1 and cidade = 'OLINDA'")), 1);
    }

    // The editor is shown without AlteraRegistro, so its MainTable is set by hand and the row put
    // in edit first.
    void enterMovesToTheNextFieldAndColumn()
    {
        auto w = shownList();
        DemoEditor* e = w->editor;
        e->MainTable = w->MainTable;
        w->MainTable->edit();
        e->show();
        QApplication::setActiveWindow(e);
        e->edtNome->setFocus();
        // Return in a single-line edit moves focus to the next field in layout order.
        QTest::keyClick(e->edtNome, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), e->edtCidade);
        e->hide();
        w->MainTable->cancel();

        // The browse window sees keys first only when asked to.
        w->setKeyPreview(true);
        QApplication::setActiveWindow(w.get());
        w->grid->setFocus();
        // Index of the last column, 3 for id, nome, cidade, limite; Return there wraps to column
        // 0.
        const int last = w->grid->model()->columnCount() - 1;
        w->grid->setCurrentIndex(w->grid->model()->index(0, last));
        QTest::keyClick(w->grid, Qt::Key_Return);
        QCOMPARE(w->grid->currentIndex().column(), 0);
        // Hidden columns are skipped, also when wrapping round.
        w->grid->setColumnHidden(0, true);
        w->grid->setCurrentIndex(w->grid->model()->index(0, last));
        QTest::keyClick(w->grid, Qt::Key_Return);
        // With column 0 hidden, the wrap from the last column lands on column 1.
        QCOMPARE(w->grid->currentIndex().column(), 1);
        // Column 0 is shown again.
        w->grid->setColumnHidden(0, false);
    }

    // Enter in multi-line text: a new line in single-form windows, the next field elsewhere.
    void enterInMultiLineText_data()
    {
        QTest::addColumn<bool>("singleForm");
        QTest::newRow("single form") << true;
        QTest::newRow("record editor") << false;
    }
    // Both window kinds see keys first; the single form keeps Return in the memo as a new line,
    // the record editor turns it into a move to the next field.
    void enterInMultiLineText()
    {
        QFETCH(bool, singleForm);
        // Held through the common base so one pointer owns either kind of window.
        std::unique_ptr<TF_Global_Form5> w;
        if (singleForm)
            w = std::make_unique<TF_Single_Form5>();
        else
            w = std::make_unique<TF_DetailGrid5>();
        w->setKeyPreview(true);
        // Both widgets are children of the window and are deleted with it.
        auto* memo = new QPlainTextEdit(w.get());
        auto* next = new QLineEdit(w.get());
        w->clientLayout()->addWidget(memo);
        w->clientLayout()->addWidget(next);
        w->show();
        QApplication::setActiveWindow(w.get());
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("linha"));
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(memo->toPlainText().contains(u'\n'), singleForm);
        QCOMPARE(QApplication::focusWidget() == memo, singleForm);
    }

    // An exit check that sends the keyboard to another field keeps it there.
    void exitRefusalKeepsTheFocusItChose()
    {
        // The replaced exit handler moves focus to edtNome; after ExecutaOnExit focus must stay
        // there instead of returning to edtCidade.
        auto w = shownList();
        w->MainTable->locate(QStringLiteral("id"), 1);
        QWidget* focusAfter = nullptr;
        QWidget* expected = nullptr;
        ui::Script script;
        script.modal(QStringLiteral("F_Demo"), [&](QDialog* d) {
            auto* e = static_cast<DemoEditor*>(d);
            // The original handler is kept and put back before the dialog closes.
            const auto previous = e->edtCidade->onExit;
            e->edtCidade->onExit = [e](QWidget*) { e->edtNome->setFocus(); };
            expected = e->edtNome;
            type(e->edtCidade, QStringLiteral("RECIFE"));
            e->ExecutaOnExit();
            focusAfter = QApplication::focusWidget();
            e->edtCidade->onExit = previous;
            // Cancela runs before Sair; the script answers no close question.
            e->Cancela();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(expected);
        QCOMPARE(focusAfter, expected);
    }

    // Shortcuts, focus policy and text lookups follow the active language; each list builds its
    // texts when it is created.
    void shortcutsAndTexts()
    {
        auto w = shownList();
        QCOMPARE(w->Novo1->shortcut(), QKeySequence(Qt::Key_Insert));
        QCOMPARE(w->Exclui1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        QCOMPARE(w->Filtro1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
        QCOMPARE(w->Imprime1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QCOMPARE(w->B_Localiza->focusPolicy(), Qt::NoFocus);
        QCOMPARE(w->text(QStringLiteral("IDS_0")), QStringLiteral("Listagem "));
        QCOMPARE(w->editor->text(QStringLiteral("IDS_1")),
                 QStringLiteral("Dados alterados. Deseja gravar o registro?"));
        // After language 3, a list built next shows English captions on both windows.
        ui::setActiveLanguage(3);
        DemoList english(m_c.get());
        QCOMPARE(english.B_Novo->text(), QStringLiteral("&New"));
        QCOMPARE(english.B_Sair->text(), QStringLiteral("E&xit"));
        QCOMPARE(english.editor->Adiciona1->text(), QStringLiteral("&Adds"));
        QCOMPARE(english.editor->text(QStringLiteral("IDS_0")), QStringLiteral("Do you delete record?"));
        ui::setActiveLanguage(2);
        QCOMPARE(ui::dlgCaption(ui::DlgType::Information), QStringLiteral("Información"));
        // The test ends on language 1, whose texts its first checks expect.
        ui::setActiveLanguage(1);
    }

    // Print previews the grid set in Grid with the title "Listagem " plus the window title;
    // without a Grid the button does nothing and raises no error.
    void printWithAGridPreviewsItsListing()
    {
        auto w = shownList();
        w->setWindowTitle(QStringLiteral("Clientes"));
        w->Grid = w->grid;
        ui::Script script;
        QString title;
        QStringList texts;
        script.modal(QStringLiteral("F_Preview"), [&](QDialog* d) {
            const auto& doc = static_cast<TF_Preview*>(d)->document();
            title = doc.title;
            texts = doc.pageTexts(0);
            // Returning Rejected closes the preview.
            return int(QDialog::Rejected);
        });
        w->B_Print->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(title, QStringLiteral("Listagem Clientes"));
        QVERIFY(texts.contains(QStringLiteral("Listagem Clientes")));
        QVERIFY(texts.contains(QStringLiteral("nome")));
        QVERIFY(texts.contains(QStringLiteral("ANA")));
        w->Grid = nullptr;
        ui::Script nothing;
        w->B_Print->click(); // no grid set: nothing happens
        QVERIFY2(nothing.verify().isEmpty(), SCRIPT_PROBLEMS(nothing));
        QVERIFY(m_errors.isEmpty());
    }
};

// QTEST_MAIN builds the application object and runs the private slots in order; the moc include is
// needed because the Q_OBJECT class lives in this source file.
QTEST_MAIN(TstForms)
#include "tst_forms.moc"
