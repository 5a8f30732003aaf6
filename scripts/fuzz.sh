#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a bounded
# time (KOLVA_FUZZ_SECONDS, 30 by default) from its corpus in fuzz/corpus/. New inputs
# go to a scratch folder, not into the repository; a broken property or a sanitizer
# report fails the run and leaves the input in build-fuzz/crashes/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
cd "$here"
seconds="${KOLVA_FUZZ_SECONDS:-30}"
if [ ! -f build-fuzz/build.ninja ]; then
  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKOLVA_FUZZ=ON -DKOLVA_BUILD_TESTS=OFF >/dev/null
fi
cmake --build build-fuzz -j"$(nproc)" --target fuzzers
mkdir -p build-fuzz/crashes
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for corpus in fuzz/corpus/*/; do
  name="$(basename "$corpus")"
  scratch="$(mktemp -d)"
  echo "fuzz_$name: ${seconds}s"
  "build-fuzz/fuzz/fuzz_$name" "$scratch" "$corpus" -max_total_time="$seconds" \
    -max_len=4096 -timeout=10 -artifact_prefix="build-fuzz/crashes/$name-" -print_final_stats=1 \
    2>"build-fuzz/fuzz_$name.log" || { tail -40 "build-fuzz/fuzz_$name.log"; rm -rf "$scratch"; exit 1; }
  grep -E '^stat::number_of_executed_units' "build-fuzz/fuzz_$name.log" || true
  rm -rf "$scratch"
done
