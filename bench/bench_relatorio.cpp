// Printing at scale: the requisition report of 1,000 requisitions (20 items each in the
// data below) laid out and written as PDF, the preview's first page, and the list's
// print preparation over 100k shown rows.
// Needs scale data with 20 items per requisition for the report, and 100k requisitions
// of one company for the list (the generator gives both with):
//   PGDATABASE=kolva_bench db/load.sh --demo --scale 1,100000,2000000,100000,20
//   PGDATABASE=kolva_bench build-bench/bench/bench_relatorio
#include "C_Print_Form.h"
#include "U_Datamodule_Library.h"
#include "U_RRequisicaoProduto.h"
#include "U_RequisicaoProduto.h"
#include "connection.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "module_globals.h"
#include "modulestart.h"
#include "rawfloor.h"
#include "rotinasbanco.h"
#include "rows.h"
#include "samples.h"
#include "ui.h"
#include "wiring.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <memory>

using namespace kolva;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRequisicoes = 1000;
constexpr int kListRows = 100000;

struct Bench
{
    PGconn* host = nullptr;
    QVariant empresa;
    std::vector<double> ids; // the 1,000 requisitions printed
    qlonglong items = 0;
    QString error;
};

bool g_started = false;

Bench& bench()
{
    static Bench b = [] {
        g_started = true;
        Bench b;
        b.host = benchmodule::start(&b.error);
        if (!b.error.isEmpty()) return b;
        const data::Result r = db().exec(u"select codigo_empresa, count(*) from kolva_ven.requisicao_produto"
                                         " group by 1 order by 2 desc limit 1"_s);
        if (r.isEmpty() || r.value(0, 1).toLongLong() < kRequisicoes) {
            b.error = u"the database needs scale data (db/load.sh --scale 1,100000,2000000,100000,20)"_s;
            return b;
        }
        b.empresa = r.value(0, 0);
        const data::Result ids = db().exec(u"select id_requisicao_produto from kolva_ven.requisicao_produto"
                                           " where codigo_empresa = :e order by 1 limit :n"_s,
                                           {{"e", b.empresa}, {"n", kRequisicoes}});
        for (int i = 0; i < ids.rowCount(); ++i)
            b.ids.push_back(ids.value(i, 0).toDouble());
        b.items = db().exec(u"select count(*) from kolva_ven.requisicao_produto_item"
                            " where id_requisicao_produto between :a and :b"_s,
                            {{"a", b.ids.front()}, {"b", b.ids.back()}})
                      .value(0, 0)
                      .toLongLong();
        return b;
    }();
    return b;
}

bool ready(benchmark::State& state)
{
    if (bench().error.isEmpty()) return true;
    state.SkipWithError(bench().error.toUtf8().constData());
    return false;
}

// The report window's query for the requisitions under key 3, open.
std::unique_ptr<TF_RRequisicaoProduto> openReport(bool porProduto)
{
    data::TransactionScope t(db());
    LimpaClausulaIn(3);
    InsereClausulaIn(3, bench().ids);
    t.commit();
    auto w = std::make_unique<TF_RRequisicaoProduto>();
    w->Q_Relatorio->setParam(u"codigo_empresa"_s, bench().empresa.toDouble());
    w->Q_Relatorio->setParam(u"almoxarifado"_s, 0.0);
    w->Q_Relatorio->setParam(u"id_requisicao_produto"_s, 0.0);
    w->Q_Relatorio->open();
    w->Relatorio = porProduto ? &w->ppRelatorioTotal : &w->ppRelatorio;
    return w;
}

// The floor of a report: its query with the same values through PQexecParams on the
// module's own session (key 3 is session-scoped), every value read. Seconds.
double reportFloor(TF_RRequisicaoProduto& w, int* rows)
{
    double readSeconds = 0;
    return rawfloor::runRaw(bench().host,
                            rawfloor::rawStatement(w.Q_Relatorio->sql().join(u'\n'), w.Q_Relatorio->params()),
                            rows, &readSeconds);
}

