#!/usr/bin/env bash
# Builds the benchmarks into build-bench, runs every one against scale data in a
# throw-away PostgreSQL 15 cluster and writes the table of bench/README.md (between its
# bench-table markers) again. About 20 minutes on a 2-core machine after the build.
#
#   bench/run.sh                  everything
#   KOLVA_BENCH_REPETITIONS=3     fewer repetitions (5 by default)
#   KOLVA_BENCH_OUT=dir           keep the JSON and the samples there (default: a temporary
#                                 directory, removed at the end)
#   KOLVA_BENCH_RTTS="0 2 20"     round-trip times of the remote-link table, in ms ("direct":
#                                 the loopback itself, no proxy)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

repetitions="${KOLVA_BENCH_REPETITIONS:-5}"
# 20 items per requisition for the report of 1,000 requisitions (20,000 items); the other
# benchmarks only need the 1M boxes, 100k products and 100k requisitions it also holds.
scale="1,100000,2000000,100000,20"
programs=(bench_abrir bench_requisicao bench_lookup bench_item bench_leitura bench_lote bench_relatorio)

# What the build and the run need (Debian 12 packages, installed by scripts/deps.sh).
scripts/deps.sh
for tool in pg_virtualenv python3 cmake ninja; do
    command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing (scripts/deps.sh)" >&2; exit 1; }
done
[ -f /usr/include/benchmark/benchmark.h ] ||
    { echo "bench/run.sh: libbenchmark-dev is missing (scripts/deps.sh)" >&2; exit 1; }

# The machine as the run found it (other work on it changes the figures).
cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
machine="Run of $(date -u '+%Y-%m-%d %H:%M') UTC: $(nproc) cores ($cpu), PostgreSQL 15 on the same machine,"
machine+=" shared with other builds and test runs; load average at start $(cut -d' ' -f1-3 /proc/loadavg)"

# Only one heavy build at a time where a shared build lock exists.
lock=()
[ -e /tmp/kolva-build.lock ] && lock=(flock /tmp/kolva-build.lock)
"${lock[@]}" cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVA_BUILD_BENCH=ON \
    -DKOLVA_BUILD_TESTS=OFF >/dev/null
"${lock[@]}" cmake --build build-bench -j"$(nproc)" --target "${programs[@]}"

out="${KOLVA_BENCH_OUT:-}"
if [ -z "$out" ]; then
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"
rm -rf "$out"/*.json "$out/samples.tsv" "$out"/rtt*

export KOLVA_BENCH_SAMPLES="$out/samples.tsv" KOLVA_BENCH_REPETITIONS="$repetitions"
export KOLVA_BENCH_PROGRAMS="${programs[*]}" KOLVA_BENCH_SCALE="$scale" KOLVA_BENCH_DIR="$out"
# Round-trip times of the remote-link table, in ms (KOLVA_BENCH_RTTS="" leaves it out).
export KOLVA_BENCH_RTTS="${KOLVA_BENCH_RTTS-direct 0 2 20}"
# A cluster of its own on a port of its own, whatever other clusters run here.
pg_virtualenv -t -v 15 -c "-p $((5500 + RANDOM % 400))" bash -c '
    set -euo pipefail
    createdb kolva_bench
    PGDATABASE=kolva_bench db/load.sh --demo --scale "$KOLVA_BENCH_SCALE" >/dev/null
    export PGDATABASE=kolva_bench QT_QPA_PLATFORM=offscreen
    # The sort check compares with Qt'\''s own proxy sort (seconds per sort): not timing.
    export KOLVA_BENCH_NO_CHECK=1
    for p in $KOLVA_BENCH_PROGRAMS; do
        # The prepared variants of the session searches are the history kept in the
        # README (a 10th prepared search takes a second); the table runs the list as it runs.
        case $p in
            bench_requisicao) filter="BM_ListSearch/|BM_ListLocalSort|prepared:0" ;;
            bench_lookup) filter="BM_Pesquisa_|prepared:0" ;;
            *) filter="." ;;
        esac
        echo "== $p" >&2
        "build-bench/bench/$p" --benchmark_repetitions="$KOLVA_BENCH_REPETITIONS" \
            --benchmark_filter="$filter" --benchmark_out="$KOLVA_BENCH_DIR/$p.json" \
            --benchmark_out_format=json >&2 || echo "bench/run.sh: $p failed" >&2
    done
    # The same actions on a remote link (the second table), 3 repetitions each.
    [ -z "$KOLVA_BENCH_RTTS" ] || KOLVA_BENCH_REPETITIONS=3 bench/link.sh "$KOLVA_BENCH_DIR" $KOLVA_BENCH_RTTS
'

machine+=", at the end $(cut -d' ' -f1-3 /proc/loadavg); $repetitions repetitions, scale \`$scale\`."
python3 bench/table.py "$out" bench/README.md "$machine"
echo "bench/run.sh: table written into bench/README.md" >&2
