// One own-label item posted through the item editor at scale data (1M boxes): the save
// (every posting rule, the insert, the commit) with its statements and round trips,
// beside the same statements with the same values run raw through libpq.
// Needs scale data:
//   PGDATABASE=kolva_bench db/load.sh --demo --scale 1,100000,1000000,100000,3
//   PGDATABASE=kolva_bench build-bench/bench/bench_item
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_RequisicaoProdutoItem.h"
#include "connection.h"
#include "dataset.h"
#include "module_globals.h"
#include "modulestart.h"
#include "rawfloor.h"
#include "samples.h"
#include "ui.h"
#include "wiring.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHash>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <memory>
#include <utility>
#include <vector>

using namespace kolva;
using namespace Qt::StringLiterals;

namespace {

constexpr qlonglong kScaleBoxes = 5000000000;  // the generator's box numbers start here
constexpr qlonglong kPallet = 990000050;       // the bench's own pallet (company 1, warehouse 10, product 1)
constexpr qlonglong kPalletBoxes = 8300000000; // box numbers (and lot keys) of its boxes
constexpr int kBoxesPerPallet = 50;

struct Bench
{
    PGconn* host = nullptr;
    std::unique_ptr<TF_RequisicaoProduto> list;
    std::unique_ptr<TF_RequisicaoProdutoDetalhe> detail;
    qlonglong requisicao = 0;
    qlonglong requisicaoPallet = 0; // company 1, warehouse 10, for the pallet
    QString caixa;
    QString error;
};

bool g_started = false;

// The bench's pallet, its boxes and its requisition (also what a stopped run left).
void dropPallet()
{
    db().exec(
        u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto in"
        u" (select id_requisicao_produto from kolva_ven.requisicao_produto where observacao = 'BENCH PALLET')"_s);
    db().exec(u"delete from kolva_ven.requisicao_produto where observacao = 'BENCH PALLET'"_s);
    db().exec(u"delete from kolva_pcp.lote_entrada where id_pallet = :p"_s, {{u"p"_s, kPallet}});
    db().exec(u"delete from kolva_pcp.pallet where id_pallet = :p"_s, {{u"p"_s, kPallet}});
}

Bench& bench()
{
    static Bench b = [] {
        g_started = true;
        Bench b;
        b.host = benchmodule::start(&b.error);
        if (!b.error.isEmpty()) return b;
        const qlonglong boxes =
            db().exec(u"select count(*) from kolva_pcp.lote_entrada"_s).value(0, 0).toLongLong();
        // A free box of the scale data, produced before today, on no pallet.
        const data::Result r =
            db().exec(u"select l.numero_caixa, l.codigo_almoxarifado, a.codigo_empresa"
                      u"  from kolva_pcp.lote_entrada l"
                      u"  join kolva_mat.almoxarifado a on a.codigo_almoxarifado = l.codigo_almoxarifado"
                      u" where l.numero_caixa > :base and l.expedido = 0 and l.cancelado = 0"
                      u"   and l.id_item_pedido_lote is null and l.id_requisicao_produto_item is null"
                      u"   and coalesce(l.bloqueado, 0) = 0 and l.id_pallet is null"
                      u"   and l.data_producao < current_date"
                      u" order by l.id_lote_entrada desc limit 1"_s,
                      {{u"base"_s, kScaleBoxes}});
        if (boxes < 1000000 || r.isEmpty()) {
            b.error = u"the database needs the scale data (db/load.sh --scale 1,100000,1000000,100000,3)"_s;
            return b;
        }
        b.caixa = QString::number(r.value(0, 0).toLongLong());
        b.requisicao =
            db().exec(
                    u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                    u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao,"
                    u" observacao)"
                    u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, :e, :a, 9000, 'REQ',"
                    u" 'A', 'BENCH ITEM') returning id_requisicao_produto"_s,
                    {{u"e"_s, r.value(0, 2)}, {u"a"_s, r.value(0, 1)}})
                .value(0, 0)
                .toLongLong();
        // A pallet of 50 available boxes, made here when the data has none (removed at the end).
        dropPallet();
        db().exec(u"insert into kolva_pcp.pallet (id_pallet, tipo, sequencial_produto, codigo_almoxarifado,"
                  u" data_montagem) values (:p, 'U', 1, 10, current_date - 1)"_s,
                  {{u"p"_s, kPallet}});
        db().exec(u"insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa,"
                  u" sequencial_produto, peso, quantidade, data_producao, data_etiqueta, codigo_almoxarifado,"
                  u" id_camara, id_pallet, expedido, cancelado, bloqueado, liberado, especie_movimento,"
                  u" id_parametro_lote)"
                  u" select cast(:first as bigint) + i, 1, cast(:first as bigint) + i, 1, 4 + i / 100.0, 1,"
                  u" current_date - 1 + time '07:00', current_date - 1 + time '07:00', 10, 1, :p, 0, 0, 0, 1,"
                  u" 'PRD', 2"
                  u" from generate_series(0, :n - 1) i"_s,
                  {{u"first"_s, kPalletBoxes}, {u"p"_s, kPallet}, {u"n"_s, kBoxesPerPallet}});
        b.requisicaoPallet =
            db().exec(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                      u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao,"
                      u" observacao) values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, "
                      u"10, 5,"
                      u" 'REQ', 'A', 'BENCH PALLET') returning id_requisicao_produto"_s)
                .value(0, 0)
                .toLongLong();
        b.list = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = b.list.get();
        // The list's header query holding just that requisition, as its current row (with the
        // movement type's columns the list reads).
        data::Dataset* h = b.list->MainTable;
        h->close();
        h->sql() = QStringList{
            u"select r.*, a.nome, t.descricao, t.necessita_aprovacao, t.sobra_producao, t.conta_sobra,"_s,
            u" t.obj_custo_sobra, t.requer_objeto_custo from kolva_ven.requisicao_produto r"_s,
            u" join kolva_mat.almoxarifado a using (codigo_almoxarifado)"_s,
            u" join kolva_mat.tipo_movimentacao t using (codigo_tipo_movimentacao)"_s,
            u" where r.id_requisicao_produto = :id"_s};
        h->params() = {};
        h->setParam(u"id"_s, b.requisicao);
        h->open();
        h->edit();
        b.detail = std::make_unique<TF_RequisicaoProdutoDetalhe>(b.list.get());
        data::Dataset* q = b.detail->qryRequisicaoProdutoItem;
        q->setParam(u"id_requisicao_produto"_s, double(b.requisicao));
        q->open();
        return b;
    }();
    return b;
}

void dropItems(Bench& b)
{
    db().exec(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
              {{u"id"_s, b.requisicao}});
}

// The statements again on a session of their own (kept, warm, as the module's is), in one
// transaction, with the values the editor bound: each through PQexecParams (planned with
// its values every time), or, with `prepared`, through PQexecPrepared of a statement the
// session prepared at its first use (as the module does). Seconds; false on any error.
bool rawReplay(PGconn* c, const std::vector<std::pair<QString, data::Params>>& statements, bool prepared,
               QHash<QByteArray, QByteArray>& names, double* seconds)
{
    std::vector<rawfloor::RawStatement> raw;
    for (const auto& [sql, params] : statements)
        raw.push_back(rawfloor::rawStatement(sql, params));
    bool ok = true;
    QElapsedTimer t;
    t.start();
    PQclear(PQexec(c, "BEGIN"));
    for (const rawfloor::RawStatement& s : raw) {
        std::vector<const char*> ptrs;
        std::vector<int> lengths;
        for (const auto& v : s.values) {
            ptrs.push_back(v ? v->constData() : nullptr);
            lengths.push_back(v ? int(v->size()) : 0);
        }
        PGresult* r = nullptr;
        if (prepared) {
            auto name = names.find(s.sql);
            if (name == names.end()) {
                name = names.insert(s.sql, "bench_item_" + QByteArray::number(names.size()));
                PQclear(PQprepare(c, name->constData(), s.sql.constData(), int(ptrs.size()), nullptr));
            }
            r = PQexecPrepared(c, name->constData(), int(ptrs.size()), ptrs.data(), lengths.data(),
                               s.formats.data(), 0);
        } else {
            r = PQexecParams(c, s.sql.constData(), int(ptrs.size()), nullptr, ptrs.data(), lengths.data(),
                             s.formats.data(), 0);
        }
        const auto st = PQresultStatus(r);
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
            qWarning("raw replay: %s", PQresultErrorMessage(r));
            ok = false;
        }
        // Every value read, as the module reads them.
        qint64 bytes = 0;
        for (int row = 0; row < PQntuples(r); ++row)
            for (int col = 0; col < PQnfields(r); ++col)
                bytes += PQgetlength(r, row, col);
        benchmark::DoNotOptimize(bytes);
        PQclear(r);
    }
    PGresult* commit = PQexec(c, "COMMIT");
    ok = ok && PQresultStatus(commit) == PGRES_COMMAND_OK;
    PQclear(commit);
    *seconds = double(t.nsecsElapsed()) / 1e9;
    return ok;
}

