/*
 * Lists every row of kolva_fis.inconsistencia_contabilizacao, ordered by date and species, in a
 * read-only grid with a row count beneath it, and prints the same rows as a report. The
 * constructor builds the dataset, the grid, the report layout and the two header strings, then
 * opens the query. reabrir runs the query again and refreshes the count. B_ImprimeClick fills the
 * two blank header labels before printing from the dataset's current rows. mostrar builds a
 * window, reads the rows, and shows it modally only when at least one row exists.
 */
#include "U_ProcessarContabilizacaoInconsistencia.h"
#include "C_Print_Form.h"
#include "U_Datamodule_Library.h"
#include "dataset.h"
#include "datasource.h"
#include "dbwidgets.h"
#include "rotinasbanco.h"
#include "rows.h"
#include "ui.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace kolva {

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget* parent)
    : TF_Single_Form5(parent)
{
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(900, 480);

    B_Imprime = addToolButton(QStringLiteral("B_Imprime"), QStringLiteral("&Imprime"),
                              QStringLiteral("Imprimir o relatório"), B_Sair);
    connect(B_Imprime, &QToolButton::clicked, this, [this] { ui::guard([this] { B_ImprimeClick(); }); });

    Q_Inconsistencia = new data::Dataset(this);
    Q_Inconsistencia->setObjectName(QStringLiteral("Q_Inconsistencia"));
    Q_Inconsistencia->setConnection(&db());
    // substr limits the grid's "descricao" column to the first 250 characters, while the printed
    // report reads descricao_erro whole.
    Q_Inconsistencia->sql() =
        QStringList{QStringLiteral("select i.*, substr(i.descricao_erro, 1, 250) descricao"),
                    QStringLiteral("  from kolva_fis.inconsistencia_contabilizacao i"),
                    QStringLiteral(" order by i.data, i.especie")};
    DS_Inconsistencia = new data::DataSource(Q_Inconsistencia, this);

    cxGrid1 = new ui::DbGrid(clientArea());
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setDataSource(DS_Inconsistencia);
    cxGrid1->setReadOnly(true);
    // Field names and formats are Latin-1, but captions are read as UTF-8 because they carry
    // accented letters such as "Espécie".
    auto col = [](const char* field, const char* caption, const char* format = "") {
        return ui::DatasetModel::Column::of(QString::fromLatin1(field), QString::fromUtf8(caption),
                                            QString::fromLatin1(format));
    };
    cxGrid1->setColumns({col("codigo_empresa", "Empresa"), col("data", "Data", "dd/mm/yyyy"),
                         col("chave", "Chave"), col("especie", "Espécie"), col("documento", "Documento"),
                         col("descricao", "Descrição")});
    cxGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    lblTotal = new QLabel(clientArea());
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    clientLayout()->addWidget(cxGrid1, 1);
    clientLayout()->addWidget(lblTotal);

    // FormCreate: the header of the printed report.
    const QVariant empresa = EmpresaAtual();
    // Both header strings are computed once, at construction, so a window left open keeps the
    // company name and date it was built with.
    sEmpresaContabil = NomeEmpresa(empresa.toDouble());
    const QString hoje = DataServidor().date().toString(shortDateFormat());
    // The period is the server's date on both sides of " a ", formatted with the short date
    // format.
    sPeriodoContabil = hoje + QStringLiteral(" a ") + hoje;

    buildReport();
    Q_Inconsistencia->open();
    updateTotal();
}

