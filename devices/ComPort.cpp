#include "ComPort.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace kolva {

ComPort::ComPort(QObject* parent) : QSerialPort(parent)
{
    // The reader's settings as the windows are designed: COM1, 9600 baud, 8 data bits, no
    // parity, one stop bit, no flow control.
    setBaudRate(QSerialPort::Baud9600);
    setDataBits(QSerialPort::Data8);
    setParity(QSerialPort::NoParity);
    setStopBits(QSerialPort::OneStop);
    setFlowControl(QSerialPort::NoFlowControl);
    setPortName(u"COM1"_s);
}

bool ComPort::open(OpenMode mode)
{
    emit beforeOpen();
    m_dtr.reset();
    m_rts.reset();
    if (!QSerialPort::open(mode)) return false;
    setControlLines();
    return true;
}

void ComPort::setControlLines()
{
    // Opening a terminal raises DTR and RTS. The reader is designed with DTR off (a reader
    // powered or woken by DTR must not be) and RTS in handshake: under hardware flow control
    // the driver moves RTS; otherwise RTS stays up, as a handshake line shows a receiver
    // with room.
    const bool dtrSet = setDataTerminalReady(false);
    const bool handshake = flowControl() == QSerialPort::HardwareControl;
    const bool rtsSet = handshake || setRequestToSend(true);
    m_dtr = false;
    if (!handshake) m_rts = true;
    // A pseudo-terminal has no control lines: that is no fault of the port, which reads on.
    if (!dtrSet || !rtsSet) clearError();
}

} // namespace kolva
