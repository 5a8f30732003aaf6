#include "NumEdit.h"
#include "abort.h"
#include "lang.h"
#include "ui.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <cmath>

namespace kolva {

namespace {

// A double carries no more than this many meaningful places.
constexpr int maxDecimals = 15;
// Nor more digits than this exactly: a code of more would read as another number (and
// past 2^63 as none a column of codes holds), so the box takes no more.
constexpr int maxDigits = 15;

int digitCount(const QString& t)
{
    int n = 0;
    for (const QChar c : t)
        if (c >= u'0' && c <= u'9') ++n;
    return n;
}

double roundTo(double v, int decimals)
{
    if (!std::isfinite(v)) return 0;
    const double r = QString::number(v, 'f', decimals).toDouble();
    return r == 0 ? 0.0 : r; // no "-0,00"
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// "-" once in front, digits, and the decimal point once with at most `places` digits
// after it.
bool isPlainNumber(const QString& t, QChar dec, int places)
{
    qsizetype i = t.startsWith(u'-') ? 1 : 0;
    while (i < t.size() && isAsciiDigit(t[i]))
        ++i;
    if (i == t.size()) return true;
    if (t[i] != dec || places <= 0) return false;
    const qsizetype decimals = t.size() - i - 1;
    for (qsizetype k = i + 1; k < t.size(); ++k)
        if (!isAsciiDigit(t[k])) return false;
    return decimals <= places;
}

bool withinDigits(const QString& t)
{
    return digitCount(t) <= maxDigits;
}

} // namespace

TNumEdit::TNumEdit(QWidget* parent) : QLineEdit(parent)
{
    setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QLineEdit::setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAcceptDrops(false);
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QLineEdit::setText(format(0, m_showSeparator));
    connect(this, &QLineEdit::textChanged, this, [this] { checkValue(); });
}

QChar TNumEdit::decimalPoint() const
{
    const QString d = locale().decimalPoint();
    return d.isEmpty() ? QChar(u',') : d.at(0);
}

double TNumEdit::value() const
{
    // Digits and the first decimal separator count; group separators, signs and
    // anything pasted in between do not.
    const QString t = text();
    const QChar dec = decimalPoint();
    QString n = QStringLiteral("0");
    bool sep = false;
    for (const QChar c : t) {
        if (isAsciiDigit(c)) {
            n += c;
        } else if (c == dec && !sep) {
            n += u'.';
            sep = true;
        }
    }
    double v = n.toDouble();
    if (v != 0 && t.startsWith(u'-')) v = -v;
    return roundTo(v, m_decimals);
}

void TNumEdit::setValue(double v)
{
    QLineEdit::setText(format(v, !m_editing && m_showSeparator));
    if (hasFocus()) selectAll();
}

void TNumEdit::setDecimals(int d)
{
    const double v = value();
    m_decimals = qBound(0, d, maxDecimals);
    setValue(v);
}

void TNumEdit::setShowSeparator(bool on)
{
    m_showSeparator = on;
    if (!m_editing) replaceText(format(m_lastValue, on));
}

bool TNumEdit::isInRange() const
{
    if (!hasRange()) return true;
    const double v = value();
    return v <= m_maxValue && v >= m_minValue;
}

void TNumEdit::checkRange()
{
    if (!hasRange() || isReadOnly() || !isEnabled() || isInRange()) return;
    refuseLeaving();
    abortSilently();
}

void TNumEdit::setAlignment(Qt::Alignment a)
{
    QLineEdit::setAlignment(a);
    if (hasFocus()) selectAll();
}

void TNumEdit::setMaxLength(int n)
{
    m_maxLength = qBound(0, n, 32767);
}

QString TNumEdit::format(double v, bool separators) const
{
    v = roundTo(v, m_decimals);
    QLocale loc = locale();
    loc.setNumberOptions(separators ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
    // The sign is always "-": that is what typing and reading the value expect.
    const QString s = loc.toString(std::abs(v), 'f', m_decimals);
    return v < 0 ? QStringLiteral("-") + s : s;
}

void TNumEdit::showValue(double v)
{
    replaceText(format(v, !m_editing && m_showSeparator));
}

void TNumEdit::replaceText(const QString& t)
{
    if (t == text()) return;
    const QSignalBlocker block(this);
    QLineEdit::setText(t);
}

void TNumEdit::checkValue()
{
    const double v = value();
    // Text set from outside while the user is not editing gets the same look as a value.
    if (!m_editing) replaceText(format(v, m_showSeparator));
    if (v != m_lastValue) {
        m_lastValue = v;
        emit valueChanged(v);
    }
}

bool TNumEdit::roomFor(int chars) const
{
    return text().size() - selectedText().size() + chars <= m_maxLength;
}

// ---------------------------------------------------------------- keys

void TNumEdit::repairCaret()
{
    // Undo and redo over the edits made here can leave QLineEdit with a selection that
    // starts nowhere (-1) and the caret outside the text; the next insert would then pad
    // the text with blanks. Back to a state that exists.
    if (hasSelectedText() && selectionStart() < 0) deselect();
    if (cursorPosition() < 0) setCursorPosition(0);
    if (cursorPosition() > text().size()) setCursorPosition(int(text().size()));
}

void TNumEdit::keyPressEvent(QKeyEvent* e)
{
    m_clickSelectsAll = false;
    repairCaret();
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        pasteLimited();
        e->accept();
        return;
    }
    // Backspace only deletes the character left of the caret. Making room for a digit
    // by dropping the last decimal is for typing; doing it on Backspace as well would
    // delete two characters, one of them far from the caret.
    if (e->key() == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(e);
        repairCaret();
        return;
    }
    const QString t = e->text();
    const bool typed =
        t.size() == 1 && t.at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (!typed) {
        // Navigation, Delete, undo, copy, cut, Enter and Esc keep their usual meaning.
        QLineEdit::keyPressEvent(e);
        repairCaret();
        return;
    }
    e->accept();
    typeChar(t.at(0));
    repairCaret();
}

void TNumEdit::typeChar(QChar c)
{
    const QChar dec = decimalPoint();
    if (c == u',' || c == u'.') c = dec;
    const bool digit = isAsciiDigit(c);
    if (!digit && c != u'-' && c != dec) return QApplication::beep();

    const QString t = text();
    const int pos = cursorPosition();
    const bool whole = t.isEmpty() || selectedText().size() == t.size();
    // Nothing goes in front of the minus sign.
    if (c != u'-' && pos == 0 && !hasSelectedText() && t.startsWith(u'-')) return QApplication::beep();
    if (c == dec && m_decimals == 0) return QApplication::beep();

    if (c == u'-' && !whole) return toggleSign();

    if (c == dec && !whole) {
        const int at = t.indexOf(dec);
        if (at >= 0) {
            deselect();
            setCursorPosition(at + 1);
            return;
        }
        if (hasSelectedText()) del();
        // Whatever would stand past the places is cut off first.
        const int p = cursorPosition();
        const int after = text().size() - p;
        if (after > m_decimals) {
            setSelection(p + m_decimals, after - m_decimals);
            del();
            setCursorPosition(p);
        }
        if (!roomFor(1)) return QApplication::beep();
        insert(QString(dec));
        return;
    }

    if (digit && !hasSelectedText()) {
        const int at = t.indexOf(dec);
        if (at >= 0 && pos > at && t.size() - at - 1 >= m_decimals) {
            // The places are full: the digit takes the place of the last one.
            if (pos == t.size()) return QApplication::beep();
            setSelection(t.size() - 1, 1);
            del();
            setCursorPosition(pos);
            insert(QString(c));
            return;
        }
    }

    if (!roomFor(1)) return QApplication::beep();
    if (digit && digitCount(text()) - digitCount(selectedText()) >= maxDigits) return QApplication::beep();
    insert(QString(c));
}

void TNumEdit::toggleSign()
{
    const double v = value();
    if (v == 0) return;
    const int pos = cursorPosition();
    const bool hadSelection = hasSelectedText();
    const int selStart = selectionStart();
    const int selLength = selectedText().size();
    int shift;
    deselect();
    if (v > 0) {
        if (text().size() + 1 > m_maxLength) return QApplication::beep();
        setCursorPosition(0);
        insert(QStringLiteral("-"));
        shift = 1;
    } else {
        setSelection(0, 1);
        del();
        shift = -1;
    }
    // The caret stays with the digits it stood by.
    if (hadSelection)
        setSelection(qMax(0, selStart + shift), selLength);
    else
        setCursorPosition(qMax(0, pos + shift));
}

void TNumEdit::pasteLimited()
{
    if (isReadOnly()) return;
    const QChar dec = decimalPoint();
    QString clip = QApplication::clipboard()->text();
    clip.remove(QRegularExpression(QStringLiteral("\\s")));
    if (clip.isEmpty()) return;
    // A number copied as shown ("1.234,56") comes in without its group separators; a
    // point alone is the decimal point, as when typing.
    const QChar group = locale().groupSeparator().size() == 1 ? locale().groupSeparator().at(0) : QChar();
    if (!group.isNull() && group != dec && clip.contains(dec)) clip.remove(group);
    if (clip.contains(u',') != clip.contains(u'.')) clip.replace(u',', dec).replace(u'.', dec);
    const int room = m_maxLength - (text().size() - selectedText().size());
    if (room <= 0) return QApplication::beep();
    clip = clip.left(room);
    // Only what leaves a plain number goes in: the pasted text obeys the typing rules.
    QString after = text();
    const int from = hasSelectedText() ? selectionStart() : cursorPosition();
    after.replace(from, selectedText().size(), clip);
    if (!isPlainNumber(after, dec, m_decimals) || !withinDigits(after)) return QApplication::beep();
    insert(clip);
}

void TNumEdit::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createStandardContextMenu();
    // The menu's Paste is wired by name; rewire it so the length limit holds there too.
    for (QAction* a : menu->actions()) {
        if (disconnect(a, SIGNAL(triggered()), this, SLOT(paste())) ||
            disconnect(a, SIGNAL(triggered(bool)), this, SLOT(paste())))
            connect(a, &QAction::triggered, this, &TNumEdit::pasteLimited);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

// ---------------------------------------------------------------- focus and mouse

void TNumEdit::focusInEvent(QFocusEvent* e)
{
    if (m_editing) { // back from a message box or a popup
        QLineEdit::focusInEvent(e);
        return;
    }
    m_editing = true;
    replaceText(format(value(), false));
    QLineEdit::focusInEvent(e);
    selectAll();
    m_clickSelectsAll = e->reason() == Qt::MouseFocusReason;
}

void TNumEdit::focusOutEvent(QFocusEvent* e)
{
    const Qt::FocusReason r = e->reason();
    if (!m_editing || m_leaving || r == Qt::PopupFocusReason || r == Qt::ActiveWindowFocusReason) {
        QLineEdit::focusOutEvent(e);
        return;
    }
    // Only moving to another field of the window is checked: closing it, hiding or
    // disabling the field, or clearing the focus must not trap the user.
    const QWidget* next = QApplication::focusWidget();
    if (hasRange() && !isReadOnly() && isEnabled() && isVisible() && next && next != this &&
        next->window() == window() && !isInRange()) {
        refuseLeaving();
        return;
    }
    m_editing = false;
    m_clickSelectsAll = m_swallowClick = false;
    showValue(value());
    QLineEdit::focusOutEvent(e);
}

void TNumEdit::refuseLeaving()
{
    m_leaving = true;
    // Taken back without focus events: the other field is neither entered nor left,
    // so its own exit handler does not run.
    setFocus(Qt::NoFocusReason);
    selectAll();
    if (onOutOfRange) {
        const auto handler = onOutOfRange;
        ui::guard([&] { handler(this); });
    } else {
        ui::guard([this] {
            ui::messageDlg(ui::tr3(QStringLiteral("O valor deve estar entre %1 e %2."),
                                   QStringLiteral("El valor debe estar entre %1 y %2."),
                                   QStringLiteral("The value must be between %1 and %2."))
                               .arg(format(m_minValue, true), format(m_maxValue, true)),
                           ui::DlgType::Warning);
        });
    }
    if (hasFocus()) selectAll();
    m_leaving = false;
}

void TNumEdit::mousePressEvent(QMouseEvent* e)
{
    // The click that brings the focus selects everything, as Tab does, so typing
    // replaces the number.
    if (m_clickSelectsAll) {
        m_clickSelectsAll = false;
        m_swallowClick = true;
        selectAll();
        e->accept();
        return;
    }
    QLineEdit::mousePressEvent(e);
}

void TNumEdit::mouseMoveEvent(QMouseEvent* e)
{
    if (m_swallowClick) return e->accept();
    QLineEdit::mouseMoveEvent(e);
}

void TNumEdit::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_swallowClick) {
        m_swallowClick = false;
        return e->accept();
    }
    QLineEdit::mouseReleaseEvent(e);
}

void TNumEdit::mouseDoubleClickEvent(QMouseEvent* e)
{
    m_clickSelectsAll = m_swallowClick = false;
    QLineEdit::mouseDoubleClickEvent(e);
}

void TNumEdit::changeEvent(QEvent* e)
{
    QLineEdit::changeEvent(e);
    // The text was written with the old separators; the value is what counts.
    if (e->type() == QEvent::LocaleChange) showValue(m_lastValue);
}

void TNumEdit::hideEvent(QHideEvent* e)
{
    // A hidden window keeps no half-typed look for the next time it is shown.
    if (m_editing) {
        m_editing = false;
        m_clickSelectsAll = m_swallowClick = false;
        showValue(value());
    }
    QLineEdit::hideEvent(e);
}

} // namespace kolva
