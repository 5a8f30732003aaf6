#pragma once
// Every message box, confirmation and modal show of the module goes through here.
// In the product the real dialog is shown; under a Script (tests) the script answers
// messages and drives modal windows synchronously.
#include "abort.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>

namespace kolva::ui {

enum class Icon { None, Information, Warning, Error, Question };
enum class DlgType { Warning, Error, Information, Confirmation };

using Buttons = QMessageBox::StandardButtons;
using Button = QMessageBox::StandardButton;

// A message box with a fixed caption. Returns the button chosen.
Button messageBox(const QString& text, const QString& caption, Buttons buttons = QMessageBox::Ok,
                  Icon icon = Icon::None);
// A standard dialog whose caption comes from its type in the active language.
Button messageDlg(const QString& text, DlgType type, Buttons buttons = QMessageBox::Ok);
// Shows a window modally; returns its result code.
int showModal(QDialog* dialog);

// Runs fn inside guard() on the next turn of the event loop, unless context is gone by
// then. A menu action, a popup's signal, a packet handler or a timer that opens a modal
// window goes through here: the window's own loop runs deferred deletes, timers and queued
// packets, and the object that called (a menu being torn down, say) may be freed under it.
void postToNextTurn(QObject* context, std::function<void()> fn);

// While alive, runs its function once, right before the first message (or error window)
// is shown: a scan's refusal sound and colour come with its message, not after the clerk
// has closed it. Scopes nest; the innermost one is told.
class BeforeMessage
{
public:
    explicit BeforeMessage(std::function<void()> fn);
    ~BeforeMessage();
    BeforeMessage(const BeforeMessage&) = delete;
    BeforeMessage& operator=(const BeforeMessage&) = delete;
    // Whether a message was shown (and the function ran) while the scope was alive.
    bool fired() const { return m_fired; }
    // Called by the message functions; runs the innermost scope's function once.
    static void notify();

private:
    std::function<void()> m_fn;
    bool m_fired = false;
    BeforeMessage* m_outer;
};

// The window a new modal window belongs to: the modal window on top, else the active one.
QWidget* dialogOwner(const QWidget* dialog = nullptr);
// Makes an owner-less window transient for dialogOwner(). A modal window without an owner
// is "blocked" by the modal window under it; on X11, Qt 6.4 then re-creates the closing
// window's native window while tearing it down (the focus is handed to the blocking window,
// which asks the dying one for its id), and that orphan corrupts the focus bookkeeping:
// windows opened afterwards stay black. With an owner the window is never blocked.
void attachToOwner(QWidget* dialog);

// The caption a standard dialog of this type has in the active language.
QString dlgCaption(DlgType type);

// Restores the cursor on every path out.
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Test driver for the service. Install with setScript(); messages are answered in
// order from the queue, modal windows run the next queued action.
//
// Two ways to run a modal window or message:
// - Loop::Direct: the action (or answer) runs synchronously in the caller; nothing that
//   is posted (deferred deletes, queued packets, timers) runs while the window is "up".
// - Loop::Real: the window really runs its own event loop, as in the product, and the
//   scripted action or answer is posted into that loop. Whatever the product leaves
//   posted runs while the window is up, where a real user would meet it.
// The default is Direct unless KOLVA_UI_LOOP=real is set in the environment (CI runs
// the window tests once more that way).
class Script
{
public:
    struct Message
    {
        QString caption, text;
        Icon icon = Icon::None;
    };
    struct Expected
    {
        QString text; // the message must contain this (empty: any)
        Button answer = QMessageBox::Ok;
        // Runs while the message is "open", before it is answered (what the user or a
        // device does meanwhile).
        std::function<void()> whileOpen;
    };
    struct Modal
    {
        QString objectName; // the window's objectName (empty: any)
        std::function<int(QDialog*)> action;
    };

    enum class Loop { Direct, Real };

    Script();
    explicit Script(Loop loop);
    ~Script(); // uninstalls itself

    Loop loop() const { return m_loop; }
    // The mode chosen by the environment (KOLVA_UI_LOOP=real).
    static Loop defaultLoop();

    Script& answer(const QString& textContains, Button button = QMessageBox::Ok);
    Script& answer(const QString& textContains, Button button, std::function<void()> whileOpen);
    Script& modal(const QString& objectName, std::function<int(QDialog*)> action);

    QList<Message> messages; // every message shown, in order
    QStringList problems;    // unexpected messages and windows, leftovers
    QStringList modalsShown; // objectNames of modal windows, in order
    bool done() const { return m_expected.isEmpty() && m_modals.isEmpty(); }
    // Problems plus whatever is still queued; empty when everything went as scripted.
    QStringList verify() const;

    Button onMessage(const Message& m, Buttons buttons);
    int onModal(QDialog* d);

private:
    int runModal(QDialog* d, const std::function<int(QDialog*)>& action);
    void runMessage(const Message& m, Buttons buttons, Button answer, const std::function<void()>& whileOpen);

    QList<Expected> m_expected;
    QList<Modal> m_modals;
    Loop m_loop = Loop::Direct;
};

void setScript(Script* script);
Script* script();

} // namespace kolva::ui
