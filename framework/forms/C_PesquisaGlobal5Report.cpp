/*
 * Runs a report-filter lookup from the settings in parametrosPesquisa. Open wraps their SQL as a
 * subquery and maps its fields onto a fixed grid: a tick column, nine data columns and a hidden
 * active flag. It then shows the dialog and returns the chosen rows' result column as a
 * QStringList. B_LocalizaClick reruns the query with the typed condition and the Ativos/Inativos
 * filter, and a single matching row confirms itself, before or after the dialog appears. marca
 * sets the SEL field across the rows the grid shows, and CoresDelegate asks coresDaLinha for each
 * cell's colours.
 */
#include "C_PesquisaGlobal5Report.h"
#include "abort.h"
#include "connection.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace kolva {

namespace {

// Paints the whole row in the colours the dialog decides (highlight, inactive rows).
class CoresDelegate : public QStyledItemDelegate
{
public:
    CoresDelegate(TF_PesquisaGlobal5Report* form, ui::DbGrid* grid)
        : QStyledItemDelegate(grid), m_form(form), m_grid(grid)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Highlight follows the grid's current row rather than its selection, so one row stands
        // out even when nothing is selected.
        const bool highlighted =
            m_grid->currentIndex().isValid() && m_grid->currentIndex().row() == index.row();
        // The form decides both colours; the delegate fills the cell background itself before
        // drawing the text.
        const auto [text, background] = m_form->coresDaLinha(m_grid->datasetRow(index.row()), highlighted);
        painter->fillRect(option.rect, background);
        QStyleOptionViewItem opt = option;
        // Without the Selected and HasFocus states the style draws no highlight of its own over
        // the colours chosen here.
        opt.state &= ~QStyle::State_Selected;
        opt.state &= ~QStyle::State_HasFocus;
        opt.palette.setColor(QPalette::Text, text);
        opt.palette.setColor(QPalette::WindowText, text);
        opt.backgroundBrush = Qt::NoBrush;
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    TF_PesquisaGlobal5Report* m_form;
    ui::DbGrid* m_grid;
};

} // namespace

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(data::Connection* connection, QObject* owner)
    : TF_PesquisaLista(connection, owner, QStringLiteral("F_PesquisaGlobal5Report"),
                       {QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
                        QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"),
                        QStringLiteral(">="), QStringLiteral("<>")},
                       QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"),
                       QStringLiteral("Localiza um registro"), QStringLiteral("Localizar1"),
                       QStringLiteral("&Localizar"))
{
    B_Localiza = searchButton();
    Localizar1 = searchItem();

    auto* options = new QHBoxLayout;
    pnlAtivo = new QFrame(clientArea());
    pnlAtivo->setObjectName(QStringLiteral("pnlAtivo"));
    auto* ativo = new QHBoxLayout(pnlAtivo);
    ativo->setContentsMargins(0, 0, 0, 0);
    chkAtivos = new QCheckBox(QStringLiteral("Ativos"), pnlAtivo);
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkAtivos->setChecked(true);
    chkInativos = new QCheckBox(QStringLiteral("Inativos"), pnlAtivo);
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    ativo->addWidget(chkAtivos);
    ativo->addWidget(chkInativos);
    pnlMultiplasSelecao = new QFrame(clientArea());
    pnlMultiplasSelecao->setObjectName(QStringLiteral("pnlMultiplasSelecao"));
    auto* multi = new QHBoxLayout(pnlMultiplasSelecao);
    multi->setContentsMargins(0, 0, 0, 0);
    // The buttons take no focus, so clicking one leaves the focus where the user was typing or
    // browsing.
    auto smallButton = [this](const QString& name, const QString& caption, const QString& hint) {
        auto* b = new QToolButton(pnlMultiplasSelecao);
        b->setObjectName(name);
        b->setText(caption);
        b->setToolTip(hint);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    b_SelecionarTodos = smallButton(QStringLiteral("b_SelecionarTodos"), QStringLiteral("☑"),
                                    QStringLiteral("Selecionar Todos"));
    b_DesmarcarTodos = smallButton(QStringLiteral("b_DesmarcarTodos"), QStringLiteral("☐"),
                                   QStringLiteral("Desmarcar Todos"));
    b_InverterSelecao = smallButton(QStringLiteral("b_InverterSelecao"), QStringLiteral("⇄"),
                                    QStringLiteral("Inverter Seleção"));
    multi->addWidget(b_SelecionarTodos);
    multi->addWidget(b_DesmarcarTodos);
    multi->addWidget(b_InverterSelecao);
    options->addWidget(pnlAtivo);
    options->addStretch(1);
    options->addWidget(pnlMultiplasSelecao);
    clientLayout()->addLayout(options);

    cxGrid1 = new ui::DbGrid(clientArea());
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setDataSource(DataSource1);
    cxGrid1->setLocalSort(true);
    cxGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    cxGrid1->setItemDelegate(new CoresDelegate(this, cxGrid1));
    // Its widths follow how many columns the search shows (see Open).
    cxGrid1->setColumnFit(false);
    clientLayout()->addWidget(cxGrid1, 1);
    setGrid(cxGrid1);
    // The current row is drawn highlighted: repaint when it moves.
    connect(cxGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, cxGrid1->viewport(),
            qOverload<>(&QWidget::update));

    // clicked, unlike toggled, is not emitted by setChecked. Open can therefore reset the boxes
    // without starting a search for each one.
    connect(chkAtivos, &QCheckBox::clicked, this, [this] { ui::guard([this] { B_LocalizaClick(); }); });
    connect(chkInativos, &QCheckBox::clicked, this, [this] { ui::guard([this] { B_LocalizaClick(); }); });
    connect(b_SelecionarTodos, &QToolButton::clicked, this,
            [this] { ui::guard([this] { b_SelecionarTodosClick(); }); });
    connect(b_DesmarcarTodos, &QToolButton::clicked, this,
            [this] { ui::guard([this] { b_DesmarcarTodosClick(); }); });
    connect(b_InverterSelecao, &QToolButton::clicked, this,
            [this] { ui::guard([this] { b_InverterSelecaoClick(); }); });

    // Starts from default parameters; Open clears them again after every use, so callers fill
    // parametrosPesquisa before each Open.
    LimpaParametros();
}

void TF_PesquisaGlobal5Report::LimpaParametros()
{
    parametrosPesquisa = TParametrosPesquisa();
}

QStringList TF_PesquisaGlobal5Report::MontaConsulta() const
{
    // Same wrapping as the plain lookup: the caller's SQL as subquery T, with the dialog's WHERE
    // and ORDER BY over its columns.
    return {QStringLiteral("SELECT T.*  FROM ("), parametrosPesquisa.Sql, QStringLiteral(") T "),
            ClausulaWhere, ClausulaOrderBy};
}

bool TF_PesquisaGlobal5Report::ativoMostrado() const
{
    return !pnlAtivo->isHidden();
}

QVariant TF_PesquisaGlobal5Report::Open()
{
    QStringList lista;
    bool lendo = false;
    try {
        aplicaTextos();
        TParametrosPesquisa& p = parametrosPesquisa;
        const bool multi = p.utilizaMultiplasSelecao;
        pnlMultiplasSelecao->setVisible(multi);
        // With no flag column named, a SQL text that contains ATIVO anywhere, in any case, gets
        // ATIVO as its flag column. For example, "select cod, nome, ativo from x" turns the
        // Ativos/Inativos panel on.
        if (p.nomeCampoAtivo.isEmpty() && p.Sql.toUpper().contains(QLatin1String("ATIVO")))
            p.nomeCampoAtivo = QStringLiteral("ATIVO");
        pnlAtivo->setVisible(!p.nomeCampoAtivo.isEmpty());

        Query->close();
        Query->params().clear();
        Query->sql() = MontaConsulta();
        Query->open();
        mostraPesquisa(true);

        ComboBox1->clear();
        for (int i = 0; i < Query->fieldCount(); ++i)
            ComboBox1->addItem(Query->fieldName(i));
        auto indexOf = [this](const QString& name) {
            for (int i = 0; i < ComboBox1->count(); ++i)
                if (ComboBox1->itemText(i).toUpper() == name.toUpper()) return i;
            return -1;
        };
        const int ativoAt = p.nomeCampoAtivo.isEmpty() ? -1 : indexOf(p.nomeCampoAtivo);
        // The query's own spelling of the flag column is kept when it is found, since later
        // lookups by name use it.
        m_campoAtivo = ativoAt >= 0 ? ComboBox1->itemText(ativoAt) : p.nomeCampoAtivo;
        // SEL is looked for only in multi-select mode; otherwise m_campoSel stays empty and no row
        // can be ticked.
        const int selAt = multi ? indexOf(QStringLiteral("SEL")) : -1;
        m_campoSel = selAt >= 0 ? ComboBox1->itemText(selAt) : QString();

        QList<ui::DatasetModel::Column> cols;
        ui::DatasetModel::Column tick;
        // In multi-select mode the tick column shows the query's first field as a box storing 1 or
        // 0. Otherwise it is bound to nothing and hidden below.
        tick.field = multi ? Query->fieldName(0) : QString();
        tick.caption = QStringLiteral(" ");
        tick.checkBox = true;
        tick.checkedValue = 1;
        tick.uncheckedValue = 0;
        cols << tick;
        for (int i = 1; i <= 9; ++i) {
            ui::DatasetModel::Column c;
            // The data columns start after SEL in multi-select mode and at field 0 otherwise. With
            // fields COD, NOME and no SEL, grid columns 1 and 2 show COD and NOME, and 3 to 9 stay
            // unbound with a blank caption.
            const int f = multi ? i : i - 1;
            c.field = f < Query->fieldCount() ? Query->fieldName(f) : QString();
            c.caption = c.field.isEmpty() ? QStringLiteral(" ") : QString();
            c.readOnly = true;
            cols << c;
        }
        ui::DatasetModel::Column flag;
        // Column 10 holds the flag only when the query really has it; it is hidden in either case
        // and read by coresDaLinha through the dataset.
        flag.field = ativoAt >= 0 ? m_campoAtivo : QString();
        flag.readOnly = true;
        cols << flag;
        cxGrid1->setColumns(cols);

        // The flag column is not offered for searching. n counts what remains, SEL still included
        // in multi-select mode.
        if (ativoAt >= 0) ComboBox1->removeItem(ativoAt);
        const int n = ComboBox1->count();
        // Everything is shown again first, so columns hidden by a previous opening with a
        // different query do not stay hidden.
        for (int c = 0; c <= grdAtivo; ++c)
            cxGrid1->setColumnHidden(c, false);
        cxGrid1->setColumnHidden(grdColunSelecionado, !multi);
        // Hides the grid columns past the data fields. Multi-select with SEL, COD, NOME gives n =
        // 3 and hides 3 to 9. Single-select with COD, NOME, ATIVO gives n = 2 after the flag
        // leaves, and hides 3 to 9 as well.
        for (int c = multi ? n : n + 1; c <= 9; ++c)
            cxGrid1->setColumnHidden(c, true);
        cxGrid1->setColumnHidden(grdAtivo, true);
        QHeaderView* header = cxGrid1->horizontalHeader();
        // More than three searchable fields are sized to their contents and may be resized. Fewer
        // stretch over the width, while the tick column keeps just its own width.
        if (n > 3) {
            header->setSectionResizeMode(QHeaderView::Interactive);
            cxGrid1->resizeColumnsToContents();
        } else {
            header->setSectionResizeMode(QHeaderView::Stretch);
            if (multi) header->setSectionResizeMode(grdColunSelecionado, QHeaderView::ResizeToContents);
        }
        // SEL leaves the field list only after n was counted with it, so the hiding above still
        // lines up with the grid columns.
        if (multi && !m_campoSel.isEmpty()) ComboBox1->removeItem(indexOf(m_campoSel));
        selecionaPadrao(p.DefaultField, p.DefaultOperator);

        // What showing the window does: active rows only, and the search with the text
        // left from the last use; a single row is confirmed before the window appears.
        chkInativos->setChecked(false);
        // setChecked emits no clicked, so these two lines start no search; the search below runs
        // once.
        chkAtivos->setChecked(true);
        m_confirmou = false;
        ui::guard([this] { B_LocalizaClick(); });
        // When the search found exactly one row, B_LocalizaClick already clicked OK and set
        // m_confirmou, and the dialog is never shown.
        const int r = m_confirmou ? int(QDialog::Accepted) : ui::showModal(this);
        if (r == QDialog::Accepted) {
            // Set before the result is read: a failure inside resultado then returns the list as
            // it stands, not null, because the choice was already accepted.
            lendo = true;
            lista = resultado();
        }
        LimpaParametros();
        Query->close();
        return r == QDialog::Accepted ? QVariant(lista) : QVariant();
    } catch (...) {
        LimpaParametros();
        Query->close();
        return lendo ? QVariant(lista) : QVariant();
    }
}

void TF_PesquisaGlobal5Report::showEvent(QShowEvent* e)
{
    TF_PesquisaLista::showEvent(e);
    if (e->spontaneous()) return; // restored from the taskbar, not opened again
    Word_Search->setFocus();
    Word_Search->selectAll();
}

void TF_PesquisaGlobal5Report::B_LocalizaClick()
{
    // With the panel shown and neither box ticked, no search runs and the grid keeps its current
    // rows.
    if (ativoMostrado() && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        ui::messageDlg(QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"),
                       ui::DlgType::Information);
        return;
    }
    {
        ui::WaitCursor wait;
        QStringList sql = MontaConsulta();
        trocaCondicao(sql, linhaCondicao());
        // A filter is added only when exactly one box is ticked. Only Ativos adds an AND clause
        // for flag = 1, only Inativos one for flag = 0, and both add nothing, so every row shows.
        if (ativoMostrado() && chkAtivos->isChecked() != chkInativos->isChecked())
            sql << QStringLiteral(" AND ") + quoteIdent(m_campoAtivo) +
                       (chkAtivos->isChecked() ? QStringLiteral(" = 1 ") : QStringLiteral(" = 0 "));
        executa(sql);
        if (Query->recordCount() != 1) return;
    }
    // Tells Open that the single row was confirmed here, so it skips showing the dialog.
    m_confirmou = true;
    B_OK->click();
}

QStringList TF_PesquisaGlobal5Report::resultado()
{
    QStringList out;
    if (!Query->isOpen() || Query->isEmpty()) return out;
    const int rf = parametrosPesquisa.ResultField.toInt();
    auto texto = [this](int pos, int f) {
        return data::Field::toText(Query->valueAt(pos, f), Query->fieldType(f));
    };
    // Without multi-select ResultField is 1-based and read from the current record: ResultField 1
    // reads field 0.
    if (!parametrosPesquisa.utilizaMultiplasSelecao) return {texto(Query->recNo(), rf - 1)};
    Query->first();
    // In multi-select mode SEL is field 0, so ResultField indexes the fields directly: with SEL,
    // COD, NOME, ResultField 1 reads COD. A lone row is returned whether ticked or not.
    if (Query->recordCount() == 1) return {texto(0, rf)};
    const int sel = Query->fieldIndex(m_campoSel);
    // Only rows whose SEL is 1 are returned, in dataset order rather than the grid's sort order.
    for (int pos = 0; pos < Query->recordCount(); ++pos)
        if (Query->valueAt(pos, sel).toInt() == 1) out << texto(pos, rf);
    return out;
}

void TF_PesquisaGlobal5Report::marca(Marca m)
{
    if (!Query->isOpen() || Query->isEmpty()) return;
    const int sel = Query->fieldIndex(m_campoSel);
    if (sel < 0) return;
    // The current record is restored after the loop; controls are disabled so the grid does not
    // follow each move.
    const data::Bookmark volta = Query->bookmark();
    Query->disableControls();
    try {
        // In the order the grid shows the rows.
        for (int viewRow = 0; viewRow < cxGrid1->proxy()->rowCount(); ++viewRow) {
            Query->moveTo(cxGrid1->datasetRow(viewRow));
            data::Field f = Query->field(sel);
            const int v = m == Marca::Todos ? 1 : m == Marca::Nenhum ? 0 : (f.value().toInt() == 1 ? 0 : 1);
            f.setValue(v);
            Query->post();
        }
        Query->gotoBookmark(volta);
    } catch (...) {
        Query->enableControls();
        throw;
    }
    Query->enableControls();
}

void TF_PesquisaGlobal5Report::gridDoubleClick()
{
    if (!Query->isOpen() || Query->isEmpty()) return;
    // In multi-select mode the double-clicked record is ticked before OK, so resultado includes it
    // among any rows ticked already.
    if (parametrosPesquisa.utilizaMultiplasSelecao && !m_campoSel.isEmpty()) {
        Query->field(m_campoSel).setValue(1);
        Query->post();
    }
    B_OK->click();
}

std::pair<QColor, QColor> TF_PesquisaGlobal5Report::coresDaLinha(int datasetRow, bool highlighted) const
{
    // The highlighted row is white on dark blue whatever its flag says.
    if (highlighted) return {Qt::white, QColor(10, 36, 106)};
    QColor text = Qt::black;
    // Red text marks a row whose flag, read as text, is anything but "1", including an empty
    // value. This happens only while the panel is shown and the row exists in the dataset.
    if (ativoMostrado() && Query->isOpen() && datasetRow >= 0 && datasetRow < Query->recordCount()) {
        const int f = Query->fieldIndex(m_campoAtivo);
        if (f >= 0 &&
            data::Field::toText(Query->valueAt(datasetRow, f), Query->fieldType(f)) != QLatin1String("1"))
            text = Qt::red;
    }
    return {text, Qt::white};
}

} // namespace kolva
