#!/usr/bin/env bash
# Start-up of the tray application, process start → main window mapped, measured interleaved with a
# bare Qt Widgets window of the same size, on a virtual X server with a tray host; then the resident
# memory of each with its window open, and of the service alone (no display).
# Usage: bench/app_startup.sh BUILD_DIR [RUNS]   (BUILD_DIR is the optimised build, e.g. build/bench)
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-15}
build=$(cd "$build" && pwd)
exe=$build/bin/gavelink
bare=$build/bench/bare_window_reference
for f in "$exe" "$bare"; do [ -x "$f" ] || { echo "missing $f" >&2; exit 2; }; done
# The measure needs a display of its own, which it makes with Xvfb; without one it is skipped.
for p in Xvfb trayer xwininfo; do
    command -v $p >/dev/null || { echo "skipped: needs a display, and $p is missing to make one (scripts/setup installs it)"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.02; done
[ -s "$work/display" ] || { echo "skipped: needs a display, and Xvfb did not start one"; exit 77; }
export DISPLAY=:$(cat "$work/display")
trayer --edge top --align right --widthtype pixel --width 200 --height 24 >/dev/null 2>&1 &
pids+=($!)
sleep 1

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export AVAHI_COMPAT_NOWARN=1 GAVELINK_PORT=0

# The window of class $1 at 1020x740, once it is viewable.
mapped() {
    local id
    id=$(xwininfo -root -tree 2>/dev/null | awk -v c="(\"$1\" " 'index($0, c) && /1020x740/ {print $1; exit}' || true)
    [ -n "$id" ] && { xwininfo -id "$id" 2>/dev/null || true; } | grep -q IsViewable
}

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

# One start: prints milliseconds to the mapped window and the resident memory then, in KiB.
start_once() {
    local class=$1; shift
    local t0 t1 pid
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    until mapped "$class"; do
        kill -0 $pid 2>/dev/null || { echo "$1 ended before its window showed" >&2; exit 1; }
    done
    t1=$(date +%s%N)
    local rss
    rss=$(rss_kib $pid)
    kill -TERM $pid
    wait $pid 2>/dev/null || true
    echo "$(( (t1 - t0) / 1000000 )) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

: >"$work/bare" ; : >"$work/app"
start_once gavelink "$exe" >/dev/null  # first start creates the state folders
for i in $(seq "$runs"); do
    start_once bare_window_reference "$bare" >>"$work/bare"
    start_once gavelink "$exe" >>"$work/app"
done

# The service alone, as it runs without a display.
env -u DISPLAY "$exe" >/dev/null 2>"$work/service.err" &
service=$!
for _ in $(seq 500); do grep -q running "$work/service.err" && break; sleep 0.02; done
service_rss=$(rss_kib $service)
kill -TERM $service; wait $service 2>/dev/null || true

bare_ms=$(cut -d' ' -f1 "$work/bare" | median)
app_ms=$(cut -d' ' -f1 "$work/app" | median)
bare_rss=$(cut -d' ' -f2 "$work/bare" | median)
app_rss=$(cut -d' ' -f2 "$work/app" | median)
echo "runs: $runs interleaved (median)"
echo "start → window: bare ${bare_ms} ms, gavelink ${app_ms} ms, ratio $(awk "BEGIN {printf \"%.2f\", $app_ms/$bare_ms}")"
echo "resident: bare ${bare_rss} KiB, service alone ${service_rss} KiB, gavelink with window ${app_rss} KiB," \
     "ratio to bare+service $(awk "BEGIN {printf \"%.2f\", $app_rss/($bare_rss+$service_rss)}")"