// "&Grava" of a new own-label item whose box was read: from the click to the item
// committed and the window closed.
void BM_GravaItemEtiquetaPropria(benchmark::State& state)
{
    Bench& b = bench();
    if (!b.error.isEmpty()) {
        state.SkipWithError(b.error.toUtf8().constData());
        return;
    }
    TF_RequisicaoProdutoItem* editor = b.detail->F_RequisicaoProdutoItem;
    data::Dataset* q = b.detail->qryRequisicaoProdutoItem;
    double editorSeconds = 0, rawSeconds = 0, preparedSeconds = 0;
    QHash<QByteArray, QByteArray> names;
    qint64 statements = 0, roundTrips = 0, rawStatements = 0;
    bool ok = true;
    PGconn* raw = rawfloor::hostLikeSession();
    timing::Samples samples(u"BM_GravaItemEtiquetaPropria"_s, 6);
    for (auto _ : state) {
        dropItems(b);
        std::vector<std::pair<QString, data::Params>> seen;
        double seconds = 0;
        data::Connection::Stats stats;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoItem"_s, [&](QDialog*) {
            q->field(u"numero_caixa"_s).setValue(b.caixa);
            editor->edNumeroCaixaExit();
            db().resetStats();
            db().onStatement = [&](const QString& sql, const data::Params& p) { seen.emplace_back(sql, p); };
            QElapsedTimer t;
            t.start();
            editor->B_GravaClick();
            seconds = double(t.nsecsElapsed()) / 1e9;
            db().onStatement = nullptr;
            // The save's own: not the editor's opening for the next item below.
            stats = db().stats();
            return 1;
        });
        editor->NovoRegistro(q);
        ok =
            ok && script.verify().isEmpty() &&
            db().exec(
                    u"select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                    {{u"id"_s, b.requisicao}})
                    .value(0, 0)
                    .toInt() == 1;
        dropItems(b);
        double rawTime = 0, preparedTime = 0;
        ok = rawReplay(raw, seen, false, names, &rawTime) && ok;
        dropItems(b);
        ok = rawReplay(raw, seen, true, names, &preparedTime) && ok;
        dropItems(b);
        preparedSeconds += preparedTime;
        samples.op(seconds);
        samples.floor(preparedTime, "floor_prepared");
        samples.floor(rawTime);
        state.SetIterationTime(seconds);
        editorSeconds += seconds;
        rawSeconds += rawTime;
        statements = stats.statements;
        roundTrips = stats.roundTrips;
        rawStatements = qint64(seen.size()) + 2; // with BEGIN and COMMIT
    }
    PQfinish(raw);
    const double n = double(state.iterations());
    state.counters["statements"] = double(statements);
    state.counters["round_trips"] = double(roundTrips);
    state.counters["raw_statements"] = double(rawStatements);
    state.counters["editor_ms"] = editorSeconds / n * 1000;
    state.counters["raw_ms"] = rawSeconds / n * 1000;
    state.counters["raw_prepared_ms"] = preparedSeconds / n * 1000;
    state.counters["ratio"] = rawSeconds > 0 ? editorSeconds / rawSeconds : 0;
    state.counters["ratio_prepared"] = preparedSeconds > 0 ? editorSeconds / preparedSeconds : 0;
    if (!ok) state.SkipWithError("an item was not written, or the raw replay failed");
}

