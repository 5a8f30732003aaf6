/*
 * Sets up a five-row item table for the dataset tests and a helper that opens datasets over it.
 * kCreateItems is run once and kFillItems before each test, so every test starts from the same
 * rows. ItemTable holds insert, modify and delete statements and attaches them to each dataset it
 * opens. ids reads keys from a dataset's memory, while dbRows reads what the database itself
 * holds, so tests can compare the two.
 */
#pragma once
// A small table of the tests' own, independent of the host schema.
#include "connection.h"
#include "dataset.h"
#include "testdb.h"

#include <memory>

namespace kolva::test {

// nome is NOT NULL, so an insert that leaves it null is refused by the table itself, not by the
// dataset.
inline const char* kCreateItems =
    "CREATE TABLE item (id integer PRIMARY KEY, nome varchar(40) NOT NULL, peso numeric(12,4),"
    " data timestamp(0), foto bytea, obs text)";

// TRUNCATE first makes the fill repeatable: after it the table holds exactly ids 1 to 5. Only row
// 2 has foto and obs set, and only rows 1 and 2 have a timestamp.
inline const char* kFillItems = "TRUNCATE item; INSERT INTO item VALUES"
                                " (1, 'Alface', 1.5, '2024-03-05 00:00:00', NULL, NULL),"
                                " (2, 'Batata', 22.25, '2024-03-06 10:30:00', '\\x0102', 'saco'),"
                                " (3, 'Cenoura', 3, NULL, NULL, NULL),"
                                " (4, 'Damasco', 1234.5, NULL, NULL, NULL),"
                                " (5, 'Ervilha', 0.125, NULL, NULL, NULL)";

struct ItemTable
{
    data::UpdateSql update;

    ItemTable()
    {
        update.insertSql = QStringList{"INSERT INTO item (id, nome, peso, data, foto, obs)",
                                       "VALUES (:id, :nome, :peso, :data, :foto, :obs)"};
        // The WHERE uses :OLD_id, the key as it was read, so a row whose id is changed in memory
        // is still found by its stored key.
        update.modifySql = QStringList{"UPDATE item SET id = :id, nome = :nome, peso = :peso, data = :data,",
                                       " foto = :foto, obs = :obs", "WHERE id = :OLD_id"};
        update.deleteSql = QStringList{"DELETE FROM item WHERE id = :OLD_id"};
    }

    // where goes between the marker comments and the ORDER BY. For example, "WHERE id < 0" opens
    // an empty dataset, and the default opens all five rows with positions 0 to 4 holding ids 1 to
    // 5.
    std::unique_ptr<data::Dataset> open(data::Connection& c, const QString& where = {})
    {
        auto ds = std::make_unique<data::Dataset>();
        ds->sql() = QStringList{"SELECT id, nome, peso, data, foto, obs FROM item", "/* Clausula WHERE */",
                                where, "/* Clausula ORDER BY */", "ORDER BY id"};
        ds->setConnection(&c);
        ds->setUpdateObject(&update);
        ds->open();
        return ds;
    }
};

inline QList<int> ids(data::Dataset& ds)
{
    QList<int> out;
    // Reads by position through valueAt, so the cursor is not moved. Right after the fill this
    // gives {1, 2, 3, 4, 5}.
    const int f = ds.fieldIndex("id");
    for (int p = 0; p < ds.recordCount(); ++p)
        out << ds.valueAt(p, f).toInt();
    return out;
}

inline QStringList dbRows(data::Connection& c)
{
    // Goes around any dataset and reads straight from connection c, one "id=nome" string per row,
    // for example "1=Alface".
    const auto r = c.exec(QStringLiteral("SELECT id, nome FROM item ORDER BY id"));
    QStringList out;
    for (int i = 0; i < r.rowCount(); ++i)
        out << r.text(i, 0) + u'=' + r.text(i, 1);
    return out;
}

} // namespace kolva::test
