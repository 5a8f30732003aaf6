// How many stations one server holds: one scan's statements, as the module sends them
// (captured by bench_leitura with KOLVA_BENCH_CAPTURE), replayed from N concurrent
// sessions for a bounded time on the scale data, in the module's round trips (each
// round trip one pipeline of prepared statements). Each session scans into a
// requisition of its own, its own boxes, and one scan in twenty a box of a small pool
// every session draws from (they meet on the unique box index: one stores it, the others
// wait for it and are refused). Prints a table: scans per second, p50 and p99 of a scan,
// refusals, and how many sessions were waiting for a lock (sampled every 20 ms).
//
//   KOLVA_BENCH_CAPTURE=/tmp/scan.json build-bench/bench/bench_leitura
//   build-bench/bench/bench_capacidade /tmp/scan.json 8 32 128
//   KOLVA_BENCH_SECONDS=20 (default) bounds each run
#include "rawfloor.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One captured statement: its round-trip number, its SQL, its parameters as text (nullopt stands
// for SQL NULL), and whether it draws a key from a sequence.
struct Statement
{
    int trip = 0;
    QByteArray sql;
    std::vector<std::optional<QByteArray>> values;
    bool nextKey = false; // the item key's sequence
};

// The captured scan's own values, which each station swaps for its own, plus the statements
// grouped by round trip in ascending trip order.
struct Capture
{
    QByteArray box, label, requisicao, item;
    std::vector<std::vector<Statement>> trips;
};

// Returns nullopt when the file cannot be opened, or when there is no box value or no statements.
// Unreadable JSON yields an empty object and so also ends in nullopt.
std::optional<Capture> readCapture(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    Capture c;
    c.box = o.value(u"box").toString().toUtf8();
    c.label = o.value(u"label").toString().toUtf8();
    c.requisicao = o.value(u"requisicao").toString().toUtf8();
    c.item = o.value(u"item").toString().toUtf8();
    // The std::map sorts the trips by number, so they replay in ascending order whatever the
    // file's order. Statements within a trip keep the file's order.
    std::map<qint64, std::vector<Statement>> byTrip;
    for (const QJsonValue& v : o.value(u"statements").toArray()) {
        const QJsonObject s = v.toObject();
        Statement st;
        st.sql = s.value(u"sql").toString().toUtf8();
        // Any statement whose SQL contains "nextval(" is treated as the one that yields the item
        // key.
        st.nextKey = st.sql.contains("nextval(");
        for (const QJsonValue& x : s.value(u"values").toArray())
            st.values.push_back(x.isNull() ? std::nullopt : std::optional<QByteArray>(x.toString().toUtf8()));
        byTrip[qint64(s.value(u"trip").toDouble())].push_back(st);
    }
    for (auto& [trip, list] : byTrip)
        c.trips.push_back(std::move(list));
    if (c.box.isEmpty() || c.trips.empty()) return std::nullopt;
    return c;
}

// Plain PQexec. The caller must PQclear the result.
PGresult* run(PGconn* c, const QByteArray& sql)
{
    return PQexec(c, sql.constData());
}

// Accepts both command and row results as success. On failure it prints the error and the SQL to
// stderr. The result is cleared either way.
bool ok(PGconn* c, const QByteArray& sql)
{
    PGresult* r = run(c, sql);
    const bool good = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!good) std::fprintf(stderr, "bench_capacidade: %s\n%s\n", PQresultErrorMessage(r), sql.constData());
    PQclear(r);
    return good;
}

// A table's columns in order, for "insert into t select <these> from t ...", some replaced.
QByteArray columns(PGconn* c, const char* schema, const char* table,
                   const std::map<QByteArray, QByteArray>& replaced)
{
    const char* args[] = {schema, table};
    // information_schema returns the columns in ordinal order, so the select list lines up with an
    // "insert into t select ..." that names no columns.
    PGresult* r = PQexecParams(c,
                               "select column_name from information_schema.columns where table_schema = $1"
                               " and table_name = $2 order by ordinal_position",
                               2, nullptr, args, nullptr, nullptr, 0);
    QByteArray list;
    for (int i = 0; i < PQntuples(r); ++i) {
        const QByteArray name = PQgetvalue(r, i, 0);
        const auto it = replaced.find(name);
        if (!list.isEmpty()) list += ", ";
        // A replaced column contributes its expression instead of its name. For example,
        // {"id_lote_entrada", "g"} puts the generate_series value in the key's place. If the table
        // is not found, the list is empty.
        list += it != replaced.end() ? it->second : name;
    }
    PQclear(r);
    return list;
}

