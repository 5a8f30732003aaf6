#pragma once
#include "dataset.h"

#include <QAbstractTableModel>
#include <QLocale>
#include <QPointer>
#include <functional>
#include <vector>

class QItemSelectionModel;
class QAbstractProxyModel;

namespace kolva::ui {

// A dataset shown in a view: one model row per dataset row, in dataset order.
// Single-row edits repaint one row; opens, refreshes and batch work reset the model.
class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Raw field value, for sorting and filtering through a proxy.
    static constexpr int ValueRole = Qt::UserRole + 1;

    struct Column
    {
        QString field;
        QString caption;         // empty: the field name
        QString displayFormat;   // ",0.00", "0.000", "dd/mm/yyyy", "dd/mm/yyyy hh:nn"
        Qt::Alignment alignment; // empty: numbers right, the rest left
        bool readOnly = false;
        bool checkBox = false; // edited as a check box; a click posts at once
        QVariant checkedValue = 1;
        QVariant uncheckedValue = 0;

        // A read-only column of a field, with its caption and display format.
        static Column of(const QString& field, const QString& caption, const QString& format = {})
        {
            Column c;
            c.field = field;
            c.caption = caption;
            c.displayFormat = format;
            c.readOnly = true;
            return c;
        }
    };

    explicit DatasetModel(QObject* parent = nullptr);
    explicit DatasetModel(data::Dataset* ds, QObject* parent = nullptr);

    void setDataset(data::Dataset* ds);
    data::Dataset* dataset() const { return m_ds; }

    // No columns set: one column per field, in field order.
    void setColumns(const QList<Column>& columns);
    int addColumn(const Column& c);
    const QList<Column>& columns() const { return m_columns; }
    Column& column(int i) { return m_columns[i]; }
    int columnOfField(const QString& field) const;
    // The field a column shows; empty when the column has none.
    QString fieldOfColumn(int column) const;
    // A column of free text (not a number, date or mark): the one that can use spare width.
    bool isTextColumn(int column) const;
    void setReadOnly(bool on) { m_readOnly = on; }
    bool isReadOnly() const { return m_readOnly; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Runs before a check-box click writes its field and posts the row.
    std::function<void(int pos, int column)> beforeCheck;

    // Per-row colours (Qt::ForegroundRole, Qt::BackgroundRole) by dataset position.
    std::function<QVariant(int pos, int role)> rowStyle;

    // Keeps a view's current row and the dataset's cursor in step, both ways. proxy:
    // the model the view shows when it is not this one (sorting, filtering).
    void bindSelection(QItemSelectionModel* selection, QAbstractProxyModel* proxy = nullptr);

    // ValueRole of every row of one column, kept until the rows change: a sort
    // compares these instead of converting the dataset's values on each comparison.
    // Holds one column at a time.
    const std::vector<QVariant>& sortKeys(int column) const;

    // The text a value shows with a display format (pt-BR separators).
    static QString formatValue(const QVariant& v, const QString& format);
    static QString toQtDateFormat(const QString& format);

private:
    int fieldOf(int column) const;
    void onReset();
    void onRowChanged(int pos);
    void onRowInserted(int pos);
    void onRowRemoved(int pos);
    void onCurrentChanged(int pos);
    void syncViewToDataset();
    int effectiveColumnCount() const;
    QVariant sortValue(int row, int column) const;
    void dropSortKeys();

    QPointer<data::Dataset> m_ds;
    QList<Column> m_columns;
    QList<QMetaObject::Connection> m_connections;
    std::vector<int> m_fieldOfColumn;
    int m_rows = 0;
    bool m_readOnly = false;
    QPointer<QItemSelectionModel> m_selection;
    QPointer<QAbstractProxyModel> m_proxy;
    bool m_syncing = false;
    mutable std::vector<QVariant> m_sortKeys;
    mutable int m_sortKeysColumn = -1; // -1: none kept
};

} // namespace kolva::ui
