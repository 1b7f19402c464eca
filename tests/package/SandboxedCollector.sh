#!/usr/bin/env bash
# The collector as its packaged unit runs it, beside an operator's kelo on the
# same line (a kelo-sim pseudo-terminal): each waits for the other or refuses
# it as busy, and neither talks between the other's download blocks.
#
# The unit's sandbox is emulated with mount namespaces: every mount read-only
# but the unit's ReadWritePaths= and state folder (ProtectSystem=strict,
# StateDirectory=), a /tmp of its own (PrivateTmp=). What systemd alone does
# (the user, the device list, the system call filter) is left out; the test
# runs as root, which read-only mounts hold back all the same.
#
#   SandboxedCollector.sh ROOT WORK
# ROOT: the packages unpacked; WORK: a scratch folder. Exit status 77:
# skipped (no mount namespaces here).
set -euo pipefail

# --- In the sandbox: SandboxedCollector.sh --sandbox COMMAND... --------------
# A mount namespace of its own, then the unit's view of the file system, then
# the command in the same process (unshare and env execute it).
if [ "${1:-}" = --sandbox ]; then
    shift
    exec unshare --mount --propagation private "$0" --in-sandbox "$@"
fi
if [ "${1:-}" = --in-sandbox ]; then
    shift
    while read -r point; do
        case $point in /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) continue ;; esac
        mount -o remount,bind,ro "$point" 2>/dev/null || true
    done < <(awk '{ print $5 }' /proc/self/mountinfo | sort -u)
    for path in $KELO_UNIT_RW_PATHS; do
        optional=
        if [[ $path == -* ]]; then optional=1 path=${path#-}; fi
        if [ ! -e "$path" ]; then
            [ -n "$optional" ] && continue
            echo "sandbox: $path is missing" >&2
            exit 125
        fi
        mount --bind "$path" "$path"
        mount -o remount,bind,rw "$path"
    done
    if [ "$KELO_UNIT_PRIVATE_TMP" = yes ]; then
        mount -t tmpfs tmpfs /tmp
        mount -t tmpfs tmpfs /var/tmp
    fi
    # shellcheck disable=SC2086
    exec env $KELO_UNIT_ENVIRONMENT "$@"
fi

root=$1 work=$2
kelo=$root/usr/bin/kelo
sim=$root/usr/bin/kelo-sim
unit=$root/usr/lib/systemd/system/kelo-collect-once.service
unset KELO_LOCK_DIR

skip() {
    echo "skipped: $*"
    [ -n "${CI:-}" ] && exit 1
    exit 77
}
fail() {
    echo "FAILED: $*"
    exit 1
}

# --- A mount namespace of the test's own -------------------------------------
# Its /run/lock and /var/lib are fresh, so that the machine's are neither used
# nor changed; the operator's kelo and the sandboxed collector share them.
if [ -z "${KELO_TEST_NAMESPACE:-}" ]; then
    [ "$(id -u)" = 0 ] || skip "mount namespaces need root"
    unshare --mount --propagation private true 2>/dev/null || skip "no mount namespaces here"
    rm -rf "$work"
    mkdir -p "$work"
    KELO_TEST_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi
mount -t tmpfs tmpfs /run/lock
mount -t tmpfs tmpfs /var/lib
# The packages and the scratch folder where the sandbox's private /tmp does
# not hide them, wherever the build is: in this /var/lib, read-only there.
mkdir -p /var/lib/kelo-test/root /var/lib/kelo-test/work
mount --bind "$root" /var/lib/kelo-test/root
mount --bind "$work" /var/lib/kelo-test/work
root=/var/lib/kelo-test/root work=/var/lib/kelo-test/work
kelo=$root/usr/bin/kelo sim=$root/usr/bin/kelo-sim
unit=$root/usr/lib/systemd/system/kelo-collect-once.service

# The unit's settings.
value() { sed -n "s/^$1=//p" "$unit"; }
read -r -a command <<<"$(value ExecStart)"
[ "${command[0]}" = /usr/bin/kelo ] || fail "the unit runs ${command[0]}"
command[0]=$kelo
for i in "${!command[@]}"; do
    [ "${command[i]}" = /etc/kelo/collect.toml ] && command[i]=$work/collect.toml
done
state=$(value StateDirectory)
KELO_UNIT_RW_PATHS="$(value ReadWritePaths | tr '\n' ' ') /var/lib/$state"
KELO_UNIT_PRIVATE_TMP=$(value PrivateTmp)
KELO_UNIT_ENVIRONMENT=$(value Environment | tr '\n' ' ')
export KELO_UNIT_RW_PATHS KELO_UNIT_PRIVATE_TMP KELO_UNIT_ENVIRONMENT
[ "$(value ProtectSystem)" = strict ] || fail "the unit's file system is not read-only"
mkdir -p "/var/lib/$state" /var/lib/prometheus/node-exporter
sandboxed() { "$0" --sandbox "$@"; }

# The emulation itself: read-only but for what the unit opens, /tmp its own.
touch /tmp/outside
sandboxed sh -c '! touch /usr/probe 2>/dev/null && ! touch /run/probe 2>/dev/null &&
    touch /var/lib/kelo/probe && [ ! -e /tmp/outside ]' ||
    fail "the sandbox is not as the unit has it"
rm -f /var/lib/kelo/probe /tmp/outside

pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
# Starts kelo-sim NAME SEED: 64 clockings in blocks of 4, each block 150 ms
# late, every byte traced to WORK/NAME.trace; prints its device.
start_sim() {
    "$sim" --records 64 --block-size 4 --seed "$2" --fault delay:letter=I,ms=150 --trace \
        >"$work/$1.out" 2>"$work/$1.trace" &
    pids+=($!)
    for _ in $(seq 200); do
        [ -s "$work/$1.out" ] && break
        sleep 0.05
    done
    head -1 "$work/$1.out"
}
configure() {
    cat >"$work/collect.toml" <<EOF
store = "/var/lib/kelo/attendance.db"
metrics_file = "/var/lib/prometheus/node-exporter/kelo.prom"
[[line]]
device = "$1"
terminal = [{ number = 0, name = "front" }]
EOF
}
# Within a download (from the request of its first block, ENQ address "I",
# to the terminal's EOT) the terminal hears nothing but the downloading
# program's ACK or NAK for the next block.
one_at_a_time() {
    awk 'function sent(line, bytes) {
             bytes = substr(line, index(line, "PC->T ") + 6)
             sub(/ *[|].*/, "", bytes)
             return bytes
         }
         /PC->T / {
             bytes = sent($0)
             if (inside && bytes !~ /^((06|15) ?)+$/) { print "during a download: " $0; bad = 1 }
             if (bytes ~ /(^| )05 .. 49$/) inside = 1
         }
         /T->PC 04 [|]/ { inside = 0 }
         END { exit bad }' "$work/$1.trace" || fail "$1: a program broke into a download"
}

