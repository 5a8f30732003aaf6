#pragma once
// Framing of a serial reader's messages: a packet starts after the start string (at once
// when there is none) and ends at the stop string; neither delimiter is in the packet.
// Bytes may arrive in any chunks.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSerialPort> // complete for QPointer<QSerialPort>
#include <QStringList>

namespace kolva {

// The framing itself, without a port: feed bytes, get the complete packets.
class PacketFramer
{
public:
    QByteArray startString;
    QByteArray stopString = "\r\n";
    // Text without a stop string is dropped once it grows past this many bytes, so a
    // reader that never sends the stop string cannot fill the memory.
    int maxPending = 4096;

    // The packets completed by these bytes, in order.
    QList<QByteArray> feed(const QByteArray& bytes);
    void reset() { m_buffer.clear(); }
    const QByteArray& pending() const { return m_buffer; }

private:
    QByteArray m_buffer;
};

// The packet component linked to a serial port: one packet() per complete packet, in
// the order read, on the port's thread (the user-interface thread).
class DataPacket : public QObject
{
    Q_OBJECT
public:
    explicit DataPacket(QObject* parent = nullptr);

    void setComPort(QSerialPort* port);
    QSerialPort* comPort() const { return m_port; }
    void setStartString(const QString& s);
    void setStopString(const QString& s);
    QString startString() const { return QString::fromLatin1(m_framer.startString); }
    QString stopString() const { return QString::fromLatin1(m_framer.stopString); }
    void reset() { m_framer.reset(); }
    // Text read but not yet handed over (a packet under way).
    const QByteArray& pending() const { return m_framer.pending(); }
    // Bytes read from the port (also used by tests and the port's own read slot).
    void feed(const QByteArray& bytes);

signals:
    void packet(const QString& text);

private:
    void readPort();
    PacketFramer m_framer;
    QPointer<QSerialPort> m_port;
    QList<QMetaObject::Connection> m_links;
};

} // namespace kolva
