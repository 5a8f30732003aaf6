#pragma once
// The serial port's set-up by hand: the port (from the machine's serial devices), the
// rate, data bits, parity, stop bits and flow control. OK applies them to the port.
#include <QDialog>

class QComboBox;
class QSerialPort;

namespace kolva {

class PortSetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PortSetupDialog(QSerialPort* port, QWidget* parent = nullptr);

    QComboBox *cbPorta, *cbVelocidade, *cbBitsDados, *cbParidade, *cbBitsParada, *cbControleFluxo;

    // Writes the chosen settings into the port (also run by OK).
    void apply();

private:
    QSerialPort* m_port;
};

} // namespace kolva
