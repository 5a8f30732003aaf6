#!/usr/bin/env bash
# The remote-link pass: the module's actions through bench/delay_proxy.py, which holds
# each direction half the round-trip time, against the scale database that PGPORT and
# PGDATABASE name on this machine's loopback (127.0.0.1). bench/run.sh runs it in its
# cluster; by hand, after a build of build-bench and a scale load:
#
#   PGPORT=5432 PGDATABASE=kolva_bench bench/link.sh OUT_DIR [ROUND_TRIP_MS...]
#   python3 bench/table.py OUT_DIR bench/README.md "machine line"
#
# Each round-trip time (default 0 2 20) gets OUT_DIR/rttN/ with the JSON and samples; the
# word "direct" in their place runs the programs on the loopback itself, with no proxy
# (OUT_DIR/direct/);
# 3 repetitions of each program (KOLVA_BENCH_REPETITIONS); KOLVA_BENCH_LINK_PROGRAMS="bench_item"
# runs only those.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
out="${1:?usage: bench/link.sh OUT_DIR [ROUND_TRIP_MS...]}"
shift
rtts=("$@")
[ ${#rtts[@]} -gt 0 ] || rtts=(0 2 20)
: "${PGPORT:?PGPORT names the port of the database}"
export QT_QPA_PLATFORM=offscreen
for rtt in "${rtts[@]}"; do
    if [ "$rtt" = direct ]; then
        dir="$out/direct"
        port=$PGPORT
        proxy=
    else
        dir="$out/rtt$rtt"
        port=$((6000 + RANDOM % 900))
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$rtt" != direct ]; then
        python3 bench/delay_proxy.py "$port" 127.0.0.1 "$PGPORT" "$rtt" >"$dir/proxy.log" 2>&1 &
        proxy=$!
        for _ in $(seq 50); do grep -q ready "$dir/proxy.log" && break; sleep 0.1; done
    fi
    for p in ${KOLVA_BENCH_LINK_PROGRAMS:-bench_leitura bench_item bench_abrir bench_lote bench_relatorio}; do
        case $p in
            bench_relatorio) filter="BM_ListPrintPreparation" ;;
            bench_lote) filter="BM_Requisitar|BM_MarcarTodas" ;;
            *) filter="." ;;
        esac
        echo "== $p through a ${rtt} (ms) round trip" >&2
        KOLVA_BENCH_SAMPLES="$dir/samples.tsv" PGHOST=127.0.0.1 PGPORT="$port" "build-bench/bench/$p" \
            --benchmark_repetitions="${KOLVA_BENCH_REPETITIONS:-3}" --benchmark_filter="$filter" \
            --benchmark_out="$dir/$p.json" --benchmark_out_format=json >&2 ||
            echo "bench/link.sh: $p through the proxy failed" >&2
    done
    if [ -n "$proxy" ]; then
        kill "$proxy"
        wait "$proxy" 2>/dev/null || true
    fi
done
