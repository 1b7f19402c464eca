#!/usr/bin/env bash
# Runs KeloManager against a simulated terminal: kelo-sim serves terminal 0
# (9600 baud, odd parity, a few hundred clockings) on a pseudo-terminal that
# the manager sees as COM2. The simulator keeps its state in the user's data
# folder, so what the manager changes survives to the next run. The simulator
# stops when the manager ends.
#
#   BUILD=build JOBS=2 scripts/run-manager.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=${JOBS:-$(nproc)}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "make run: there is no display to show the manager on (DISPLAY is not set)." >&2
    echo "Run it from a desktop session, or on a virtual display: xvfb-run -a make run" >&2
    exit 1
fi

cmake --build "$build" -j "$jobs" --target KeloManager kelo-sim

data=${XDG_DATA_HOME:-$HOME/.local/share}/KeloManager
mkdir -p "$data"
state=$data/kelo-sim.json
first=()
if [ ! -s "$state" ]; then
    # A new terminal: number 0 at 9600 baud, odd parity, with clockings to
    # download. Later runs take everything from the state file.
    first=(--id 0 --baud 9600 --parity odd --records 300)
fi

runtime=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}
link=$runtime/kelo-com2.$$

"$build/simulator/kelo-sim" "${first[@]}" --state "$state" --link "$link" >/dev/null &
sim=$!
stop_sim() {
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
}
trap stop_sim EXIT

for _ in $(seq 100); do
    [ -e "$link" ] && break
    if ! kill -0 "$sim" 2>/dev/null; then
        echo "make run: kelo-sim did not start" >&2
        exit 1
    fi
    sleep 0.05
done
[ -e "$link" ] || { echo "make run: kelo-sim made no device" >&2; exit 1; }

echo "Simulated terminal on $link (COM2); state in $state"
KELO_COM2=$link "$build/manager/KeloManager"
