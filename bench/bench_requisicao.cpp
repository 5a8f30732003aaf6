// The requisition list with 100k requisitions of one company: the search, the local
// sort by a column title, and the memory the list takes.
// Needs a database loaded with scale data (the scale company is the one with the most
// requisitions; the generator spreads them over the last 90 days, so the search
// period here is today-89 .. today):
//   PGDATABASE=kolva_bench db/load.sh --demo --scale 1,100000,1000000,100000,3
//   PGDATABASE=kolva_bench build-bench/bench/bench_requisicao
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "connection.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "module_globals.h"
#include "modulestart.h"
#include "rawfloor.h"
#include "rotinasbanco.h"
#include "samples.h"
#include "wiring.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <libpq-fe.h>
#include <limits>
#include <memory>

using namespace kolva;

namespace {

constexpr int kMinRows = 100000;

// Resident set size (or its peak) in MB, from /proc/self/status.
double procStatusMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}
double rssMb()
{
    return procStatusMb("VmRSS:");
}
double peakRssMb()
{
    return procStatusMb("VmHWM:");
}

struct Bench
{
    PGconn* host = nullptr;
    std::unique_ptr<TF_RequisicaoProduto> list;
    QVariant empresa;    // the scale company
    double rssShown = 0; // the list open with the demo company's few rows
    QString error;
};

// The module started as the host starts it, and the list opened and shown once.
bool g_started = false;

Bench& bench()
{
    static Bench b = [] {
        g_started = true;
        Bench b;
        b.host = benchmodule::start(&b.error);
        if (!b.error.isEmpty()) return b;
        const data::Result r =
            db().exec(QStringLiteral("select codigo_empresa, count(*) from kolva_ven.requisicao_produto"
                                     " where data_movimento between current_date - 89 and current_date"
                                     " group by 1 order by 2 desc limit 1"));
        if (r.isEmpty() || r.value(0, 1).toLongLong() < kMinRows) {
            b.error = QStringLiteral("the database needs %1 requisitions of one company in the last 90 days"
                                     " (db/load.sh --scale 1,100000,1000000,100000,3)")
                          .arg(kMinRows);
            return b;
        }
        b.empresa = r.value(0, 0);
        b.list = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = b.list.get();
        b.list->show(); // lists the session company's (demo) rows
        QApplication::processEvents();
        b.rssShown = rssMb();
        TF_RequisicaoProduto* w = b.list.get();
        w->Combo_Empresa->setCurrentIndex(w->Combo_Empresa->findData(b.empresa.toInt()));
        if (w->Combo_Empresa->currentIndex() < 0)
            b.error = QStringLiteral("the scale company is not in the list");
        const QDate hoje = DataServidor().date();
        w->cxDateInicial->setDate(hoje.addDays(-89));
        w->cxDateFinal->setDate(hoje);
        return b;
    }();
    return b;
}

TF_RequisicaoProduto* listOrSkip(benchmark::State& state)
{
    Bench& b = bench();
    if (!b.error.isEmpty()) {
        state.SkipWithError(b.error.toUtf8().constData());
        return nullptr;
    }
    return b.list.get();
}

// The search as the button runs it, up to the first rows painted.
int search(TF_RequisicaoProduto* w)
{
    w->B_LocalizaClick();
    const int rows = w->cxGrid1->model()->rowCount();
    w->cxGrid1->viewport()->repaint();
    return rows;
}

void unsort(TF_RequisicaoProduto* w)
{
    w->cxGrid1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    w->cxGrid1->proxy()->sort(-1, Qt::AscendingOrder);
}

// Search with the grid unsorted (state.range(0) == -1) or sorted by that column first.
void BM_ListSearch(benchmark::State& state)
{
    TF_RequisicaoProduto* w = listOrSkip(state);
    if (!w) return;
    const int sortColumn = int(state.range(0));
    unsort(w);
    if (sortColumn >= 0) w->cxGrid1->sortByColumn(sortColumn, Qt::AscendingOrder);
    int rows = 0, floorRows = 0;
    data::Connection::Stats stats;
    timing::Samples samples(timing::key("BM_ListSearch", state, {"sorted_by"}));
    // The floor in the same iteration: the same statement and values through PQexecParams
    // on a session of its own, kept open as the module's is, every value read.
    PGconn* raw = rawfloor::hostLikeSession();
    for (auto _ : state) {
        db().resetStats();
        QElapsedTimer t;
        t.start();
        rows = search(w);
        samples.op(double(t.nsecsElapsed()) / 1e9);
        stats = db().stats();
        state.PauseTiming();
        double readSeconds = 0;
        samples.floor(rawfloor::runRaw(
            raw, rawfloor::rawStatement(w->MainTable->sql().join(u'\n'), w->MainTable->params()), &floorRows,
            &readSeconds));
        state.ResumeTiming();
    }
    PQfinish(raw);
    state.counters["rows"] = rows;
    state.counters["statements"] = double(stats.statements);
    state.counters["round_trips"] = double(stats.roundTrips);
    state.counters["server_ms"] = double(stats.nanoseconds) / 1e6;
    state.counters["rss_mb"] = rssMb();
    state.counters["peak_rss_mb"] = peakRssMb();
    state.counters["list_growth_mb"] = rssMb() - bench().rssShown;
    if (rows < kMinRows || floorRows != rows)
        state.SkipWithError("the search found fewer rows than expected, or other rows than the floor");
    unsort(w);
}

