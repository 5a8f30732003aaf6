// The lookup dialog's word search over the product list, as the item editor opens it.
// Needs a database with at least 100k products:
//   PGDATABASE=... db/load.sh --scale 1,100000,1000,10,1 && build/bench/bench_lookup
#include "C_PesquisaGlobal5.h"
#include "connection.h"
#include "dataset.h"
#include "rawfloor.h"
#include "samples.h"
#include "ui.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <benchmark/benchmark.h>

using namespace kolva;

namespace {

const QString kProdutos =
    QStringLiteral("SELECT codigo_produto AS \"Código\", descricao AS \"Descrição\" FROM kolva_ven.produto");

data::Connection& connection()
{
    static data::Connection c;
    if (!c.isOpen()) c.open(QString());
    return c;
}

// A fragment of the generated names that several products share, so the search
// leaves the dialog open.
QString fragmentoComum()
{
    data::Connection& c = connection();
    for (int i = 1; i < 500; ++i) {
        const data::Result r =
            c.exec(QStringLiteral("select upper(substr(md5(:i::text), 2, 4)) as f"), {{"i", i}});
        const QString f = r.value(0, 0).toString();
        const qlonglong n =
            c.exec(
                 QStringLiteral("select count(*) from kolva_ven.produto"
                                " where kolva.f_unaccent(lower(descricao)) like kolva.f_unaccent(lower(:p))"),
                 {{"p", "%" + f + "%"}})
                .value(0, 0)
                .toLongLong();
        if (n >= 2 && n <= 50) return f;
    }
    return QStringLiteral("A1B2");
}

void pesquisa(benchmark::State& state, const char* name, const QString& operador, const QString& texto)
{
    data::Connection& c = connection();
    const qlonglong produtos =
        c.exec(QStringLiteral("select count(*) from kolva_ven.produto")).value(0, 0).toLongLong();
    if (produtos < 100000) {
        state.SkipWithError("the database needs 100k products (db/load.sh --scale 1,100000,...)");
        return;
    }
    TF_PesquisaGlobal5 d(&c);
    ui::Script script;
    script.modal(QStringLiteral("F_PesquisaGlobal5"), [&](QDialog*) {
        d.ComboBox2->setCurrentText(operador);
        d.RadioMaiuscula->setChecked(true);
        d.Word_Search->setText(texto);
        int linhas = 0, floorRows = 0;
        data::Connection::Stats stats;
        // The floor in the same iteration: the dialog's statement and values through
        // PQexecParams on a session of its own, kept open, every value read.
        PGconn* raw = rawfloor::hostLikeSession();
        timing::Samples samples(QString::fromLatin1(name));
        for (auto _ : state) {
            c.resetStats();
            QElapsedTimer t;
            t.start();
            d.B_LocalizaClick();
            linhas = d.Query->recordCount();
            samples.op(double(t.nsecsElapsed()) / 1e9);
            stats = c.stats();
            state.PauseTiming();
            double readSeconds = 0;
            samples.floor(
                rawfloor::runRaw(raw, rawfloor::rawStatement(d.Query->sql().join(u'\n'), d.Query->params()),
                                 &floorRows, &readSeconds));
            state.ResumeTiming();
        }
        PQfinish(raw);
        state.counters["rows"] = linhas;
        state.counters["statements"] = double(stats.statements);
        state.counters["round_trips"] = double(stats.roundTrips);
        if (floorRows != linhas) state.SkipWithError("the search and the floor found different rows");
        return int(QDialog::Rejected);
    });
    // Opening lists all products (not measured); the loop measures the search.
    d.Open(kProdutos, 1, 2, 1, pgWordSearch);
    state.counters["products"] = double(produtos);
}

void BM_Pesquisa_Contendo(benchmark::State& state)
{
    static const QString f = fragmentoComum();
    pesquisa(state, "BM_Pesquisa_Contendo", QStringLiteral("Contendo"), f.toLower());
}

void BM_Pesquisa_Iniciado(benchmark::State& state)
{
    pesquisa(state, "BM_Pesquisa_Iniciado", QStringLiteral("Iniciado"), QStringLiteral("corte bovino a1"));
}

// The nth word search of a session (a new login and dialog each iteration, the dialog's
// opening and the searches before the nth not measured), planned per execution (the
// default) or prepared (state.range(1) == 1), beside the floor: the same statement and
// values through PQexecParams on a session of its own, all values read.
void BM_PesquisaInSession(benchmark::State& state)
{
    rawfloor::keepFreedMemory();
    const qlonglong produtos =
        connection().exec(QStringLiteral("select count(*) from kolva_ven.produto")).value(0, 0).toLongLong();
    if (produtos < 100000) {
        state.SkipWithError("the database needs 100k products (db/load.sh --scale 1,100000,...)");
        return;
    }
    static const QString f = fragmentoComum();
    const int nth = int(state.range(0));
    int rows = 0, floorRows = 0;
    double searchSeconds = 0, floorSeconds = 0, floorReadSeconds = 0;
    data::Connection::Stats stats;
    timing::Samples samples(timing::key("BM_PesquisaInSession", state, {"nth", "prepared"}));
    for (auto _ : state) {
        data::Connection c;
        c.open(QString());
        TF_PesquisaGlobal5 d(&c);
        d.Query->setPlan(state.range(1) ? data::Plan::Prepared : data::Plan::PerExecution);
        double seconds = 0;
        rawfloor::RawStatement raw;
        ui::Script script;
        script.modal(QStringLiteral("F_PesquisaGlobal5"), [&](QDialog*) {
            d.ComboBox2->setCurrentText(QStringLiteral("Contendo"));
            d.RadioMaiuscula->setChecked(true);
            d.Word_Search->setText(f.toLower());
            for (int i = 0; i < nth; ++i) {
                c.resetStats();
                QElapsedTimer t;
                t.start();
                d.B_LocalizaClick();
                rows = d.Query->recordCount();
                seconds = double(t.nsecsElapsed()) / 1e9;
                stats = c.stats();
            }
            raw = rawfloor::rawStatement(d.Query->sql().join(u'\n'), d.Query->params());
            return int(QDialog::Rejected);
        });
        d.Open(kProdutos, 1, 2, 1, pgWordSearch);
        double readSeconds = 0;
        const double floor = rawfloor::rawNth(raw, nth, &floorRows, &readSeconds);
        samples.op(seconds);
        samples.floor(floor);
        floorSeconds += floor;
        floorReadSeconds += readSeconds;
        searchSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double n = double(state.iterations());
    state.counters["rows"] = rows;
    state.counters["floor_ms"] = floorSeconds / n * 1000;
    state.counters["floor_read_ms"] = floorReadSeconds / n * 1000;
    state.counters["ratio"] = searchSeconds / floorSeconds;
    state.counters["statements"] = double(stats.statements);
    state.counters["round_trips"] = double(stats.roundTrips);
    state.counters["prepared_runs"] = double(stats.preparedExecutions);
    state.counters["unnamed_runs"] = double(stats.unnamedExecutions);
    if (floorRows != rows) state.SkipWithError("the search and the floor found different rows");
}

} // namespace

BENCHMARK(BM_Pesquisa_Contendo)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_Pesquisa_Iniciado)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
// Last: it changes how the process gives memory back (see keepFreedMemory).
BENCHMARK(BM_PesquisaInSession)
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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
