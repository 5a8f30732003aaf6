/*
 * Qt Test suite for the Dataset class, run against a test database that is created once per run
 * and shared through one connection. The item table is created in initTestCase and refilled before
 * every test function and data row, so tests don't depend on each other. Tests cover the dataset
 * states (browse, edit, insert), the order of its event callbacks, posting to memory, the log of
 * changes that applyUpdates writes and commitUpdates clears, failures while writing, bookmarks,
 * locate, refresh, reading rows back from the server, RegistroAlterado, and the memory used by a
 * large result.
 */
#include "abort.h"
#include "fixture.h"
#include "registroalterado.h"

#include <QFile>
#include <QScopeGuard>
#include <QtTest>

using namespace kolva;
using namespace Qt::StringLiterals;
using namespace kolva::data;
using kolva::test::dbRows;
using kolva::test::ids;

namespace {
// Items whose stored rows hold what only the database fills in (a default, a computed
// column), written by an insert that names neither; the default goes with the fixture.
struct ServerFilled
{
    Connection& c;
    UpdateSql insertOnly;
    // Declared after insertOnly, so it is destroyed first while the update object whose address it
    // was given still exists.
    Dataset ds;
    ServerFilled(Connection& connection, bool readBackInserted) : c(connection)
    {
        // The default is set before the dataset opens and dropped by the destructor, so the table
        // is back to the fixture's schema for later tests.
        c.exec(u"alter table item alter column obs set default 'padrão'"_s);
        ds.setConnection(&c);
        // grande is computed by the server from nome, so for a new row only a read back can fill
        // it.
        ds.sql() =
            QStringList{"select i.id, i.nome, i.obs, upper(i.nome) grande from item i", "order by i.id"};
        ds.setKeyFields({"id"});
        ds.setReadBackInserted(readBackInserted);
        // The insert names only id and nome, so obs on a stored new row comes only from the column
        // default.
        insertOnly.insertSql = QStringList{"insert into item (id, nome) values (:id, :nome)"};
        ds.setUpdateObject(&insertOnly);
        ds.open();
    }
    ~ServerFilled() { c.exec(u"alter table item alter column obs drop default"_s); }
};

} // namespace