// Query, layout and PDF of the whole report, timed apart.
void BM_RequisitionReportPdf(benchmark::State& state)
{
    if (!ready(state)) return;
    const QString file = QDir::temp().filePath(u"kolva_bench_relatorio.pdf"_s);
    double queryMs = 0, layoutMs = 0, pdfMs = 0;
    int pages = 0, rows = 0, floorRows = 0;
    data::Connection::Stats stats;
    timing::Samples samples(timing::key("BM_RequisitionReportPdf", state, {"por_produto"}));
    for (auto _ : state) {
        db().resetStats();
        QElapsedTimer whole;
        whole.start();
        QElapsedTimer t;
        t.start();
        auto w = openReport(state.range(0) == 1);
        queryMs = double(t.nsecsElapsed()) / 1e6;
        stats = db().stats();
        t.restart();
        const report::DatasetRows data(*w->Q_Relatorio);
        const report::Document doc = produceReport(*w->Relatorio, data, nullptr);
        layoutMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        if (!doc.writePdf(file)) state.SkipWithError("the PDF could not be written");
        pdfMs = double(t.nsecsElapsed()) / 1e6;
        samples.op(double(whole.nsecsElapsed()) / 1e9);
        pages = doc.pageCount();
        rows = data.count();
        state.PauseTiming();
        samples.floor(reportFloor(*w, &floorRows));
        state.ResumeTiming();
    }
    state.counters["statements"] = double(stats.statements);
    state.counters["round_trips"] = double(stats.roundTrips);
    if (floorRows != rows) state.SkipWithError("the report and its raw query read different rows");
    state.counters["requisitions"] = double(bench().ids.size());
    state.counters["items"] = rows;
    state.counters["pages"] = pages;
    state.counters["query_ms"] = queryMs;
    state.counters["layout_ms"] = layoutMs;
    state.counters["pdf_ms"] = pdfMs;
    state.counters["pdf_mb"] = double(QFileInfo(file).size()) / 1048576.0;
    QFile::remove(file);
}

// What the preview does before its first page is on screen: read, lay out the first
// page (the others follow while it is shown), paint it.
void BM_PreviewFirstPage(benchmark::State& state)
{
    if (!ready(state)) return;
    timing::Samples samples(u"BM_PreviewFirstPage"_s);
    data::Connection::Stats stats;
    int rows = 0, floorRows = 0;
    for (auto _ : state) {
        db().resetStats();
        QElapsedTimer t;
        t.start();
        auto w = openReport(false);
        stats = db().stats();
        const report::DatasetRows data(*w->Q_Relatorio);
        report::LayoutRun run(*w->Relatorio, data);
        run.next();
        const report::Document& doc = run.document();
        QImage screen(1600, 1000, QImage::Format_RGB32);
        screen.fill(Qt::gray);
        QPainter p(&screen);
        doc.paintPage(p, 0, 1550 / doc.pageSizeMm().width());
        samples.op(double(t.nsecsElapsed()) / 1e9);
        rows = data.count();
        state.PauseTiming();
        samples.floor(reportFloor(*w, &floorRows));
        state.ResumeTiming();
    }
    state.counters["statements"] = double(stats.statements);
    state.counters["round_trips"] = double(stats.roundTrips);
    if (floorRows != rows) state.SkipWithError("the preview and its raw query read different rows");
}

// The list's print preparation over every shown row: key 3 filled in one statement,
// the current row moved to the last row; the report window is answered at once.
void BM_ListPrintPreparation(benchmark::State& state)
{
    if (!ready(state)) return;
    auto w = std::make_unique<TF_RequisicaoProduto>();
    globals().F_RequisicaoProduto = w.get();
    w->show();
    w->Combo_Empresa->setCurrentIndex(w->Combo_Empresa->findData(bench().empresa.toInt()));
    const QDate hoje = DataServidor().date();
    w->cxDateInicial->setDate(hoje.addDays(-89));
    w->cxDateFinal->setDate(hoje);
    w->B_LocalizaClick();
    const int rows = w->cxGrid1->model()->rowCount();
    if (rows < kListRows) {
        state.SkipWithError("the list shows fewer than 100,000 rows");
        return;
    }
    timing::Samples samples(u"BM_ListPrintPreparation"_s);
    data::Connection::Stats stats;
    bool ok = true;
    for (auto _ : state) {
        std::vector<rawfloor::Captured> seen;
        ui::Script script;
        script.modal(u"F_RRequisicaoProduto"_s, [](QDialog*) { return int(QDialog::Rejected); });
        db().resetStats();
        db().onStatement = [&](const QString& sql, const data::Params& p) { seen.push_back({sql, p}); };
        QElapsedTimer t;
        t.start();
        w->B_PrintClick();
        samples.op(double(t.nsecsElapsed()) / 1e9);
        db().onStatement = nullptr;
        stats = db().stats();
        // The floor: the same statements raw on the module's session (key 3 is
        // session-scoped), one after another.
        state.PauseTiming();
        double floor = 0;
        ok = rawfloor::replay(bench().host, seen, &floor) && ok;
        samples.floor(floor);
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["statements"] = double(stats.statements);
    state.counters["round_trips"] = double(stats.roundTrips);
    if (!ok) state.SkipWithError("the raw replay failed");
    state.counters["in_clause"] =
        db().exec(u"select count(*) from kolva.clausula_in where chave = 3"_s).value(0, 0).toDouble();
}

} // namespace

BENCHMARK(BM_RequisitionReportPdf)
    ->ArgName("por_produto")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PreviewFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListPrintPreparation)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_started) {
        moduleUnload();
        PQfinish(bench().host);
    }
    return 0;
}