# --- The collector first: the operator is refused, or waits ------------------
line=$(start_sim collector-first 1)
configure "$line"
"$0" --sandbox "${command[@]}" >"$work/collector-first.log" 2>&1 &
collector=$! # the collector's own process id: the sandbox ends in exec
refused=""
for _ in $(seq 1000); do
    if ! out=$("$kelo" --device "$line" --wait 0 count 2>&1); then
        case $out in *"busy: in use by kelo (pid $collector)"*)
            refused=$out
            break
            ;;
        esac
    fi
    kill -0 "$collector" 2>/dev/null || break
    sleep 0.02
done
[ -n "$refused" ] || fail "the operator was never refused while the collector held the line"
"$kelo" --device "$line" --wait 60 count >"$work/operator-waited.out" ||
    fail "the operator who waited failed"
wait "$collector" || fail "the collector failed: $(cat "$work/collector-first.log")"
grep -q "front: 64 stored of 64, erased" "$work/collector-first.log" ||
    fail "collector: $(cat "$work/collector-first.log")"
[ -s /var/lib/prometheus/node-exporter/kelo.prom ] || fail "no metrics file"
one_at_a_time collector-first

# --- The operator first: the collector waits ---------------------------------
line=$(start_sim operator-first 2)
configure "$line"
"$kelo" --device "$line" records --out "$work/operator.hst" 2>"$work/operator.err" &
operator=$!
for _ in $(seq 500); do
    grep -q "PC->T .*05 30 49 " "$work/operator-first.trace" && break
    sleep 0.02
done
grep -q "PC->T .*05 30 49 " "$work/operator-first.trace" || fail "the operator's download never began"
sandboxed "${command[@]}" >"$work/operator-first.log" 2>&1 ||
    fail "the collector failed: $(cat "$work/operator-first.log")"
wait "$operator" || fail "the operator's download failed: $(cat "$work/operator.err")"
[ "$(wc -l <"$work/operator.hst")" = 64 ] || fail "the operator's download is not whole"
grep -q "front: 64 stored of 64, erased" "$work/operator-first.log" ||
    fail "collector: $(cat "$work/operator-first.log")"
one_at_a_time operator-first

echo "the sandboxed collector and an operator's kelo took turns on the line"
