#include "ui.h"
#include "lang.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace kolva::ui {

static ExceptionHandler g_handler;
static Script* g_script = nullptr;
static unsigned long long g_guardFailures = 0;

unsigned long long guardFailures() noexcept
{
    return g_guardFailures;
}

void countGuardFailure() noexcept
{
    ++g_guardFailures;
}

void setExceptionHandler(ExceptionHandler handler)
{
    g_handler = std::move(handler);
}
ExceptionHandler exceptionHandler()
{
    return g_handler;
}

void handleException(const std::exception& e) noexcept
{
    try {
        BeforeMessage::notify();
        if (g_handler) {
            g_handler(e);
            return;
        }
        const auto* err = dynamic_cast<const Error*>(&e);
        messageBox(err ? err->message() : QString::fromUtf8(e.what()), dlgCaption(DlgType::Error),
                   QMessageBox::Ok, Icon::Error);
    } catch (const Abort&) {
    } catch (const std::exception& inner) {
        qCritical("unhandled error while showing an error: %s", inner.what());
    } catch (...) {
        qCritical("unhandled error while showing an error");
    }
}

QString dlgCaption(DlgType type)
{
    switch (type) {
    case DlgType::Warning:
        return tr3(QStringLiteral("Advertência"), QStringLiteral("Advertencia"), QStringLiteral("Warning"));
    case DlgType::Error:
        return tr3(QStringLiteral("Erro"), QStringLiteral("Error"), QStringLiteral("Error"));
    case DlgType::Information:
        return tr3(QStringLiteral("Informação"), QStringLiteral("Información"),
                   QStringLiteral("Information"));
    case DlgType::Confirmation:
        return tr3(QStringLiteral("Confirmação"), QStringLiteral("Confirmación"), QStringLiteral("Confirm"));
    }
    return {};
}

static QString buttonText(Button b)
{
    switch (b) {
    case QMessageBox::Yes:
        return tr3(QStringLiteral("&Sim"), QStringLiteral("&Si"), QStringLiteral("&Yes"));
    case QMessageBox::No:
        return tr3(QStringLiteral("&Não"), QStringLiteral("&No"), QStringLiteral("&No"));
    case QMessageBox::Cancel:
        return tr3(QStringLiteral("Cancela"), QStringLiteral("Cancela"), QStringLiteral("Cancel"));
    case QMessageBox::Ok:
        return QStringLiteral("OK");
    case QMessageBox::Abort:
        return tr3(QStringLiteral("&Aborta"), QStringLiteral("&Aborta"), QStringLiteral("&Abort"));
    default:
        return {};
    }
}

static QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

QWidget* dialogOwner(const QWidget* dialog)
{
    // The active window lags behind on X11 (activation is asynchronous), the modal stack does not.
    for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (w && w != dialog && w->isVisible()) return w->window();
    return nullptr;
}

void attachToOwner(QWidget* dialog)
{
    if (!dialog->isWindow() || dialog->parentWidget() || dialog->isVisible()) return;
    QWidget* owner = dialogOwner(dialog);
    if (!owner || !owner->windowHandle()) return;
    dialog->winId(); // gives the widget its QWindow; it outlives the native window
    if (QWindow* w = dialog->windowHandle()) w->setTransientParent(owner->windowHandle());
}

// After a modal window closes the keyboard goes back to the window it was opened from;
// window managers do not always do it (and there may be none).
static void returnKeyboardTo(QWidget* owner)
{
    if (!owner || !owner->isVisible()) return;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return;
    // A focus window without a native window is the one just closed: asking the window
    // system to activate now would make Qt re-create it.
    if (QWindow* f = QGuiApplication::focusWindow(); f && !f->handle()) return;
    owner->activateWindow();
}

static BeforeMessage* g_beforeMessage = nullptr;

BeforeMessage::BeforeMessage(std::function<void()> fn) : m_fn(std::move(fn)), m_outer(g_beforeMessage)
{
    g_beforeMessage = this;
}

BeforeMessage::~BeforeMessage()
{
    g_beforeMessage = m_outer;
}

void BeforeMessage::notify()
{
    BeforeMessage* b = g_beforeMessage;
    if (!b || b->m_fired) return;
    b->m_fired = true;
    if (b->m_fn) guard(b->m_fn);
}

Button messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon)
{
    BeforeMessage::notify();
    if (g_script) return g_script->onMessage({caption, text, icon}, buttons);
    // A message must be seen even when a wait cursor is up.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    QWidget* owner = dialogOwner();
    QMessageBox box(qtIcon(icon), caption, text, QMessageBox::NoButton, owner);
    for (Button b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel,
                     QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}) {
        if (!(buttons & b)) continue;
        QPushButton* pb = box.addButton(b);
        const QString t = buttonText(b);
        if (!t.isEmpty()) pb->setText(t);
    }
    const int r = box.exec();
    returnKeyboardTo(owner);
    if (waiting) QApplication::restoreOverrideCursor();
    return Button(r);
}

Button messageDlg(const QString& text, DlgType type, Buttons buttons)
{
    const Icon icon = type == DlgType::Warning       ? Icon::Warning
                      : type == DlgType::Error       ? Icon::Error
                      : type == DlgType::Information ? Icon::Information
                                                     : Icon::Question;
    return messageBox(text, dlgCaption(type), buttons, icon);
}

int showModal(QDialog* dialog)
{
    if (g_script) return g_script->onModal(dialog);
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    QPointer<QWidget> owner = dialog->parentWidget() ? dialog->parentWidget()->window() : dialogOwner(dialog);
    attachToOwner(dialog);
    const int r = dialog->exec();
    returnKeyboardTo(owner);
    if (waiting) QApplication::restoreOverrideCursor();
    return r;
}