// The nth search of a host session (a new session each iteration, searches before the
// nth not measured), with the list's statement planned per execution (the default) or
// prepared (state.range(1) == 1, as every statement was before), beside the floor: the
// same statement and values through PQexecParams, all values read, nth run on a session
// of its own. Counters: floor_ms, ratio (search / floor), what the nth search sent.
void BM_ListSearchInSession(benchmark::State& state)
{
    TF_RequisicaoProduto* w = listOrSkip(state);
    if (!w) return;
    const int nth = int(state.range(0));
    w->MainTable->setPlan(state.range(1) ? data::Plan::Prepared : data::Plan::PerExecution);
    unsort(w);
    int rows = 0, floorRows = 0;
    double searchSeconds = 0, floorSeconds = 0, floorReadSeconds = 0;
    data::Connection::Stats stats;
    timing::Samples samples(timing::key("BM_ListSearchInSession", state, {"nth", "prepared"}));
    for (auto _ : state) {
        PGconn* session = rawfloor::hostLikeSession();
        DBSync(session);
        double seconds = 0;
        for (int i = 0; i < nth; ++i) {
            db().resetStats();
            QElapsedTimer t;
            t.start();
            rows = search(w);
            seconds = double(t.nsecsElapsed()) / 1e9;
            stats = db().stats();
        }
        const rawfloor::RawStatement raw =
            rawfloor::rawStatement(w->MainTable->sql().join(u'\n'), w->MainTable->params());
        double readSeconds = 0;
        const double floor = rawfloor::rawNth(raw, nth, &floorRows, &readSeconds);
        samples.op(seconds);
        samples.floor(floor);
        floorSeconds += floor;
        floorReadSeconds += readSeconds;
        searchSeconds += seconds;
        state.SetIterationTime(seconds);
        DBSync(bench().host);
        PQfinish(session);
    }
    w->MainTable->setPlan(data::Plan::PerExecution);
    const double n = double(state.iterations());
    state.counters["rows"] = rows;
    state.counters["floor_ms"] = floorSeconds / n * 1000;
    state.counters["floor_read_ms"] = floorReadSeconds / n * 1000;
    state.counters["server_ms"] =
        double(stats.nanoseconds) / 1e6; // last search: PQexecParams or PQexecPrepared
    state.counters["ratio"] = searchSeconds / floorSeconds;
    state.counters["statements"] = double(stats.statements);
    state.counters["round_trips"] = double(stats.roundTrips);
    state.counters["prepared_runs"] = double(stats.preparedExecutions);
    state.counters["unnamed_runs"] = double(stats.unnamedExecutions);
    if (rows < kMinRows || floorRows != rows)
        state.SkipWithError("the search and the floor found different rows");
}

// The rows of a plain QSortFilterProxyModel sorted the same way, in view order.
std::vector<int> referenceOrder(TF_RequisicaoProduto* w, int column, Qt::SortOrder order)
{
    QSortFilterProxyModel ref;
    ref.setSourceModel(w->cxGrid1->datasetModel());
    ref.setSortRole(ui::DatasetModel::ValueRole);
    ref.sort(column, order);
    std::vector<int> out(size_t(ref.rowCount()));
    for (int i = 0; i < ref.rowCount(); ++i)
        out[size_t(i)] = ref.mapToSource(ref.index(i, 0)).row();
    return out;
}

// The column's values as the grid sorts them (ValueRole), in dataset order.
std::vector<QVariant> columnValues(TF_RequisicaoProduto* w, int column)
{
    QAbstractItemModel* m = w->cxGrid1->datasetModel();
    std::vector<QVariant> out;
    out.reserve(size_t(m->rowCount()));
    for (int r = 0; r < m->rowCount(); ++r)
        out.push_back(m->index(r, column).data(ui::DatasetModel::ValueRole));
    return out;
}

