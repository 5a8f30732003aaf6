/*
 * Drives the data-aware widgets against a test database through Qt Test. Each test opens the item
 * table into a dataset, wraps it in a DataSource and binds DbEdit, DbGrid or another Db widget to
 * its fields. It then types, clicks or moves the cursor, and checks both what the widgets show and
 * what the dataset or database holds. The database, the connection and the table are made once in
 * initTestCase, and init refills the item rows before every test, so each test starts from the
 * same rows whatever the previous one wrote. Tests that depend on focus leaving a field first show
 * and activate a real window through activate.
 */
#include "abort.h"
#include "dbwidgets.h"
#include "fixture.h"
#include "lang.h"

#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

using namespace kolva;
using namespace kolva::data;
using namespace Qt::StringLiterals;
using namespace kolva::ui;

// Holds the test database, the one connection every test shares, and m_items, which opens the item
// table into a dataset on that connection each time it is asked.
class TstDbWidgets : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // Opened in initTestCase after the database exists and closed in cleanupTestCase before the
    // database is destroyed.
    Connection m_c;
    test::ItemTable m_items;

    // Focus moves between the widgets of a window only once that window is active, so every test
    // that checks a write on focus loss calls this before setting focus.
    static void activate(QWidget& w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

private slots:
    // The connection string comes from the new database, so the database is made before the
    // connection opens; the table is created once here and filled by init.
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_c.open(m_db->conninfo());
        m_c.execDirect(test::kCreateItems);
    }
    // Runs before every test function and before every data row, so the edits one test posts never
    // change what the next one reads.
    void init() { m_c.execDirect(test::kFillItems); }
    // Closes in the reverse order of initTestCase: the connection first, then the database it
    // points at.
    void cleanupTestCase()
    {
        m_c.close();
        m_db.reset();
    }

    // Typed text goes to the field when focus leaves, upper-cased by CharCase, and onExit runs
    // once per exit with the edit as sender. The later blocks check a refusing handler, a detached
    // handler and a post made while text is still being typed.
    void editWritesOnFocusLossThenRunsExitOnce()
    {
        auto ds = m_items.open(m_c);
        DataSource src(ds.get());
        QWidget w;
        auto* lay = new QVBoxLayout(&w);
        auto* edit = new DbEdit;
        edit->setDataSource(&src);
        edit->setDataField("nome");
        edit->setCharCase(DbEdit::CharCase::Upper);
        auto* other = new QLineEdit;
        lay->addWidget(edit);
        lay->addWidget(other);
        QStringList exits;
        // Records the field's value as the handler sees it, so the comparison below also proves
        // the text was written before onExit ran.
        edit->onExit = [&](QWidget* sender) {
            QCOMPARE(sender, edit);
            exits << ds->field("nome").asString();
        };
        activate(w);
        QCOMPARE(edit->text(), QString("Alface"));
        edit->setFocus();
        // end(false) puts the cursor after the existing text without selecting it, so the letters
        // append: "Alface" plus "roxa" becomes "ALFACEROXA" once upper-cased.
        edit->end(false);
        QTest::keyClicks(edit, "roxa");
        other->setFocus();
        // One entry only: a single focus change ran the handler once, and the field already held
        // the upper-cased text.
        QCOMPARE(exits, QStringList{"ALFACEROXA"});
        // The write leaves the dataset in Edit; nothing has been posted yet.
        QCOMPARE(ds->state(), DatasetState::Edit);

        // Refused: the field keeps the focus.
        edit->onExit = [](QWidget*) { abortSilently(); };
        edit->setFocus();
        QTest::keyClicks(edit, "x");
        other->setFocus();
        // Lets queued focus handling run before the check. The refusal keeps focus in the edit,
        // but the typed x has still reached the field.
        QCoreApplication::processEvents();
        QVERIFY(edit->hasFocus());
        QCOMPARE(ds->field("nome").asString(), QString("ALFACEROXAX"));

        // Detached, the text is written without the handler (the editor's save).
        const auto handler = std::exchange(edit->onExit, nullptr);
        // With onExit null, leaving the field still writes the Z; only the handler is skipped.
        QTest::keyClicks(edit, "Z");
        other->setFocus();
        // Puts back the handler taken out by std::exchange above.
        edit->onExit = handler;
        QCOMPARE(ds->field("nome").asString(), QString("ALFACEROXAXZ"));

        // A post takes what is still being typed.
        edit->setFocus();
        QTest::keyClicks(edit, "W");
        // The handler is cleared while focus is still in the edit, so the W reaches the dataset
        // only if post takes the pending text itself.
        edit->onExit = nullptr;
        ds->post();
        // Reads row 0, column 1 after the post, which must hold all the letters typed in this
        // test, W included.
        QCOMPARE(ds->valueAt(0, 1).toString(), QString("ALFACEROXAXZW"));
    }

    // Each bound widget shows its field for the current record and follows next, moveTo, a write,
    // cancel, close and open without being told directly.
    void controlsFollowCursorAndState()
    {
        auto ds = m_items.open(m_c);
        DataSource src(ds.get());
        DbEdit edit;
        edit.setDataSource(&src);
        edit.setDataField("nome");
        DbText text;
        text.setDataSource(&src);
        text.setDataField("peso");
        // In the pattern a comma asks for grouping and the point marks the decimals; shown values
        // use a point for groups and a comma for decimals, so 1234.5 becomes "1.234,5000".
        text.setDisplayFormat(",0.0000");
        DbDateEdit date;
        date.setDataSource(&src);
        date.setDataField("data");
        DbCheckBox check;
        check.setDataSource(&src);
        check.setDataField("id");
        // The box is checked when the field holds the first value, 2, and unchecked for the
        // second, 0; the first row fails that test and the second passes it.
        check.setValues(2, 0);
        DbRadioGroup radio;
        radio.setDataSource(&src);
        radio.setDataField("obs");
        // Captions first, stored values second; itemIndex is -1 when the field matches neither
        // stored value.
        radio.setItems({"Saco", "Caixa"}, {"saco", "caixa"});
        DbMemo memo;
        memo.setDataSource(&src);
        memo.setDataField("obs");

        QCOMPARE(date.text(), QString("05/03/2024"));
        QVERIFY(!check.isChecked());
        // -1: the first row's obs matches neither "saco" nor "caixa".
        QCOMPARE(radio.itemIndex(), -1);
        ds->next();
        QCOMPARE(edit.text(), QString("Batata"));
        QCOMPARE(text.text(), QString("22,2500"));
        QVERIFY(check.isChecked());
        QCOMPARE(radio.itemIndex(), 0);
        QCOMPARE(memo.toPlainText(), QString("saco"));
        // moveTo takes a zero-based row; row 3 has a null date, which the date edit shows as a
        // null QDate.
        ds->moveTo(3);
        QCOMPARE(text.text(), QString("1.234,5000"));
        QVERIFY(date.date().isNull());

        radio.setItemIndex(1); // a click writes at once
        QCOMPARE(ds->state(), DatasetState::Edit);
        QCOMPARE(ds->field("obs").asString(), QString("caixa"));
        QCOMPARE(memo.toPlainText(), QString("caixa"));
        // Cancel brings back the stored obs, which matches no item, so the radio group returns to
        // -1 without being touched.
        ds->cancel();
        QCOMPARE(radio.itemIndex(), -1);

        ds->close();
        // The qualified call reads QLineEdit's own read-only flag and not any function of the same
        // name in DbEdit; closing makes the edit read-only and empties it.
        QVERIFY(edit.QLineEdit::isReadOnly());
        QVERIFY(edit.text().isEmpty());
        QVERIFY(!check.isEnabled());
        // Reopening puts the cursor back on the first row, so the edit is writable again and shows
        // "Alface".
        ds->open();
        QVERIFY(!edit.QLineEdit::isReadOnly());
        QCOMPARE(edit.text(), QString("Alface"));
    }

    // An impossible date is refused: the field keeps the value the first row already had, an error
    // is reported and focus stays in the date edit.
    void dateEditWritesDateOrNull_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("date") << "01022024" << QVariant(QDateTime(QDate(2024, 2, 1), QTime(0, 0))) << true;
        QTest::newRow("empty") << "" << QVariant() << true;
        QTest::newRow("impossible") << "31022024" << QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0)))
                                    << false;
    }
    void dateEditWritesDateOrNull()
    {
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        QFETCH(bool, accepted);
        auto ds = m_items.open(m_c);
        DataSource src(ds.get());
        QWidget w;
        auto* lay = new QVBoxLayout(&w);
        auto* date = new DbDateEdit;
        date->setDataSource(&src);
        date->setDataField("data");
        auto* other = new QLineEdit;
        lay->addWidget(date);
        lay->addWidget(other);
        QString reported;
        // Captures the refusal text that would otherwise go to the application's handler. It is
        // reset to null before any QCOMPARE, so a failing check cannot leave it installed.
        setExceptionHandler([&](const std::exception& e) { reported = e.what(); });
        activate(w);
        date->setFocus();
        // Selecting all and pressing Delete clears the shown date, so the typed digits replace it
        // instead of mixing with it.
        date->selectAll();
        QTest::keyClick(date, Qt::Key_Delete);
        QTest::keyClicks(date, typed);
        other->setFocus();
        // Lets deferred focus and refusal handling run before the field is read.
        QCoreApplication::processEvents();
        setExceptionHandler(nullptr);
        QCOMPARE(ds->field("data").value(), stored);
        // An accepted input reports nothing and lets focus leave; a refused one reports an error
        // and keeps focus.
        QCOMPARE(reported.isEmpty(), accepted);
        QCOMPARE(date->hasFocus(), !accepted);
    }

    // A number typed means what was typed, in every session language, in a data-aware
    // edit and in a grid cell alike: a point or a comma is the decimal separator, grouping
    // only as the language shows a number, nothing that is not finite, nothing that does
    // not fit numeric(12,4). The value stored, or the field's refusal.
    void typedNumbers_data()
    {
        // Each row pairs one typed text with one language number, and for the table below that
        // gives 22 inputs times 3 languages.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("stored"); // peso as the database holds it; empty: refused
        QTest::addColumn<QString>("refusal");
        // Only the leading part of each refusal; the test checks that the reported message
        // contains it, so the rest of the message, such as the allowed range, may vary.
        const QString notANumber = u"não é um valor numérico válido para o campo 'peso'"_s;
        const QString tooBig = u"não é um valor válido para o campo 'peso'. Os valores permitidos vão de"_s;
        // One entry per input, with the text expected in the database for each language in the
        // order of names below.
        const struct
        {
            const char* typed;
            const char *pt, *es, *en; // stored in each language; "!" refused as no number, "^" too big
        } rows[] = {
            {"1.250", "1.2500", "1.2500", "1.2500"},
            {"1,250", "1.2500", "1.2500", "1.2500"},
            {"12.5", "12.5000", "12.5000", "12.5000"},
            {"18.750", "18.7500", "18.7500", "18.7500"},
            {"-0,5", "-0.5000", "-0.5000", "-0.5000"},
            {" +7 ", "7.0000", "7.0000", "7.0000"},
            {",5", "0.5000", "0.5000", "0.5000"},
            {"1.234,56", "1234.5600", "1234.5600", "!"},
            {"1,234.56", "!", "!", "1234.5600"},
            {"1.234.567", "1234567.0000", "1234567.0000", "!"},
            {"1,2,3", "!", "!", "!"},
            {"1.2,3", "!", "!", "!"},
            {"nan", "!", "!", "!"},
            {"inf", "!", "!", "!"},
            {"-infinity", "!", "!", "!"},
            {"1e308", "!", "!", "!"},
            {"1e3", "!", "!", "!"},
            {"12 kg", "!", "!", "!"},
            {"99999999,9999", "99999999.9999", "99999999.9999", "99999999.9999"},
            {"123456789", "^", "^", "^"},
            {"99999999.99999", "^", "^", "^"},
            {"", "", "", ""},
        };
        // Index 0 is empty because language numbers start at 1.
        const char* names[] = {"", "pt", "es", "en"};
        for (const auto& r : rows)
            for (int language = 1; language <= 3; ++language) {
                // 1 reads the pt column, 2 es, 3 en.
                const char* stored = language == 1 ? r.pt : language == 2 ? r.es : r.en;
                const QString s = QString::fromLatin1(stored);
                // A refused input expects the first row's original 1.5000 to remain, "!" expects
                // the no-number message and "^" the too-big one, and any other expects no message.
                // Example: "1.234,56" in en gives stored "1.5000" and the no-number text.
                QTest::addRow("%s \"%s\"", names[language], r.typed)
                    << QString::fromLatin1(r.typed) << language << (s == u"!" || s == u"^" ? u"1.5000"_s : s)
                    << (s == u"!"   ? notANumber
                        : s == u"^" ? tooBig
                                    : QString());
            }
    }
    void typedNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(int, language);
        QFETCH(QString, stored);
        QFETCH(QString, refusal);
        // Saves the default locale and the session language; the scope guard restores both and
        // clears the handler even when a failed QCOMPARE returns early.
        const QLocale before;
        const int languageBefore = activeLanguage();
        const auto restore = qScopeGuard([&] {
            QLocale::setDefault(before);
            setActiveLanguage(languageBefore);
            setExceptionHandler(nullptr);
        });
        // The session's language as the module sets it.
        setActiveLanguage(language);
        // Sets QLocale's default to match the session language; any language number that is
        // neither Spanish nor English gets Portuguese as used in Brazil.
        QLocale::setDefault(language == Spanish   ? QLocale(QLocale::Spanish, QLocale::Spain)
                            : language == English ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                  : QLocale(QLocale::Portuguese, QLocale::Brazil));
        QStringList handled;
        setExceptionHandler([&](const std::exception& e) { handled << QString::fromUtf8(e.what()); });

        // Runs the same input twice, first through a DbEdit and then through a grid cell's editor,
        // each pass on freshly filled rows and a new window.
        for (const bool cell : {false, true}) {
            // Refills so the grid pass starts from 1.5 again and not from whatever the edit pass
            // stored.
            m_c.execDirect(test::kFillItems);
            auto ds = m_items.open(m_c); // row 1: peso 1.5
            DataSource src(ds.get());
            QWidget w;
            auto* lay = new QVBoxLayout(&w);
            auto* edit = new DbEdit;
            edit->setDataSource(&src);
            edit->setDataField("peso");
            auto* grid = new DbGrid;
            grid->setDataSource(&src);
            auto* other = new QLineEdit;
            lay->addWidget(edit);
            lay->addWidget(grid);
            lay->addWidget(other);
            activate(w);
            handled.clear();
            if (cell) {
                const QModelIndex index =
                    grid->model()->index(0, grid->datasetModel()->columnOfField("peso"));
                grid->setFocus();
                grid->setCurrentIndex(index);
                grid->edit(index);
                // edit() opens the cell's editor and gives it focus, so the focus widget is where
                // the keys must go.
                QWidget* editor = QApplication::focusWidget();
                QVERIFY(editor && editor != grid);
                // Ctrl+A then Delete empties the editor; Return after the typing commits it.
                QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(editor, Qt::Key_Delete);
                QTest::keyClicks(editor, typed);
                QTest::keyClick(editor, Qt::Key_Return);
            } else {
                edit->setFocus();
                edit->selectAll();
                QTest::keyClick(edit, Qt::Key_Delete);
                QTest::keyClicks(edit, typed);
                other->setFocus();
            }
            QCoreApplication::processEvents();
            const char* where = cell ? "grid cell" : "edit";
            // A refused input reports exactly one error and an accepted one reports none.
            QCOMPARE(handled.size(), refusal.isEmpty() ? 0 : 1);
            if (!refusal.isEmpty()) QVERIFY2(handled.first().contains(refusal), qPrintable(handled.first()));
            // Posts only if the input left the dataset editing, then applies and commits the
            // updates so the value can be read back with SQL.
            if (ds->isEditing()) ds->post();
            ds->applyUpdates();
            ds->commitUpdates();
            // peso::text gives the numeric's text with its four decimals, as the stored column
            // shows; coalesce turns a null from empty input into the empty string expected.
            QVERIFY2(m_c.exec(u"SELECT coalesce(peso::text, '') FROM item WHERE id = 1"_s)
                             .value(0, 0)
                             .toString() == stored,
                     where);
        }
    }

    // Adds an integer SEL field to the opened item dataset; ticking its box in the grid writes 1
    // and posts at once, with BeforePost seen once.
    void gridMarkPostsAtOnce()
    {
        auto ds = m_items.open(m_c);
        ds->close();
        ds->addField("SEL", DataType::Integer);
        ds->open();
        int posts = 0;
        // Counts posts so the test can tell that one click made exactly one post.
        ds->BeforePost = [&posts](Dataset&) { ++posts; };
        DataSource src(ds.get());
        DbGrid grid;
        grid.setDataSource(&src);
        DatasetModel::Column mark;
        mark.field = "SEL";
        mark.checkBox = true;
        DatasetModel::Column nome;
        nome.field = "nome";
        nome.readOnly = true;
        // Only these two columns are shown: column 0 is the SEL check box and column 1 the
        // read-only nome.
        grid.setColumns({mark, nome});
        QAbstractItemModel* m = grid.model();
        QVERIFY(!(m->flags(m->index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(m->flags(m->index(2, 0)) & Qt::ItemIsUserCheckable);
        // Ticking row 2 moves the cursor there, writes 1 and posts; the dataset ends in Browse, on
        // row 2, with the update still pending.
        QVERIFY(m->setData(m->index(2, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(posts, 1);
        QCOMPARE(ds->state(), DatasetState::Browse);
        QCOMPARE(ds->recNo(), 2);
        QCOMPARE(ds->field("SEL").asInteger(), 1);
        QCOMPARE(m->index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(grid.currentIndex().row(), 2);
        QVERIFY(ds->updatesPending());
    }

    // With local sort the grid reorders only its own rows; datasetRow maps a view row back to the
    // dataset row the cursor uses.
    void localSortKeepsCursorMapping()
    {
        auto ds = m_items.open(m_c);
        DataSource src(ds.get());
        DbGrid grid;
        grid.setDataSource(&src);
        grid.setLocalSort(true);
        const int peso = grid.datasetModel()->columnOfField("peso");
        grid.sortByColumn(peso, Qt::DescendingOrder);
        QCOMPARE(ds->recNo(), 0); // sorting moves nothing
        // The current view row still maps to dataset row 0, the row the cursor was on before
        // sorting.
        QCOMPARE(grid.datasetRow(grid.currentIndex().row()), 0);

        // Under descending sort view row 0 is the heaviest item; selecting it moves the cursor to
        // that item's dataset row.
        grid.setCurrentIndex(grid.model()->index(0, 0));
        QCOMPARE(ds->field("nome").asString(), QString("Damasco"));
        // locate moves the cursor to id 5, dataset row 4, and the grid's current index follows the
        // cursor.
        ds->locate("id", 5);
        QCOMPARE(grid.datasetRow(grid.currentIndex().row()), 4);
        QCOMPARE(grid.currentIndex().row(), 4); // 0.125: the smallest weight, last

        // A change re-sorts the view; the cursor stays on its row.
        ds->field("peso").setValue(5000);
        ds->post();
        QCOMPARE(grid.currentIndex().row(), 0);
        QCOMPARE(ds->field("id").asInteger(), 5);

        // "CE" matches without regard to case: "Alface" ends in "ce" and "Cenoura" starts with
        // "Ce".
        grid.setColumnFilter(grid.datasetModel()->columnOfField("nome"), "CE");
        QCOMPARE(grid.model()->rowCount(), 2); // Alface, Cenoura
        // Removes every column filter, showing all five rows again.
        grid.clearFilters();
        QCOMPARE(grid.model()->rowCount(), 5);
    }

    // Rows arriving one by one after the grid was shown empty: the columns are measured
    // again, so their texts show whole ("Damasco Seco ..." and 1234567.8912, not "Dam...").
    void gridRefitsWhenRowsArrive_data()
    {
        QTest::addColumn<bool>("filledAfterAppend");
        QTest::newRow("appended with its values") << false;
        QTest::newRow("appended, then filled and posted") << true;
    }
    // Starts from an empty result so the grid is first shown with no rows, then appends rows with
    // long names and a large weight and checks that no cell is wider than its column.
    void gridRefitsWhenRowsArrive()
    {
        QFETCH(bool, filledAfterAppend);
        // WHERE false returns the table's columns with no rows.
        auto ds = m_items.open(m_c, u"WHERE false"_s);
        DataSource src(ds.get());
        QWidget w;
        auto* lay = new QVBoxLayout(&w);
        auto* grid = new DbGrid;
        lay->addWidget(grid);
        grid->setDataSource(&src);
        grid->setColumns({DatasetModel::Column::of(u"id"_s, u"Id"_s),
                          DatasetModel::Column::of(u"nome"_s, u"N"_s),
                          DatasetModel::Column::of(u"peso"_s, u"P"_s)});
        w.resize(900, 300);
        activate(w);
        const QList<QPair<int, QString>> rows{{101, u"Damasco Seco Turco Selecionado Extra"_s},
                                              {102, u"Ervilha Torta Congelada em Caixa"_s}};
        for (const auto& [id, nome] : rows) {
            ds->append();
            // In the second data row the empty appended row is painted before its values arrive,
            // so the columns are first measured with empty text.
            if (filledAfterAppend) QCoreApplication::processEvents(); // the empty row is shown first
            ds->field(u"id"_s).setValue(id);
            ds->field(u"nome"_s).setValue(nome);
            ds->field(u"peso"_s).setValue(1234567.8912);
            ds->post();
            // Lets the grid handle the post before the next row is appended.
            QCoreApplication::processEvents();
        }
        QStyleOptionViewItem option;
        option.initFrom(grid);
        QStringList cut;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            for (int c = 0; c < grid->model()->columnCount(); ++c) {
                const QModelIndex i = grid->model()->index(r, c);
                // A cell is cut when the width its delegate asks for exceeds the column's width;
                // the cut texts are listed for the failure message.
                if (grid->itemDelegateForIndex(i)->sizeHint(option, i).width() > grid->columnWidth(c))
                    cut << i.data().toString();
            }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u", "_s)));
        // Throws the two appended rows away so they never reach the table.
        ds->cancelUpdates();
    }

    // With the grid read-only, Return moves to the next column; from column 5 it wraps to column 0
    // and stays on the same row.
    void enterWalksGridColumns()
    {
        auto ds = m_items.open(m_c);
        DataSource src(ds.get());
        DbGrid grid;
        grid.setDataSource(&src);
        grid.setReadOnly(true);
        grid.setCurrentIndex(grid.model()->index(1, 4));
        QTest::keyClick(&grid, Qt::Key_Return);
        QCOMPARE(grid.currentIndex().column(), 5);
        QTest::keyClick(&grid, Qt::Key_Return);
        QCOMPARE(grid.currentIndex().column(), 0);
        QCOMPARE(grid.currentIndex().row(), 1);
    }

    // The length a (var)char column declares; numbers carry a type modifier that is no length.
    void lengthOfTheColumn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        QTest::newRow("varchar(40)") << u"nome"_s << 40;
        QTest::newRow("char(3)") << u"sigla"_s << 3;
        QTest::newRow("text") << u"obs"_s << -1;
        QTest::newRow("numeric(12,4)") << u"peso"_s << -1;
        QTest::newRow("integer") << u"id"_s << -1;
        QTest::newRow("computed text") << u"rotulo"_s << -1;
    }
    // fieldLength by index and size on the field must agree for every column type.
    void lengthOfTheColumn()
    {
        QFETCH(QString, field);
        QFETCH(int, length);
        Dataset ds;
        ds.setConnection(&m_c);
        // The cast and the concatenation add a fixed-length column and a computed one without
        // changing the table.
        ds.sql() = QStringList{
            u"SELECT id, nome, obs, peso, 'kg'::char(3) AS sigla, nome || '!' AS rotulo FROM item"_s};
        ds.open();
        QCOMPARE(ds.fieldLength(ds.fieldIndex(field)), length);
        QCOMPARE(ds.field(field).size(), length);
    }

    // Typing stops at the column's length, wherever the cursor is, and the save succeeds.
    void typingStopsAtTheColumnLength_data()
    {
        QTest::addColumn<bool>("memo");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("kept");
        QTest::newRow("edit, varchar(40)") << false << u"nome"_s << 40;
        QTest::newRow("edit, text") << false << u"obs"_s << 60;
        QTest::newRow("memo, varchar(40)") << true << u"nome"_s << 40;
        QTest::newRow("memo, text") << true << u"obs"_s << 60;
    }
    // Sixty 'a's are typed: a varchar(40) field keeps 40 and a text field all 60. The test then
    // types bb at the start and saves.
    void typingStopsAtTheColumnLength()
    {
        QFETCH(bool, memo);
        QFETCH(QString, field);
        QFETCH(int, kept);
        auto ds = m_items.open(m_c);
        DataSource src(ds.get());
        QWidget w;
        auto* lay = new QVBoxLayout(&w);
        QWidget* input = nullptr;
        std::function<QString()> shown;
        // shown reads the text the way each widget type offers it, so the checks below are the
        // same for both.
        if (memo) {
            auto* m = new DbMemo;
            m->setDataSource(&src);
            m->setDataField(field);
            input = m;
            shown = [m] { return m->toPlainText(); };
        } else {
            auto* e = new DbEdit;
            e->setDataSource(&src);
            e->setDataField(field);
            input = e;
            shown = [e] { return e->text(); };
        }
        auto* other = new QLineEdit;
        lay->addWidget(input);
        lay->addWidget(other);
        activate(w);
        input->setFocus();
        // Ctrl+A then Delete empties the field first, so the count starts from zero.
        QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(input, Qt::Key_Delete);
        QTest::keyClicks(input, QString(60, u'a'));
        QCOMPARE(shown(), QString(kept, u'a'));
        // At the start of a full text the keys are refused; the text stays whole.
        QTest::keyClick(input, Qt::Key_Home, memo ? Qt::ControlModifier : Qt::NoModifier);
        QTest::keyClicks(input, u"bb"_s);
        // With 40 kept the field is full and bb is refused, so the 40 'a's remain; in a text field
        // bb goes in front of the 60 'a's, 62 characters in all.
        const QString expected = kept < 60 ? QString(kept, u'a') : u"bb"_s + QString(60, u'a');
        QCOMPARE(shown(), expected);
        // Leaving the field writes the text before the post.
        other->setFocus();
        ds->post();
        ds->applyUpdates();
        ds->commitUpdates();
        // Reads the column back through SQL, so a full-length value must have been saved without
        // error.
        QCOMPARE(m_c.exec(u"SELECT %1 FROM item WHERE id = 1"_s.arg(field)).value(0, 0).toString(), expected);
    }

    void displayFormats_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("shown");
        QTest::newRow("weight") << QVariant(1234.5) << ",0.0000"
                                << "1.234,5000";
        QTest::newRow("money") << QVariant(1234567.891) << ",0.00"
                               << "1.234.567,89";
        QTest::newRow("no grouping") << QVariant(1234.5) << "0.000"
                                     << "1234,500";
        QTest::newRow("negative") << QVariant(-0.5) << ",0.00"
                                  << "-0,50";
        QTest::newRow("date") << QVariant(QDate(2024, 3, 5)) << "dd/mm/yyyy"
                              << "05/03/2024";
        // nn gives the minutes, as 14:07 shows.
        QTest::newRow("date and time")
            << QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7))) << "dd/mm/yyyy hh:nn"
            << "05/03/2024 14:07";
        QTest::newRow("null") << QVariant() << ",0.00"
                              << "";
    }
    void displayFormats()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, format);
        QFETCH(QString, shown);
        // formatValue is called on the class, with no model or dataset; a null value gives the
        // empty string whatever the pattern.
        QCOMPARE(DatasetModel::formatValue(value, format), shown);
    }

    void exceptionsStayOutOfTheEventLoop_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("error reaches the handler") << false;
        QTest::newRow("abort is swallowed") << true;
    }
    // An exception thrown inside guard from a slot is stopped there and never reaches the event
    // loop: an Error's text reaches the handler, an abort reaches nobody, and the code after guard
    // runs in both cases.
    void exceptionsStayOutOfTheEventLoop()
    {
        QFETCH(bool, silent);
        QStringList handled;
        setExceptionHandler([&](const std::exception& e) { handled << e.what(); });
        QPushButton button;
        bool after = false;
        connect(&button, &QPushButton::clicked, &button, [&] {
            guard([&] {
                // The empty list expected for this row means abortSilently does not return here,
                // or the Error below would be reported.
                if (silent) abortSilently();
                throw Error("Falhou");
            });
            after = true;
        });
        QTest::mouseClick(&button, Qt::LeftButton); // through the event loop's delivery
        setExceptionHandler(nullptr);
        // after proves that guard returned normally in both rows.
        QVERIFY(after);
        QCOMPARE(handled, silent ? QStringList{} : QStringList{"Falhou"});
    }
};

// Builds main with a QApplication, which the widget tests need.
QTEST_MAIN(TstDbWidgets)
#include "tst_dbwidgets.moc"
