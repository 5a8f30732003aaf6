#pragma once
// The lookup dialogs' family: a read-only grid over a query the caller writes, with a
// search panel (column, operator, case) that rewrites the line after the WHERE marker.
// TF_PesquisaLista holds what TF_PesquisaGlobal2, TF_PesquisaGlobal5 and
// TF_PesquisaGlobal5Report share; each class keeps its own operator order and extras.
#include "C_Global_Form5.h"

#include <QHash>
#include <QStringList>
#include <QToolButton>
#include <QVariant>

class QAbstractItemView;
class QComboBox;
class QFrame;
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

enum pgStyle { pgSingle, pgWordSearch };

// The comparison that follows the column expression in the search line, and the text
// bound to its parameter.
struct TPredicado
{
    QString comparacao; // "LIKE :valor_pesquisa ESCAPE '\'" or "= :valor_pesquisa"
    QString valor;
};

class TF_PesquisaLista : public TF_Global_Form5
{
    Q_OBJECT
public:
    static const QString ClausulaWhere;   // "/* Clausula WHERE */"
    static const QString ClausulaOrderBy; // "/* Clausula ORDER BY */"
    static const QString ParametroValor;  // the bind name of the searched value

    // A column name as a double-quoted identifier.
    static QString quoteIdent(const QString& name);
    // Backslash before LIKE's wildcards and the escape itself, so they match literally.
    static QString escapeLike(const QString& text);
    // Puts the condition line after the last WHERE marker, dropping an earlier one and
    // keeping the order lines.
    static void trocaCondicao(QStringList& sql, const QString& condicao);
    // Replaces everything from the last ORDER BY marker with an ascending order by field.
    static void trocaOrdem(QStringList& sql, const QString& field);

    data::Dataset* Query = nullptr;
    data::DataSource* DataSource1 = nullptr;

    QToolButton* B_OK = nullptr;
    QToolButton* B_Cancela = nullptr;
    QFrame* Panel1 = nullptr;
    QComboBox* ComboBox1 = nullptr; // columns
    QComboBox* ComboBox2 = nullptr; // operators
    QLineEdit* Word_Search = nullptr;
    QRadioButton* RadioMaiuscula = nullptr;
    QRadioButton* RadioMinuscula = nullptr;
    QRadioButton* RadioIdentico = nullptr;
    QMenu* PopupMenu1 = nullptr; // window: OK, Cancela, search
    QAction* OK1 = nullptr;
    QAction* Cancela1 = nullptr;
    QMenu* PopupMenu2 = nullptr; // search panel: search
    QAction* Localizar2 = nullptr;

    // The operator entries of ComboBox2, in this dialog's order.
    QStringList operadores() const { return m_operadores; }
    TPredicado Predicado(const QString& operador, const QString& valor) const;
    // The search line for what the panel shows; binds its value on Query.
    QString linhaCondicao();

protected:
    TF_PesquisaLista(data::Connection* connection, QObject* owner, const QString& formName,
                     const QStringList& operadores, const QString& searchName, const QString& searchCaption,
                     const QString& searchHint, const QString& searchItemName,
                     const QString& searchItemCaption);

    // Runs the statement in sql; when the database refuses it, the previous statement
    // and rows stay and the error goes on.
    void executa(const QStringList& sql);
    // The grid Enter, double click and title clicks act on.
    void setGrid(QAbstractItemView* grid);
    QAbstractItemView* grid() const { return m_grid; }
    QToolButton* searchButton() const { return m_searchButton; }
    QAction* searchItem() const { return m_searchItem; }
    // Column list and operator from the caller's 1-based positions.
    void selecionaPadrao(const QVariant& defaultField, const QVariant& defaultOperator);
    // The captions in the active language (chosen by the host after start-up).
    void aplicaTextos();
    // Shows or hides the search button, panel and menu item.
    void mostraPesquisa(bool on);
    // Shows the dialog modally and returns column resultField (1-based) of the chosen
    // row, null when cancelled; the query is closed either way.
    QVariant mostraERetorna(int resultField);
    // Widens the window (up to the screen) so the grid's columns show without narrowing.
    void alargaParaColunas();
    // Orders the rows by a column (ascending), keeping the search condition.
    void ordenaPorColuna(int column);
    // The search in the panel; Enter in the panel runs it and goes to the grid.
    virtual void pesquisa() = 0;
    virtual void gridDoubleClick() { B_OK->click(); }
    virtual void gridEnter() { B_OK->click(); }
    virtual void titleClick(int) {}
    // After every successful run of the statement.
    virtual void depoisDeAbrir() {}
    // The list has a row shown as current (something Enter can choose).
    bool temLinha() const;
    // A search condition is in force (the list is not the one the dialog opened with).
    bool condicaoEmVigor() const;
    // Puts this lookup's own last search text in the search box.
    void textoDaPesquisa(const QString& sql);

    bool eventFilter(QObject* watched, QEvent* event) override;

    data::Connection* m_connection;
    // Enter in a blank search text chooses the current row (single-choice dialogs).
    bool m_enterVazioEscolhe = false;

private:
    QHash<QString, QString> m_textos; // last search text by lookup statement
    QString m_lookupAtual;
    QStringList m_operadores;
    QToolButton* m_searchButton = nullptr;
    QAction* m_searchItem = nullptr;
    QAbstractItemView* m_grid = nullptr;
};

class TF_PesquisaGlobal2 : public TF_PesquisaLista
{
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(data::Connection* connection, QObject* owner = nullptr);

    QToolButton* B_Pesquisa = nullptr;
    QAction* Pesquisar1 = nullptr;
    ui::DbGrid* DBGrid1 = nullptr;

    // The value of column resultField (1-based) of the chosen row; null when cancelled.
    QVariant Open(const QString& sql, int resultField, int defaultField, int defaultOperator, pgStyle style);

    void B_PesquisaClick();
    void DBGrid1TitleClick(int column);

protected:
    void showEvent(QShowEvent* e) override;
    void pesquisa() override { B_PesquisaClick(); }
    void titleClick(int column) override { DBGrid1TitleClick(column); }
};

} // namespace kolva
