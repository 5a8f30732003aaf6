#pragma once
// An edit box for numbers: takes only what can form a number, keeps a fixed number of
// decimal places, shows the value with thousands separators while it does not have
// the focus, and can refuse to be left while the value is outside a range.
//
// While the user edits, the text is the plain number ("1234,56"); otherwise it is the
// formatted one ("1.234,56"). value() reads either. Separators follow the control's
// locale, the module's pt-BR unless set otherwise. It holds 15 digits at most, what a
// double carries exactly: more are refused as keys past the length are.
#include <QLineEdit>
#include <functional>

namespace kolva {

class TNumEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals)
    Q_PROPERTY(bool showSeparator READ showSeparator WRITE setShowSeparator)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)

public:
    explicit TNumEdit(QWidget* parent = nullptr);

    // The number in the text, rounded to decimals(). Empty text is 0.
    double value() const;
    void setValue(double v);

    int decimals() const { return m_decimals; }
    void setDecimals(int d); // rewrites the text with the new places

    bool showSeparator() const { return m_showSeparator; }
    void setShowSeparator(bool on);

    // Both 0: no range. Otherwise the field cannot be left with a value above
    // maxValue or below minValue.
    double minValue() const { return m_minValue; }
    void setMinValue(double v) { m_minValue = v; }
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double v) { m_maxValue = v; }
    bool hasRange() const { return m_minValue != 0 || m_maxValue != 0; }
    bool isInRange() const;
    // For a command that uses the value being typed: out of range, the warning of
    // leaving the field, the text selected, and Abort.
    void checkRange();

    // Hide QLineEdit's: a focused control selects all on a new alignment, and the
    // length limit holds for what the user types, never for a value set here.
    Qt::Alignment alignment() const { return QLineEdit::alignment(); }
    void setAlignment(Qt::Alignment a);
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int n);

    // Runs instead of the standard warning when the field is left out of range; the
    // focus stays here either way. May throw (Abort after its own message).
    std::function<void(TNumEdit* sender)> onOutOfRange;

signals:
    void valueChanged(double value);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void repairCaret();
    QChar decimalPoint() const;
    QString format(double v, bool separators) const;
    // Shows v as the state calls for: plain while editing, formatted otherwise.
    void showValue(double v);
    void replaceText(const QString& t); // without textChanged: only the look changes
    void typeChar(QChar c);
    void toggleSign();
    void pasteLimited();
    bool roomFor(int chars) const;
    void refuseLeaving();
    void checkValue();

    int m_decimals = 2;
    bool m_showSeparator = true;
    double m_minValue = 0, m_maxValue = 0;
    int m_maxLength = 32767;
    double m_lastValue = 0;
    bool m_editing = false; // entered and not yet left (a message box does not leave)
    bool m_leaving = false;
    bool m_clickSelectsAll = false;
    bool m_swallowClick = false;
};

} // namespace kolva
