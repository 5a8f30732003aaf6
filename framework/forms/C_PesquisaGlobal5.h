#pragma once
// The lookup dialog of the module's code fields: search panel, title-click ordering,
// an optional initial order, a hidden ROWID column, and a search that matches one row
// confirms it by itself.
#include "C_PesquisaGlobal2.h"

namespace kolva {

class TF_PesquisaGlobal5 : public TF_PesquisaLista
{
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(data::Connection* connection, QObject* owner = nullptr);

    QToolButton* B_Localiza = nullptr;
    QAction* Localizar1 = nullptr;
    ui::DbGrid* DBGrid1 = nullptr;

    // The value of column resultField (1-based) of the chosen row; null when cancelled.
    QVariant Open(const QString& sql, int resultField, int defaultField, int defaultOperator, pgStyle style,
                  const QString& orderField = QString());

    void B_LocalizaClick();
    void DBGrid1TitleClick(int column);
    void Word_SearchChange();

protected:
    void showEvent(QShowEvent* e) override;
    void pesquisa() override { B_LocalizaClick(); }
    void titleClick(int column) override { DBGrid1TitleClick(column); }
    void depoisDeAbrir() override { QueryAfterOpen(); }
    // The grid never shows a ROWID column.
    void QueryAfterOpen();

private:
    int m_tag = 0; // 1 while the opening is a word search
};

} // namespace kolva
