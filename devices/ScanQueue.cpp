#include "ScanQueue.h"

namespace kolva {

void ScanQueue::push(const QString& code)
{
    push(QStringList{code});
}

void ScanQueue::push(const QStringList& codes)
{
    if (codes.isEmpty()) return;
    m_pending.append(codes);
    if (m_busy) return;
    m_busy = true;
    if (busyChanged) busyChanged(true);
    while (!m_pending.isEmpty()) {
        const QString next = m_pending.takeFirst();
        try {
            if (handler) handler(next);
        } catch (...) {
            // The handler reports its own failures; one bad scan never stops the others.
        }
    }
    m_busy = false;
    if (busyChanged) busyChanged(false);
}

} // namespace kolva
