#include "ComPort.h"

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
    setPortName(QStringLiteral("COM1"));
}

bool ComPort::open(OpenMode mode)
{
    emit beforeOpen();
    return QSerialPort::open(mode);
}

} // namespace kolva
