// Opening windows at scale: the requisition list of the scale company (its default
// period, tens of thousands of rows) up to its first rows painted, and the detail form
// of a requisition holding 1,000 items up to its item grid painted. Each beside its raw
// floor: the very statements the opening ran (seen through `Connection::onStatement`),
// run again through PQexecParams with every value read.
//   PGDATABASE=kolva_bench db/load.sh --demo --scale 1,100000,1000000,100000,3
//   PGDATABASE=kolva_bench build-bench/bench/bench_abrir
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "connection.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "module_globals.h"
#include "modulestart.h"
#include "rawfloor.h"
#include "samples.h"
#include "ui.h"
#include "wiring.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <memory>

using namespace kolva;
using namespace Qt::StringLiterals;

namespace {

constexpr int kItems = 1000;
constexpr qlonglong kFirstBox = 8200000000; // box numbers (and lot keys) of the bench's own boxes
constexpr int kMinRequisicoes = 100000;

struct Bench
{
    PGconn* host = nullptr;
    int empresa = 0;          // the scale company
    qlonglong requisicao = 0; // the one with 1,000 items (company 1, warehouse 10)
    QString error;
};

bool g_started = false;

// What an earlier run left behind (stopped before its end).
void dropOwn()
{
    db().exec(
        u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto in"
        u" (select id_requisicao_produto from kolva_ven.requisicao_produto where observacao = 'BENCH ABRIR')"_s);
    db().exec(u"delete from kolva_ven.requisicao_produto where observacao = 'BENCH ABRIR'"_s);
    db().exec(u"delete from kolva_pcp.lote_entrada where id_lote_entrada between :a and :a + :n - 1"_s,
              {{u"a"_s, kFirstBox}, {u"n"_s, kItems}});
}

Bench& bench()
{
    static Bench b = [] {
        g_started = true;
        Bench b;
        b.host = benchmodule::start(&b.error);
        if (!b.error.isEmpty()) return b;
        const data::Result r = db().exec(u"select codigo_empresa, count(*) from kolva_ven.requisicao_produto"
                                         u" group by 1 order by 2 desc limit 1"_s);
        if (r.isEmpty() || r.value(0, 1).toLongLong() < kMinRequisicoes) {
            b.error = u"the database needs scale data (db/load.sh --scale 1,100000,1000000,100000,3)"_s;
            return b;
        }
        b.empresa = r.value(0, 0).toInt();
        // A requisition of 1,000 items: taken from the data when one exists, else made here
        // on boxes of the bench's own (removed again at the end).
        const data::Result big =
            db().exec(u"select i.id_requisicao_produto from kolva_ven.requisicao_produto_item i"
                      u"  join kolva_ven.requisicao_produto r using (id_requisicao_produto)"
                      u" where r.codigo_empresa = 1 and r.situacao = 'A'"
                      u" group by 1 having count(*) = :n limit 1"_s,
                      {{u"n"_s, kItems}});
        if (!big.isEmpty()) {
            b.requisicao = big.value(0, 0).toLongLong();
            return b;
        }
        dropOwn();
        db().exec(
            u"insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa,"
            u" sequencial_produto, peso, quantidade, data_producao, data_etiqueta, codigo_almoxarifado,"
            u" id_camara, expedido, cancelado, bloqueado, liberado, especie_movimento, id_parametro_lote,"
            u" id_tabela_pcp)"
            u" select cast(:first as bigint) + i, 1, cast(:first as bigint) + i, 1, 4 + (i % 300) / 100.0,"
            u" 1, current_date - 1 + time '07:00', current_date - 1 + time '07:00', 10, 1, 0, 0, 0, 1,"
            u" 'PRD', 2, 500"
            u" from generate_series(0, :n - 1) i on conflict do nothing"_s,
            {{u"first"_s, kFirstBox}, {u"n"_s, kItems}});
        b.requisicao =
            db().exec(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                      u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao,"
                      u" observacao)"
                      u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, 5, 'REQ', "
                      u"'A',"
                      u" 'BENCH ABRIR') returning id_requisicao_produto"_s)
                .value(0, 0)
                .toLongLong();
        db().exec(
            u"insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item,"
            u" id_requisicao_produto, id_lote_entrada, sequencial_produto, codigo_objeto_custo,"
            u" codigo_empenho, peso, quantidade, codigo_unidade_digitada, valor_unitario, valor_total,"
            u" usuario, origem, nome_terminal)"
            u" select nextval('kolva_ven.sq_requisicao_produto_item'), :r, l.id_lote_entrada, 1, 102,"
            u" 311003, l.peso, 1, 'KG', 39.9, round(39.9 * l.peso, 6), session_user, 'P', 'BENCH'"
            u" from kolva_pcp.lote_entrada l"
            u" where l.id_lote_entrada between cast(:first as bigint) and cast(:first as bigint) + :n - 1"_s,
            {{u"r"_s, b.requisicao}, {u"first"_s, kFirstBox}, {u"n"_s, kItems}});
        db().exec(u"analyze kolva_ven.requisicao_produto_item"_s);
        return b;
    }();
    return b;
}

Bench* benchOrSkip(benchmark::State& state)
{
    Bench& b = bench();
    if (!b.error.isEmpty()) {
        state.SkipWithError(b.error.toUtf8().constData());
        return nullptr;
    }
    return &b;
}

// The list opened in a new host session of the scale company (the first opening of a
// session), from its construction to the first rows painted; the floor replays its
// statements on a new session of its own.
void BM_OpenList(benchmark::State& state)
{
    Bench* b = benchOrSkip(state);
    if (!b) return;
    rawfloor::keepFreedMemory();
    timing::Samples samples(u"BM_OpenList"_s);
    int rows = 0;
    qint64 statements = 0, roundTrips = 0;
    bool ok = true;
    for (auto _ : state) {
        PGconn* session = rawfloor::hostLikeSession(b->empresa);
        DBSync(session);
        std::vector<rawfloor::Captured> seen;
        db().resetStats();
        db().onStatement = [&](const QString& sql, const data::Params& p) { seen.push_back({sql, p}); };
        QElapsedTimer t;
        t.start();
        auto w = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = w.get();
        w->show();
        QApplication::processEvents();
        rows = w->cxGrid1->model()->rowCount();
        w->cxGrid1->viewport()->repaint();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        db().onStatement = nullptr;
        statements = db().stats().statements;
        roundTrips = db().stats().roundTrips;
        samples.op(seconds);
        w.reset();
        globals().F_RequisicaoProduto = nullptr;
        PGconn* raw = rawfloor::hostLikeSession(b->empresa);
        double floor = 0;
        ok = rawfloor::replay(raw, seen, &floor) && ok;
        samples.floor(floor);
        PQfinish(raw);
        DBSync(b->host);
        PQfinish(session);
    }
    state.counters["rows"] = rows;
    state.counters["statements"] = double(statements);
    state.counters["round_trips"] = double(roundTrips);
    if (rows < 1000 || !ok) state.SkipWithError("the list showed too few rows, or the raw replay failed");
}

// "Altera" on the requisition of 1,000 items in the shown list, up to the detail form
// shown with its item grid painted; the same session every time (warm: the first six
// openings are left out of the table's figures). The floor replays the opening's
// statements on a session of its own, kept open as the module's is.
void BM_OpenDetail(benchmark::State& state)
{
    Bench* b = benchOrSkip(state);
    if (!b) return;
    timing::Samples samples(u"BM_OpenDetail"_s, 6);
    auto list = std::make_unique<TF_RequisicaoProduto>();
    globals().F_RequisicaoProduto = list.get();
    list->show();
    QApplication::processEvents();
    if (!list->MainTable->locate(u"id_requisicao_produto"_s, b->requisicao)) {
        state.SkipWithError("the requisition of 1,000 items is not listed");
        return;
    }
    PGconn* raw = rawfloor::hostLikeSession();
    int items = 0;
    qint64 statements = 0, roundTrips = 0;
    bool ok = true;
    for (auto _ : state) {
        std::vector<rawfloor::Captured> seen;
        double seconds = 0;
        QElapsedTimer t;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            QApplication::processEvents();
            items = e->cxGrid1->model()->rowCount();
            e->cxGrid1->viewport()->repaint();
            seconds = double(t.nsecsElapsed()) / 1e9;
            db().onStatement = nullptr;
            statements = db().stats().statements;
            roundTrips = db().stats().roundTrips;
            e->B_Sair->click();
            return d->result();
        });
        db().resetStats();
        db().onStatement = [&](const QString& sql, const data::Params& p) { seen.push_back({sql, p}); };
        t.start();
        list->B_Altera->click();
        db().onStatement = nullptr;
        ok = ok && script.verify().isEmpty();
        state.SetIterationTime(seconds);
        samples.op(seconds);
        double floor = 0;
        ok = rawfloor::replay(raw, seen, &floor) && ok;
        samples.floor(floor);
    }
    PQfinish(raw);
    list.reset();
    globals().F_RequisicaoProduto = nullptr;
    state.counters["items"] = items;
    state.counters["statements"] = double(statements);
    state.counters["round_trips"] = double(roundTrips);
    if (items != kItems || !ok)
        state.SkipWithError("the form showed other than 1,000 items, or a replay failed");
}

