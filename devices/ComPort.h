#pragma once
// The serial port component of the reader windows: a QSerialPort that tells its owner
// just before it opens, so the window can set the framing it needs.
#include <QSerialPort>

namespace kolva {

class ComPort : public QSerialPort
{
    Q_OBJECT
public:
    explicit ComPort(QObject* parent = nullptr);
    bool open(OpenMode mode) override;

signals:
    void beforeOpen();
};

} // namespace kolva
