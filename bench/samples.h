#pragma once
// Per-operation wall times for the table bench/run.sh writes. Google Benchmark reports
// one mean per repetition; the median and 95th percentile of the table are taken over
// every single operation of every repetition instead, so each benchmark hands its
// operation times (and its raw floor's, measured in the same iteration) to a Samples,
// which appends them to the file named by KOLVA_BENCH_SAMPLES ("key<TAB>kind<TAB>ms").
// Without that variable nothing is written.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

namespace timing {

class Samples
{
public:
    // `key` names the row of the table (the benchmark and its arguments); the first
    // `warmup` times of each kind are left out (a prepared statement runs on a generic
    // plan from its sixth execution on, so warm rows skip six).
    explicit Samples(QString key, int warmup = 0) : m_key(std::move(key)), m_warmup(warmup) {}
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;
    ~Samples() { write(); }

    // The operation's seconds.
    void op(double seconds) { add("op", seconds); }
    // The raw floor's seconds of the same operation; `kind` tells floors apart.
    void floor(double seconds, const char* kind = "floor") { add(kind, seconds); }

    // Appends what was kept and forgets it.
    void write()
    {
        const QByteArray path = qgetenv("KOLVA_BENCH_SAMPLES");
        if (path.isEmpty() || m_kept.empty()) return;
        QFile f(QString::fromLocal8Bit(path));
        if (!f.open(QIODevice::Append | QIODevice::Text)) return;
        for (const auto& [kind, times] : m_kept)
            for (double ms : times)
                f.write(m_key.toUtf8() + '\t' + QByteArray::fromStdString(kind) + '\t' +
                        QByteArray::number(ms, 'f', 4) + '\n');
        m_kept.clear();
        m_seen.clear();
    }

private:
    void add(const std::string& kind, double seconds)
    {
        if (m_seen[kind]++ < m_warmup) return;
        m_kept[kind].push_back(seconds * 1000);
    }

    QString m_key;
    int m_warmup;
    std::map<std::string, int> m_seen;
    std::map<std::string, std::vector<double>> m_kept;
};

// "BM_Name/arg:value/..." from the benchmark's ranges, as the table names its rows.
inline QString key(const char* name, benchmark::State& state,
                   std::initializer_list<const char*> argNames = {})
{
    QString k = QString::fromLatin1(name);
    int i = 0;
    for (const char* a : argNames)
        k += QStringLiteral("/%1:%2").arg(QString::fromLatin1(a)).arg(state.range(i++));
    return k;
}

} // namespace timing