// "&Fechar" (close) or "&Reabrir" (reopen) on the requisition of 1,000 items in the shown
// list, from the click to the list read again and painted; the other command runs between
// the measured ones, outside the timing. The floor replays the command's statements on a
// session of its own, kept open as the module's is.
void closeOrReopen(benchmark::State& state, bool reopen)
{
    Bench* b = benchOrSkip(state);
    if (!b) return;
    timing::Samples samples(reopen ? u"BM_Reopen"_s : u"BM_Close"_s, 3);
    auto list = std::make_unique<TF_RequisicaoProduto>();
    globals().F_RequisicaoProduto = list.get();
    list->show();
    QApplication::processEvents();
    auto situacao = [&] {
        return db()
            .exec(u"select situacao from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                  {{u"id"_s, b->requisicao}})
            .value(0, 0)
            .toString();
    };
    auto click = [&] {
        if (!list->MainTable->locate(u"id_requisicao_produto"_s, b->requisicao)) return false;
        list->B_Fechar->click();
        QApplication::processEvents();
        list->cxGrid1->viewport()->repaint();
        return true;
    };
    PGconn* raw = rawfloor::hostLikeSession();
    qint64 statements = 0, roundTrips = 0;
    bool ok = true;
    for (auto _ : state) {
        // Open before a close, closed before a reopen.
        if ((situacao() == u"F"_s) != reopen) ok = click() && ok;
        std::vector<rawfloor::Captured> seen;
        db().resetStats();
        db().onStatement = [&](const QString& sql, const data::Params& p) { seen.push_back({sql, p}); };
        QElapsedTimer t;
        t.start();
        ok = click() && ok;
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        db().onStatement = nullptr;
        statements = db().stats().statements;
        roundTrips = db().stats().roundTrips;
        ok = ok && situacao() == (reopen ? u"A"_s : u"F"_s);
        state.SetIterationTime(seconds);
        samples.op(seconds);
        // The replay writes the same situation again.
        double floor = 0;
        ok = rawfloor::replay(raw, seen, &floor) && ok;
        samples.floor(floor);
    }
    // The requisition is left open, as the other benchmarks expect it.
    if (situacao() == u"F"_s) click();
    PQfinish(raw);
    list.reset();
    globals().F_RequisicaoProduto = nullptr;
    state.counters["statements"] = double(statements);
    state.counters["round_trips"] = double(roundTrips);
    if (!ok) state.SkipWithError("the requisition was not listed or not changed, or a replay failed");
}

void BM_Close(benchmark::State& state)
{
    closeOrReopen(state, false);
}

void BM_Reopen(benchmark::State& state)
{
    closeOrReopen(state, true);
}

} // namespace

BENCHMARK(BM_OpenList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_OpenDetail)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(26);
BENCHMARK(BM_Close)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(BM_Reopen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_started) {
        Bench& b = bench();
        if (b.requisicao) dropOwn();
        moduleUnload();
        if (b.host) PQfinish(b.host);
    }
    return 0;
}
