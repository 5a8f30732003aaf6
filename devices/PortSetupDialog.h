#pragma once
// The serial port's set-up by hand: the port (from the machine's serial devices), the
// rate, data bits, parity, stop bits and flow control, each showing the port's own
// setting. OK applies what the user changed.
#include <QDialog>
#include <QHash>

class QComboBox;
class QSerialPort;

namespace kolva {

class PortSetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PortSetupDialog(QSerialPort* port, QWidget* parent = nullptr);

    QComboBox *cbPorta, *cbVelocidade, *cbBitsDados, *cbParidade, *cbBitsParada, *cbControleFluxo;

    // Writes the settings the user changed into the port (also run by OK); the others stay
    // as the port has them.
    void apply();

private:
    QSerialPort* m_port;
    QHash<QComboBox*, int> m_shown; // the choice each list showed when the dialog opened
    QString m_shownPort;
};

} // namespace kolva
