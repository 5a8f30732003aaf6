/*
 * Keeps the pairs in insertion order and finds a name by a linear, case-insensitive scan; set
 * overwrites a match in place, keeping that name's first spelling and position.
 */
#include "params.h"

namespace kolva::data {

qsizetype Params::indexOf(const QString& name) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].first.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

Params& Params::set(const QString& name, const QVariant& value)
{
    const qsizetype i = indexOf(name);
    if (i >= 0)
        m_items[i].second = value;
    else
        m_items.append({name, value});
    return *this;
}

QVariant Params::value(const QString& name) const
{
    const qsizetype i = indexOf(name);
    return i >= 0 ? m_items[i].second : QVariant();
}

} // namespace kolva::data
