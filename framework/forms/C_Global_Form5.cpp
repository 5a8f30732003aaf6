#include "C_Global_Form5.h"
#include "abort.h"
#include "connection.h"
#include "lang.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kolva {

UserRestrictions readUserRestrictions(data::Connection& connection)
{
    const data::Result r =
        connection.exec(QStringLiteral("select coalesce(kolva.pkg_kolva_get_no_insert(), 0) no_insert,"
                                       " coalesce(kolva.pkg_kolva_get_no_update(), 0) no_update,"
                                       " coalesce(kolva.pkg_kolva_get_no_delete(), 0) no_delete from dual"));
    return {r.value(0, 0).toDouble() == 1, r.value(0, 1).toDouble() == 1, r.value(0, 2).toDouble() == 1};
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
    if (m_popup)
        m_popup->exec(e->globalPos());
    else
        QDialog::contextMenuEvent(e);
}

bool TF_Global_Form5::eventFilter(QObject* watched, QEvent* event)
{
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