// "&Grava" in pallet mode: the pallet read (its boxes' product, account and cost object
// filled in, outside the timing), then from the click to the 50 boxes committed as items,
// the item grid read again and the window closed.
void BM_GravaPallet(benchmark::State& state)
{
    Bench& b = bench();
    if (!b.error.isEmpty()) {
        state.SkipWithError(b.error.toUtf8().constData());
        return;
    }
    TF_RequisicaoProdutoItem* editor = b.detail->F_RequisicaoProdutoItem;
    data::Dataset* h = b.list->MainTable;
    data::Dataset* q = b.detail->qryRequisicaoProdutoItem;
    // The header holding the pallet's requisition while this runs.
    auto header = [&](qlonglong id) {
        if (h->isEditing()) h->cancel();
        h->close();
        h->setParam(u"id"_s, id);
        h->open();
        h->edit();
        q->close();
        q->setParam(u"id_requisicao_produto"_s, double(id));
        q->open();
    };
    header(b.requisicaoPallet);
    auto drop = [&] {
        db().exec(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                  {{u"id"_s, b.requisicaoPallet}});
    };
    timing::Samples samples(u"BM_GravaPallet"_s, 6);
    QHash<QByteArray, QByteArray> names;
    PGconn* raw = rawfloor::hostLikeSession();
    qint64 statements = 0, roundTrips = 0;
    int written = 0;
    bool ok = true;
    for (auto _ : state) {
        drop();
        std::vector<std::pair<QString, data::Params>> seen;
        double seconds = 0;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoItem"_s, [&](QDialog*) {
            editor->cbPallet->click();
            editor->edPallet->setText(QString::number(kPallet));
            editor->edPalletExit();
            editor->edtEmpenhoExit();
            editor->edObjCustoPallet->setText(u"102"_s);
            editor->edObjCustoPalletExit();
            db().resetStats();
            db().onStatement = [&](const QString& sql, const data::Params& p) { seen.emplace_back(sql, p); };
            QElapsedTimer t;
            t.start();
            editor->B_GravaClick();
            seconds = double(t.nsecsElapsed()) / 1e9;
            db().onStatement = nullptr;
            // The save's own: not the editor's opening for the next item below.
            statements = db().stats().statements;
            roundTrips = db().stats().roundTrips;
            return 1;
        });
        editor->NovoRegistro(q);
        written = db().exec(u"select count(*) from kolva_ven.requisicao_produto_item"
                            u" where id_requisicao_produto = :id"_s,
                            {{u"id"_s, b.requisicaoPallet}})
                      .value(0, 0)
                      .toInt();
        ok = ok && script.verify().isEmpty() && written == kBoxesPerPallet;
        drop();
        double rawTime = 0, preparedTime = 0;
        ok = rawReplay(raw, seen, false, names, &rawTime) && ok;
        drop();
        ok = rawReplay(raw, seen, true, names, &preparedTime) && ok;
        state.SetIterationTime(seconds);
        samples.op(seconds);
        samples.floor(rawTime);
        samples.floor(preparedTime, "floor_prepared");
    }
    drop();
    PQfinish(raw);
    header(b.requisicao);
    state.counters["boxes"] = written;
    state.counters["statements"] = double(statements);
    state.counters["round_trips"] = double(roundTrips);
    if (!ok) state.SkipWithError("the pallet's 50 items were not written, or the raw replay failed");
}

} // namespace

BENCHMARK(BM_GravaItemEtiquetaPropria)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_GravaPallet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(26);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A station without a reader: the item editor opens no port (the demo data gives the
    // machine's own station one, which a bench machine may not have).
    qputenv("ClientName", "BENCHITEM");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_started) {
        Bench& b = bench();
        if (b.requisicao) {
            dropItems(b);
            db().exec(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                      {{u"id"_s, b.requisicao}});
            dropPallet();
        }
        b.detail.reset();
        b.list.reset();
        moduleUnload();
        if (b.host) PQfinish(b.host);
    }
    return 0;
}
