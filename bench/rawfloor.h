#pragma once
// The floor under a search: the same statement with the same values through plain
// libpq (PQexecParams, the unnamed statement), every value of every row read. What any
// client of this database pays; the windows' figures are set beside it.
#include "namedparams.h"
#include "params.h"
#include "result.h"

#include <QElapsedTimer>
#include <QString>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <malloc.h>
#include <optional>
#include <vector>

namespace rawfloor {

struct RawStatement
{
    QByteArray sql;
    std::vector<std::optional<QByteArray>> values;
    std::vector<int> formats;
};

// The statement and values exactly as the data layer binds them.
inline RawStatement rawStatement(const QString& sql, const kolva::data::Params& params)
{
    const kolva::data::ParsedSql parsed = kolva::data::parseNamedParams(sql);
    RawStatement s;
    s.sql = parsed.sql.toUtf8();
    for (const QString& name : parsed.names) {
        bool binary = false;
        s.values.push_back(kolva::data::toPgText(params.value(name), &binary));
        s.formats.push_back(binary ? 1 : 0);
    }
    return s;
}

// glibc gives freed memory at the top of the heap back to the system; a 100k-row
// result freed there is faulted in again by the next run (some 12,700 page faults,
// about 50 ms). Whether that happens depends on what else lies above the rows in the
// heap, not on the statement, so both sides keep what they free, as a long-running
// process mostly does. It holds for the rest of the process: the benchmarks that call
// it are registered last.
inline void keepFreedMemory()
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// A session set up as the host sets up its own, for that company.
inline PGconn* hostLikeSession(int empresa = 1)
{
    PGconn* c = PQconnectdb("");
    if (PQstatus(c) != CONNECTION_OK) return c;
    PQsetClientEncoding(c, "UTF8");
    const QByteArray setup =
        "SET DateStyle = 'ISO, DMY'; SELECT kolva.pkg_kolva_set_empresa(" + QByteArray::number(empresa) + ")";
    PQclear(PQexec(c, setup.constData()));
    return c;
}

// Runs it once; returns the seconds taken, the rows in *rows (-1 on an error) and the
// time spent reading the values in *readSeconds.
inline double runRaw(PGconn* c, const RawStatement& s, int* rows, double* readSeconds)
{
    std::vector<const char*> ptrs;
    std::vector<int> lengths;
    for (const auto& v : s.values) {
        ptrs.push_back(v ? v->constData() : nullptr);
        lengths.push_back(v ? int(v->size()) : 0);
    }
    QElapsedTimer t;
    t.start();
    PGresult* r = PQexecParams(c, s.sql.constData(), int(ptrs.size()), nullptr, ptrs.data(), lengths.data(),
                               s.formats.data(), 0);
    const qint64 received = t.nsecsElapsed();
    qint64 bytes = 0;
    const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
    const int cols = PQnfields(r);
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < cols; ++col)
            bytes += PQgetlength(r, row, col) + (*PQgetvalue(r, row, col) != 0);
    benchmark::DoNotOptimize(bytes);
    *readSeconds = double(t.nsecsElapsed() - received) / 1e9;
    PQclear(r);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    *rows = n;
    return seconds;
}

// Seconds of the nth run of the statement on a new session.
inline double rawNth(const RawStatement& s, int nth, int* rows, double* readSeconds)
{
    PGconn* c = hostLikeSession();
    double seconds = 0;
    for (int i = 0; i < nth; ++i)
        seconds = runRaw(c, s, rows, readSeconds);
    PQfinish(c);
    return seconds;
}

// A statement the module ran, as `Connection::onStatement` saw it.
struct Captured
{
    QString sql;
    kolva::data::Params params;
};

// The statements again, one after another through PQexecParams (each planned with its
// values), every value of every result read. Seconds in *seconds; false on any error.
inline bool replay(PGconn* c, const std::vector<Captured>& statements, double* seconds)
{
    std::vector<RawStatement> raw;
    for (const Captured& s : statements)
        raw.push_back(rawStatement(s.sql, s.params));
    bool ok = true;
    QElapsedTimer t;
    t.start();
    for (const RawStatement& s : raw) {
        std::vector<const char*> ptrs;
        std::vector<int> lengths;
        for (const auto& v : s.values) {
            ptrs.push_back(v ? v->constData() : nullptr);
            lengths.push_back(v ? int(v->size()) : 0);
        }
        PGresult* r = PQexecParams(c, s.sql.constData(), int(ptrs.size()), nullptr, ptrs.data(),
                                   lengths.data(), s.formats.data(), 0);
        const auto st = PQresultStatus(r);
        if (st == PGRES_TUPLES_OK) {
            qint64 bytes = 0;
            for (int row = 0; row < PQntuples(r); ++row)
                for (int col = 0; col < PQnfields(r); ++col)
                    bytes += PQgetlength(r, row, col) + (*PQgetvalue(r, row, col) != 0);
            benchmark::DoNotOptimize(bytes);
        } else if (st != PGRES_COMMAND_OK) {
            qWarning("raw replay: %s", PQresultErrorMessage(r));
            ok = false;
        }
        PQclear(r);
    }
    *seconds = double(t.nsecsElapsed()) / 1e9;
    return ok;
}

} // namespace rawfloor
