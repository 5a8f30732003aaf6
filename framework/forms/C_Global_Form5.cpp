#include "C_Global_Form5.h"
#include "NumEdit.h"
#include "abort.h"
#include "connection.h"
#include "dbwidgets.h"
#include "lang.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QShortcutEvent>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kolva {

namespace {

const char* const kLeavesPendingInput = "kolvaLeavesPendingInput";

// The cell editor the focus is in, if any: a widget placed on an item view's viewport.
QWidget* cellEditor(QWidget* focused, QAbstractItemView** view)
{
    for (QWidget* w = focused; w && !w->isWindow(); w = w->parentWidget()) {
        QWidget* viewport = w->parentWidget();
        auto* v = qobject_cast<QAbstractItemView*>(viewport ? viewport->parentWidget() : nullptr);
        if (v && v->viewport() == viewport) {
            *view = v;
            return w;
        }
    }
    return nullptr;
}

} // namespace

data::Statement userRestrictionsSql()
{
    return {QStringLiteral("select coalesce(kolva.pkg_kolva_get_no_insert(), 0) no_insert,"
                           " coalesce(kolva.pkg_kolva_get_no_update(), 0) no_update,"
                           " coalesce(kolva.pkg_kolva_get_no_delete(), 0) no_delete from dual"),
            {}};
}

UserRestrictions userRestrictions(const data::Result& r)
{
    return {r.value(0, 0).toDouble() == 1, r.value(0, 1).toDouble() == 1, r.value(0, 2).toDouble() == 1};
}

UserRestrictions readUserRestrictions(data::Connection& connection)
{
    return userRestrictions(connection.exec(userRestrictionsSql().sql));
}

TF_Global_Form5::TF_Global_Form5(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    Panel_ToolBar = new QFrame(this);
    Panel_ToolBar->setObjectName(QStringLiteral("Panel_ToolBar"));
    Panel_ToolBar->setAutoFillBackground(true);
    QPalette white = Panel_ToolBar->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel_ToolBar->setPalette(white);
    auto* barLayout = new QVBoxLayout(Panel_ToolBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    Panel_TopToolBar = new QFrame(Panel_ToolBar);
    Panel_TopToolBar->setObjectName(QStringLiteral("Panel_TopToolBar"));
    Panel_TopToolBar->setFixedHeight(3);
    ToolBar1 = new QToolBar(Panel_ToolBar);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { background: white; border: none; }"));
    Bevel_Panel = new QFrame(Panel_ToolBar);
    Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    Bevel_Panel->setFrameShape(QFrame::HLine);
    Bevel_Panel->setFrameShadow(QFrame::Sunken);
    barLayout->addWidget(Panel_TopToolBar);
    barLayout->addWidget(ToolBar1);
    barLayout->addWidget(Bevel_Panel);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    m_clientLayout = new QVBoxLayout(m_client);
    m_clientLayout->setContentsMargins(6, 6, 6, 6);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(Panel_ToolBar);
    root->addWidget(m_client, 1);
}

QToolButton* TF_Global_Form5::addToolButton(const QString& objectName, const QString& caption,
                                            const QString& hint, QToolButton* before)
{
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(objectName);
    b->setText(caption);
    b->setToolTip(hint);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    b->setMinimumSize(70, 26);
    // Closing and cancelling discard what is being typed (an editor's close check
    // completes it itself when it saves).
    if (objectName == u"B_Sair" || objectName == u"B_Cancela") leavesPendingInput(b);
    QAction* beforeAction = nullptr;
    if (before)
        for (QAction* a : ToolBar1->actions())
            if (ToolBar1->widgetForAction(a) == before) beforeAction = a;
    if (beforeAction)
        ToolBar1->insertWidget(beforeAction, b);
    else
        ToolBar1->addWidget(b);
    return b;
}

void TF_Global_Form5::addToolSeparator()
{
    ToolBar1->addSeparator();
}

void TF_Global_Form5::setToolButtonVisible(QToolButton* button, bool visible)
{
    for (QAction* a : ToolBar1->actions())
        if (ToolBar1->widgetForAction(a) == button) a->setVisible(visible);
}

bool TF_Global_Form5::toolButtonVisible(QToolButton* button) const
{
    for (QAction* a : ToolBar1->actions())
        if (ToolBar1->widgetForAction(a) == button) return a->isVisible();
    return !button->isHidden();
}

QAction* TF_Global_Form5::addMenuItem(QMenu* menu, const QString& objectName, const QString& caption,
                                      const QList<QKeySequence>& shortcuts, QToolButton* button)
{
    auto* a = new QAction(caption, menu);
    a->setObjectName(objectName);
    a->setShortcuts(shortcuts);
    a->setShortcutContext(Qt::WindowShortcut);
    menu->addAction(a);
    addAction(a); // the shortcut works anywhere in the window
    if (button) {
        if (button->property(kLeavesPendingInput).toBool()) leavesPendingInput(a);
        connect(a, &QAction::triggered, button, [this, button] {
            // A disabled or hidden button cannot be clicked through its menu item either.
            if (button->isEnabled() && toolButtonVisible(button)) button->click();
        });
    }
    return a;
}

void TF_Global_Form5::setVisible(bool visible)
{
    if (!visible || m_showing) {
        QDialog::setVisible(visible);
        return;
    }
    m_showing = true;
    QDialog::setVisible(true);
    m_showing = false;
}

void TF_Global_Form5::done(int r)
{
    // Closed from inside its own show: finish once the window is up (and exec() runs).
    if (m_showing) {
        QTimer::singleShot(0, this, [this, r] { done(r); });
        return;
    }
    QDialog::done(r);
}

void TF_Global_Form5::showEvent(QShowEvent* e)
{
    // The field that has the keyboard shows it from the start, not only after the first Tab.
    setAttribute(Qt::WA_KeyboardFocusChange, true);
    if (!m_filterInstalled) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
    QDialog::showEvent(e);
}

void TF_Global_Form5::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_popup) {
        QDialog::contextMenuEvent(e);
        return;
    }
    // The menu's commands act on what was typed.
    if (!m_inputComplete && !ui::guard([this] { completePendingInput(); })) return;
    const QPointer<TF_Global_Form5> self(this);
    const bool before = std::exchange(m_inputComplete, true);
    m_popup->exec(e->globalPos());
    if (self) m_inputComplete = before;
}

