#pragma once
#include <QList>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <utility>

namespace kolva::data {

// Named statement parameters. Names compare without regard to case; setting a
// name twice replaces its value.
class Params
{
public:
    Params() = default;
    Params(std::initializer_list<std::pair<QString, QVariant>> init)
    {
        for (const auto& [k, v] : init)
            set(k, v);
    }
    Params& set(const QString& name, const QVariant& value);
    bool contains(const QString& name) const { return indexOf(name) >= 0; }
    QVariant value(const QString& name) const;
    qsizetype size() const { return m_items.size(); }
    const QString& nameAt(qsizetype i) const { return m_items[i].first; }
    const QVariant& valueAt(qsizetype i) const { return m_items[i].second; }
    void clear() { m_items.clear(); }

private:
    qsizetype indexOf(const QString& name) const;
    QList<std::pair<QString, QVariant>> m_items;
};

} // namespace kolva::data