// The floor of a sort: the row numbers ordered by a plain std::sort of the column's
// values, converted beforehand (text compared by QString's operator<, numbers and
// date-times as numbers, nulls as the greatest value). Seconds of the sort alone.
template <typename Key> double timedSort(std::vector<int>& rows, const std::vector<Key>& k, bool desc)
{
    QElapsedTimer t;
    t.start();
    std::sort(rows.begin(), rows.end(),
              [&](int a, int b) { return desc ? k[size_t(b)] < k[size_t(a)] : k[size_t(a)] < k[size_t(b)]; });
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    benchmark::DoNotOptimize(rows.data());
    return seconds;
}

struct PlainKeys
{
    std::vector<QString> text;
    std::vector<double> number;
};

PlainKeys plainKeys(const std::vector<QVariant>& values)
{
    PlainKeys k;
    const bool text = !values.empty() && values.front().typeId() == QMetaType::QString;
    for (const QVariant& v : values) {
        if (text)
            k.text.push_back(v.toString());
        else
            k.number.push_back(v.isNull() ? std::numeric_limits<double>::max()
                               : v.typeId() == QMetaType::QDateTime
                                   ? double(v.toDateTime().toMSecsSinceEpoch())
                                   : v.toDouble());
    }
    return k;
}

double plainSort(const PlainKeys& k, Qt::SortOrder order)
{
    std::vector<int> rows(std::max(k.text.size(), k.number.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = int(i);
    const bool desc = order == Qt::DescendingOrder;
    return k.text.empty() ? timedSort(rows, k.number, desc) : timedSort(rows, k.text, desc);
}

// A click on a column title of the 100k-row list: sorted in memory, first rows painted.
// Every iteration sorts from the dataset order with nothing kept from the last one.
void BM_ListLocalSort(benchmark::State& state)
{
    TF_RequisicaoProduto* w = listOrSkip(state);
    if (!w) return;
    const int column = int(state.range(0));
    const auto order = state.range(1) ? Qt::DescendingOrder : Qt::AscendingOrder;
    unsort(w);
    if (w->MainTable->recordCount() < kMinRows) search(w);
    timing::Samples samples(timing::key("BM_ListLocalSort", state, {"column", "desc"}));
    const PlainKeys keys = plainKeys(columnValues(w, column));
    for (auto _ : state) {
        state.PauseTiming();
        unsort(w);
        // A reset, as after a new search, without the server.
        w->MainTable->disableControls();
        w->MainTable->enableControls();
        w->cxGrid1->model()->rowCount();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        w->cxGrid1->sortByColumn(column, order);
        w->cxGrid1->model()->rowCount();
        w->cxGrid1->viewport()->repaint();
        samples.op(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        samples.floor(plainSort(keys, order));
        state.ResumeTiming();
    }
    state.counters["statements"] = 0; // no database work
    state.counters["round_trips"] = 0;
    state.counters["rows"] = w->cxGrid1->model()->rowCount();
    // Same order as Qt's own proxy sorting by the same role.
    std::vector<int> shown(size_t(w->cxGrid1->model()->rowCount()));
    for (int i = 0; i < int(shown.size()); ++i)
        shown[size_t(i)] = w->cxGrid1->datasetRow(i);
    unsort(w);
    // Qt's own sort is slow (seconds by a date); KOLVA_BENCH_NO_CHECK=1 skips it.
    if (qEnvironmentVariableIntValue("KOLVA_BENCH_NO_CHECK") != 1 &&
        shown != referenceOrder(w, column, order))
        state.SkipWithError("the order differs from QSortFilterProxyModel's");
}

} // namespace

// Grid columns: 0 Requisição (number), 1 Data, 3 Documento (text), 4 Observação (text).
BENCHMARK(BM_ListSearch)
    ->ArgName("sorted_by")
    ->Arg(-1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_ListLocalSort)
    ->ArgNames({"column", "desc"})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_ListSearchInSession)
    ->ArgNames({"nth", "prepared"})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({1, 1})
    ->Args({10, 1})
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every benchmark here sets a floor beside the list: both sides keep what they free
    // (see keepFreedMemory), from the start.
    rawfloor::keepFreedMemory();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_started) {
        Bench& b = bench();
        b.list.reset();
        moduleUnload();
        if (b.host) PQfinish(b.host);
    }
    return 0;
}
