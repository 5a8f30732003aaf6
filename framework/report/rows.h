#pragma once
// Report rows over the module's data: a dataset in its own order, or a view's model
// in the order and with the texts it shows.
#include "report.h"

class QAbstractItemModel;

namespace kolva::data {
class Dataset;
}

namespace kolva::report {

class DatasetRows : public Rows
{
public:
    explicit DatasetRows(const data::Dataset& dataset) : m_ds(dataset) {}
    int count() const override;
    int column(const QString& name) const override;
    QVariant value(int row, int column) const override;

private:
    const data::Dataset& m_ds;
};

// Columns are named by the model's column index ("0", "1", ...); values are the
// display texts.
class ModelRows : public Rows
{
public:
    explicit ModelRows(const QAbstractItemModel& model) : m_model(model) {}
    int count() const override;
    int column(const QString& name) const override;
    QVariant value(int row, int column) const override;

private:
    const QAbstractItemModel& m_model;
};

} // namespace kolva::report
