// Barcode scans into a production-leftover requisition that already holds 1,000 items,
// at scale (the scale data's million boxes beside the bench's own): per scan, from the
// reader's packet to the stored item and the grid re-read, median and 95th percentile,
// with statements and round trips per scan beside the same statements run raw through
// libpq (PQexecParams, every value read).
//   PGDATABASE=kolva_bench db/load.sh --demo --scale 1,100000,1000000,100000,3
//   PGDATABASE=kolva_bench build-bench/bench/bench_leitura
#include "DataPacket.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "connection.h"
#include "dataset.h"
#include "module_globals.h"
#include "modulestart.h"
#include "rawfloor.h"
#include "samples.h"
#include "ui.h"
#include "wiring.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QToolButton>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <memory>

using namespace kolva;
using namespace Qt::StringLiterals;

namespace {

// Requisition 777 is filled with this many items before timing, so each timed scan adds one to a
// grid that already holds 1,000 rows; scanning starts at box kFirstBox + kItems.
constexpr int kItems = 1000;                // items the requisition holds before the first scan
// Together with kItems, 4,000 boxes are generated; the warm-up plus the 100 timed iterations use
// boxes 1,000 to 1,100.
constexpr int kScans = 3000;                // boxes waiting to be scanned
constexpr qlonglong kFirstBox = 8000000000; // box numbers (and lot keys) of the bench's boxes
constexpr int kMinBoxes = 1000000;

// Built once by bench(): the module's host session, a second session for raw replays, the open
// requisition list, and the scan cursor.
struct Bench
{
    PGconn* host = nullptr;
    PGconn* raw = nullptr;
    std::unique_ptr<TF_RequisicaoProduto> list;
    qlonglong requisicao = 0;
    // Offset from kFirstBox; incremented after each scan, including the warm-up, so no box is
    // scanned twice in one run.
    qlonglong next = kItems; // the next box to scan, from kFirstBox
    QString error;
};

bool g_started = false;

// Builds the 20-character label fed to the reader: "1001", the box zero-padded to 10 digits, then
// "001000". Box 8000001000 gives "10018000001000001000".
QString label20(qlonglong box)
{
    return u"1001"_s + u"%1"_s.arg(box, 10, 10, QChar(u'0')) + u"001000"_s;
}

Bench& bench()
{
    // A function-local static, so setup runs once however many benchmarks call bench(); g_started
    // tells main whether cleanup is needed.
    static Bench b = [] {
        g_started = true;
        Bench b;
        b.host = benchmodule::start(&b.error);
        // The raw session is opened before the error check, so main finishes it even when setup
        // stops early.
        b.raw = rawfloor::hostLikeSession();
        if (!b.error.isEmpty()) return b;
        // Fewer than kMinBoxes lots means the scale data is missing; the run is skipped with this
        // message instead of timing against a small table.
        if (db().exec(u"select count(*) from kolva_pcp.lote_entrada"_s).value(0, 0).toLongLong() <
            kMinBoxes) {
            b.error = u"the database needs %1 boxes (db/load.sh --scale 1,100000,1000000,100000,3)"_s.arg(
                kMinBoxes);
            return b;
        }
        // Leftover boxes of order 500 (product 1001, warehouse 10), as many as the scans need.
        db().exec(
            u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto in"
            " (select id_requisicao_produto from kolva_ven.requisicao_produto where observacao = 'BENCH LEITURA')"_s);
        db().exec(u"delete from kolva_ven.requisicao_produto where observacao = 'BENCH LEITURA'"_s);
        // "on conflict do nothing" lets a rerun keep boxes left by an earlier run. Weights cycle
        // as 4 + (i % 300) / 100, so i = 299 gives 6.99 and i = 300 gives 4.00 again.
        db().exec(
            u"insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa,"
            " sequencial_produto, peso, quantidade, data_producao, data_etiqueta, codigo_almoxarifado, "
            "id_camara,"
            " expedido, cancelado, bloqueado, liberado, especie_movimento, id_parametro_lote, id_tabela_pcp)"
            " select cast(:first as bigint) + i, 1, cast(:first as bigint) + i, 1, 4 + (i % 300) / 100.0, 1, "
            "current_date - 1 + time '07:00',"
            " current_date - 1 + time '07:00', 10, 1, 0, 0, 0, 1, 'PRD', 2, 500"
            " from generate_series(0, :n - 1) i on conflict do nothing"_s,
            {{u"first"_s, kFirstBox}, {u"n"_s, kItems + kScans}});
        // The requisition is created fresh on each run after any earlier 'BENCH LEITURA' rows are
        // deleted; its returned key drives every later query.
        b.requisicao =
            db().exec(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                      " codigo_empresa, codigo_almoxarifado, documento, codigo_tipo_movimentacao, especie,"
                      " id_tabela_pcp, situacao, observacao)"
                      " values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, '777', 2, "
                      "'SOB',"
                      " 500, 'A', 'BENCH LEITURA') returning id_requisicao_produto"_s)
                .value(0, 0)
                .toLongLong();
        // Pre-fills the first kItems boxes as items, with valor_total rounded to 6 places. A
        // weight of 4.5 gives round(39.9 * 4.5, 6) = 179.55.
        db().exec(
            u"insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, "
            u"id_requisicao_produto,"
            " id_lote_entrada, sequencial_produto, codigo_objeto_custo, codigo_empenho, peso, quantidade,"
            " codigo_unidade_digitada, valor_unitario, valor_total, usuario, origem, nome_terminal)"
            " select nextval('kolva_ven.sq_requisicao_produto_item'), :r, l.id_lote_entrada, 1, 102, 311003,"
            " l.peso, 1, 'KG', 39.9, round(39.9 * l.peso, 6), session_user, 'P', 'BENCH'"
            " from kolva_pcp.lote_entrada l where l.id_lote_entrada between cast(:first as bigint) and cast(:first as bigint) + cast(:n as bigint) - 1"_s,
            {{u"r"_s, b.requisicao}, {u"first"_s, kFirstBox}, {u"n"_s, kItems}});
        // Refreshes planner statistics after thousands of new lots, so the timed scans are planned
        // against the current table size.
        db().exec(u"analyze kolva_pcp.lote_entrada"_s);
        b.list = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = b.list.get();
        // Showing the list and processing events lets it load its rows; locate then makes the
        // bench requisition the current row that B_Altera opens. If it is not found, the run is
        // skipped.
        b.list->show();
        QApplication::processEvents();
        if (!b.list->MainTable->locate(u"id_requisicao_produto"_s, b.requisicao))
            b.error = u"the bench requisition is not listed"_s;
        return b;
    }();
    return b;
}

// One statement seen through db().onStatement, kept in send order.
struct Captured
{
    QString sql;
    data::Params params;
    // Read from the round-trip counter when the statement is reported, so statements batched into
    // one trip share a number.
    qint64 trip = 0; // the round trip it went in (statements of one batch share it)
};

// One scan's statements as the module sent them, for bench_capacidade: a JSON object with
// the scan's box, label, requisition and item key, and the statements ($n text, values,
// round trip).
void writeCapture(const QString& path, const std::vector<Captured>& statements, qlonglong box,
                  qlonglong requisicao, qlonglong item)
{
    // Null parameters become JSON null. If the file cannot be opened, nothing is written and no
    // error is reported.
    QJsonArray list;
    for (const Captured& c : statements) {
        const rawfloor::RawStatement r = rawfloor::rawStatement(c.sql, c.params);
        QJsonArray values;
        for (const auto& v : r.values)
            values.append(v ? QJsonValue(QString::fromUtf8(*v)) : QJsonValue());
        list.append(
            QJsonObject{{u"trip"_s, c.trip}, {u"sql"_s, QString::fromUtf8(r.sql)}, {u"values"_s, values}});
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(QJsonDocument(QJsonObject{{u"box"_s, QString::number(box)},
                                      {u"label"_s, label20(box)},
                                      {u"requisicao"_s, QString::number(requisicao)},
                                      {u"item"_s, QString::number(item)},
                                      {u"statements"_s, list}})
                .toJson());
}

// The statements of one scan again, raw, on a session of their own. Seconds; false on an error.
bool replayRaw(PGconn* c, const std::vector<Captured>& statements, double* seconds)
{
    // Each statement goes through PQexecParams on its own, with no BEGIN or COMMIT sent here. A
    // failing statement is logged and the rest still run.
    bool ok = true;
    QElapsedTimer t;
    t.start();
    for (const Captured& s : statements) {
        const rawfloor::RawStatement r = rawfloor::rawStatement(s.sql, s.params);
        std::vector<const char*> ptrs;
        std::vector<int> lengths;
        for (const auto& v : r.values) {
            ptrs.push_back(v ? v->constData() : nullptr);
            lengths.push_back(v ? int(v->size()) : 0);
        }
        PGresult* res = PQexecParams(c, r.sql.constData(), int(ptrs.size()), nullptr, ptrs.data(),
                                     lengths.data(), r.formats.data(), 0);
        const auto st = PQresultStatus(res);
        if (st == PGRES_TUPLES_OK) {
            qint64 bytes = 0;
            for (int row = 0; row < PQntuples(res); ++row)
                for (int col = 0; col < PQnfields(res); ++col)
                    bytes += PQgetlength(res, row, col) + (*PQgetvalue(res, row, col) != 0);
            benchmark::DoNotOptimize(bytes);
        } else if (st != PGRES_COMMAND_OK) {
            qWarning("raw: %s", PQresultErrorMessage(res));
            ok = false;
        }
        PQclear(res);
    }
    *seconds = double(t.nsecsElapsed()) / 1e9;
    return ok;
}

// Takes the vector by value, so sorting leaves the caller's order intact. It rounds to the nearest
// rank: 100 values at p = 0.95 give index size_t(94.05 + 0.5) = 94, and p = 0.5 gives index 50. An
// empty vector gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// One box per iteration: the reader's packet, the scan, the item stored, the grid re-read.
void BM_ScanPacket(benchmark::State& state)
{
    Bench& b = bench();
    if (!b.error.isEmpty()) {
        state.SkipWithError(b.error.toUtf8().constData());
        return;
    }
    // Parallel per-iteration vectors: scans[i] and floors[i] come from the same box.
    std::vector<double> scans, floors;
    qint64 statements = 0, roundTrips = 0, rawStatements = 0;
    int refused = 0, floorErrors = 0, itemsAtEnd = 0;
    ui::Script script;
    // The whole benchmark loop runs inside this callback, which fires when B_Altera (below) opens
    // the detail dialog modally; its return value becomes the dialog's result.
    script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
        auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
        std::vector<Captured> captured;
        db().onStatement = [&](const QString& sql, const data::Params& p) {
            captured.push_back({sql, p, db().stats().roundTrips});
        };
        const QString capture = qEnvironmentVariable("KOLVA_BENCH_CAPTURE");
        auto scanOne = [&](qlonglong box) {
            // The label plus CRLF goes straight into the packet framer. Sending posted MetaCall
            // events delivers queued slot calls, so the scan has finished when the timer is read.
            e->DataPacketLeitor->feed(label20(box).toLatin1() + "\r\n");
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        };
        // Untimed warm-up; it consumes one box.
        scanOne(kFirstBox + b.next++); // warm-up: the order's products, the prepared statements
        for (auto _ : state) {
            state.PauseTiming();
            captured.clear();
            const auto before = db().stats();
            const qlonglong box = kFirstBox + b.next++;
            QElapsedTimer t;
            state.ResumeTiming();
            // The QElapsedTimer starts after ResumeTiming, so both clocks cover only scanOne.
            t.start();
            scanOne(box);
            const double seconds = double(t.nsecsElapsed()) / 1e9;
            state.PauseTiming();
            scans.push_back(seconds);
            // The counters are cumulative, so per-scan figures are the difference from the
            // snapshot taken before the scan.
            statements += db().stats().statements - before.statements;
            roundTrips += db().stats().roundTrips - before.roundTrips;
            rawStatements += qint64(captured.size());
            if (e->lastScanOutcome != u"accepted"_s) ++refused;
            // The captured vector is moved out, then cleared, so the hook's vector is in a known
            // empty state for the next scan.
            std::vector<Captured> replay = std::move(captured);
            captured.clear();
            if (qEnvironmentVariableIsSet("KOLVA_BENCH_SHOW_STATEMENTS") && scans.size() == 1)
                for (const Captured& c : replay)
                    qWarning("%s", qPrintable(c.sql.simplified().left(160)));
            // Only the first timed scan is written. The item key is looked up by lot, since box
            // number and lot key are equal here.
            if (!capture.isEmpty() && scans.size() == 1)
                writeCapture(
                    capture, replay, box, b.requisicao,
                    db().exec(u"select id_requisicao_produto_item from kolva_ven.requisicao_produto_item"
                              " where id_lote_entrada = :l"_s,
                              {{u"l"_s, box}})
                        .value(0, 0)
                        .toLongLong());
            // The floor: the item goes again, and the scan's statements run raw.
            db().exec(u"delete from kolva_ven.requisicao_produto_item where id_lote_entrada = :l"_s,
                      {{u"l"_s, box}});
            double raw = 0;
            if (!replayRaw(b.raw, replay, &raw)) ++floorErrors;
            floors.push_back(raw);
            state.ResumeTiming();
        }
        db().onStatement = nullptr;
        // Read before closing, so it counts the grid as the dialog last loaded it.
        itemsAtEnd = e->qryRequisicaoProdutoItem->recordCount();
        e->B_Sair->click();
        return d->result();
    });
    // Opening the requisition runs the modal callback above; samples are recorded only after the
    // dialog closes.
    b.list->B_Altera->click();
    timing::Samples samples(u"BM_ScanPacket"_s, 6);
    for (size_t i = 0; i < scans.size(); ++i) {
        samples.op(scans[i]);
        samples.floor(floors[i]);
    }
    // Floored at 1 so a run with no scans divides safely.
    const double n = std::max<double>(double(scans.size()), 1);
    state.counters["scan_median_ms"] = percentile(scans, 0.5) * 1000;
    state.counters["scan_p95_ms"] = percentile(scans, 0.95) * 1000;
    state.counters["raw_median_ms"] = percentile(floors, 0.5) * 1000;
    state.counters["raw_p95_ms"] = percentile(floors, 0.95) * 1000;
    // The floor median is clamped to 1e-9 so an all-zero floor cannot divide by zero.
    state.counters["ratio_median"] = percentile(scans, 0.5) / std::max(percentile(floors, 0.5), 1e-9);
    state.counters["statements_per_scan"] = double(statements) / n;
    state.counters["round_trips_per_scan"] = double(roundTrips) / n;
    // Each raw statement is one PQexecParams call, so the statement count is also the raw
    // round-trip count.
    state.counters["raw_round_trips_per_scan"] = double(rawStatements) / n;
    state.counters["items_at_end"] = itemsAtEnd;
    // Any refused scan, failed replay or unmet script expectation marks the run as failed; the
    // counters are still reported.
    if (refused || floorErrors || !script.verify().isEmpty())
        state.SkipWithError(qPrintable(u"%1 scans refused, %2 raw replays failed; %3"_s.arg(refused)
                                           .arg(floorErrors)
                                           .arg(script.verify().join(u"; "_s))));
}

} // namespace

// Not manual time: the benchmark's own timer, paused around the untimed work, measures each scan.
BENCHMARK(BM_ScanPacket)->Unit(benchmark::kMillisecond)->Iterations(100);

int main(int argc, char** argv)
{
    // Defaults to offscreen only when no platform is set, so a caller can still choose one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A station without a reader of its own: packets go straight into the framer here.
    qputenv("ClientName", "BENCHLEITURA");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleanup runs only if bench() ran. Calling it here returns the existing static and does not
    // repeat setup.
    if (g_started) {
        Bench& b = bench();
        // A zero key means setup stopped before the requisition was inserted, so there is nothing
        // to delete.
        if (b.requisicao) {
            db().exec(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                      {{u"id"_s, b.requisicao}});
            // A captured scan's requisition stays: bench_capacidade makes its stations' like it.
            if (qEnvironmentVariableIsEmpty("KOLVA_BENCH_CAPTURE"))
                db().exec(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                          {{u"id"_s, b.requisicao}});
        }
        // The list is destroyed before moduleUnload; both libpq sessions are finished last.
        b.list.reset();
        moduleUnload();
        if (b.host) PQfinish(b.host);
        if (b.raw) PQfinish(b.raw);
    }
    return 0;
}