// Each private slot is a test. initTestCase, init and cleanupTestCase are run by Qt Test around
// them.
class TstDataset : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // One connection is shared by every test. Tests that write through it and then compare dbRows
    // see their own writes.
    Connection m_c;
    test::ItemTable m_items;

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_c.open(m_db->conninfo());
        // Creates the table once. init only truncates and refills it.
        m_c.execDirect(test::kCreateItems);
    }
    // Qt Test calls this before each test function and before each data row of a data-driven test.
    void init() { m_c.execDirect(test::kFillItems); }
    void cleanupTestCase()
    {
        // The connection is closed before the TestDb that provided its conninfo is released.
        m_c.close();
        m_db.reset();
    }

    void insertShowsRowAtCursorAndCancelRemovesIt()
    {
        auto ds = m_items.open(m_c);
        // Position 2 holds id 3. Inserting there puts the new row at position 2 and moves id 3 to
        // position 3, so there are 6 rows.
        ds->moveTo(2);
        ds->insert();
        QCOMPARE(ds->state(), DatasetState::Insert);
        QCOMPARE(ds->recNo(), 2);
        QCOMPARE(ds->recordCount(), 6);
        QVERIFY(ds->field("id").isNull());
        ds->field("nome").setValue("Novo");
        ds->cancel();
        QCOMPARE(ds->state(), DatasetState::Browse);
        QCOMPARE(ids(*ds), (QList<int>{1, 2, 3, 4, 5}));
        // After the cancel, the cursor is back on the row that had been pushed down, id 3 at
        // position 2.
        QCOMPARE(ds->field("id").asInteger(), 3);
        // A cancelled insert leaves nothing in the change log.
        QVERIFY(!ds->updatesPending());

        ds->append();
        // append puts the new row after the last one: position 5 of 6.
        QCOMPARE(ds->recNo(), 5);
        ds->field("id").setValue(6);
        ds->field("nome").setValue("Figo");
        ds->post();
        QCOMPARE(ds->state(), DatasetState::Browse);
        QCOMPARE(ids(*ds), (QList<int>{1, 2, 3, 4, 5, 6}));
        // The posted row stays only in memory, marked Inserted, until applyUpdates writes it.
        QCOMPARE(ds->updateStatus(), UpdateStatus::Inserted);
        QVERIFY(ds->updatesPending());
    }

    // Whoever hears of a removed row reads a settled cursor: the dataset is browsing and the
    // current record is the row that took the removed one's place (or the new last row).
    void removalIsHeardWithTheCursorSettled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("seen");
        // Inserting at 2 pushes Cenoura down, and cancelling brings it back to position 2.
        QTest::newRow("new row cancelled in the middle") << "cancel" << 2 << "Cenoura";
        // The appended row sits at position 5, so after the cancel the last row, Ervilha, is
        // current.
        QTest::newRow("appended row cancelled") << "append" << 0 << "Ervilha";
        // Deleting Cenoura at position 2 moves Damasco into its place.
        QTest::newRow("row being edited deleted") << "remove" << 2 << "Damasco";
        // Deleting Ervilha, the last row, leaves Damasco as the new last row.
        QTest::newRow("last row being edited deleted") << "remove" << 4 << "Damasco";
    }
    void removalIsHeardWithTheCursorSettled()
    {
        QFETCH(QString, how);
        QFETCH(int, at);
        QFETCH(QString, seen);
        auto ds = m_items.open(m_c);
        ds->moveTo(at);
        if (how == u"cancel"_s)
            ds->insert();
        else if (how == u"append"_s)
            ds->append();
        else
            ds->edit();
        // Gives the row an unposted change, so the removal happens from a modified edit or insert.
        ds->field("nome").setValue("Rascunho");
        QList<DatasetState> states;
        QStringList names;
        // The handler captures ds by reference and reads state and nome at the moment the signal
        // fires, not afterwards.
        connect(ds.get(), &Dataset::rowRemoved, this, [&](int) {
            states << ds->state();
            names << ds->field("nome").asString();
        });
        if (how == u"remove"_s)
            ds->remove();
        else
            ds->cancel();
        // Exactly one rowRemoved emission, and the dataset was already browsing when it came.
        QCOMPARE(states, QList<DatasetState>{DatasetState::Browse});
        QCOMPARE(names, QStringList{seen});
        QCOMPARE(ds->field("nome").asString(), seen);
    }

    void editOfEmptyDatasetInserts()
    {
        auto ds = m_items.open(m_c, "WHERE id < 0");
        QVERIFY(ds->isEmpty());
        // With no row to edit, edit starts an insert of a new row instead.
        ds->edit();
        QCOMPARE(ds->state(), DatasetState::Insert);
        QCOMPARE(ds->recordCount(), 1);
        ds->cancel();
        QVERIFY(ds->isEmpty());
        // An empty dataset reports its current record as -1.
        QCOMPARE(ds->recNo(), -1);
    }

    void settingFieldInBrowseEdits()
    {
        auto ds = m_items.open(m_c);
        // Setting a field while browsing starts an edit by itself. oldValue keeps what was read.
        ds->field("nome").setValue("Abacate");
        QCOMPARE(ds->state(), DatasetState::Edit);
        QCOMPARE(ds->field("nome").oldValue().toString(), QString("Alface"));
        // Scrolling posts a modified row.
        ds->next();
        QCOMPARE(ds->state(), DatasetState::Browse);
        // The post went to memory: row 0 now holds the new name.
        QCOMPARE(ds->valueAt(0, ds->fieldIndex("nome")).toString(), QString("Abacate"));
        QCOMPARE(ds->recNo(), 1);
        // A bad value changes nothing.
        QVERIFY_THROWS_EXCEPTION(Error, ds->field("peso").setValue("doze"));
        QCOMPARE(ds->state(), DatasetState::Browse);
    }

    void eventOrder_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("open") << "open" << QStringList{"BeforeOpen", "AfterOpen", "AfterScroll"};
        // Insert moves the cursor to the new row, so scroll events surround it, with OnNewRecord
        // between BeforeScroll and AfterInsert.
        QTest::newRow("insert") << "insert"
                                << QStringList{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                               "AfterScroll"};
        QTest::newRow("insert, post")
            << "insert post" << QStringList{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                            "AfterScroll",  "BeforePost",   "AfterPost"};
        QTest::newRow("edit, post") << "edit post"
                                    << QStringList{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"};
        QTest::newRow("edit, cancel")
            << "edit cancel" << QStringList{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"};
        // Remove scrolls to the row that takes the deleted one's place, with BeforeScroll between
        // BeforeDelete and AfterDelete.
        QTest::newRow("remove") << "remove"
                                << QStringList{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"};
        // "set" is a field change while browsing, which starts an edit implicitly. next then posts
        // the change before scrolling.
        QTest::newRow("change, next")
            << "set next" << QStringList{"BeforeEdit", "AfterEdit",    "BeforePost",
                                         "AfterPost",  "BeforeScroll", "AfterScroll"};
        // An edit with no change is cancelled, not posted, when the cursor moves.
        QTest::newRow("unchanged edit, next")
            << "edit next" << QStringList{"BeforeEdit",  "AfterEdit",    "BeforeCancel",
                                          "AfterCancel", "BeforeScroll", "AfterScroll"};
        QTest::newRow("close") << "close" << QStringList{"BeforeClose", "AfterClose"};
    }
    void eventOrder()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, events);
        // A bare dataset with only a statement and a connection, so the events come only from the
        // operations below.
        Dataset ds;
        ds.sql() = QStringList{"SELECT id, nome FROM item ORDER BY id"};
        ds.setConnection(&m_c);
        QStringList seen;
        // Each callback appends its name. n points to a string literal, so it stays valid for as
        // long as the dataset lives.
        const auto rec = [&seen](const char* n) { return [&seen, n](Dataset&) { seen << n; }; };
        ds.BeforeOpen = rec("BeforeOpen");
        ds.AfterOpen = rec("AfterOpen");
        ds.BeforeClose = rec("BeforeClose");
        ds.AfterClose = rec("AfterClose");
        ds.BeforeInsert = rec("BeforeInsert");
        ds.OnNewRecord = rec("OnNewRecord");
        ds.AfterInsert = rec("AfterInsert");
        ds.BeforeEdit = rec("BeforeEdit");
        ds.AfterEdit = rec("AfterEdit");
        ds.BeforePost = rec("BeforePost");
        ds.AfterPost = rec("AfterPost");
        ds.BeforeCancel = rec("BeforeCancel");
        ds.AfterCancel = rec("AfterCancel");
        ds.BeforeDelete = rec("BeforeDelete");
        ds.AfterDelete = rec("AfterDelete");
        ds.BeforeScroll = rec("BeforeScroll");
        ds.AfterScroll = rec("AfterScroll");
        ds.open();
        // Keeps the opening events only for the "open" row. Every other row compares just the
        // events of its own steps.
        if (operation != "open") seen.clear();
        // Runs the space-separated steps in order. A word that matches nothing is skipped.
        for (const QString& op : operation.split(' ')) {
            if (op == "insert")
                ds.insert();
            else if (op == "post")
                ds.post();
            else if (op == "edit")
                ds.edit();
            else if (op == "cancel")
                ds.cancel();
            else if (op == "remove")
                ds.remove();
            else if (op == "set")
                ds.field("nome").setValue("Outro");
            else if (op == "next")
                ds.next();
            else if (op == "close")
                ds.close();
        }
        QCOMPARE(seen, events);
    }

    void refusedPostKeepsRowAndWritesNothing_data()
    {
        QTest::addColumn<bool>("inserting");
        QTest::newRow("edit") << false;
        QTest::newRow("insert") << true;
    }
    void refusedPostKeepsRowAndWritesNothing()
    {
        QFETCH(bool, inserting);
        auto ds = m_items.open(m_c);
        // Writes and commits right after each post, so a post that got through would show up in
        // dbRows at once.
        ds->AfterPost = [](Dataset& d) {
            d.applyUpdates();
            d.commitUpdates();
        };
        bool refuse = true;
        // Aborts the post while refuse is set and the name is "Recusado". Clearing refuse later
        // lets the same row through.
        ds->BeforePost = [&refuse](Dataset& d) {
            if (refuse && d.field("nome").asString() == "Recusado") abortSilently();
        };
        const QStringList before = dbRows(m_c);
        if (inserting) {
            // In the insert case a new row with id 7 is appended. In the edit case the setValue
            // below starts an implicit edit of row 1.
            ds->append();
            ds->field("id").setValue(7);
        }
        ds->field("nome").setValue("Recusado");
        QVERIFY_THROWS_EXCEPTION(Abort, ds->post());
        // After the refusal the row stays in its edit or insert state with the typed value, and
        // nothing is added to the log.
        QCOMPARE(ds->state(), inserting ? DatasetState::Insert : DatasetState::Edit);
        QCOMPARE(ds->field("nome").asString(), QString("Recusado"));
        QVERIFY(!ds->updatesPending());
        QCOMPARE(dbRows(m_c), before);
        // Scrolling away tries the post again and is refused the same way.
        QVERIFY_THROWS_EXCEPTION(Abort, ds->first());
        QCOMPARE(dbRows(m_c), before);

        refuse = false;
        ds->post();
        // The edit case changed the row with id 1, and the insert case added id 7.
        QCOMPARE(dbRows(m_c).contains(inserting ? "7=Recusado" : "1=Recusado"), true);
        QVERIFY(!ds->updatesPending());
    }

    void applyUsesOldValuesForKeys()
    {
        auto ds = m_items.open(m_c);
        QVERIFY(ds->locate("id", 2));
        // Changes the key itself. The modify statement finds the stored row through :OLD_id = 2
        // and writes 20.
        ds->field("id").setValue(20);
        ds->field("nome").setValue("Beterraba");
        ds->post();
        // Case-insensitive search: "cenoura" finds Cenoura, id 3, which is then deleted.
        QVERIFY(ds->locate("nome", "cenoura", LocateOption::CaseInsensitive));
        ds->remove();
        ds->append();
        ds->field("id").setValue(9);
        ds->field("nome").setValue("Inhame");
        // Text with a comma is stored as 2.5, as the check below shows.
        ds->field("peso").setValue("2,5");
        // Two bytes, zero and 0xff, so the bytea round trip has to carry a zero byte and a high
        // byte intact.
        ds->field("foto").setValue(QByteArray("\x00\xff", 2));
        ds->post();

        // The test owns the transaction. The log is written inside it and cleared with
        // commitUpdates only after the database commit.
        m_c.startTransaction();
        ds->applyUpdates();
        m_c.commit();
        ds->commitUpdates();
        QCOMPARE(dbRows(m_c),
                 (QStringList{"1=Alface", "4=Damasco", "5=Ervilha", "9=Inhame", "20=Beterraba"}));
        const auto r = m_c.exec(QStringLiteral("SELECT peso, foto FROM item WHERE id = 9"));
        QCOMPARE(r.value(0, 0).toDouble(), 2.5);
        QCOMPARE(r.value(0, 1).toByteArray(), QByteArray("\x00\xff", 2));
        QVERIFY(!ds->updatesPending());
        QVERIFY(ds->locate("nome", "Beterraba"));
        // After commitUpdates, the written key becomes the old value, so a later modify would look
        // the row up by 20.
        QCOMPARE(ds->field("id").oldValue().toInt(), 20);
        // Nothing left to write.
        const auto before = m_c.stats().statements;
        ds->applyUpdates();
        QCOMPARE(m_c.stats().statements, before);
    }

    void failedApplyKeepsPendingChanges()
    {
        auto ds = m_items.open(m_c);
        // Row 1's change is logged before the insert, so it is sent first and has to be undone by
        // the rollback.
        ds->field("nome").setValue("Agrião"); // row 1, logged first
        ds->post();
        ds->append();
        ds->field("id").setValue(8); // nome left null: refused by the table
        ds->post();

        m_c.startTransaction();
        try {
            ds->applyUpdates();
            QFAIL("the insert should have been refused");
        } catch (const DbError& e) {
            // 23502 is the SQLSTATE for a not-null violation.
            QCOMPARE(e.sqlState(), QString("23502"));
            m_c.rollback();
        }
        // The failure leaves the log and the rows in memory as they were, including row 1's
        // change.
        QVERIFY(ds->updatesPending());
        QCOMPARE(ids(*ds), (QList<int>{1, 2, 3, 4, 5, 8}));
        QCOMPARE(ds->valueAt(0, ds->fieldIndex("nome")).toString(), QString("Agrião"));
        QCOMPARE(dbRows(m_c).first(), QString("1=Alface"));

        // The pending insert is fixed in place: the last row gets a name, and the whole log is
        // written again.
        ds->last();
        ds->field("nome").setValue("Jiló");
        ds->post();
        m_c.startTransaction();
        ds->applyUpdates();
        m_c.commit();
        ds->commitUpdates();
        QCOMPARE(dbRows(m_c),
                 (QStringList{"1=Agrião", "2=Batata", "3=Cenoura", "4=Damasco", "5=Ervilha", "8=Jiló"}));
    }

    void applyWithoutTransactionIsAllOrNothing()
    {
        auto ds = m_items.open(m_c);
        ds->field("nome").setValue("Agrião");
        ds->post();
        ds->next();
        // Row 2 now claims id 3, which row 3 still holds, so writing it fails on the primary key.
        ds->field("id").setValue(3); // duplicate key
        ds->post();
        QVERIFY_THROWS_EXCEPTION(DbError, ds->applyUpdates());
        // Called with no transaction open. Afterwards none is left open, and row 1's change, sent
        // before the failing one, was not kept.
        QVERIFY(!m_c.inTransaction());
        QCOMPARE(dbRows(m_c).first(), QString("1=Alface"));
        QVERIFY(ds->updatesPending());
    }

    void rowGoneElsewhereIsRefusedAndKept_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<QString>("elsewhere");
        // Another connection deletes row 2 or changes its key, so the stored row no longer matches
        // the key the dataset read.
        QTest::newRow("modify, deleted") << false << "DELETE FROM item WHERE id = 2";
        QTest::newRow("modify, key changed") << false << "UPDATE item SET id = 22 WHERE id = 2";
        QTest::newRow("delete, deleted") << true << "DELETE FROM item WHERE id = 2";
        QTest::newRow("delete, key changed") << true << "UPDATE item SET id = 22 WHERE id = 2";
    }
    void rowGoneElsewhereIsRefusedAndKept()
    {
        QFETCH(bool, deleting);
        QFETCH(QString, elsewhere);
        auto ds = m_items.open(m_c);
        ds->field("nome").setValue("Agrião"); // row 1: still there, written first
        ds->post();
        QVERIFY(ds->locate("id", 2));
        if (deleting) {
            ds->remove();
        } else {
            ds->field("nome").setValue("Beterraba");
            ds->post();
        }
        // A second connection, separate from m_c, stands in for another station.
        auto other = m_db->openConnection();
        other->execDirect(elsewhere);

        try {
            ds->applyUpdates();
            QFAIL("the write should have been refused");
        } catch (const StaleRowError& e) {
            // The write found no row for the old key, so 0 rows were affected.
            QCOMPARE(e.affected(), qlonglong(0));
            // The error's message is passed to a server function, and its text is compared with
            // the message for a row changed or deleted elsewhere.
            const auto r = m_c.exec(u"SELECT kolva.pkg_erro_mensagem_erro(:t)"_s, {{u"t"_s, e.message()}});
            QCOMPARE(r.text(0, 0),
                     u"O registro foi alterado ou excluído por outra estação. Leia os dados novamente."_s);
        }
        QVERIFY(!m_c.inTransaction());
        // Nothing written, nothing forgotten: the first row's edit was undone with the rest.
        QCOMPARE(dbRows(m_c).first(), u"1=Alface"_s);
        QVERIFY(ds->updatesPending());
        QCOMPARE(ds->valueAt(0, ds->fieldIndex("nome")).toString(), u"Agrião"_s);
        // A deleted row stays out of memory while its deletion is still logged.
        QCOMPARE(ids(*ds), deleting ? (QList<int>{1, 3, 4, 5}) : (QList<int>{1, 2, 3, 4, 5}));
        if (!deleting) QCOMPARE(ds->valueAt(1, ds->fieldIndex("nome")).toString(), u"Beterraba"_s);

        // Once the row is back as read, the same changes go through.
        m_c.execDirect(u"DELETE FROM item WHERE id IN (2, 22);"
                       u" INSERT INTO item VALUES (2, 'Batata', 22.25, NULL, NULL, 'saco')"_s);
        ds->applyUpdates();
        ds->commitUpdates();
        // Checks only the first two rows: the deletion case shows id 3 right after 1.
        QCOMPARE(dbRows(m_c).mid(0, 2), deleting ? (QStringList{"1=Agrião", "3=Cenoura"})
                                                 : (QStringList{"1=Agrião", "2=Beterraba"}));
    }

    void bookmarksFollowDeletes()
    {
        auto ds = m_items.open(m_c);
        // Bookmarks for positions 0 to 4, that is ids 1 to 5.
        Bookmark b[5];
        for (int i = 0; i < 5; ++i) {
            ds->moveTo(i);
            b[i] = ds->bookmark();
        }
        ds->moveTo(2);
        ds->remove();
        // Deleting id 3 at position 2 makes id 4 current.
        QCOMPARE(ds->field("id").asInteger(), 4); // the next row
        ds->first();
        // A new first row moves every row down one position, so a bookmark has to follow its row,
        // not its position.
        ds->insert(); // shifts every position
        ds->field("id").setValue(0);
        ds->field("nome").setValue("Zero");
        ds->post();
        QVERIFY(!ds->bookmarkValid(b[2]));
        // The deleted row's bookmark is invalid, and going to it throws.
        QVERIFY_THROWS_EXCEPTION(Error, ds->gotoBookmark(b[2]));
        for (int i : {0, 1, 3, 4}) {
            QVERIFY(ds->bookmarkValid(b[i]));
            ds->gotoBookmark(b[i]);
            // The other bookmarks still land on their own rows: bookmark i gives id i + 1.
            QCOMPARE(ds->field("id").asInteger(), i + 1);
        }
        ds->cancelUpdates(); // the deleted row returns, the new one goes
        // Undoing the deletion makes its bookmark valid again, at its old position 2.
        QVERIFY(ds->bookmarkValid(b[2]));
        ds->gotoBookmark(b[2]);
        QCOMPARE(ds->recNo(), 2);
        QCOMPARE(ids(*ds), (QList<int>{1, 2, 3, 4, 5}));
        ds->close();
        ds->open();
        // Bookmarks taken before a close are invalid after reopening.
        QVERIFY(!ds->bookmarkValid(b[0]));
    }

    void cancelUpdatesRevertsEveryRow()
    {
        auto ds = m_items.open(m_c);
        ds->field("nome").setValue("Mudou");
        ds->post();
        ds->moveTo(1);
        // Deletes id 2. Positions are then 1, 3, 4, 5, so moveTo(3) below lands on id 5 and the
        // insert goes before it.
        ds->remove();
        ds->moveTo(3);
        ds->insert();
        ds->field("id").setValue(11);
        ds->field("nome").setValue("Novo");
        ds->post();
        ds->append();
        // This append is still in insert state when cancelUpdates runs, and it is discarded too.
        ds->field("id").setValue(12); // in insert when cancelled
        ds->cancelUpdates();
        QCOMPARE(ds->state(), DatasetState::Browse);
        QVERIFY(!ds->updatesPending());
        QCOMPARE(ids(*ds), (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(ds->valueAt(0, ds->fieldIndex("nome")).toString(), QString("Alface"));
        // After the revert nothing is logged, so the table stays as filled.
        ds->applyUpdates();
        QCOMPARE(dbRows(m_c), (QStringList{"1=Alface", "2=Batata", "3=Cenoura", "4=Damasco", "5=Ervilha"}));
    }

    // One field of many rows at once: stored and logged as edit + post would, with one
    // reset for the views and no row events; a row being edited is posted first.
    void fieldOnManyRowsAtOnce()
    {
        auto ds = m_items.open(m_c);
        int resets = 0, rowEvents = 0, posts = 0;
        // Counts reset and rowChanged signals and posts, to show the bulk change emits one reset
        // and no row signals.
        QObject::connect(ds.get(), &Dataset::reset, [&] { ++resets; });
        QObject::connect(ds.get(), &Dataset::rowChanged, [&] { ++rowEvents; });
        ds->AfterPost = [&](Dataset&) { ++posts; };
        ds->moveTo(4);
        // Row 4 is left in edit, not yet posted.
        ds->field("nome").setValue("Ervilha torta"); // in edit: posted first
        QCOMPARE(posts, 0);
        // Drops the row events caused by the edit itself, so only those during setFieldOnRows are
        // counted.
        rowEvents = 0;
        // Row 99 is past the five rows and leaves no trace. Each listed row gets its own value
        // with "!" added. Row 4 gets the value posted from its edit.
        ds->setFieldOnRows(ds->fieldIndex("nome"), {0, 2, 4, 99},
                           [](const QVariant& v) { return QVariant(v.toString() + "!"); });
        QCOMPARE(posts, 1);
        QCOMPARE(resets, 1);
        QCOMPARE(rowEvents, 1); // the post of the row that was in edit only
        QCOMPARE(ds->state(), DatasetState::Browse);
        QCOMPARE(ds->recNo(), 4);
        const int f = ds->fieldIndex("nome");
        QCOMPARE(ds->valueAt(0, f).toString(), QString("Alface!"));
        QCOMPARE(ds->valueAt(1, f).toString(), QString("Batata"));
        QCOMPARE(ds->valueAt(4, f).toString(), QString("Ervilha torta!"));
        ds->applyUpdates();
        ds->commitUpdates();
        // The changes were logged like edits, so applying writes ids 1, 3 and 5.
        QCOMPARE(dbRows(m_c),
                 (QStringList{"1=Alface!", "2=Batata", "3=Cenoura!", "4=Damasco", "5=Ervilha torta!"}));
    }

    void repeatedParameterNamesShareOneValue()
    {
        Dataset ds;
        // :ID and :id name one parameter, so setting id to 1 gives id = 1 OR id = 3.
        ds.sql() = QStringList{"SELECT id FROM item WHERE id = :ID OR id = :id + 2 ORDER BY id"};
        ds.setParam("id", 1);
        ds.setConnection(&m_c);
        ds.open();
        QCOMPARE(ids(ds), (QList<int>{1, 3}));

        UpdateSql upd;
        upd.setConnection(&m_c);
        // :nome and :NOME share one value, and "old_id" fills :OLD_id.
        upd.modifySql = QStringList{"UPDATE item SET obs = :nome, nome = upper(:NOME) WHERE id = :OLD_id"};
        upd.setParams(Params{{"nome", "Repetido"}, {"old_id", 4}});
        // Runs the modify statement directly, with no dataset, on the shared connection.
        upd.exec(UpdateKind::Modify);
        const auto r = m_c.exec(QStringLiteral("SELECT nome, obs FROM item WHERE id = 4"));
        QCOMPARE(r.value(0, 0).toString(), QString("REPETIDO"));
        QCOMPARE(r.value(0, 1).toString(), QString("Repetido"));
    }

    void commentOnlyStatementWritesNothing_data()
    {
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<bool>("noOp");
        // Statements that are only comments, blanks or no lines at all count as nothing to write.
        QTest::newRow("comment") << QStringList{"/* inserido para permitir alterar */"} << true;
        QTest::newRow("line comment and blanks") << QStringList{"  -- nada", "", "  "} << true;
        QTest::newRow("empty") << QStringList{} << true;
        // A real statement after a comment makes the text count as a write.
        QTest::newRow("comment then statement") << QStringList{"/* x */", "DELETE FROM item"} << false;
        QTest::newRow("statement") << QStringList{"UPDATE item SET nome = nome"} << false;
    }
    void commentOnlyStatementWritesNothing()
    {
        QFETCH(QStringList, sql);
        QFETCH(bool, noOp);
        QCOMPARE(UpdateSql::isNoOp(sql), noOp);
        if (!noOp) return;
        // An in-memory table: editing works, applying writes nothing and fails nothing.
        Dataset ds;
        // The columns are computed, not item's own, and SEL is added in memory, so this works like
        // an in-memory table.
        ds.sql() = QStringList{"SELECT 1 AS campo, 'Nome' AS descricao FROM item WHERE id = 1"};
        ds.addField("SEL", DataType::Integer);
        ds.setConnection(&m_c);
        UpdateSql upd;
        // The same no-op text serves for insert, modify and delete.
        upd.insertSql = upd.modifySql = upd.deleteSql = sql;
        ds.setUpdateObject(&upd);
        ds.open();
        // Sets a field on row 1 (starting an implicit edit) and appends a second row, so both a
        // modify and an insert are logged.
        ds.field("SEL").setValue(1);
        ds.post();
        ds.append();
        ds.field("descricao").setValue("Mais");
        ds.post();
        const auto before = m_c.stats().statements;
        ds.applyUpdates();
        QCOMPARE(m_c.stats().statements - before, 0); // nothing written, not even BEGIN and COMMIT
        ds.commitUpdates();
        ds.first();
        // After commitUpdates the values stay in memory, including the added field.
        QCOMPARE(ds.field("SEL").asInteger(), 1);
        QCOMPARE(ds.recordCount(), 2);
    }

    void locateByOneOrManyFields_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("foundId"); // 0: not found, cursor stays
        // With the Brazilian locale, "1234,5" reads as 1234.5, Damasco's peso.
        QTest::newRow("number as text") << QStringList{"peso"} << QVariantList{"1234,5"} << 0 << 4;
        // The integer 3 equals the numeric 3.0000 in Cenoura's row.
        QTest::newRow("integer for numeric") << QStringList{"peso"} << QVariantList{3} << 0 << 3;
        QTest::newRow("two fields") << QStringList{"nome", "id"} << QVariantList{"Ervilha", 5} << 0 << 5;
        // Every field must match. Ervilha has id 5, not 4.
        QTest::newRow("two fields, one differs")
            << QStringList{"nome", "id"} << QVariantList{"Ervilha", 4} << 0 << 0;
        // Matching is case-sensitive unless CaseInsensitive is given.
        QTest::newRow("case") << QStringList{"nome"} << QVariantList{"DAMASCO"} << 0 << 0;
        QTest::newRow("case-insensitive")
            << QStringList{"nome"} << QVariantList{"DAMASCO"} << int(LocateOption::CaseInsensitive) << 4;
        // PartialKey matches a prefix: "Bat" finds Batata.
        QTest::newRow("partial") << QStringList{"nome"} << QVariantList{"Bat"}
                                 << int(LocateOption::PartialKey) << 2;
        // A null value matches a null field. Row 1 is the first with null obs, since row 2 has
        // "saco".
        QTest::newRow("null") << QStringList{"obs"} << QVariantList{QVariant()} << 0 << 1;
        // A date matches the timestamp at midnight of row 1.
        QTest::newRow("date") << QStringList{"data"} << QVariantList{QDate(2024, 3, 5)} << 0 << 1;
    }
    void locateByOneOrManyFields()
    {
        QFETCH(QStringList, fields);
        QFETCH(QVariantList, values);
        QFETCH(int, options);
        QFETCH(int, foundId);
        // The default locale is set only around locate and reset before any QCOMPARE, which could
        // return early and leave it set.
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        auto ds = m_items.open(m_c);
        // Starts on id 3, so a failed search can be told apart: the cursor stays on 3.
        ds->moveTo(2);
        const bool found = ds->locate(fields, values, LocateOptions(options));
        QLocale::setDefault(QLocale::c());
        QCOMPARE(found, foundId != 0);
        QCOMPARE(ds->field("id").asInteger(), foundId ? foundId : 3);
    }

    void refreshKeepsTheKey()
    {
        auto ds = m_items.open(m_c);
        ds->setKeyFields({"id"});
        QVERIFY(ds->locate("id", 4));
        // Two rows sort ahead of the others, so id 4 moves from position 3 to 5. refresh must find
        // it by key, not by position.
        m_c.exec(QStringLiteral("INSERT INTO item (id, nome) VALUES (0, 'Antes'), (-1, 'Bem antes')"));
        ds->refresh();
        QCOMPARE(ds->recNo(), 5);
        QCOMPARE(ds->field("nome").asString(), QString("Damasco"));
        QCOMPARE(ds->recordCount(), 7);
    }

    // A stored row read back alone, through the dataset's own statement: what the server
    // made of it (a default, a joined description) in one round trip, the other rows as
    // they were read; a row the statement no longer yields stays as it was.
    void oneRowReadBackAlone()
    {
        // false: the insert does not read its row back, so the server-filled values arrive only
        // with refreshCurrentRow.
        ServerFilled items(m_c, false);
        Dataset& ds = items.ds;
        // Changed in the database only. Row 0 keeping "Alface" below shows that only the current
        // row is read again.
        m_c.exec(u"update item set nome = 'Alface roxa' where id = 1"_s); // another station
        ds.append();
        ds.field("id").setValue(6);
        ds.field("nome").setValue("Figo");
        ds.post();
        ds.applyUpdates();
        ds.commitUpdates();
        // The new row is stored, but memory still lacks the default the server gave it.
        QVERIFY(ds.field("obs").isNull());
        const auto before = m_c.stats();
        QVERIFY(ds.refreshCurrentRow());
        // One statement in one round trip.
        QCOMPARE(m_c.stats().roundTrips - before.roundTrips, 1);
        QCOMPARE(m_c.stats().statements - before.statements, 1);
        QCOMPARE(ds.field("obs").asString(), u"padrão"_s);
        QCOMPARE(ds.field("grande").asString(), u"FIGO"_s);
        QCOMPARE(ds.recordCount(), 6);
        QCOMPARE(ds.recNo(), 5);
        QCOMPARE(ds.valueAt(0, 1).toString(), u"Alface"_s);
        QVERIFY(!ds.updatesPending());

        m_c.exec(u"delete from item where id = 6"_s);
        // The statement no longer yields id 6, so the method returns false and the row stays as it
        // was in memory.
        QVERIFY(!ds.refreshCurrentRow());
        QCOMPARE(ds.field("nome").asString(), u"Figo"_s);
        QCOMPARE(ds.recordCount(), 6);
        // A row with changes not applied yet keeps them.
        ds.first();
        ds.field("nome").setValue("Agrião");
        ds.post();
        // A row with unapplied changes is not read again, and the typed value stays.
        QVERIFY(!ds.refreshCurrentRow());
        QCOMPARE(ds.field("nome").asString(), u"Agrião"_s);
    }

    // A row inserted alone comes back, through the dataset's statement, in the round trip
    // of its insert; a refused insert leaves the row as typed and still to be written.
    void anInsertedRowComesBackWithItsInsert()
    {
        // true: a row inserted alone is read back as part of its insert.
        ServerFilled items(m_c, true);
        Dataset& ds = items.ds;
        for (const int id : {6, 7}) { // the second time with its statements prepared
            ds.append();
            ds.field("id").setValue(id);
            ds.field("nome").setValue("Figo");
            ds.post();
            const auto before = m_c.stats();
            ds.applyUpdates();
            // The insert and its read back together take one round trip.
            QCOMPARE(m_c.stats().roundTrips - before.roundTrips, 1);
            // Reported right after applyUpdates, before the log is cleared.
            QVERIFY(ds.currentRowReadBack());
            ds.commitUpdates();
            QCOMPARE(ds.field("obs").asString(), u"padrão"_s);
            QCOMPARE(ds.field("grande").asString(), u"FIGO"_s);
            QVERIFY(!ds.updatesPending());
        }
        QCOMPARE(ds.recordCount(), 7);
        ds.field("nome").setValue("Goiaba");
        // Once the row is changed in memory, it no longer counts as read back.
        QVERIFY(!ds.currentRowReadBack());
        ds.cancel();

        ds.append();
        // id 3 is taken, so the insert fails on the primary key.
        ds.field("id").setValue(3); // taken
        ds.field("nome").setValue("Repetido");
        ds.post();
        QVERIFY_THROWS_EXCEPTION(DbError, ds.applyUpdates());
        QVERIFY(!ds.currentRowReadBack());
        QVERIFY(ds.updatesPending());
        QCOMPARE(ds.field("nome").asString(), u"Repetido"_s);
        // The refused insert was not read back, so the computed column stays null.
        QVERIFY(ds.field("grande").isNull());
        // Still 7 rows: the five filled ones plus ids 6 and 7.
        QCOMPARE(dbRows(m_c).size(), 7);
    }

    void registroAlterado_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("changed");
        // A null dataset counts as unchanged.
        QTest::newRow("no dataset") << "null" << false;
        QTest::newRow("closed") << "closed" << false;
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("browse after a posted change") << "browse" << false;
        QTest::newRow("edit, same values retyped") << "retyped" << false;
        // 1.50 equals the 1.5 already stored in row 1.
        QTest::newRow("edit, number typed differently") << "same number" << false;
        QTest::newRow("edit, one value changed") << "changed" << true;
        // Row 1 has a timestamp, so clearing it is a change.
        QTest::newRow("edit, cleared") << "cleared" << true;
        // AfterInsert sets peso only in this case, so an insert counts as changed once a value has
        // been set in it.
        QTest::newRow("insert with defaults") << "insert defaults" << true;
        QTest::newRow("insert, nothing set") << "insert blank" << false;
        QTest::newRow("edit, blob written") << "blob" << true;
        // A posted blob counts as changed until it is applied and committed, unlike the posted
        // name in "browse".
        QTest::newRow("browse, blob posted") << "blob posted" << true;
        QTest::newRow("browse, blob applied") << "blob committed" << false;
    }
    void registroAlterado()
    {
        QFETCH(QString, situation);
        QFETCH(bool, changed);
        if (situation == "null") {
            QCOMPARE(RegistroAlterado(nullptr), changed);
            return;
        }
        // "WHERE false" gives the empty case. Every other case opens all five rows.
        auto ds = m_items.open(m_c, situation == "empty" ? "WHERE false" : "");
        ds->AfterInsert = [&](Dataset& d) {
            if (situation == "insert defaults") d.field("peso").setValue(1);
        };
        if (situation == "closed")
            ds->close();
        else if (situation == "browse") {
            ds->field("nome").setValue("Outro");
            ds->post();
        } else if (situation == "retyped") {
            ds->moveTo(1);
            // Retypes every non-blob field of id 2 with its own text, so the values compare equal
            // to what was read.
            for (int i = 0; i < ds->fieldCount(); ++i)
                if (!ds->field(i).isBlob()) ds->field(i).setValue(ds->field(i).asString());
        } else if (situation == "same number") {
            // Row 1 holds peso 1.5, so this keeps its value.
            ds->field("peso").setValue(1.50);
        } else if (situation == "changed") {
            ds->field("peso").setValue(1.51);
        } else if (situation == "cleared") {
            ds->field("data").clear();
        } else if (situation.startsWith("insert")) {
            ds->append();
        } else if (situation.startsWith("blob")) {
            ds->field("foto").setValue(QByteArray("img"));
            if (situation != "blob") ds->post();
            if (situation == "blob committed") {
                ds->applyUpdates();
                ds->commitUpdates();
            }
        }
        QCOMPARE(RegistroAlterado(ds.get()), changed);
    }

    void largeResultStaysCompact()
    {
        // Resident size: the second field of /proc/self/statm in pages, times 4096. -1 where the
        // file can't be read, which skips the check.
        auto rss = [] {
            QFile f("/proc/self/statm");
            if (!f.open(QIODevice::ReadOnly)) return qint64(-1);
            return f.readAll().split(' ').value(1).toLongLong() * 4096;
        };
        const qint64 before = rss();
        Dataset ds;
        // 100000 rows generated by the server, not read from item.
        ds.sql() = QStringList{"SELECT g AS id, 'Produto ' || g AS descricao, g * 1.5 AS peso,",
                               " timestamp '2024-01-01' + g * interval '1 minute' AS data",
                               "FROM generate_series(1, 100000) g ORDER BY g"};
        ds.setConnection(&m_c);
        ds.open();
        QCOMPARE(ds.recordCount(), 100000);
        // Position 50000 holds id 50001.
        ds.moveTo(50000);
        ds.field("descricao").setValue("Mudado");
        ds.post();
        ds.last();
        QCOMPARE(ds.field("id").asInteger(), 100000);
        // Row 100000 has peso 100000 × 1.5 = 150000.
        QCOMPARE(ds.field("peso").asDouble(), 150000.0);
        QCOMPARE(ds.valueAt(50000, 1).toString(), QString("Mudado"));
        // The edit changed only its own row: position 50001 still holds its generated text.
        QCOMPARE(ds.valueAt(50001, 1).toString(), QString("Produto 50002"));
        if (before > 0)
            QVERIFY2(rss() - before < 100 * 1024 * 1024, "100k rows should take far less than 100 MB");
    }
};

// Q_OBJECT is declared in this .cpp, so the moc output is included below it.
QTEST_MAIN(TstDataset)
#include "tst_dataset.moc"
