#include "U_ProcessarContabilizacaoInconsistencia.h"
#include "U_Datamodule_Library.h"
#include "dataset.h"
#include "datasource.h"
#include "dbwidgets.h"
#include "rotinasbanco.h"
#include "ui.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace kolva {

std::function<void(TF_ProcessarContabilizacaoInconsistencia*)>
    TF_ProcessarContabilizacaoInconsistencia::printReport;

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
    Q_Inconsistencia->sql() =
        QStringList{QStringLiteral("select i.*, substr(i.descricao_erro, 1, 250) descricao"),
                    QStringLiteral("  from kolva_fis.inconsistencia_contabilizacao i"),
                    QStringLiteral(" order by i.data, i.especie")};
    DS_Inconsistencia = new data::DataSource(Q_Inconsistencia, this);

    cxGrid1 = new ui::DbGrid(clientArea());
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setDataSource(DS_Inconsistencia);
    cxGrid1->setReadOnly(true);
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
    sEmpresaContabil = NomeEmpresa(empresa.toDouble());
    const QString hoje = DataServidor().date().toString(shortDateFormat());
    sPeriodoContabil = hoje + QStringLiteral(" a ") + hoje;

    Q_Inconsistencia->open();
    updateTotal();
}

int TF_ProcessarContabilizacaoInconsistencia::reabrir()
{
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
    if (!printReport)
        throw Error(
            QStringLiteral("A impressão deste relatório não está disponível nesta versão do módulo."));
    printReport(this);
}

void TF_ProcessarContabilizacaoInconsistencia::mostrar(QObject*)
{
    std::unique_ptr<TF_ProcessarContabilizacaoInconsistencia> w(
        new TF_ProcessarContabilizacaoInconsistencia());
    if (w->reabrir() > 0) ui::showModal(w.get());
}

} // namespace kolva
