#include "DataPacket.h"
#include "ComPort.h"

#include <QSerialPort>

namespace kolva {

QList<QByteArray> PacketFramer::feed(const QByteArray& bytes)
{
    QList<QByteArray> out;
    m_buffer += bytes;
    for (;;) {
        if (!startString.isEmpty()) {
            // Whatever comes before the start string is not part of any packet.
            const qsizetype start = m_buffer.indexOf(startString);
            if (start < 0) {
                // Keep a tail that may be the beginning of a start string split across reads.
                const qsizetype keep = qMin<qsizetype>(m_buffer.size(), startString.size() - 1);
                m_buffer = m_buffer.right(keep);
                break;
            }
            m_buffer.remove(0, start + startString.size());
        }
        if (stopString.isEmpty()) break;
        const qsizetype stop = m_buffer.indexOf(stopString);
        if (stop < 0) {
            if (maxPending > 0 && m_buffer.size() > maxPending)
                m_buffer.clear();
            else if (!startString.isEmpty())
                m_buffer.prepend(startString); // the packet is still open
            break;
        }
        QByteArray text = m_buffer.left(stop);
        m_buffer.remove(0, stop + stopString.size());
        if (!startString.isEmpty()) {
            // A packet cut short by a new start string: the newest start counts.
            const qsizetype again = text.lastIndexOf(startString);
            if (again >= 0) text.remove(0, again + startString.size());
        }
        out << text;
    }
    return out;
}

DataPacket::DataPacket(QObject* parent) : QObject(parent) {}

void DataPacket::setComPort(QSerialPort* port)
{
    if (m_port == port) return;
    for (const QMetaObject::Connection& c : m_links)
        disconnect(c);
    m_links.clear();
    m_port = port;
    m_framer.reset();
    if (!port) return;
    m_links << connect(port, &QSerialPort::readyRead, this, &DataPacket::readPort);
    // Half a packet read before the port closed is never completed by what comes after it
    // opens again (the set-up by hand, a reconnect): each opening starts afresh.
    m_links << connect(port, &QIODevice::aboutToClose, this, [this] { m_framer.reset(); });
    if (auto* com = qobject_cast<ComPort*>(port))
        m_links << connect(com, &ComPort::beforeOpen, this, [this] { m_framer.reset(); });
}

void DataPacket::setStartString(const QString& s)
{
    m_framer.startString = s.toLatin1();
}

void DataPacket::setStopString(const QString& s)
{
    m_framer.stopString = s.toLatin1();
}

void DataPacket::readPort()
{
    if (m_port) feed(m_port->readAll());
}

void DataPacket::feed(const QByteArray& bytes)
{
    const QList<QByteArray> packets = m_framer.feed(bytes);
    for (const QByteArray& p : packets)
        emit packet(QString::fromLatin1(p));
}

} // namespace kolva
