#!/usr/bin/env bash
# Round trip of the hook command for a pass-through event, measured side by side with curl
# posting the same body to the same route and with a bare process start, against a running
# optimised service. Usage: bench/hook_roundtrip.sh BUILD_DIR [RUNS]
# (BUILD_DIR is the optimised build, e.g. build/bench after `cmake --build --preset bench`).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-1000}
exe=$(cd "$build" && pwd)/bin/gavelink
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "skipped: hyperfine is missing (scripts/setup installs it)"; exit 77; }

work=$(mktemp -d)
service=""
cleanup() {
    if [ -n "$service" ]; then kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config GAVELINK_PORT=$port AVAHI_COMPAT_NOWARN=1
mkdir -p "$HOME"
"$exe" >"$work/service.out" 2>"$work/service.err" &
service=$!
for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/health" >/dev/null 2>&1 && break
    sleep 0.05
done
curl -sf "http://127.0.0.1:$port/health" >/dev/null || { echo "service did not start" >&2; cat "$work/service.err" >&2; exit 1; }

body=$work/body.json
printf '%s' '{"session_id":"bench-session","transcript_path":"/tmp/bench.jsonl","cwd":"/tmp","permission_mode":"default","hook_event_name":"UserPromptSubmit","prompt":"Summarise the failing tests and propose a fix."}' >"$body"
[ "$("$exe" hook claude UserPromptSubmit <"$body")" = "{}" ] || { echo "hook command gave no answer" >&2; exit 1; }

# Every command runs through the same shell with the same redirection, so what the shell costs
# is the same for all three (and hyperfine subtracts its start-up). bench_hook_roundtrip measures
# the same without a shell, interleaved.
hyperfine --style basic --warmup 50 --runs "$runs" --export-json "$work/result.json" \
    -n true "/bin/true <'$body'" \
    -n hook "'$exe' hook claude UserPromptSubmit <'$body'" \
    -n curl "curl -s -o /dev/null --data-binary @'$body' -H 'Content-Type: application/json' http://127.0.0.1:$port/hooks/claude/UserPromptSubmit <'$body'"

python3 - "$work/result.json" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
median = {name: results[name]["median"] * 1000 for name in ("true", "hook", "curl")}
for name, ms in median.items():
    print(f"median {name:5s} {ms:8.3f} ms")
# hyperfine subtracts the shell's start-up it measured first; on a busy machine that estimate can
# exceed what /bin/true or the hook take, which leaves nothing to compare.
if min(median["true"], median["hook"]) <= 0:
    print("skipped: the shell's start-up varied more than the commands take (a busy machine?); "
          "bench_hook_roundtrip measures the same without a shell")
    sys.exit(77)
hook_vs_curl = median["hook"] / median["curl"]
hook_vs_true = median["hook"] / median["true"]
print(f"hook / curl       = {hook_vs_curl:.2f}  (bound: below 1)  {'met' if hook_vs_curl < 1 else 'MISSED'}")
print(f"hook / /bin/true  = {hook_vs_true:.2f}  (bound: at most 2.0)  {'met' if hook_vs_true <= 2.0 else 'MISSED'}")
EOF
