#pragma once
// Scans are processed one at a time, in the order they arrive. A scan that arrives while
// another is being processed — also from inside that scan's message box, whose event loop
// delivers the reader's bytes and the keyboard — waits its turn instead of running inside
// the other one.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kolva {

class ScanQueue
{
public:
    // Processes one scan; exceptions stay inside (the handler guards itself).
    std::function<void(const QString& code)> handler;
    // Called when processing starts and when the queue is empty again.
    std::function<void(bool busy)> busyChanged;

    // Queues a scan and, unless one is being processed already, processes the queue.
    void push(const QString& code);
    // Several codes at once, in order, before any of them is processed.
    void push(const QStringList& codes);
    bool busy() const { return m_busy; }
    qsizetype waiting() const { return m_pending.size(); }
    // Drops the scans not yet processed (the window closes).
    void clear() { m_pending.clear(); }

private:
    QList<QString> m_pending;
    bool m_busy = false;
};

} // namespace kolva
