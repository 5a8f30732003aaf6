#pragma once
// The serial port component of the reader windows: a QSerialPort that tells its owner
// just before it opens, so the window can set the framing it needs, and that sets the
// control lines the reader is designed for each time it opens.
#include <QSerialPort>
#include <optional>

namespace kolva {

class ComPort : public QSerialPort
{
    Q_OBJECT
public:
    explicit ComPort(QObject* parent = nullptr);
    bool open(OpenMode mode) override;

    // The levels asked of DTR and RTS at the last open; RTS is empty while hardware flow
    // control drives it (handshake). Kept here because a device without control lines (a
    // pseudo-terminal) cannot be asked for them back.
    std::optional<bool> dtrAtOpen() const { return m_dtr; }
    std::optional<bool> rtsAtOpen() const { return m_rts; }

signals:
    void beforeOpen();

private:
    void setControlLines();
    std::optional<bool> m_dtr, m_rts;
};

} // namespace kolva
