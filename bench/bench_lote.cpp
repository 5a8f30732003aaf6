// The batch requisition by lot with a whole chamber of boxes: Requisitar of 10,000
// ticked boxes (statements and round trips beside the same inserts run raw through
// libpq), and "Marcar todas" over the 10,000 listed rows.
// Needs scale data (the generator gives each company a product with 10,000 available
// boxes in the first chamber of its warehouse):
//   PGDATABASE=kolva_bench db/load.sh --demo --scale 1,100000,1000000,100000,3
//   PGDATABASE=kolva_bench build-bench/bench/bench_lote
#include "NumEdit.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_Requisitar_Produto_Lote.h"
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
#include <QPointer>
#include <array>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <memory>
#include <string_view>

using namespace kolva;
using namespace Qt::StringLiterals;

namespace {

// The least number of available boxes the chosen chamber must hold. The setup refuses a smaller
// one, and both benchmarks skip when fewer rows were listed or ticked.
constexpr int kBoxes = 10000;

// State built once by bench() and shared by both benchmarks: the host session from
// benchmodule::start, the list and detail windows kept alive for the whole run, the chosen chamber
// and product, and the requisition inserted for the run. A non-empty error makes every benchmark
// skip.
struct Bench
{
    PGconn* host = nullptr;
    std::unique_ptr<TF_RequisicaoProduto> list;
    std::unique_ptr<TF_RequisicaoProdutoDetalhe> detail;
    // requisicao stays 0 until the insert returns an id, and main deletes a requisition only when
    // it is non-zero.
    qlonglong requisicao = 0, produto = 0, camara = 0, sequencial = 0;
    QString error;
};

// Set on the first call to bench(). main then tears the module down only when a benchmark actually
// started it, instead of calling bench() and starting it just to stop it.
bool g_started = false;

Bench& bench()
{
    // The lambda runs once, on the first call. Every early return leaves error set, and later
    // calls get the same failed Bench, so the setup is never retried within a run.
    static Bench b = [] {
        g_started = true;
        Bench b;
        b.host = benchmodule::start(&b.error);
        // When the module did not start, return before any statement goes to db().
        if (!b.error.isEmpty()) return b;
        // One run per database at a time: the lock goes with the session, also when the
        // run is killed.
        if (!db().exec(u"select pg_try_advisory_lock(hashtext('bench_lote'))"_s).value(0, 0).toBool()) {
            // There is no unlock anywhere in the shown code, so the lock stays held for as long as
            // its session lives.
            b.error = u"another bench_lote is running on this database"_s;
            return b;
        }
        // What a run killed before its end left behind: its requisition and the items
        // written into it, which still hold their boxes.
        db().execBatch({{u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto in"
                         u" (select id_requisicao_produto from kolva_ven.requisicao_produto"
                         u"   where observacao = 'BENCH LOTE' and codigo_tipo_movimentacao = 9000)"_s,
                         {}},
                        {u"delete from kolva_ven.requisicao_produto"
                         u" where observacao = 'BENCH LOTE' and codigo_tipo_movimentacao = 9000"_s,
                         {}}});
        // The product with the most available boxes in one chamber.
        const data::Result r =
            db().exec(u"select l.codigo_almoxarifado, l.id_camara, l.sequencial_produto, p.codigo_produto,"
                      u" a.codigo_empresa, count(*)"
                      u"  from kolva_pcp.lote_entrada l join kolva_ven.produto p using (sequencial_produto)"
                      u"  join kolva_mat.almoxarifado a on a.codigo_almoxarifado = l.codigo_almoxarifado"
                      u" where l.expedido = 0 and l.cancelado = 0 and l.id_item_pedido_lote is null"
                      u"   and l.id_requisicao_produto_item is null"
                      u" group by 1, 2, 3, 4, 5 order by 6 desc limit 1"_s);
        // This covers both an empty result (no free box anywhere) and a best chamber below kBoxes.
        // For example, a best chamber with 9,999 boxes sets the error.
        if (r.isEmpty() || r.value(0, 5).toLongLong() < kBoxes) {
            b.error = u"the database needs a product with %1 available boxes in one chamber"
                      u" (db/load.sh --scale 1,100000,1000000,100000,3)"_s.arg(kBoxes);
            return b;
        }
        // Column indexes follow the select list: 0 warehouse, 1 chamber, 2 product sequence, 3
        // product code, 4 company, 5 box count.
        b.camara = r.value(0, 1).toLongLong();
        b.sequencial = r.value(0, 2).toLongLong();
        b.produto = r.value(0, 3).toLongLong();
        // An open requisition of that warehouse and company, of a type not accounted.
        b.requisicao =
            db().exec(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                      u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao,"
                      u" observacao)"
                      u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, :e, :a, 9000, "
                      u"'REQ', 'A',"
                      u" 'BENCH LOTE') returning id_requisicao_produto"_s,
                      {{u"e"_s, r.value(0, 4)}, {u"a"_s, r.value(0, 0)}})
                .value(0, 0)
                .toLongLong();
        // The list is published through globals() so code that reaches the requisition list that
        // way finds this instance. Bench owns it until main resets it, after the detail form.
        b.list = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = b.list.get();
        // The list's header query holding just that requisition, as its current row.
        data::Dataset* h = b.list->MainTable;
        // The query is closed before its SQL and parameters are replaced, then reopened. With one
        // matching row, the benchmark's requisition becomes the current row that the detail form
        // and the lot window read.
        h->close();
        h->sql() = QStringList{u"select r.*, a.nome from kolva_ven.requisicao_produto r"_s,
                               u" join kolva_mat.almoxarifado a using (codigo_almoxarifado)"_s,
                               u" where r.id_requisicao_produto = :id"_s};
        // The parameters are cleared first so none of the window's own parameters is left beside
        // :id.
        h->params() = {};
        h->setParam(u"id"_s, b.requisicao);
        h->open();
        // The detail form is built only after the header is open, over the list window.
        b.detail = std::make_unique<TF_RequisicaoProdutoDetalhe>(b.list.get());
        // This field receives the warehouse code, column 0 of the chosen row.
        b.detail->DBEdit1->setText(r.value(0, 0).toString());
        return b;
    }();
    return b;
}

// Returns nullptr after marking the benchmark skipped, and callers return at once. Otherwise it
// returns the shared Bench.
Bench* benchOrSkip(benchmark::State& state)
{
    Bench& b = bench();
    if (!b.error.isEmpty()) {
        state.SkipWithError(b.error.toUtf8().constData());
        return nullptr;
    }
    return &b;
}

// The window as the detail form opens it, shown, with the product's boxes listed (none
// when the listing was refused: its message is among the script's problems).
QPointer<TF_Requisitar_Produto_Lote> listed(Bench& b)
{
    // A QPointer becomes null if the window deletes itself, which is how BM_Requisitar knows
    // whether it still has to delete it.
    QPointer<TF_Requisitar_Produto_Lote> f = new TF_Requisitar_Produto_Lote(b.detail.get());
    f->show();
    // Each value is followed by its exit handler, as leaving the field would do, and then the
    // search runs. Everything inside guard is kept together so a refusal ends the steps.
    ui::guard([&] {
        f->edt_Camara->setValue(double(b.camara));
        f->edt_CamaraExit();
        f->edt_Produto->setValue(double(b.produto));
        f->edt_ProdutoExit();
        f->b_executaClick();
    });
    // Pending events run so the shown window and its grid are settled before callers read or tick
    // rows.
    QApplication::processEvents();
    return f;
}

// The messages the window showed that nobody expected, since `from` of them.
QString unexpected(qsizetype from)
{
    const QStringList problems = ui::script()->problems;
    // For example, with from = 3 and five problems, the fourth and fifth are joined with "; ".
    // With no new problems the result is empty.
    return problems.size() > from ? problems.mid(from).join(u"; "_s) : QString();
}

// Removes every item of the run's requisition. It is called before each write and between the
// floors, so every write starts from an empty requisition.
void dropItems(Bench& b)
{
    db().exec(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
              {{u"id"_s, b.requisicao}});
}

// The same rows through plain libpq: the window's statement with the same arrays
// (PQexecParams) in a transaction, and one single-row insert per box, prepared and
// sent in pipeline mode. Returns seconds; rows written in *rows.
double rawUnnest(const QString& sql, const data::Params& params, int* rows)
{
    // A fresh session for each call. The timer starts only after the connection and the parameter
    // arrays are ready, so the connect time is outside the measurement.
    PGconn* c = rawfloor::hostLikeSession();
    const rawfloor::RawStatement s = rawfloor::rawStatement(sql, params);
    std::vector<const char*> ptrs;
    std::vector<int> lengths;
    for (const auto& v : s.values) {
        // An absent value is passed as a null pointer, which libpq sends as SQL NULL. Its length
        // is 0.
        ptrs.push_back(v ? v->constData() : nullptr);
        lengths.push_back(v ? int(v->size()) : 0);
    }
    QElapsedTimer t;
    t.start();
    // BEGIN and COMMIT are inside the timer, so the floor also pays for the commit of the 10,000
    // rows.
    PQclear(PQexec(c, "BEGIN"));
    PGresult* r = PQexecParams(c, s.sql.constData(), int(ptrs.size()), nullptr, ptrs.data(), lengths.data(),
                               s.formats.data(), 0);
    *rows = PQresultStatus(r) == PGRES_COMMAND_OK ? atoi(PQcmdTuples(r)) : -1;
    if (*rows < 0) qWarning("raw insert: %s", PQresultErrorMessage(r));
    PQclear(r);
    PQclear(PQexec(c, "COMMIT"));
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    PQfinish(c);
    return seconds;
}

// Each array holds one box's row from BM_Requisitar: 0 lot, 1 product sequence, 2 weight, 3
// quantity, 4 unit, 5 unit cost, 6 total. It maps to $1 and $3 to $8, with the requisition id as
// $2.
double rawPipeline(const std::vector<std::array<QByteArray, 7>>& rowsToWrite, const QByteArray& requisicao,
                   int* rows)
{
    PGconn* c = rawfloor::hostLikeSession();
    const char* insert =
        "insert into kolva_ven.requisicao_produto_item (id_lote_entrada, id_requisicao_produto_item,"
        " id_requisicao_produto, sequencial_produto, peso, quantidade, codigo_unidade_digitada, "
        "valor_unitario,"
        " usuario, valor_total, origem)"
        " values ($1, nextval('kolva_ven.sq_requisicao_produto_item'), $2, $3, $4, $5, upper(trim($6)), $7,"
        " session_user, $8, 'P')";
    QElapsedTimer t;
    t.start();
    // The statement is prepared once, before the pipeline starts, and inside the timer.
    PQclear(PQprepare(c, "bench_item", insert, 0, nullptr));
    // In pipeline mode every statement is only queued. The single sync ends the batch, and then
    // results are read in the order the statements were sent.
    PQenterPipelineMode(c);
    PQsendQueryParams(c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
    for (const auto& v : rowsToWrite) {
        const char* p[8] = {v[0].constData(), requisicao.constData(), v[1].constData(), v[2].constData(),
                            v[3].constData(), v[4].constData(),       v[5].constData(), v[6].constData()};
        PQsendQueryPrepared(c, "bench_item", 8, p, nullptr, nullptr, 0);
    }
    PQsendQueryParams(c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
    PQpipelineSync(c);
    int written = 0;
    bool ok = true;
    // The loop reads results until the sync's own result comes back, so every queued statement has
    // been accounted for before the pipeline ends.
    for (;;) {
        PGresult* r = PQgetResult(c);
        if (!r) continue; // between the results of two statements
        const auto st = PQresultStatus(r);
        if (st == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        // Only INSERT results are counted, so BEGIN and COMMIT add nothing. For 10,000 boxes,
        // written reaches 10,000.
        if (st == PGRES_COMMAND_OK && std::string_view(PQcmdStatus(r)).starts_with("INSERT")) ++written;
        // After an error, the server returns the following statements as aborted. Either status
        // turns the whole count into -1.
        if (st == PGRES_FATAL_ERROR || st == PGRES_PIPELINE_ABORTED) ok = false;
        PQclear(r);
    }
    PQexitPipelineMode(c);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    PQfinish(c);
    *rows = ok ? written : -1;
    return seconds;
}

// Requisitar of every listed box (10,000), from the click to the detail grid reloaded.
void BM_Requisitar(benchmark::State& state)
{
    Bench* b = benchOrSkip(state);
    if (!b) return;
    int rows = 0, items = 0, floorRows = 0, pipelineRows = 0;
    double floorSeconds = 0, pipelineSeconds = 0;
    data::Connection::Stats stats;
    timing::Samples samples(u"BM_Requisitar"_s);
    ui::Script& script = *ui::script();
    QString trouble;
    for (auto _ : state) {
        // The setup is untimed: clear the items, list the boxes, tick them all, and build the
        // floor rows.
        state.PauseTiming();
        dropItems(*b);
        // Only the problems raised after this point belong to this iteration.
        const qsizetype problemsBefore = script.problems.size();
        QPointer<TF_Requisitar_Produto_Lote> f = listed(*b);
        rows = f->Q_ConsultaGrid->recordCount();
        f->B_SelecionarTodos_NFSClick();
        // What the window sends, for the floor.
        std::vector<std::array<QByteArray, 7>> raw;
        data::Dataset* q = f->Q_ConsultaGrid;
        // The average cost is computed once, from the header's company and date and the first
        // listed row's material. It is used as the unit value of every row.
        const double custo = f->BuscaCustoMedio(b->list->MainTable->field(u"codigo_empresa"_s).value(),
                                                b->list->MainTable->field(u"data_movimento"_s).value(),
                                                q->valueAt(0, q->fieldIndex(u"codigo_material"_s)));
        for (int i = 0; i < q->recordCount(); ++i) {
            auto v = [&](const char* field) {
                return q->valueAt(i, q->fieldIndex(QString::fromUtf8(field)));
            };
            const double total = lote::valorTotal(custo, v("Unidade").toString(), v("Peso Liq.").toDouble(),
                                                  v("Qtd.").toDouble());
            // Numbers are written with 17 significant digits so each double reads back to the same
            // value in the floors.
            raw.push_back(
                {v("id_lote_entrada").toString().toUtf8(), v("sequencial_produto").toString().toUtf8(),
                 QByteArray::number(v("Peso Liq.").toDouble(), 'g', 17),
                 QByteArray::number(v("Qtd.").toDouble(), 'g', 17), v("Unidade").toString().toUtf8(),
                 QByteArray::number(custo, 'g', 17), QByteArray::number(total, 'g', 17)});
        }
        // The clerk's OK to what the run says it did, before the window closes.
        script.answer(lote::mensagemRequisitadas(rows));
        // The statistics are reset just before the timed click, so they cover only Requisitar.
        db().resetStats();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();

        // guard reports whether the click ran to its end. A false result with no problem message
        // is still reported as trouble below.
        const bool finished = ui::guard([&] { f->B_RequisitarClick(); });

        samples.op(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        stats = db().stats();
        items = b->detail->qryRequisicaoProdutoItem->recordCount();
        // The window is deleted only when it still exists, because it may have deleted itself
        // while requisitioning.
        if (f) delete f.data();
        QApplication::processEvents();
        trouble = script.verify().mid(problemsBefore).join(u"; "_s);
        if (!finished && trouble.isEmpty()) trouble = u"Requisitar did not finish"_s;
        // On trouble, the items just written are removed so the database stays clean. The loop
        // then stops, and the counters are skipped after it.
        if (!trouble.isEmpty()) {
            dropItems(*b);
            state.SkipWithError(trouble.toUtf8().constData());
            break;
        }

        // The floor: the same rows again, raw.
        dropItems(*b);
        // The floor rows are turned back from text into numbers, one array per column, for the
        // single array-parameter insert.
        std::vector<QVariant> ids, produtos, pesos, quantidades, unidades, unitarios, totais;
        for (const auto& r : raw) {
            ids.push_back(r[0].toLongLong());
            produtos.push_back(r[1].toLongLong());
            pesos.push_back(r[2].toDouble());
            quantidades.push_back(r[3].toDouble());
            unidades.push_back(QString::fromUtf8(r[4]));
            unitarios.push_back(r[5].toDouble());
            totais.push_back(r[6].toDouble());
        }
        const QString sql =
            u"insert into kolva_ven.requisicao_produto_item (id_lote_entrada, id_requisicao_produto_item,"
            u" id_requisicao_produto, sequencial_produto, codigo_objeto_custo, peso, quantidade,"
            u" codigo_unidade_digitada, valor_unitario, usuario, valor_total, codigo_empenho, origem)"
            u" select u.id_lote_entrada, nextval('kolva_ven.sq_requisicao_produto_item'), "
            u":id_requisicao_produto,"
            u" u.sequencial_produto, null, u.peso, u.quantidade, upper(trim(u.codigo_unidade_digitada)),"
            u" u.valor_unitario, session_user, u.valor_total, null, 'P'"
            u"  from unnest(cast(:ids as bigint[]), cast(:produtos as bigint[]), cast(:pesos as numeric[]),"
            u"  cast(:quantidades as numeric[]), cast(:unidades as varchar[]), cast(:unitarios as numeric[]),"
            u"  cast(:totais as numeric[])) as u(id_lote_entrada, sequencial_produto, peso, quantidade,"
            u"  codigo_unidade_digitada, valor_unitario, valor_total)"_s;
        // The first floor is one statement that unnests the arrays, run under the same transaction
        // handling as rawUnnest.
        const double unnestSeconds = rawUnnest(sql,
                                               {{u"id_requisicao_produto"_s, b->requisicao},
                                                {u"ids"_s, lote::numberArray(ids)},
                                                {u"produtos"_s, lote::numberArray(produtos)},
                                                {u"pesos"_s, lote::numberArray(pesos)},
                                                {u"quantidades"_s, lote::numberArray(quantidades)},
                                                {u"unidades"_s, lote::textArray(unidades)},
                                                {u"unitarios"_s, lote::numberArray(unitarios)},
                                                {u"totais"_s, lote::numberArray(totais)}},
                                               &floorRows);
        floorSeconds += unnestSeconds;
        samples.floor(unnestSeconds);
        dropItems(*b);
        // The second floor writes the same rows one prepared insert each, through the pipeline.
        const double piped = rawPipeline(raw, QByteArray::number(b->requisicao), &pipelineRows);
        pipelineSeconds += piped;
        samples.floor(piped, "floor_pipeline");
        // This leaves the requisition empty for the next iteration.
        dropItems(*b);
        state.ResumeTiming();
    }
    if (!trouble.isEmpty()) return;
    const double n = double(state.iterations());
    state.counters["boxes"] = rows;
    state.counters["items_shown"] = items;
    state.counters["statements"] = double(stats.statements);
    state.counters["round_trips"] = double(stats.roundTrips);
    // max keeps the division defined when no box was listed.
    state.counters["statements_per_box"] = double(stats.statements) / std::max(rows, 1);
    state.counters["server_ms"] = double(stats.nanoseconds) / 1e6;
    // Both floors are averaged over the iterations. The statement counts come from the last
    // iteration only.
    state.counters["floor_unnest_ms"] = floorSeconds / n * 1000;
    state.counters["floor_pipeline_ms"] = pipelineSeconds / n * 1000;
    // The result is kept only if at least kBoxes were listed and the grid and both floors all hold
    // that same number of rows.
    if (rows < kBoxes || items != rows || floorRows != rows || pipelineRows != rows)
        state.SkipWithError("the window, the floor and the pipeline wrote different rows");
}

// "Marcar todas" over the listed 10,000 rows of a shown window, up to the grid repainted.
void BM_MarcarTodas(benchmark::State& state)
{
    // The window is listed once, outside the loop. Each iteration unticks every row and repaints
    // while the timer is paused, then ticks every row and repaints while it runs.
    Bench* b = benchOrSkip(state);
    if (!b) return;
    const qsizetype problemsBefore = ui::script()->problems.size();
    QPointer<TF_Requisitar_Produto_Lote> f = listed(*b);
    int ticked = 0;
    timing::Samples samples(u"BM_MarcarTodas"_s);
    // Round trips are taken as the difference from this baseline, so the listing done by listed()
    // does not count.
    const qint64 tripsBefore = db().stats().roundTrips;
    for (auto _ : state) {
        state.PauseTiming();
        f->B_DesmarcarTodos_NFSClick();
        f->cxGrid1DBTableView1->viewport()->repaint();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        f->B_SelecionarTodos_NFSClick();
        f->cxGrid1DBTableView1->viewport()->repaint();
        samples.op(double(t.nsecsElapsed()) / 1e9);
    }
    data::Dataset* q = f->Q_ConsultaGrid;
    // The sel values are summed, so a fully ticked grid gives a sum equal to its row count.
    for (int i = 0; i < q->recordCount(); ++i)
        ticked += q->valueAt(i, q->fieldIndex(u"sel"_s)).toInt();
    state.counters["rows"] = q->recordCount();
    state.counters["ticked"] = ticked;
    // Per operation: the ticks live in the window's rows, so none is expected.
    state.counters["round_trips"] = double(db().stats().roundTrips - tripsBefore) /
                                    double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // Unexpected messages are checked before the tick count, so a refused listing is reported by
    // its own message.
    if (const QString trouble = unexpected(problemsBefore); !trouble.isEmpty())
        state.SkipWithError(trouble.toUtf8().constData());
    else if (ticked != q->recordCount() || ticked < kBoxes)
        state.SkipWithError("not every row ticked");
    delete f.data();
}

} // namespace

// MarcarTodas runs first, on an empty requisition. Requisitar is fixed at three iterations, each
// of which writes and removes 10,000 items three times.
BENCHMARK(BM_MarcarTodas)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Requisitar)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // The offscreen platform is used unless the environment already names one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Offscreen nobody clicks: every message is answered at once, as queued, and one not
    // queued is a problem the benchmark reports (answered as a cancel would) instead of
    // a modal box waiting forever.
    ui::Script script(ui::Script::Loop::Direct);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleanup follows the setup in reverse: the items, then the requisition, then the detail form
    // before the list it was built over, then the module, and the host session last.
    if (g_started) {
        Bench& b = bench();
        if (b.requisicao) {
            dropItems(b);
            db().exec(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                      {{u"id"_s, b.requisicao}});
        }
        b.detail.reset();
        b.list.reset();
        moduleUnload();
        if (b.host) PQfinish(b.host);
    }
    return 0;
}
