#pragma once
// The browse window: the rows of one query (MainTable) with the record commands,
// the user's restrictions, title-click re-sorting and the kept filter criteria.
#include "C_Global_Form5.h"
#include "datasource.h"
#include "updatesql.h"

#include <QPointer>
#include <memory>
#include <vector>

namespace kolva {

namespace data {
class Connection;
}
namespace ui {
class DbGrid;
}
class TF_FiltroGlobal2;

class TF_EntryGrid5 : public TF_Global_Form5
{
    Q_OBJECT
public:
    explicit TF_EntryGrid5(data::Connection* connection, QWidget* parent = nullptr);
    ~TF_EntryGrid5() override;

    QFrame* Template_Panel1 = nullptr; // the frame's tool bar panel
    QToolButton *B_Novo, *B_Altera, *B_Exclui, *B_Localiza, *B_Pesquisa_Principal, *B_Filtro, *B_Print,
        *B_Sair;
    QMenu* PopupMenu1 = nullptr;
    QAction *Novo1, *Altera1, *Exclui1, *Filtro1, *Imprime1, *Sair1;

    data::Dataset* MainTable = nullptr;
    data::DataSource* DS_MainTable = nullptr;
    data::UpdateSql* UPD_MainTable = nullptr;
    data::Dataset* Q_Criterio_Filtro2 = nullptr;
    data::UpdateSql* Upd_Criterio = nullptr;

    QPointer<TF_FiltroGlobal2> F_FiltroGlobal2;
    bool NO_Insert = false, NO_Update = false, NO_Delete = false;
    // The grid printed as a listing by the print command, if any.
    ui::DbGrid* Grid = nullptr;
    ui::DbGrid* cxGridTV = nullptr;
    ui::DbGrid* cxGridBandTV = nullptr;

    // Enables the commands by the user's rights and by whether the grid shows any row.
    virtual void Ativa_Desativa_Botoes();
    // The grid whose shown rows the commands act on: a column filter that hides every row
    // disables them, and one that hides the current row moves the cursor to a shown row.
    void setBrowseGrid(ui::DbGrid* grid);
    // True when the browse grid (or, without one, the query) has a row to act on.
    bool rowsShown() const;
    // Re-sorts the grid's query on the server by the column's field.
    void CliqueTitulo(ui::DbGrid* grid, int column);
    void CliqueTituloCxGrid(ui::DbGrid* pGrid, int column);

    // The translated string ids of the window ("IDS_0").
    QString text(const QString& id) const;

    // Opens the filter builder over MainTable (set by the module's wiring).
    static std::function<bool(TF_EntryGrid5* owner, data::Dataset* criteria)> filterBuilder;

protected:
    virtual void B_NovoClick() {}
    virtual void B_AlteraClick() {}
    virtual void B_ExcluiClick() {}
    virtual void B_LocalizaClick();
    virtual void B_FiltroClick();
    virtual void B_PrintClick();
    virtual void B_SairClick();
    virtual void FormShow();
    // What a form reads when it is shown, sent in the round trip of the window's own
    // opening reads; FormShow() takes them from showReads() (valid until it returns).
    virtual std::vector<data::Statement> readsOnShow() { return {}; }
    data::Prefetch& showReads();
    virtual void MainTableAfterOpen() { Ativa_Desativa_Botoes(); }
    virtual void MainTableAfterPost() { Ativa_Desativa_Botoes(); }
    virtual void MainTableAfterDelete() { Ativa_Desativa_Botoes(); }

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    data::Connection* m_connection;

private:
    std::unique_ptr<data::Prefetch> m_showReads;
    void followShownRows();
    QPointer<ui::DbGrid> m_browseGrid;
    bool m_following = false;
    bool m_shown = false;
};

// Re-sort a query on the server: drop the last ORDER BY marker line and all after it
// (a marker on the first line does not count), add the WHERE marker where needed, then
// the ORDER BY marker and "ORDER BY <field> [direction]". The browse window adds the
// WHERE marker when the text has none; the record editor whenever no ORDER BY marker
// was found.
enum class ResortRule { Browse, Editor };
QStringList resortSql(const QStringList& sql, const QString& field, const QString& direction,
                      ResortRule rule);

} // namespace kolva
