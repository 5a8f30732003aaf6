#pragma once
// The modal record editor. It edits in place the current row of the query its caller
// hands it, saves it with the query's cached updates in one transaction, asks before
// discarding changes, deletes with confirmation, and turns read-only for users
// without update rights.
#include "C_Global_Form5.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

namespace kolva {

namespace data {
class Dataset;
}
namespace ui {
class DbGrid;
}

class TF_DetailGrid5 : public TF_Global_Form5
{
    Q_OBJECT
public:
    explicit TF_DetailGrid5(QWidget* parent = nullptr);

    QToolButton *B_Novo, *B_Grava, *B_Sair;
    QMenu *PopupMenu1, *PopupMenu2;
    QAction *Novo1, *Grava1, *Sair1, *Adiciona1, *Modifica1, *Exclui1;

    data::Dataset* MainTable = nullptr;
    QPointer<QWidget> FirstTabField;
    // Called inside the transaction after the apply, before the commit; true for a delete.
    // Unset, a save of this window's rows alone needs no transaction of its own.
    std::function<void(bool isDelete)> OnCommit;
    bool NO_Insert = false, NO_Update = false, NO_Delete = false;
    bool SaveObjectsNow = false;

    struct TSavedObject
    {
        QPointer<QObject> SavedObject;
        QString SavedClass;
        bool Enabled = false;
        bool ReadOnly = false;
        std::function<void()> OnShow;
    };
    // Entry 0: the show handler; the rest: controls switched off in read-only mode.
    QList<TSavedObject> SavedObjects;
    int SavedObjectsCount() const { return int(SavedObjects.size()); }

    // Entry operations for callers.
    void NovoRegistro(data::Dataset* MTable);
    void AlteraRegistro(data::Dataset* MTable);
    void ExcluiRegistro(data::Dataset* MTable, bool Pergunta, int Retorno = 0);
    void ConsultaRegistro(data::Dataset* MTable);

    // For descendants and the editor's commands.
    void Novo();
    void Altera();
    void Cancela();
    void Grava();
    void ExecutaOnExit();
    void CliqueTitulo(ui::DbGrid* grid, int column);

    virtual void B_NovoClick();
    virtual void B_GravaClick();
    virtual void B_SairClick();

    // The descendant's show handler: prepares the window for the current row. Runs on
    // every show and after every "&Novo". Set aside while the window is read-only.
    std::function<void()> onShow;

    QString text(const QString& id) const;

    // The delete of ExcluiRegistro after the answer: one transaction, the row's
    // delete applied, the commit hook, commit; on failure rollback and every cached
    // change discarded.
    static void deleteInTransaction(data::Dataset* table, const std::function<void(bool)>& onCommit);

protected:
    // A record opened for change: the reads its show handler makes, sent with the user's
    // restrictions in one round trip; the handler takes them from showReads() (valid until
    // the window has shown).
    virtual std::vector<data::Statement> readsOnShow() { return {}; }
    data::Prefetch& showReads();
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    // FormClose: whether the window may close now.
    virtual bool FormClose();
    // The close question's "Yes": runs save; true when the window may close (saved, or
    // the session was lost, which was told and the changes discarded).
    bool saveOnClose(const std::function<void()>& save);

private:
    int showEditor();
    void readRestrictions(bool withShowReads = false);
    void restoreSavedObjects();
    void switchToReadOnly();
    bool m_closeChecked = false;
    std::unique_ptr<data::Prefetch> m_showReads;
};

} // namespace kolva
