#!/usr/bin/env bash
# Builds the benchmarks in their own build folder, optimised as the project
# ships (RelWithDebInfo), and prints their table.
#   bench/run-bench.sh [build-folder]
# Reports only: a missed target does not make this fail.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
shift $(( $# > 0 ? 1 : 0 ))
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_BUILD_TESTS=OFF \
    -DKELO_BUILD_MANAGER=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target kelo-codecs-bench kelo-line-bench kelo-sim \
    kelo-store-bench kelo kelo-hours-bench kelo-readers-bench kelo-delivery-bench \
    kelo-push-bench kelo-web-bench

"$build/bench/kelo-codecs-bench" --benchmark_out="$build/codecs.json" --benchmark_out_format=json
echo
"$build/bench/kelo-line-bench" --sim "$build/simulator/kelo-sim" --codecs "$build/codecs.json" "$@"
echo
"$build/bench/kelo-store-bench" --sim "$build/simulator/kelo-sim" --kelo "$build/cli/kelo"
echo
"$build/bench/kelo-hours-bench"
echo
"$build/bench/kelo-readers-bench" --kelo "$build/cli/kelo" --sqlite3 "$(command -v sqlite3 || echo /usr/bin/sqlite3)"
echo
"$build/bench/kelo-delivery-bench"
"$build/bench/kelo-push-bench"
echo
"$build/bench/kelo-web-bench" --kelo "$build/cli/kelo"