void TF_Global_Form5::leavesPendingInput(QObject* command)
{
    command->setProperty(kLeavesPendingInput, true);
}

bool TF_Global_Form5::hasPendingInput() const
{
    QWidget* focused = focusWidget();
    if (!focused || !isAncestorOf(focused) || !focused->isVisible()) return false;
    QAbstractItemView* view = nullptr;
    if (cellEditor(focused, &view)) return true;
    if (auto* edit = qobject_cast<ui::DbEdit*>(focused)) return edit->isModified();
    if (auto* memo = qobject_cast<ui::DbMemo*>(focused)) return memo->document()->isModified();
    return false;
}

void TF_Global_Form5::completePendingInput()
{
    if (m_inputComplete) return;
    QWidget* focused = focusWidget();
    if (!focused || !isAncestorOf(focused) || !focused->isVisible()) return;
    const unsigned long long failures = ui::guardFailures();

    // A grid cell in edit: its text goes into the row. Refused, the editor stays open
    // with what was typed, for the user to correct.
    QAbstractItemView* view = nullptr;
    if (QWidget* editor = cellEditor(focused, &view)) {
        QAbstractItemDelegate* delegate = view->itemDelegateForIndex(view->currentIndex());
        if (!delegate) delegate = view->itemDelegate();
        emit delegate->commitData(editor);
        if (ui::guardFailures() != failures) {
            editor->setFocus(Qt::OtherFocusReason);
            abortSilently();
        }
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        return;
    }

    // What was typed goes into the row first, so a value that does not convert or fit is
    // told once, here, with the keyboard still in the field.
    auto* edit = qobject_cast<ui::DbEdit*>(focused);
    if (edit) edit->updateRecord();
    if (auto* memo = qobject_cast<ui::DbMemo*>(focused)) memo->updateRecord();
    if (auto* number = qobject_cast<TNumEdit*>(focused)) number->checkRange();

    // Then the field is left and entered again: its usual exit handling runs (a plain
    // field's check is the window's, on its focus-out). A data-aware edit's own exit
    // handler is held back and runs once below, with the keyboard back in the field, so
    // that a refusal can send it elsewhere.
    std::function<void(QWidget*)> handler;
    if (edit) handler = std::exchange(edit->onExit, nullptr);
    {
        const QPointer<ui::DbEdit> keep(edit);
        const auto restore = qScopeGuard([&] {
            if (keep) keep->onExit = handler;
        });
        if (focused->hasFocus()) {
            focused->clearFocus();
        } else {
            // A window that is not active gets no focus events of its own.
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(focused, &out);
        }
        if (focused->isVisible() && focused->isEnabled() && focused->focusPolicy() != Qt::NoFocus)
            focused->setFocus(Qt::OtherFocusReason);
    }
    // The exit handling refused (and told the user why).
    if (ui::guardFailures() != failures) abortSilently();
    if (handler) handler(focused);
}

