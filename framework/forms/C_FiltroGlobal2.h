#pragma once
// The filter builder of the browse windows: a small table of criteria rows
// (connector, column, operator, one or two values) that becomes the WHERE condition
// of the browse window's query. Every value typed is bound as a parameter.
#include "C_Global_Form5.h"
#include "datasource.h"
#include "updatesql.h"

#include <QDate>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <QVariantList>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kolva {

namespace data {
class Connection;
}
class TF_EntryGrid5;
class TF_FiltroGlobal2;

// One criteria row on screen: its controls edit that row of the criteria table.
class CriterioPanel : public QFrame
{
    Q_OBJECT
public:
    explicit CriterioPanel(int row, QWidget* parent = nullptr);

    int row() const { return m_row; }

    QComboBox* DBComboBox3; // connector
    QComboBox* DBComboBox1; // column
    QComboBox* DBComboBox2; // operator
    QLineEdit* DBEdit1;     // first value
    QLineEdit* DBEdit2;     // second value

private:
    int m_row;
};

// The control grid: one panel per row of the criteria table, eight visible. Entering
// a panel makes its row current. Insert inserts a row before the current one,
// Ctrl+Insert appends one, Ctrl+Delete deletes the current row; Up and Down in a value
// box move to the same box of the row above or below.
class CriterioCtrlGrid : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int RowsVisible = 8;

    CriterioCtrlGrid(TF_FiltroGlobal2* form, QWidget* parent = nullptr);

    void setDataSource(data::DataSource* ds);
    data::Dataset* dataset() const { return m_source ? m_source->dataSet() : nullptr; }
    // The entries of the column drop-downs.
    void setCampos(const QStringList& campos);
    const QStringList& campos() const { return m_campos; }

    int panelCount() const { return int(m_panels.size()); }
    CriterioPanel* panel(int row) const { return m_panels.value(row); }
    CriterioPanel* currentPanel() const;
    // The first control of the current row, or the grid itself when there is no row.
    void focusCurrent();

    void insertRow();
    void appendRow();
    void deleteRow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void sync();
    void load(CriterioPanel* p, QWidget* skip = nullptr);
    void loadAll();
    void write(CriterioPanel* p, QWidget* source, const QString& field, const QVariant& value);
    void makeCurrent(CriterioPanel* p);
    bool handleKey(CriterioPanel* p, QWidget* w, QKeyEvent* e);
    CriterioPanel* panelOf(QObject* o) const;

    TF_FiltroGlobal2* m_form;
    QPointer<data::DataSource> m_source;
    QList<QMetaObject::Connection> m_connections;
    QWidget* m_body;
    QList<CriterioPanel*> m_panels;
    QStringList m_campos;
    QWidget* m_writing = nullptr; // the control whose text is being stored
};

class TF_FiltroGlobal2 : public TF_Global_Form5
{
    Q_OBJECT
public:
    explicit TF_FiltroGlobal2(data::Connection* connection, QWidget* parent = nullptr);
    ~TF_FiltroGlobal2() override;

    // The operators, sorted as the drop-down shows them.
    static const QStringList& operadores();

    QToolButton* B_OK = nullptr;
    QToolButton* B_Cancela = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel *lblCriterio = nullptr, *lblCampo = nullptr, *lblOperador = nullptr, *lblValor = nullptr;
    QFrame* DBNavigator1 = nullptr;
    QToolButton* nbInsert = nullptr;
    QToolButton* nbDelete = nullptr;
    CriterioCtrlGrid* DBCtrlGrid1 = nullptr;

    // Criteria rows: CONECTOR (2), CAMPO (30), OPERADOR (15), VALOR1 (40), VALOR2 (40).
    // Kept in memory only: the update statements are comments.
    data::Dataset* Q_Criterio = nullptr;
    data::UpdateSql* upd_Criterio = nullptr;
    data::DataSource* DS_Criterio = nullptr;
    // Where a rebuilt statement is tried before the browse query gets it.
    data::Dataset* QryTeste = nullptr;

    QString CampoDefault;          // the browse query's first column, given to new rows
    QVariantList ParametersValues; // the browse query's parameter values, by position
    bool OK = false;               // a filter was applied

    // Shows the builder modally; on OK rewrites and reopens MTable and sets OK.
    void Filtro(data::Dataset* MTable);
    // Whether the statement opens, without fetching rows: "AND 1 = 0" is added when
    // there are criteria, "WHERE 1 = 0" when there are none.
    bool TestaCriterio(const QStringList& sql, const data::Params& params);

    void B_OK1Click();
    void B_Cancela1Click();
    void Q_CriterioAfterInsert();
    // The operator of the panel's row was changed by the user.
    void DBComboBox2Change(CriterioPanel* p);
    // Value boxes are editable only when the row's operator uses them.
    void DBEdit1Click(CriterioPanel* p);
    void DBEdit2Click(CriterioPanel* p);

private:
    struct Condicao;
    // Builds the condition lines and their operands; false (after the message) when a
    // date does not parse.
    bool montaCondicao(Condicao& c);

    data::Connection* m_connection;
    std::unique_ptr<data::UpdateSql> m_updCriterio;
    data::Dataset* m_table = nullptr;
    QStringList m_parameterNames; // names of ParametersValues, same positions
};

// How the builder reads the values typed in its rows.
namespace filtro {
// A "DENTRO" list: elements split at commas; an element in double quotes may hold
// commas ("" inside stands for one quote). Unquoted elements are trimmed.
QStringList splitList(const QString& text);
// A number as typed (data::parseTypedNumber): a point or a comma as the decimal
// separator. False for anything else, and for infinities and NaN.
bool parseNumber(const QString& text, double* value);
// dd/mm/yyyy (leading zeros optional); an invalid date otherwise.
QDate parseDate(const QString& text);
} // namespace filtro

// The browse form's filter command (TF_EntryGrid5::filterBuilder): a builder owned by
// the browse form gets a copy of the kept criteria, filters its MainTable, and on
// success hands its rows back to `criteria`. The builder is released in every case.
// Returns whether a filter was applied.
bool runFilterBuilder(TF_EntryGrid5* owner, data::Dataset* criteria);

} // namespace kolva
