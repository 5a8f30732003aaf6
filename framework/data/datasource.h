#pragma once
#include "dataset.h"

#include <QObject>
#include <QPointer>

namespace kolva::data {

// What data-aware controls bind to: one dataset, switched as a whole. Disabled, the
// bound controls show nothing.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr) : QObject(parent) {}
    explicit DataSource(Dataset* ds, QObject* parent = nullptr) : QObject(parent), m_dataset(ds) {}

    Dataset* dataSet() const { return m_dataset; }
    void setDataSet(Dataset* ds)
    {
        if (m_dataset == ds) return;
        m_dataset = ds;
        emit dataSetChanged();
    }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on)
    {
        if (m_enabled == on) return;
        m_enabled = on;
        emit dataSetChanged();
    }
    // Open, enabled and bound: the controls show the current row.
    bool isLive() const { return m_enabled && m_dataset && m_dataset->isOpen(); }

signals:
    // The dataset or the enabled flag changed: controls bind again.
    void dataSetChanged();

private:
    QPointer<Dataset> m_dataset;
    bool m_enabled = true;
};

} // namespace kolva::data
