#!/usr/bin/env bash
# Builds the libFuzzer programs with clang in their own build folder and runs
# each target for a set time, one after the other, at low priority.
#   fuzz/run-fuzzers.sh [build-folder] [seconds-per-target] [target...]
# New inputs go to <build-folder>/corpus/<target>; crashes to
# <build-folder>/artifacts/<target>/. The checked-in corpus (fuzz/corpus/) is
# read, never written: copy a crash there to keep it as a test.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
seconds=${2:-600}
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(frame framed_wait config alarm_table depart_table shift_table
             record_count record_block download)
fi

clang=$(command -v clang++-14 || command -v clang++)
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER="$clang" \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DKELO_FUZZ=ON -DKELO_BUILD_TESTS=OFF -DKELO_BUILD_MANAGER=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target "${targets[@]/#/fuzz_}"

failed=()
for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
    echo "== fuzz_$t for ${seconds}s"
    if ! nice -n 10 "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=1024 \
            -timeout=10 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
            "$build/corpus/$t" "$root/fuzz/corpus/$t"; then
        failed+=("$t")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "crashes found in: ${failed[*]} (see $build/artifacts/)"
    exit 1
fi