// Tallies for one station. Each is written only by its own thread and read by main after the join.
struct Outcome
{
    std::vector<double> ms; // every stored scan
    int refused = 0;        // scans refused by the database (a shared box taken)
    int failed = 0;         // any other error
    bool outOfBoxes = false;
};

// One station: its own session, requisition and boxes, scanning until the deadline.
void station(const Capture& cap, const QByteArray& requisicao, qlonglong firstBox, int boxes,
             qlonglong sharedFirst, int shared, unsigned seed, Clock::time_point deadline, Outcome* out)
{
    // If the session cannot open, the station counts one failure and stores no scans.
    PGconn* c = rawfloor::hostLikeSession();
    if (PQstatus(c) != CONNECTION_OK) {
        ++out->failed;
        PQfinish(c);
        return;
    }
    // Each statement prepared once, as the module's are.
    std::map<QByteArray, QByteArray> names;
    // Prepared names are cap0, cap1, … keyed by SQL text, so the same SQL appearing in several
    // trips shares one prepared statement. Prepare results are cleared unchecked.
    for (const auto& trip : cap.trips)
        for (const Statement& s : trip) {
            if (names.count(s.sql)) continue;
            const QByteArray name = "cap" + QByteArray::number(int(names.size()));
            PQclear(PQprepare(c, name.constData(), s.sql.constData(), 0, nullptr));
            names[s.sql] = name;
        }
    // The seed is s + 1, so each station draws a different but repeatable sequence.
    std::mt19937 random(seed);
    int next = 0;
    while (Clock::now() < deadline) {
        qlonglong box;
        // About one scan in twenty picks a box uniformly from the shared pool. The others take the
        // station's next own box in order. When the own boxes run out, the station stops before
        // the deadline and sets outOfBoxes.
        if (shared > 0 && random() % 20 == 0) {
            box = sharedFirst + qlonglong(random() % unsigned(shared));
        } else {
            if (next >= boxes) {
                out->outOfBoxes = true;
                break;
            }
            box = firstBox + next++;
        }
        const QByteArray boxText = QByteArray::number(box);
        QByteArray label = cap.label;
        // Every occurrence of the captured box digits in the label is replaced by the new number,
        // zero-padded to the captured width. With a 10-character captured box, box 42 would become
        // "0000000042".
        label.replace(cap.box, boxText.rightJustified(cap.box.size(), '0'));
        QByteArray item;
        // Captured values are swapped by exact text match. The item key is swapped only after this
        // scan's own nextval has returned one, because item restarts empty for every scan. All
        // other values are sent unchanged.
        const auto value = [&](const std::optional<QByteArray>& v) -> std::optional<QByteArray> {
            if (!v) return v;
            if (*v == cap.box) return boxText;
            if (*v == cap.label) return label;
            if (*v == cap.requisicao) return requisicao;
            if (*v == cap.item && !item.isEmpty()) return item;
            return v;
        };
        // The timing covers every trip of the scan, but a scan is recorded only if all its trips
        // succeed.
        const Clock::time_point start = Clock::now();
        bool stored = true;
        for (const auto& trip : cap.trips) {
            // Each trip is sent as one pipeline: all statements, then a single sync. This makes it
            // one round trip, as the module's are.
            PQenterPipelineMode(c);
            std::vector<std::vector<std::optional<QByteArray>>> bound;
            for (const Statement& s : trip) {
                std::vector<std::optional<QByteArray>> v;
                for (const auto& x : s.values)
                    v.push_back(value(x));
                bound.push_back(std::move(v));
                // ptrs point into bound's last entry. A nullopt becomes a null pointer, which
                // libpq sends as NULL.
                std::vector<const char*> ptrs;
                for (const auto& x : bound.back())
                    ptrs.push_back(x ? x->constData() : nullptr);
                // With null format arrays, every parameter goes as text and results come back as
                // text.
                PQsendQueryPrepared(c, names[s.sql].constData(), int(ptrs.size()), ptrs.data(), nullptr,
                                    nullptr, 0);
            }
            PQpipelineSync(c);
            size_t index = 0;
            QByteArray state;
            // A null result only separates one statement's results from the next, so reading
            // continues until the sync marker, or until the connection is bad.
            for (;;) {
                PGresult* r = PQgetResult(c);
                if (!r) {
                    if (PQstatus(c) == CONNECTION_BAD) break;
                    continue;
                }
                const auto status = PQresultStatus(r);
                if (status == PGRES_PIPELINE_SYNC) {
                    PQclear(r);
                    break;
                }
                // index counts results in the order of the trip's statements. When the result
                // belongs to the sequence statement, its first value becomes this scan's item key
                // for the later trips.
                if (status == PGRES_TUPLES_OK && index < trip.size() && trip[index].nextKey &&
                    PQntuples(r) > 0)
                    item = PQgetvalue(r, 0, 0);
                // Only the first error's SQLSTATE is kept. The statements after it in the same
                // pipeline do not overwrite it.
                if (status == PGRES_FATAL_ERROR && state.isEmpty()) {
                    const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                    state = s ? s : "?";
                }
                ++index;
                PQclear(r);
            }
            PQexitPipelineMode(c);
            if (!state.isEmpty()) {
                stored = false;
                // 23505 is PostgreSQL's unique_violation, counted as a refusal (a shared box
                // already stored). Any other error counts as a failure. Either way the scan's
                // remaining trips are skipped and the scan is not timed.
                if (state == "23505")
                    ++out->refused;
                else
                    ++out->failed;
                break;
            }
        }
        if (stored)
            out->ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    PQfinish(c);
}

// Nearest rank on a sorted copy, rounding the position. With 101 samples, p = 0.99 gives 99 + 0.5,
// which truncates to index 99, and p = 0.5 gives index 50. An empty list yields 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_capacidade CAPTURE.json SESSIONS...\n");
        // 64 is the conventional exit code for a usage error.
        return 64;
    }
    const std::optional<Capture> cap = readCapture(QString::fromLocal8Bit(argv[1]));
    if (!cap) {
        std::fprintf(stderr, "bench_capacidade: no scan captured in %s\n", argv[1]);
        return 1;
    }
    // An unset, zero or negative KOLVA_BENCH_SECONDS falls back to 20 seconds.
    const int seconds = qEnvironmentVariableIntValue("KOLVA_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("KOLVA_BENCH_SECONDS")
                            : 20;
    PGconn* admin = rawfloor::hostLikeSession();
    if (PQstatus(admin) != CONNECTION_OK) {
        std::fprintf(stderr, "bench_capacidade: %s\n", PQerrorMessage(admin));
        return 1;
    }
    // Station s owns keys from kFirst + s * 100000. The shared pool sits just below kFirst, and
    // drop deletes the whole range 8590000000–8699999999 that covers both.
    constexpr qlonglong kFirst = 8600000000;  // the stations' boxes
    constexpr qlonglong kShared = 8590000000; // the pool every station draws from
    constexpr int kSharedBoxes = 50;
    constexpr int kBoxesInAll = 60000;
    // drop runs before each station count and once at the end. It removes the marked requisitions,
    // their items, and every box in the bench's key range.
    const QByteArray drop =
        "delete from kolva_ven.requisicao_produto_item where id_requisicao_produto in (select "
        "id_requisicao_produto"
        " from kolva_ven.requisicao_produto where observacao = 'BENCH CAPACIDADE');"
        " delete from kolva_ven.requisicao_produto where observacao = 'BENCH CAPACIDADE';"
        " delete from kolva_pcp.lote_entrada where id_lote_entrada between 8590000000 and 8699999999;";
    std::printf("| stations | scans/s | p50 | p99 | stored | refused (shared box taken) | other errors |"
                " sessions waiting for a lock: mean, max |\n|---|---|---|---|---|---|---|---|\n");
    for (int a = 2; a < argc; ++a) {
        const int n = std::max(1, std::atoi(argv[a]));
        // Integer division: 32 stations get 1875 boxes each. Since perStation never exceeds 60000,
        // the stations' ranges, spaced 100000 apart, cannot overlap.
        const int perStation = kBoxesInAll / n;
        // Boxes like the captured one, a requisition like its own for each station.
        const QByteArray caixa =
            columns(admin, "kolva_pcp", "lote_entrada", {{"id_lote_entrada", "g"}, {"numero_caixa", "g"}});
        const QByteArray from = " from kolva_pcp.lote_entrada, ";
        const QByteArray where = " where id_lote_entrada = " + cap->box;
        // The && chain stops at the first failing step, and main then exits with 1.
        const bool ready =
            !caixa.isEmpty() && ok(admin, drop) &&
            ok(admin, "insert into kolva_pcp.lote_entrada select " + caixa + from + "generate_series(" +
                          QByteArray::number(kShared) + ", " +
                          QByteArray::number(kShared + kSharedBoxes - 1) + ") g" + where) &&
            ok(admin, "insert into kolva_pcp.lote_entrada select " + caixa + from + "generate_series(0, " +
                          QByteArray::number(n - 1) + ") s, generate_series(" + QByteArray::number(kFirst) +
                          " + s * 100000, " + QByteArray::number(kFirst) + " + s * 100000 + " +
                          QByteArray::number(perStation - 1) + ") g" + where) &&
            ok(admin, "analyze kolva_pcp.lote_entrada");
        if (!ready) return 1;
        std::vector<QByteArray> requisicoes;
        {
            // Each of the n copies of the captured requisition gets a fresh sequence key and the
            // 'BENCH CAPACIDADE' marker, so drop finds it later.
            const QByteArray requisicao =
                columns(admin, "kolva_ven", "requisicao_produto",
                        {{"id_requisicao_produto", "nextval('kolva_ven.sq_requisicao_produto')"},
                         {"observacao", "'BENCH CAPACIDADE'"}});
            PGresult* r =
                run(admin, "insert into kolva_ven.requisicao_produto select " + requisicao +
                               " from kolva_ven.requisicao_produto, generate_series(1, " +
                               QByteArray::number(n) + ") where id_requisicao_produto = " + cap->requisicao +
                               " returning id_requisicao_produto");
            for (int i = 0; i < PQntuples(r); ++i)
                requisicoes.emplace_back(PQgetvalue(r, i, 0));
            if (PQresultStatus(r) != PGRES_TUPLES_OK) std::fprintf(stderr, "%s\n", PQresultErrorMessage(r));
            PQclear(r);
        }
        // Fewer than n rows back means the captured requisition row no longer exists.
        if (int(requisicoes.size()) != n) {
            std::fprintf(stderr, "bench_capacidade: requisition %s is gone (capture again)\n",
                         cap->requisicao.constData());
            return 1;
        }
        std::vector<Outcome> outcomes(static_cast<size_t>(n));
        std::vector<std::thread> stations;
        std::atomic<bool> running{true};
        std::vector<int> waiting;
        // The monitor uses its own session to sample, every 20 ms, how many backends are waiting
        // on a lock. waiting is written only by this thread and read after its join.
        std::thread monitor([&] {
            PGconn* m = rawfloor::hostLikeSession();
            while (running) {
                PGresult* r = run(m, "select count(*) from pg_stat_activity where wait_event_type = 'Lock'");
                if (PQresultStatus(r) == PGRES_TUPLES_OK) waiting.push_back(std::atoi(PQgetvalue(r, 0, 0)));
                PQclear(r);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            PQfinish(m);
        });
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + std::chrono::seconds(seconds);
        // Each station gets its own requisition, box range and outcome slot. All stations share
        // the pool and the deadline.
        for (int s = 0; s < n; ++s)
            stations.emplace_back(station, std::cref(*cap), requisicoes[size_t(s)],
                                  kFirst + qlonglong(s) * 100000, perStation, kShared, kSharedBoxes,
                                  unsigned(s + 1), deadline, &outcomes[size_t(s)]);
        for (std::thread& t : stations)
            t.join();
        // elapsed runs until the last station joins, so it can pass the deadline by a scan in
        // progress. Scans per second divide by this actual time.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        running = false;
        monitor.join();
        std::vector<double> all;
        int refused = 0, failed = 0, short_ = 0;
        for (const Outcome& o : outcomes) {
            all.insert(all.end(), o.ms.begin(), o.ms.end());
            refused += o.refused;
            failed += o.failed;
            short_ += o.outOfBoxes ? 1 : 0;
        }
        double mean = 0;
        int most = 0;
        for (int w : waiting) {
            mean += w;
            most = std::max(most, w);
        }
        mean = waiting.empty() ? 0 : mean / double(waiting.size());
        // "stored" is the number of timed scans across all stations. The percentiles are taken
        // over those same scans.
        std::printf("| %d | %.0f | %.2f ms | %.2f ms | %zu | %d | %d | %.2f, %d |%s\n", n,
                    double(all.size()) / elapsed, percentile(all, 0.5), percentile(all, 0.99), all.size(),
                    refused, failed, mean, most, short_ ? " (some stations ran out of boxes)" : "");
        std::fflush(stdout);
    }
    // The final drop leaves no bench rows behind after the last station count.
    ok(admin, drop);
    PQfinish(admin);
    return 0;
}
