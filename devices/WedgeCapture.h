#pragma once
// A keyboard-wedge scanner types its code and an Enter into whatever has the keyboard.
// While a scan is being processed that may be the scan's message box: the digits would
// be lost and the Enter would close the box. While active, this filter gathers printable
// keys from the whole application, and an Enter that ends gathered text is one more
// scan. An Enter, Space or Esc with nothing gathered goes through: a person closing the box.
#include <QObject>
#include <QString>
#include <functional>

namespace kolva {

class WedgeCapture : public QObject
{
    Q_OBJECT
public:
    explicit WedgeCapture(QObject* parent = nullptr);
    ~WedgeCapture() override;

    std::function<void(const QString& code)> onCode;
    // Gathered text without its Enter yet when capturing stops: the start of the next code.
    std::function<void(const QString& text)> onPartial;

    void setActive(bool active);
    bool active() const { return m_active; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_active = false;
    QString m_text;
};

} // namespace kolva
