#pragma once
// The framework's free-text lookup: the caller writes the whole query, comparing the
// searched column with the parameter WordSearch (an upper-case LIKE pattern); the
// dialog returns one column and keeps every column of the row confirmed last.
#include "C_Global_Form5.h"

#include <QVariant>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace kolva {

namespace data {
class Connection;
class Dataset;
class DataSource;
} // namespace data
namespace ui {
class DbGrid;
}

class TF_PesquisaGlobal : public TF_Global_Form5
{
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(data::Connection* connection, QObject* owner = nullptr);

    data::Dataset* Query = nullptr;
    data::DataSource* DataSource1 = nullptr;
    ui::DbGrid* DBGrid1 = nullptr;

    QToolButton* B_OK = nullptr;
    QToolButton* B_Cancela = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QRadioButton* RadioButton1 = nullptr; // "Conteúdo"
    QRadioButton* RadioButton2 = nullptr; // "Iniciado por"
    QRadioButton* RadioButton3 = nullptr; // "Finalizado por"
    QLineEdit* Word_Search = nullptr;
    QToolButton* B_Pesquisa = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* OK1 = nullptr;
    QAction* Cancela1 = nullptr;
    QAction* Pesquisar1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* Localizar2 = nullptr;

    // Set by the caller before Open, with the SQL text of Query.
    int ResultField = 1;     // 1-based column Open returns
    bool WordSearch = false; // whether the search panel is offered
    // Every column of the row last confirmed.
    QVariantList Results;

    // Column ResultField of the chosen row; null when cancelled (Results then stays).
    QVariant Open();
    // Column index (1-based) of the row last confirmed.
    QVariant GetResults(int index) const;

    void B_PesquisaClick();
    // Re-sorts a grid's query by a column; repeated clicks on one title alternate
    // ascending and descending.
    static void OrdenarPorColuna(ui::DbGrid* grid, int column);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void setParametro();
};

} // namespace kolva
