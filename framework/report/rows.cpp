/*
 * Adapts two row sources to the report's Rows interface: a dataset, read by field name and empty
 * while it is closed, and an item model, read as display texts with columns named by their index.
 */
#include "rows.h"
#include "dataset.h"

#include <QAbstractItemModel>

namespace kolva::report {

int DatasetRows::count() const
{
    return m_ds.isOpen() ? m_ds.recordCount() : 0;
}

int DatasetRows::column(const QString& name) const
{
    return m_ds.fieldIndex(name);
}

QVariant DatasetRows::value(int row, int column) const
{
    return column < 0 ? QVariant() : m_ds.valueAt(row, column);
}

int ModelRows::count() const
{
    return m_model.rowCount();
}

int ModelRows::column(const QString& name) const
{
    bool ok = false;
    const int c = name.toInt(&ok);
    // With three model columns, "2" gives 2, while "x", "-1" and "3" give -1, which value() turns
    // into an empty QVariant.
    return ok && c >= 0 && c < m_model.columnCount() ? c : -1;
}

QVariant ModelRows::value(int row, int column) const
{
    return column < 0 ? QVariant() : m_model.index(row, column).data(Qt::DisplayRole);
}

} // namespace kolva::report