void postToNextTurn(QObject* context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        context, [fn = std::move(fn)] { guard(fn); }, Qt::QueuedConnection);
}

WaitCursor::WaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
WaitCursor::~WaitCursor()
{
    QApplication::restoreOverrideCursor();
}

Script::Loop Script::defaultLoop()
{
    return qEnvironmentVariable("KOLVA_UI_LOOP").compare(u"real"_s, Qt::CaseInsensitive) == 0 ? Loop::Real
                                                                                              : Loop::Direct;
}

Script::Script() : Script(defaultLoop()) {}

Script::Script(Loop loop) : m_loop(loop)
{
    setScript(this);
}
Script::~Script()
{
    if (g_script == this) setScript(nullptr);
}

Script& Script::answer(const QString& textContains, Button button)
{
    m_expected.append({textContains, button, {}});
    return *this;
}

Script& Script::answer(const QString& textContains, Button button, std::function<void()> whileOpen)
{
    m_expected.append({textContains, button, std::move(whileOpen)});
    return *this;
}

Script& Script::modal(const QString& objectName, std::function<int(QDialog*)> action)
{
    m_modals.append({objectName, std::move(action)});
    return *this;
}

// What a window manager does when a modal window closes, before the user's next key: the
// window under it is active again. Tests run without one (offscreen), where activation
// would otherwise come only with a later turn of the event loop.
static void giveBackKeyboard(QWidget* owner)
{
    QWidget* active = QApplication::activeWindow();
    if (owner && owner->isVisible() && (!active || !active->isVisible()))
        QApplication::setActiveWindow(owner);
}

Button Script::onMessage(const Message& m, Buttons buttons)
{
    messages.append(m);
    if (m_expected.isEmpty() || !m.text.contains(m_expected.first().text)) {
        problems << QStringLiteral("unexpected message [%1] %2").arg(m.caption, m.text);
        // Leave the operation the way a cancel would.
        Button cancel = QMessageBox::Ok;
        for (Button b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok})
            if (buttons & b) {
                cancel = b;
                break;
            }
        if (m_loop == Loop::Real) runMessage(m, buttons, cancel, {});
        return cancel;
    }
    const Expected e = m_expected.takeFirst();
    if (m_loop == Loop::Real) {
        runMessage(m, buttons, e.answer, e.whileOpen);
    } else if (e.whileOpen) {
        guard(e.whileOpen);
    }
    return e.answer;
}

void Script::runMessage(const Message& m, Buttons buttons, Button answer,
                        const std::function<void()>& whileOpen)
{
    // A real box with its own loop, owned like the product's: what the caller left
    // posted runs now, while the message is up.
    QMessageBox box(qtIcon(m.icon), m.caption, m.text, buttons, dialogOwner());
    box.setObjectName(u"ScriptMessage"_s);
    QTimer answerIt;
    answerIt.setSingleShot(true);
    QObject::connect(&answerIt, &QTimer::timeout, &box, [&] {
        if (whileOpen) guard(whileOpen);
        box.done(answer);
    });
    answerIt.start(0);
    QPointer<QWidget> owner = box.parentWidget();
    box.exec();
    giveBackKeyboard(owner);
}

int Script::onModal(QDialog* d)
{
    modalsShown << d->objectName();
    if (m_modals.isEmpty() ||
        (!m_modals.first().objectName.isEmpty() && m_modals.first().objectName != d->objectName())) {
        problems << QStringLiteral("unexpected modal window %1").arg(d->objectName());
        d->setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    Modal m = m_modals.takeFirst();
    if (m_loop == Loop::Real) return runModal(d, m.action);
    d->setResult(0);
    d->show();
    int r = QDialog::Rejected;
    // The action drives the window like a user would; its exceptions stay here,
    // as they would inside the window's own event loop.
    guard([&] { r = m.action(d); });
    d->hide();
    d->setResult(r);
    return r;
}

int Script::runModal(QDialog* d, const std::function<int(QDialog*)>& action)
{
    QPointer<QDialog> window(d);
    const QString name = d->objectName();
    int r = QDialog::Rejected;
    bool ran = false;
    // The action is posted into the window's own loop, as a user acts on a window that
    // is up; a local timer, so that an action whose window closed first never runs later.
    // It waits one turn more, so that what the window posted while showing (a close
    // from its own show) comes first, as it would before any user could act.
    QTimer act;
    act.setSingleShot(true);
    bool settled = false;
    QObject::connect(&act, &QTimer::timeout, d, [&] {
        if (!settled) {
            settled = true;
            act.start(0);
            return;
        }
        ran = true;
        guard([&] { r = action(window); });
        if (window && window->isVisible()) window->done(r);
    });
    act.start(0);
    attachToOwner(d);
    QPointer<QWidget> owner = d->parentWidget() ? d->parentWidget()->window() : dialogOwner(d);
    const int code = d->exec();
    giveBackKeyboard(owner);
    if (!ran) {
        problems << QStringLiteral("window %1 closed before its scripted action ran").arg(name);
        return code;
    }
    if (window) window->setResult(r);
    return r;
}

QStringList Script::verify() const
{
    QStringList all = problems;
    for (const Expected& e : m_expected)
        all << QStringLiteral("message never shown: %1").arg(e.text);
    for (const Modal& m : m_modals)
        all << QStringLiteral("window never shown: %1").arg(m.objectName);
    return all;
}

void setScript(Script* script)
{
    g_script = script;
}
Script* script()
{
    return g_script;
}

} // namespace kolva::ui
