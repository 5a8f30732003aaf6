#pragma once
// The error window: every error that escapes a window's handler ends here.
#include <QDialog>
#include <exception>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QToolButton;
class QMenu;
class QAction;

namespace kolva {

class TF_Erro : public QDialog
{
    Q_OBJECT
public:
    explicit TF_Erro(QWidget* parent = nullptr);

    // The module's exception handler. Accounting errors ("CTB_ONLINE") list their
    // inconsistencies instead; anything else is shown as the database words it.
    void Translate(const std::exception& e);

    QString sMensagemTecnica;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Copiarinformaestcnicas1 = nullptr;
    QAction* Fechar1 = nullptr;

    void Copiarinformaestcnicas1Click();
    void SpeedButton1Click();

    // Opens the accounting inconsistency window (owner given); returns after it
    // closed. Set by the module's start-up.
    static std::function<void(QObject* owner)> showInconsistencies;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void accountingPath();
    void showText(const QString& shown, const QString& technical);
};

} // namespace kolva
