#include "C_DetailGrid5.h"
#include "C_EntryGrid5.h"
#include "connection.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "lang.h"
#include "registroalterado.h"
#include "ui.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QToolButton>
#include <optional>

namespace kolva {

static const ui::TextTable& detailTexts()
{
    static const ui::TextTable t{
        {QStringLiteral("B_Novo"), QStringLiteral("&Novo"), QStringLiteral("&Nuevo"), QStringLiteral("&New")},
        {QStringLiteral("Novo1"), QStringLiteral("&Novo"), QStringLiteral("&Nuevo"), QStringLiteral("&New")},
        {QStringLiteral("B_Sair"), QStringLiteral("&Sair"), QStringLiteral("&Salir"),
         QStringLiteral("E&xit")},
        {QStringLiteral("Sair1"), QStringLiteral("&Sair"), QStringLiteral("&Salir"), QStringLiteral("E&xit")},
        {QStringLiteral("Adiciona1"), QStringLiteral("&Adiciona"), QStringLiteral("&Añade"),
         QStringLiteral("&Adds")},
        {QStringLiteral("Exclui1"), QStringLiteral("&Exclui"), QStringLiteral("&Borra"),
         QStringLiteral("&Delete")},
        {QStringLiteral("IDS_0"), QStringLiteral("Deseja excluir registro?"),
         QStringLiteral("Desea borrar el registro?"), QStringLiteral("Do you delete record?")},
        {QStringLiteral("IDS_1"), QStringLiteral("Dados alterados. Deseja gravar o registro?"),
         QStringLiteral("Desea gravar el registro?"), QStringLiteral("Do you save record?")},
    };
    return t;
}

TF_DetailGrid5::TF_DetailGrid5(QWidget* parent) : TF_Global_Form5(parent)
{
    setObjectName(QStringLiteral("F_DetailGrid5"));
    setWindowTitle(QStringLiteral("F_DetailGrid5"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setKeyPreview(true);
    B_Novo = addToolButton(QStringLiteral("B_Novo"), QStringLiteral("&Novo"),
                           QStringLiteral("Gravar e inserir um registro"));
    B_Grava = addToolButton(QStringLiteral("B_Grava"), QStringLiteral("&Grava"),
                            QStringLiteral("Gravar e fechar a tela"));
    B_Sair =
        addToolButton(QStringLiteral("B_Sair"), QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Novo1 = addMenuItem(PopupMenu1, QStringLiteral("Novo1"), QStringLiteral("&Novo"),
                        {QKeySequence(Qt::Key_Insert)}, B_Novo);
    Grava1 = addMenuItem(PopupMenu1, QStringLiteral("Grava1"), QStringLiteral("&Grava"),
                         {QKeySequence(Qt::CTRL | Qt::Key_S)}, B_Grava);
    PopupMenu1->addSeparator();
    Sair1 = addMenuItem(PopupMenu1, QStringLiteral("Sair1"), QStringLiteral("&Sair"),
                        {QKeySequence(Qt::Key_Escape)}, B_Sair);
    setWindowPopup(PopupMenu1);

    // The item grid's menu: its shortcuts belong to the grid, not to the window.
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    auto gridItem = [this](const QString& name, const QString& caption, const QKeySequence& key) {
        auto* a = new QAction(caption, PopupMenu2);
        a->setObjectName(name);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        PopupMenu2->addAction(a);
        return a;
    };
    Adiciona1 =
        gridItem(QStringLiteral("Adiciona1"), QStringLiteral("&Adiciona"), QKeySequence(Qt::Key_Insert));
    Modifica1 =
        gridItem(QStringLiteral("Modifica1"), QStringLiteral("&Modifica"), QKeySequence(Qt::Key_Return));
    Exclui1 = gridItem(QStringLiteral("Exclui1"), QStringLiteral("&Exclui"),
                       QKeySequence(Qt::CTRL | Qt::Key_Delete));

    connect(B_Novo, &QToolButton::clicked, this, [this] { ui::guard([this] { B_NovoClick(); }); });
    connect(B_Grava, &QToolButton::clicked, this, [this] { ui::guard([this] { B_GravaClick(); }); });
    connect(B_Sair, &QToolButton::clicked, this, [this] { ui::guard([this] { B_SairClick(); }); });

    detailTexts().apply(this);
}

QString TF_DetailGrid5::text(const QString& id) const
{
    return detailTexts().text(id);
}

void TF_DetailGrid5::readRestrictions(bool withShowReads)
{
    data::Connection* c = MainTable ? MainTable->connection() : nullptr;
    m_showReads.reset();
    if (!c) return;
    std::vector<data::Statement> ahead{userRestrictionsSql()};
    if (withShowReads)
        for (data::Statement& s : readsOnShow())
            ahead.push_back(std::move(s));
    m_showReads = std::make_unique<data::Prefetch>(*c);
    if (ahead.size() > 1) m_showReads->send(ahead);
    const UserRestrictions r = userRestrictions(m_showReads->exec(ahead.front()));
    NO_Insert = r.noInsert;
    NO_Update = r.noUpdate;
    NO_Delete = r.noDelete;
}

data::Prefetch& TF_DetailGrid5::showReads()
{
    if (!m_showReads) m_showReads = std::make_unique<data::Prefetch>(*MainTable->connection());
    return *m_showReads;
}

int TF_DetailGrid5::showEditor()
{
    m_closeChecked = false;
    const int r = ui::showModal(this);
    if (MainTable && MainTable->isEditing()) MainTable->cancel();
    return r;
}

void TF_DetailGrid5::NovoRegistro(data::Dataset* MTable)
{
    MainTable = MTable;
    readRestrictions();
    restoreSavedObjects();
    MainTable->insert();
    showEditor();
}

void TF_DetailGrid5::AlteraRegistro(data::Dataset* MTable)
{
    MainTable = MTable;
    readRestrictions(true);
    if (!onShow && !SavedObjects.isEmpty()) onShow = SavedObjects.first().OnShow;
    SaveObjectsNow = NO_Update;
    MainTable->edit();
    showEditor();
}

void TF_DetailGrid5::ExcluiRegistro(data::Dataset* MTable, bool Pergunta, int Retorno)
{
    int answer = Retorno;
    if (Pergunta)
        answer = ui::messageDlg(text(QStringLiteral("IDS_0")), ui::DlgType::Confirmation,
                                QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    MainTable = MTable;
    deleteInTransaction(MainTable, OnCommit);
}

// A refused write must not leave the caller's transaction open behind the message
// (it is failed anyway); a failing rollback never replaces the refusal.
static void endOuterTransaction(data::Connection& c) noexcept
{
    try {
        if (c.inTransaction()) c.rollback();
    } catch (...) {
    }
}

void TF_DetailGrid5::deleteInTransaction(data::Dataset* table, const std::function<void(bool)>& onCommit)
{
    data::Connection& c = *table->connection();
    const int pos = table->recNo();
    try {
        // The delete is saved when this returns, with what the caller wrote before it.
        data::TransactionScope tx(c, data::TransactionScope::CommitOuter);
        table->remove();
        table->applyUpdates();
        if (onCommit) onCommit(true);
        tx.commit();
    } catch (...) {
        endOuterTransaction(c);
        if (table->isEditing()) table->cancel();
        table->cancelUpdates();
        // The refused row is current again, so the commands act on it.
        if (pos >= 0 && pos < table->recordCount()) table->moveTo(pos);
        throw;
    }
    table->commitUpdates();
}

void TF_DetailGrid5::ConsultaRegistro(data::Dataset* MTable)
{
    MainTable = MTable;
    const bool grava = Grava1->isEnabled();
    const bool novo = Novo1->isEnabled();
    for (QToolButton* b : {B_Grava, B_Novo})
        b->setEnabled(false);
    Grava1->setEnabled(false);
    Novo1->setEnabled(false);
    m_closeChecked = false;
    ui::showModal(this);
    B_Grava->setEnabled(grava);
    Grava1->setEnabled(grava);
    B_Novo->setEnabled(novo);
    Novo1->setEnabled(novo);
}

void TF_DetailGrid5::Novo()
{
    MainTable->insert();
}
void TF_DetailGrid5::Altera()
{
    MainTable->edit();
}

void TF_DetailGrid5::Cancela()
{
    if (MainTable->isEditing()) MainTable->cancel();
    MainTable->cancelUpdates();
}

void TF_DetailGrid5::Grava()
{
    data::Connection& c = *MainTable->connection();
    try {
        // With no commit hook and no transaction of the caller's, the apply is all of the
        // save and keeps its rows all or nothing by itself (one new row goes as one INSERT,
        // in one round trip). Otherwise one transaction, which also commits what the caller
        // wrote before it in its own.
        std::optional<data::TransactionScope> tx;
        if (OnCommit || c.inTransaction()) tx.emplace(c, data::TransactionScope::CommitOuter);
        if (MainTable->isEditing()) MainTable->post();
        MainTable->applyUpdates();
        if (tx) {
            if (OnCommit) OnCommit(false);
            tx->commit();
        }
    } catch (...) {
        endOuterTransaction(c);
        // The user corrects and saves again; the cached changes stay pending.
        if (MainTable->isOpen() && !MainTable->isEditing()) MainTable->edit();
        throw;
    }
    MainTable->commitUpdates();
}

void TF_DetailGrid5::ExecutaOnExit()
{
    completePendingInput();
}

void TF_DetailGrid5::B_NovoClick()
{
    ExecutaOnExit();
    Grava();
    Novo();
    if (onShow) onShow();
}

void TF_DetailGrid5::B_GravaClick()
{
    ExecutaOnExit();
    Grava();
    m_closeChecked = true; // saved: nothing to ask
    accept();
}

void TF_DetailGrid5::B_SairClick()
{
    close();
}

bool TF_DetailGrid5::FormClose()
{
    if (!MainTable || NO_Update) return true;
    // The host's session was lost: nothing can be checked or saved until the host hands
    // over a new one, and the user has been told that what was being saved was not.
    // Checking the field or asking would only fail again; the window closes, discarding.
    if (MainTable->connection() && MainTable->connection()->isLost()) {
        Cancela();
        return true;
    }
    // Closing asks first. What is being typed is checked only when the user chooses to
    // save: a value refused there never keeps the window from closing when discarded.
    const bool typing = MainTable->isEditing() && hasPendingInput();
    if (!typing && !MainTable->updatesPending() && !RegistroAlterado(MainTable)) return true;
    const auto answer = ui::messageDlg(text(QStringLiteral("IDS_1")), ui::DlgType::Confirmation,
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes)
        return saveOnClose([this] {
            if (MainTable->isEditing()) ExecutaOnExit();
            Grava();
        });
    if (answer == QMessageBox::No) {
        Cancela();
        return true;
    }
    return false;
}

bool TF_DetailGrid5::saveOnClose(const std::function<void()>& save)
{
    bool lost = false;
    const bool saved = ui::guard([&] {
        try {
            save();
        } catch (const ConnectionLostError&) {
            lost = true;
            throw;
        }
    });
    // Told once; a save over a lost session cannot succeed, so the window does not keep
    // asking: it closes, discarding.
    if (lost) Cancela();
    return saved || lost;
}

void TF_DetailGrid5::closeEvent(QCloseEvent* e)
{
    if (!m_closeChecked) {
        bool ok = false;
        ui::guard([&] { ok = FormClose(); });
        if (!ok) {
            e->ignore();
            return;
        }
    }
    m_closeChecked = true;
    TF_Global_Form5::closeEvent(e);
}

void TF_DetailGrid5::reject()
{
    // Esc and the window's close go through the close check.
    if (!m_closeChecked) {
        bool ok = false;
        ui::guard([&] { ok = FormClose(); });
        if (!ok) return;
        m_closeChecked = true;
    }
    TF_Global_Form5::reject();
}

void TF_DetailGrid5::showEvent(QShowEvent* e)
{
    TF_Global_Form5::showEvent(e);
    // A window restored from the taskbar is not opened again.
    if (e->spontaneous()) return;
    // The window's own show handler first (it reads the record), then the read-only switch
    // for a user without update rights, which keeps the handler for the next opening.
    ui::guard([this] {
        if (onShow) onShow();
    });
    m_showReads.reset(); // what was sent ahead is not kept past the opening
    if (SaveObjectsNow) switchToReadOnly();
    if (FirstTabField && FirstTabField->isEnabled() && FirstTabField->isVisible())
        FirstTabField->setFocus(Qt::OtherFocusReason);
}

void TF_DetailGrid5::switchToReadOnly()
{
    raise();
    SavedObjects.clear();
    SavedObjects.append({nullptr, QString(), false, false, onShow});
    onShow = nullptr;
    for (QObject* o : findChildren<QObject*>()) {
        const QString cls = QString::fromLatin1(o->metaObject()->className());
        if (cls == QLatin1StringView("QToolButton") && o != B_Sair) {
            auto* b = static_cast<QToolButton*>(o);
            SavedObjects.append({b, QStringLiteral("TSpeedButton"), b->isEnabled(), false, {}});
            b->setEnabled(false);
        } else if (cls == QLatin1StringView("QAction") && o != Sair1) {
            auto* a = static_cast<QAction*>(o);
            SavedObjects.append({a, QStringLiteral("TMenuItem"), a->isEnabled(), false, {}});
            a->setEnabled(false);
        } else if (cls == QLatin1StringView("kolva::ui::DbGrid")) {
            auto* g = static_cast<ui::DbGrid*>(o);
            SavedObjects.append({g, QStringLiteral("TDBGrid"), false, g->datasetModel()->isReadOnly(), {}});
            g->setReadOnly(true);
        }
    }
    SaveObjectsNow = false;
}

void TF_DetailGrid5::restoreSavedObjects()
{
    for (int i = 0; i < SavedObjects.size(); ++i) {
        const TSavedObject& s = SavedObjects[i];
        if (i == 0) {
            onShow = s.OnShow;
            continue;
        }
        if (!s.SavedObject) continue;
        if (s.SavedClass == QLatin1StringView("TSpeedButton"))
            static_cast<QToolButton*>(s.SavedObject.data())->setEnabled(s.Enabled);
        else if (s.SavedClass == QLatin1StringView("TMenuItem"))
            static_cast<QAction*>(s.SavedObject.data())->setEnabled(s.Enabled);
        else if (s.SavedClass == QLatin1StringView("TDBGrid"))
            static_cast<ui::DbGrid*>(s.SavedObject.data())->setReadOnly(s.ReadOnly);
    }
    SavedObjects.clear();
    SaveObjectsNow = false;
}

void TF_DetailGrid5::CliqueTitulo(ui::DbGrid* grid, int column)
{
    ui::WaitCursor wait;
    data::Dataset* ds = grid->dataSource() ? grid->dataSource()->dataSet() : nullptr;
    if (!ds) return;
    const auto& cols = grid->datasetModel()->columns();
    const QString field = cols.isEmpty() ? ds->fieldName(column) : cols.value(column).field;
    ds->close();
    ds->sql() = resortSql(ds->sql(), field, QString(), ResortRule::Editor);
    ds->open();
}

} // namespace kolva
