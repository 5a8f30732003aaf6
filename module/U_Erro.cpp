/*
 * Shows the module's error dialog and decides what it says. Translate sends each exception down
 * one of three paths. A lost connection is shown as it stands. A text containing "CTB_ONLINE" goes
 * to accountingPath, which records the accounting inconsistencies, opens the showInconsistencies
 * window and then clears them. Any other text is handed to a database function for a user wording,
 * with the raw text as fallback. showText stores the raw text in sMensagemTecnica for the copy
 * menu, fills Memo1, centres the dialog and shows it modally. OK and Enter both accept.
 */
#include "U_Erro.h"
#include "U_Datamodule_Library.h"
#include "errors.h"
#include "module_globals.h"
#include "ui.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kolva {

// Empty until something assigns it; accountingPath tests it before calling, so with no hook the
// inconsistencies are still recorded and cleared.
std::function<void(QObject* owner)> TF_Erro::showInconsistencies;

static QPixmap backgroundPicture(QSize size)
{
    // A light band down the left edge behind the icon, white elsewhere.
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.fillRect(QRect(0, 0, 72, size.height()), QColor(0xE8, 0xEE, 0xF6));
    p.setPen(QColor(0xB0, 0xBE, 0xD0));
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return pm;
}

TF_Erro::TF_Erro(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setModal(true);
    resize(460, 200);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    // Lowered beneath the other children so it acts as the dialog's background; its size and
    // picture are set only in resizeEvent.
    Image1->lower();

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(40, 40));
    Image2->setFixedSize(48, 48);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    Memo1->setStyleSheet(QStringLiteral("background: transparent;"));

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("&OK"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setMinimumWidth(80);
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { ui::guard([this] { SpeedButton1Click(); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1 = PopupMenu1->addAction(QStringLiteral("Copiar informações técnicas"));
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    connect(Copiarinformaestcnicas1, &QAction::triggered, this,
            [this] { ui::guard([this] { Copiarinformaestcnicas1Click(); }); });
    Fechar1 = PopupMenu1->addAction(QStringLiteral("Fechar"));
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    // Covers both the main Return key and the keypad Enter key; a WindowShortcut needs the action
    // to sit on a widget of this window, so it is also added to the dialog below, not only to the
    // menu.
    Fechar1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    Fechar1->setShortcutContext(Qt::WindowShortcut);
    addAction(Fechar1); // Enter closes from anywhere in the window
    // Shares SpeedButton1Click with the OK button, so closing from the menu or by key also ends
    // the modal loop with accept().
    connect(Fechar1, &QAction::triggered, this, [this] { ui::guard([this] { SpeedButton1Click(); }); });
    // The request gives a position local to Memo1; exec wants global coordinates, hence the
    // mapping.
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->exec(Memo1->mapToGlobal(pos)); });

    auto* body = new QHBoxLayout;
    body->addWidget(Image2, 0, Qt::AlignTop);
    body->addSpacing(16);
    body->addWidget(Memo1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SpeedButton1);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 8);
    root->addLayout(body, 1);
    root->addLayout(buttons);
}

// The picture is rebuilt at the new size rather than scaled, so the 72-pixel band keeps its width
// however wide the dialog grows.
void TF_Erro::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    Image1->setGeometry(rect());
    Image1->setPixmap(backgroundPicture(size()));
}

void TF_Erro::SpeedButton1Click()
{
    accept();
}

void TF_Erro::Copiarinformaestcnicas1Click()
{
    // Clipboard layout: a header, the wording the user saw, a blank line, a second header, then
    // the raw text kept by showText.
    const QString text = QStringLiteral("****** Mensagem Exibida ******\n") + Memo1->toPlainText() + u'\n' +
                         u'\n' + QStringLiteral("****** Mensagem Técnica ******\n") + sMensagemTecnica +
                         u'\n';
    QGuiApplication::clipboard()->setText(text);
}

// The order matters. A ConnectionLostError is tested before any database call. The CTB_ONLINE test
// applies to the message of an Error or to what() otherwise, and matches anywhere in the text. In
// that case no text is shown here at all.
void TF_Erro::Translate(const std::exception& e)
{
    // Asking the database to word it would only meet the lost session again.
    if (const auto* lost = dynamic_cast<const ConnectionLostError*>(&e)) {
        showText(lost->message(), lost->technicalText());
        return;
    }
    const auto* err = dynamic_cast<const Error*>(&e);
    const QString text = err ? err->message() : QString::fromUtf8(e.what());
    if (text.contains(QLatin1StringView("CTB_ONLINE"))) {
        accountingPath();
        return;
    }
    QString shown;
    try {
        // The raw message is bound as parameter 1, and the answer is read from row 0, column
        // "mensagem".
        const data::Result r =
            db().exec(QStringLiteral("select kolva.pkg_erro_mensagem_erro(:1) mensagem from dual"),
                      {{QStringLiteral("1"), text}});
        shown = r.value(0, QStringLiteral("mensagem")).toString();
    } catch (const std::exception&) {
        // The translation itself failed (connection lost, aborted transaction):
        // the raw text is better than nothing.
        shown = text;
    }
    // An empty wording from the database also falls back to the raw text; the technical text is
    // always the untranslated one.
    if (shown.isEmpty()) shown = text;
    showText(shown, text);
}

void TF_Erro::showText(const QString& shown, const QString& technical)
{
    sMensagemTecnica = technical;
    Memo1->setPlainText(shown);
    // Sizing comes first, so rect() below already reflects the new text when the centre is
    // computed.
    adjustSize();
    // Centred on the screen every time: a window without a frame gets no place from the
    // window manager, and this one is shown again and again (it was left at the corner).
    const QWidget* over = ui::dialogOwner(this);
    // Uses the owner's screen when there is an owner, the primary screen otherwise; if neither is
    // available the dialog keeps its position.
    if (const QScreen* s = over ? over->screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    ui::showModal(this);
}

// If the recording statement throws, nothing has been recorded and the exception goes straight to
// the caller. Once it has run, clearing happens whether or not the window returns normally.
void TF_Erro::accountingPath()
{
    data::Connection& c = db();
    c.exec(QStringLiteral("select kolva_fis.pkg_inconsistencia_contabil_grava_inconsistencia()"));
    const auto clear = [&c] {
        // A single DO block runs both the clearing function and the table delete in one statement.
        c.execDirect(
            QStringLiteral("DO $$ BEGIN PERFORM kolva_fis.pkg_inconsistencia_contabil_zera_inconsistencia();"
                           " DELETE FROM kolva_fis.inconsistencia_contabilizacao; END $$"));
    };
    // Whatever the window does, the inconsistencies are cleared afterwards.
    try {
        if (showInconsistencies) showInconsistencies(globals().application);
    } catch (...) {
        try {
            clear();
        } catch (...) {
        }
        // The original exception is rethrown, not any failure of clear(), which is swallowed so it
        // cannot hide the first error.
        throw;
    }
    clear();
}

} // namespace kolva
