#pragma once
// The lookup for report filters: the caller describes the search in parametrosPesquisa,
// the user may tick several rows (column SEL), the list can be limited to active or
// inactive rows, and the answer is the chosen codes as text.
#include "C_PesquisaGlobal2.h"

#include <QColor>
#include <utility>

class QCheckBox;

namespace kolva {

struct TParametrosPesquisa
{
    QString Sql;
    QVariant ResultField = 1; // multi-select: counts the columns after SEL
    QVariant DefaultField = 2;
    QVariant DefaultOperator = 3; // "Contendo"
    QString nomeCampoAtivo;       // column of the active flag (1/0); empty: none
    pgStyle Style = pgWordSearch; // Open always offers the search panel
    bool utilizaMultiplasSelecao = false;
};

class TF_PesquisaGlobal5Report : public TF_PesquisaLista
{
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5Report(data::Connection* connection, QObject* owner = nullptr);

    TParametrosPesquisa parametrosPesquisa;

    QToolButton* B_Localiza = nullptr;
    QAction* Localizar1 = nullptr;
    ui::DbGrid* cxGrid1 = nullptr;
    // Grid columns: the tick box, nine data columns, the hidden active flag.
    static constexpr int grdColunSelecionado = 0;
    static constexpr int grdAtivo = 10;
    QFrame* pnlAtivo = nullptr;
    QCheckBox* chkAtivos = nullptr;
    QCheckBox* chkInativos = nullptr;
    QFrame* pnlMultiplasSelecao = nullptr;
    QToolButton* b_SelecionarTodos = nullptr;
    QToolButton* b_DesmarcarTodos = nullptr;
    QToolButton* b_InverterSelecao = nullptr;

    // A QStringList of the chosen rows' column ResultField as text; null when cancelled.
    QVariant Open();
    void LimpaParametros();

    void B_LocalizaClick();
    void b_SelecionarTodosClick() { marca(Marca::Todos); }
    void b_DesmarcarTodosClick() { marca(Marca::Nenhum); }
    void b_InverterSelecaoClick() { marca(Marca::Inverte); }

    // Colours of a row as drawn: text and background.
    std::pair<QColor, QColor> coresDaLinha(int datasetRow, bool highlighted) const;

protected:
    void showEvent(QShowEvent* e) override;
    void pesquisa() override { B_LocalizaClick(); }
    void gridDoubleClick() override;

private:
    enum class Marca { Todos, Nenhum, Inverte };
    void marca(Marca m);
    QStringList MontaConsulta() const;
    bool ativoMostrado() const;
    QStringList resultado();

    QString m_campoAtivo; // the flag column as the query names it
    QString m_campoSel;   // SEL as the query names it
    bool m_confirmou = false;
};

} // namespace kolva