bool TF_Global_Form5::isCommandButton(const QWidget* button) const
{
    // A button that takes the keyboard leaves the field the usual way when it is used.
    return button->window() == this && button->focusPolicy() == Qt::NoFocus && button->isEnabled() &&
           !button->property(kLeavesPendingInput).toBool();
}

bool TF_Global_Form5::reachesCommand(QObject* watched, QEvent* event) const
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Shortcut && type != QEvent::MouseButtonRelease) || m_inputComplete || !isVisible())
        return false;
    if (type == QEvent::Shortcut) {
        if (static_cast<QShortcutEvent*>(event)->isAmbiguous()) return false;
        if (auto* b = qobject_cast<QAbstractButton*>(watched)) return isCommandButton(b);
        auto* a = qobject_cast<QAction*>(watched);
        if (!a || !a->isEnabled() || a->property(kLeavesPendingInput).toBool()) return false;
        for (QObject* o : a->associatedObjects())
            if (auto* w = qobject_cast<QWidget*>(o); w && w->window() == this) return true;
        return false;
    }
    {
        auto* b = qobject_cast<QAbstractButton*>(watched);
        const auto* me = static_cast<QMouseEvent*>(event);
        // The release that clicks it.
        return b && isCommandButton(b) && b->isDown() && me->button() == Qt::LeftButton &&
               b->rect().contains(me->position().toPoint());
    }
}

void TF_Global_Form5::runCommand(QObject* target, QEvent* event)
{
    if (!ui::guard([this] { completePendingInput(); })) {
        if (auto* b = qobject_cast<QAbstractButton*>(target)) b->setDown(false);
        return;
    }
    const QPointer<TF_Global_Form5> self(this);
    m_inputComplete = true;
    if (event->type() == QEvent::Shortcut) {
        // At once, not after a button's animated click: the input is complete now.
        if (auto* a = qobject_cast<QAction*>(target))
            a->activate(QAction::Trigger);
        else if (auto* b = qobject_cast<QAbstractButton*>(target))
            b->click();
    } else {
        static_cast<QObject*>(target)->event(event);
    }
    if (self) m_inputComplete = false;
}

bool TF_Global_Form5::eventFilter(QObject* watched, QEvent* event)
{
    if (reachesCommand(watched, event)) {
        runCommand(watched, event);
        return true;
    }
    if (!m_keyPreview || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this || !isVisible()) return QDialog::eventFilter(watched, event);
    auto* ke = static_cast<QKeyEvent*>(event);
    if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) &&
        (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus->window() == this && w == focus) {
            bool used = false;
            ui::guard([&] { used = FormKeyPress(focus, ke->key()); });
            if (used) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TF_Global_Form5::FormKeyPress(QWidget* focus, int)
{
    // A grid: the next column, from the last back to the first.
    QWidget* probe = focus;
    while (probe && probe != this && !qobject_cast<QAbstractItemView*>(probe))
        probe = probe->parentWidget();
    if (auto* view = qobject_cast<QAbstractItemView*>(probe)) {
        if (focus != view) return false; // an open cell editor takes its own Enter
        const QModelIndex cur = view->currentIndex();
        auto* model = view->model();
        if (!model || model->columnCount() == 0) return true;
        const int row = cur.isValid() ? cur.row() : 0;
        int col = cur.isValid() ? cur.column() : -1;
        // The next column the user can see, from the last back to the first.
        auto* table = qobject_cast<QTableView*>(view);
        for (int step = 0; step < model->columnCount(); ++step) {
            col = (col + 1) % model->columnCount();
            if (!table || !table->isColumnHidden(col)) break;
        }
        view->setCurrentIndex(model->index(row, col));
        return true;
    }
    if (m_enterStaysInMemo && (qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus)))
        return false;
    // The key is swallowed and the focus moves on.
    focusNextChild();
    return true;
}

TF_Single_Form5::TF_Single_Form5(QWidget* parent) : TF_Global_Form5(parent)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setKeyPreview(true);
    setEnterStaysInMemo(true);
    B_Sair =
        addToolButton(QStringLiteral("B_Sair"), QStringLiteral("&Sair"), QStringLiteral("Fechar a tela"));
    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    Sair1 = addMenuItem(PopupMenu3, QStringLiteral("Sair1"), QStringLiteral("&Sair"),
                        {QKeySequence(Qt::Key_Escape)}, B_Sair);
    connect(B_Sair, &QToolButton::clicked, this, [this] { ui::guard([this] { B_SairClick(); }); });
    setWindowPopup(PopupMenu3);
    // Let the application catch up before the window's own creation work.
    QApplication::processEvents();
}

void TF_Single_Form5::B_SairClick()
{
    close();
}

} // namespace kolva
