/*
 * Runs a lookup dialog over any SELECT the caller passes in. Open wraps that SQL as a subquery
 * under the dialog's own WHERE and ORDER BY clauses, opens it, and fills the field combo when the
 * style is a word search. It then returns the chosen row's column through mostraERetorna. ROWID is
 * kept out of both the grid columns and the field list. B_LocalizaClick reruns the query with the
 * typed condition and clicks OK by itself when exactly one row matches. m_tag carries the opening
 * style from Open to showEvent, which decides where the focus lands.
 */
#include "C_PesquisaGlobal5.h"
#include "abort.h"
#include "connection.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "ui.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kolva {

TF_PesquisaGlobal5::TF_PesquisaGlobal5(data::Connection* connection, QObject* owner)
    : TF_PesquisaLista(connection, owner, QStringLiteral("F_PesquisaGlobal5"),
                       {QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
                        QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"),
                        QStringLiteral(">="), QStringLiteral("<>")},
                       QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"),
                       QStringLiteral("Localiza um registro"), QStringLiteral("Localizar1"),
                       QStringLiteral("&Localizar"))
{
    B_Localiza = searchButton();
    // Stays disabled until the search box holds text; Word_SearchChange keeps it in step from then
    // on.
    B_Localiza->setEnabled(false);
    m_enterVazioEscolhe = true;
    Localizar1 = searchItem();
    DBGrid1 = new ui::DbGrid(clientArea());
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setReadOnly(true);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->horizontalHeader()->setMouseTracking(true);
    clientLayout()->addWidget(DBGrid1, 1);
    setGrid(DBGrid1);
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { Word_SearchChange(); });
}

QVariant TF_PesquisaGlobal5::Open(const QString& sql, int resultField, int defaultField, int defaultOperator,
                                  pgStyle style, const QString& orderField)
{
    aplicaTextos();
    Query->close();
    // The caller's SQL becomes a subquery named pesquisa, so ClausulaWhere and ClausulaOrderBy
    // apply to its result columns whatever the inner query looks like.
    Query->sql() = QStringList{QStringLiteral("SELECT * FROM ("), sql, QStringLiteral(") pesquisa"),
                               ClausulaWhere, ClausulaOrderBy};
    if (!orderField.trimmed().isEmpty()) trocaOrdem(Query->sql(), orderField.trimmed());
    Query->params().clear();
    Query->open();
    QueryAfterOpen();
    if (style == pgWordSearch) {
        mostraPesquisa(true);
        ComboBox1->clear();
        for (int i = 0; i < Query->fieldCount(); ++i)
            ComboBox1->addItem(Query->fieldName(i));
        // The default is picked before ROWID leaves the list, so defaultField still counts
        // positions in the query's own field order.
        selecionaPadrao(defaultField, defaultOperator);
        // Walks backwards so that removing an item does not shift the ones still to be checked.
        for (int i = ComboBox1->count() - 1; i >= 0; --i)
            if (ComboBox1->itemText(i).toUpper() == QLatin1String("ROWID")) ComboBox1->removeItem(i);
    } else {
        mostraPesquisa(false);
    }
    m_tag = style == pgWordSearch ? 1 : 0;
    textoDaPesquisa(sql);
    // textChanged does not fire when the text left from the last use is unchanged, so the button
    // state is set here by hand.
    Word_SearchChange();
    return mostraERetorna(resultField);
}

void TF_PesquisaGlobal5::showEvent(QShowEvent* e)
{
    TF_PesquisaLista::showEvent(e);
    if (e->spontaneous()) return; // restored from the taskbar, not opened again
    if (m_tag == 1) {
        // The text of the previous use, ready to be overtyped.
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

void TF_PesquisaGlobal5::QueryAfterOpen()
{
    for (int i = 0; i < Query->fieldCount(); ++i)
        DBGrid1->setColumnHidden(i, Query->fieldName(i).toUpper() == QLatin1String("ROWID"));
}

void TF_PesquisaGlobal5::Word_SearchChange()
{
    B_Localiza->setEnabled(!Word_Search->text().isEmpty());
}

void TF_PesquisaGlobal5::B_LocalizaClick()
{
    {
        ui::WaitCursor wait;
        // The typed condition goes into a local copy of the query text.
        QStringList sql = Query->sql();
        trocaCondicao(sql, linhaCondicao());
        executa(sql);
        // With zero or several rows the user picks in the grid instead. The inner block ends the
        // wait cursor before OK is clicked.
        if (Query->recordCount() != 1) return;
    }
    B_OK->click();
}

void TF_PesquisaGlobal5::DBGrid1TitleClick(int column)
{
    ordenaPorColuna(column);
}

} // namespace kolva
