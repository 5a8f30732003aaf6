#pragma once
// The window frame every module window shares: a white tool bar across the top and
// a client area below. TF_Single_Form5 adds the exit command and Enter-to-next-field.
#include "connection.h"

#include <QDialog>
#include <QKeySequence>

class QFrame;
class QMenu;
class QAction;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace kolva {

// The user's insert, update and delete restrictions (true = forbidden).
struct UserRestrictions
{
    bool noInsert = false, noUpdate = false, noDelete = false;
};
UserRestrictions readUserRestrictions(data::Connection& connection);
// Its statement (to send it with others), and the restrictions from its result.
data::Statement userRestrictionsSql();
UserRestrictions userRestrictions(const data::Result& r);

class TF_Global_Form5 : public QDialog
{
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget* parent = nullptr);

    QFrame* Panel_ToolBar = nullptr;
    QFrame* Panel_TopToolBar = nullptr;
    QFrame* Bevel_Panel = nullptr;
    QToolBar* ToolBar1 = nullptr;

    // The context menu of the whole window.
    void setWindowPopup(QMenu* menu) { m_popup = menu; }

    // Where a descendant puts its controls.
    QWidget* clientArea() const { return m_client; }
    QVBoxLayout* clientLayout() const { return m_clientLayout; }

    // A tool-bar button 70x26 that never takes the keyboard focus.
    // Placed before `before` when given, else at the end.
    QToolButton* addToolButton(const QString& objectName, const QString& caption, const QString& hint,
                               QToolButton* before = nullptr);
    void addToolSeparator();
    // A tool-bar button is shown or hidden through its tool-bar action; hiding the
    // widget itself does not last.
    void setToolButtonVisible(QToolButton* button, bool visible);
    bool toolButtonVisible(QToolButton* button) const;
    // A context-menu item with a shortcut that works anywhere in the window; it clicks
    // `button` when one is given.
    QAction* addMenuItem(QMenu* menu, const QString& objectName, const QString& caption,
                         const QList<QKeySequence>& shortcuts, QToolButton* button = nullptr);

    /// Completes what is being typed, as a command of the window needs it: an open grid
    /// cell editor writes its text into the row, and the focused field writes its value
    /// and runs its exit check, once; the keyboard stays where it was. Throws Abort (the
    /// user has been told) when the value is refused. Every command of the window reached
    /// by the user (a focus-less button clicked or reached by its mnemonic, a shortcut,
    /// the context menu) runs it first and does not run when it refuses; a command
    /// started from code calls it itself. Within one command it runs once.
    void completePendingInput();
    /// Whether the user has typed into the record something not yet written to it: the
    /// focused data-aware field's text was edited, or a grid cell is in edit.
    bool hasPendingInput() const;
    /// A command that leaves what is being typed alone: closing or cancelling discards
    /// it, and a field's lookup button puts the keyboard into its own field first.
    static void leavesPendingInput(QObject* command);

    // The window sees Enter before its controls (the key preview of the old forms).
    void setKeyPreview(bool on) { m_keyPreview = on; }
    bool keyPreview() const { return m_keyPreview; }
    // Whether Enter in a multi-line text control is left to it.
    void setEnterStaysInMemo(bool on) { m_enterStaysInMemo = on; }

    void setVisible(bool visible) override;
    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    // Enter: next column in a grid, next control elsewhere. Returns true when used.
    virtual bool FormKeyPress(QWidget* focus, int key);

private:
    bool reachesCommand(QObject* watched, QEvent* event) const;
    bool isCommandButton(const QWidget* button) const;
    // Completes the pending input, then delivers the command's event itself, so that the
    // command runs while its input counts as completed; nothing when refused.
    void runCommand(QObject* target, QEvent* event);

    QWidget* m_client = nullptr;
    QVBoxLayout* m_clientLayout = nullptr;
    bool m_keyPreview = false;
    // Only the single-form windows leave Enter to multi-line text.
    bool m_enterStaysInMemo = false;
    bool m_filterInstalled = false;
    // Inside show(): the show handlers let events through, and a close that comes in
    // then would end exec() before its loop exists, leaving a hidden modal window.
    bool m_showing = false;
    QMenu* m_popup = nullptr;
    // Set while a command whose input was completed runs.
    bool m_inputComplete = false;
};

// A plain tool window: "&Sair" on the tool bar and Esc in the context menu.
class TF_Single_Form5 : public TF_Global_Form5
{
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget* parent = nullptr);

    QToolButton* B_Sair = nullptr;
    QMenu* PopupMenu3 = nullptr;
    QAction* Sair1 = nullptr;

    virtual void B_SairClick();
};

} // namespace kolva
