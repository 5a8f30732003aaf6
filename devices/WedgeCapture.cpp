/*
 * While active, the filter gathers printable keys from the whole application and swallows them. An
 * Enter after non-blank text delivers that text to onCode. Deactivating it hands any unfinished
 * text to onPartial.
 */
#include "WedgeCapture.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace kolva {

WedgeCapture::WedgeCapture(QObject* parent) : QObject(parent) {}

WedgeCapture::~WedgeCapture()
{
    if (m_active && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void WedgeCapture::setActive(bool active)
{
    // This guard prevents a second install; without an application instance the filter stays
    // inactive.
    if (active == m_active || !QCoreApplication::instance()) return;
    m_active = active;
    if (active) {
        QCoreApplication::instance()->installEventFilter(this);
        return;
    }
    QCoreApplication::instance()->removeEventFilter(this);
    const QString rest = std::exchange(m_text, QString());
    if (!rest.isEmpty() && onPartial) onPartial(rest);
}

bool WedgeCapture::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_active || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    // Modified keys pass through and leave the gathered text as it is.
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        if (m_text.trimmed().isEmpty()) {
            m_text.clear();
            return false;
        }
        const QString code = std::exchange(m_text, QString());
        if (onCode) onCode(code);
        return true;
    }
    if (k->key() == Qt::Key_Escape) {
        m_text.clear();
        return false;
    }
    const QString t = k->text();
    // Keys without printable text, such as arrows or Tab, pass through and keep what was gathered.
    if (t.isEmpty() || !t.at(0).isPrint()) return false;
    if (m_text.isEmpty() && t.at(0).isSpace()) return false; // a person pressing the button
    m_text += t;
    return true;
}

} // namespace kolva