void TF_ProcessarContabilizacaoInconsistencia::buildReport()
{
    report::Report& r = Relatorio;
    r.title = QStringLiteral("Relação Inconsistências Contabilização");
    r.orientation = QPageLayout::Portrait;
    r.margins = QMarginsF(6.35, 6.35, 6.35, 19.05);
    r.pointSize = 7.5;
    // w is the printable band width. The title starts at 60 and spans w - 60, so it ends at the
    // right edge; the description column likewise ends at w.
    const double w = r.bandWidth();
    report::Band& h = r.pageHeader;
    report::Element& titulo = h.label({60, 0, w - 60, 8}, r.title, Qt::AlignRight);
    titulo.bold = true;
    titulo.pointSize = 12;
    h.rule(9);
    h.label({0, 10, 18, 4.5}, QStringLiteral("Empresa:")).bold = true;
    // pplbEmpresa() and pplbPeriodo() find these two blank labels by their positions in
    // pageHeader.elements, so adding or moving an element before them shifts those indices.
    h.label({18, 10, 150, 4.5}, QString()); // pplbEmpresa
    h.label({0, 14.5, 18, 4.5}, QStringLiteral("Período:")).bold = true;
    h.label({18, 14.5, 80, 4.5}, QString()); // pplbPeriodo
    h.rule(20);
    struct Coluna
    {
        const char *titulo, *campo;
        double x, w;
        Qt::Alignment align;
    };
    // The key takes up to 15 digits, printed whole as the grid shows them.
    const Coluna colunas[] = {
        {"Empresa", "codigo_empresa", 0, 14, Qt::AlignRight},
        {"Data", "data", 16, 18, Qt::AlignLeft},
        {"Chave", "chave", 36, 26, Qt::AlignRight},
        {"Espécie", "especie", 64, 14, Qt::AlignLeft},
        {"Documento", "documento", 80, 30, Qt::AlignLeft},
        {"Descrição", "descricao_erro", 112, w - 112, Qt::AlignLeft},
    };
    // Each column gets a bold heading at y 20.3 and a detail field with the same x, width and
    // alignment. Only "data" gets a date format, and only the description may grow, so long error
    // texts print in full. These headings come after the two blank labels, so their indices stay
    // put.
    for (const Coluna& c : colunas) {
        h.label({c.x, 20.3, c.w, 4.5}, QString::fromUtf8(c.titulo), c.align).bold = true;
        report::Element& v =
            r.detail.field({c.x, 0, c.w, 4.2}, QString::fromLatin1(c.campo), c.align,
                           qstrcmp(c.campo, "data") == 0 ? QStringLiteral("dd/MM/yyyy") : QString());
        v.grow = qstrcmp(c.campo, "descricao_erro") == 0;
    }
    h.rule(25);
    // A height of 26 leaves the rule drawn at 25 inside the header band.
    h.height = 26;
    r.detail.height = 4.5;
    r.pageFooter.height = 7;
    r.pageFooter.rule(0);
    r.pageFooter.label({0, 1.5, 90, 4.5}, QStringLiteral("KOLVA - Sistemas Corporativos - RB"));
    r.pageFooter.label({100, 1.5, 14, 4.5}, QStringLiteral("Emissão:"));
    r.pageFooter.date({114, 1.5, 30, 4.5}, QStringLiteral("dd/MM/yyyy"));
    r.pageFooter.label({w - 32, 1.5, 10, 4.5}, QStringLiteral("Pag.:"));
    // The "Pag.:" label and the page number together end at the band's right edge: w - 22 + 22 =
    // w.
    r.pageFooter.pageNumber({w - 22, 1.5, 22, 4.5}, QStringLiteral("%1"), Qt::AlignRight);
}

void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint()
{
    // The header labels were built blank, so they must be filled before every print.
    pplbEmpresa().text = sEmpresaContabil;
    pplbPeriodo().text = sPeriodoContabil;
}

int TF_ProcessarContabilizacaoInconsistencia::reabrir()
{
    // Close then open re-executes the query, and the count label is refreshed to match the new
    // rows.
    Q_Inconsistencia->close();
    Q_Inconsistencia->open();
    updateTotal();
    return Q_Inconsistencia->recordCount();
}

void TF_ProcessarContabilizacaoInconsistencia::updateTotal()
{
    // "Total:,0": the count with thousands separators.
    lblTotal->setText(
        QStringLiteral("Total:") +
        QLocale(QLocale::Portuguese, QLocale::Brazil).toString(Q_Inconsistencia->recordCount()));
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick()
{
    RelatorioBeforePrint();
    // rows reads whatever the dataset holds right now, in the grid's order.
    const report::DatasetRows rows(*Q_Inconsistencia);
    printReport(Relatorio, rows, this);
}

void TF_ProcessarContabilizacaoInconsistencia::mostrar(QObject*)
{
    // The constructor has already opened the query once, and reabrir reads it again. The
    // unique_ptr deletes the window when mostrar returns, either after the modal closes or at once
    // when there are no rows.
    std::unique_ptr<TF_ProcessarContabilizacaoInconsistencia> w(
        new TF_ProcessarContabilizacaoInconsistencia());
    if (w->reabrir() > 0) ui::showModal(w.get());
}

} // namespace kolva
