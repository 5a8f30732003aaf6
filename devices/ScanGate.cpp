/*
 * Two filters keep a scanned code with the window it belongs to. ScanGate holds codes while a
 * modal window of another top-level window sits over its own. When its window is unblocked or
 * activated, it schedules a release for the next event-loop turn, which hands every held code over
 * in arrival order, but only if the window is visible and free by then. WedgeBurst watches key
 * presses across the whole application for fast digit runs typed into the focused widget of its
 * window. It snapshots that widget's text at the first digit, and on a quick Enter puts the text
 * back and passes the digits on as one code.
 */
#include "ScanGate.h"
#include "ui.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace kolva {

ScanGate::ScanGate(QWidget* window, std::function<void(const QStringList&)> release)
    : QObject(window), m_window(window), m_release(std::move(release))
{
    setObjectName(QStringLiteral("ScanGate"));
    // The gate is parented to the window, so the filter and the held codes go away with it.
    window->installEventFilter(this);
}

bool ScanGate::blocked() const
{
    QWidget* top = QApplication::activeModalWidget();
    // Windows are compared at top level, so a modal that is the gate's own window does not block
    // it; a destroyed window never counts as blocked.
    return m_window && top && top->window() != m_window->window();
}

void ScanGate::hold(const QString& code)
{
    m_held.append(code);
}

bool ScanGate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && !m_held.isEmpty() &&
        (event->type() == QEvent::WindowUnblocked || event->type() == QEvent::WindowActivate)) {
        // After the window that blocked this one has finished closing.
        releaseLater();
    }
    // The filter never consumes the window's events.
    return false;
}

void ScanGate::releaseLater()
{
    ui::postToNextTurn(this, [this] { releaseIfFree(); });
}

void ScanGate::releaseIfFree()
{
    if (m_held.isEmpty() || blocked() || !m_window || !m_window->isVisible()) return;
    // The list is emptied before the callback, so a code held again during it starts a new list
    // and is never released twice.
    const QStringList codes = std::exchange(m_held, {});
    if (m_release) m_release(codes);
}

// ---------------------------------------------------------------- WedgeBurst

qint64 WedgeBurst::nowMs()
{
    // Times are milliseconds since the first call; only differences between them are used.
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

WedgeBurst::WedgeBurst(QWidget* window, std::function<bool(QWidget*)> applies,
                       std::function<void(const QString&)> onCode)
    : QObject(window), m_window(window), m_applies(std::move(applies)), m_onCode(std::move(onCode))
{
    // The filter is application-wide because key presses go to the focused child, not to the
    // window itself.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

WedgeBurst::~WedgeBurst()
{
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void WedgeBurst::reset()
{
    m_target.clear();
    m_digits.clear();
    m_saved = false;
}

void WedgeBurst::restoreTarget()
{
    if (!m_target || !m_saved) return;
    if (auto* e = qobject_cast<QLineEdit*>(m_target.data())) {
        e->setText(m_textBefore);
        e->setCursorPosition(m_cursorBefore);
        e->setModified(m_modifiedBefore);
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(m_target.data())) {
        m->setPlainText(m_textBefore);
        QTextCursor c = m->textCursor();
        // The saved cursor is clamped to the restored text's length.
        c.setPosition(std::min<int>(m_cursorBefore, int(m_textBefore.size())));
        m->setTextCursor(c);
        m->document()->setModified(m_modifiedBefore);
    }
}

bool WedgeBurst::claimsEnter(QWidget* w) const
{
    // Example: eight digits with the last at 100 ms claim an Enter at 125 ms, but not one at 135
    // ms or one after only seven digits.
    return w && m_target == w && m_digits.size() >= kMinDigits && nowMs() - m_lastKeyAt <= kGapMs &&
           (!m_applies || m_applies(w));
}

bool WedgeBurst::burstEndsWith(QWidget* w, const QKeyEvent* k) const
{
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
           !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && claimsEnter(w);
}

bool WedgeBurst::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        burstEndsWith(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event))) {
        // The burst's Enter is a key for this filter, not the window's Enter shortcut.
        event->accept();
        // Accepting the override makes the Enter arrive here as a KeyPress instead of firing a
        // shortcut.
        return true;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!m_window || w->window() != m_window || !m_window->isVisible()) return false;
    // A key the focused widget ignored goes on to its parents: one key, seen once.
    if (w != QApplication::focusWidget()) return false;
    // An editable spin or date box cannot be put back as it was: typing there is the person's.
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w); s && !s->isReadOnly()) {
        reset();
        return false;
    }
    auto* k = static_cast<QKeyEvent*>(event);
    const qint64 now = nowMs();
    // A digit continues the burst only in the same widget and within kGapMs of the previous key.
    const bool quick = !m_digits.isEmpty() && m_target == w && now - m_lastKeyAt <= kGapMs;
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        reset();
        return false;
    }
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        if (quick && burstEndsWith(w, k)) {
            const QString code = m_digits;
            restoreTarget();
            reset();
            if (m_onCode) ui::guard([&] { m_onCode(code); });
            // The Enter is swallowed so the field does not act on it, and the code is copied
            // before reset clears the digits.
            return true;
        }
        reset();
        return false;
    }
    const QString t = k->text();
    if (t.size() != 1 || !t.at(0).isDigit()) {
        reset();
        return false;
    }
    // At the first digit of a new burst, the widget's state is saved if it is a line edit or plain
    // text edit; other widgets have nothing to put back.
    if (!quick) {
        reset();
        m_target = w;
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            m_saved = true;
            m_textBefore = e->text();
            m_cursorBefore = e->cursorPosition();
            m_modifiedBefore = e->isModified();
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            m_saved = true;
            m_textBefore = m->toPlainText();
            m_cursorBefore = m->textCursor().position();
            m_modifiedBefore = m->document()->isModified();
        }
    }
    m_digits += t;
    m_lastKeyAt = now;
    // Digits are not swallowed: they reach the widget and restoreTarget takes them out again.
    return false;
}

} // namespace kolva
