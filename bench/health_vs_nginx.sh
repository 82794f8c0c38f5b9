#!/usr/bin/env bash
# GET /health with one request per connection, the way phones and the hook command use the
# service, measured side by side with nginx (one worker) serving the same body bytes from a
# file. Runs alternate between the two so that load from elsewhere hits both alike.
# Usage: bench/health_vs_nginx.sh BUILD_DIR [ROUNDS] [SECONDS]
# (BUILD_DIR is the optimised build, e.g. build/bench after `cmake --build --preset bench`).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [ROUNDS] [SECONDS]}
rounds=${2:-5}
seconds=${3:-5}
exe=$(cd "$build" && pwd)/bin/gavelink
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 2; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "skipped: nginx is missing (scripts/bench installs it)"; exit 77; }
command -v wrk >/dev/null || { echo "skipped: wrk is missing (scripts/bench installs it)"; exit 77; }

work=$(mktemp -d)
service=""
web=""
cleanup() {
    for pid in $service $web; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

port=$(free_port)
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config GAVELINK_PORT=$port AVAHI_COMPAT_NOWARN=1
mkdir -p "$HOME"
"$exe" >"$work/service.out" 2>"$work/service.err" &
service=$!

# nginx under a prefix of our own: its config, pid, logs and temporary folders all live in $work.
nginx_port=$(free_port)
mkdir -p "$work/nginx/logs" "$work/nginx/html"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/nginx/client_body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        location = /health {
            default_type application/json;
            alias $work/nginx/html/health.json;
        }
    }
}
EOF

for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/health" >/dev/null 2>&1 && break
    sleep 0.05
done
curl -sf "http://127.0.0.1:$port/health" -o "$work/nginx/html/health.json" ||
    { echo "service did not start" >&2; cat "$work/service.err" >&2; exit 1; }
# Run as root, nginx's worker drops to an unprivileged user that must still read the file.
chmod a+rx "$work" "$work/nginx" "$work/nginx/html"
chmod a+r "$work/nginx/html/health.json"
"$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/logs/stderr" &
web=$!
for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$nginx_port/health" >/dev/null 2>&1 && break
    sleep 0.05
done
cmp -s <(curl -s "http://127.0.0.1:$nginx_port/health") "$work/nginx/html/health.json" ||
    { echo "nginx did not start" >&2; cat "$work/nginx/logs/stderr" "$work/nginx/logs/error.log" >&2; exit 1; }

# CPU time (user + system, in clock ticks) of the given processes, all their threads.
cpu_ticks() {
    local total=0 pid
    for pid in "$@"; do
        total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
    done
    echo "$total"
}

# Prints "requests/s CPU-microseconds-per-request" for the server on port $1 whose processes
# are the remaining arguments. The rate depends on how busy the machine is; the CPU the server
# spends per request much less so.
measure() {
    local port=$1
    shift
    local before after out
    before=$(cpu_ticks "$@")
    out=$(wrk -t2 -c50 -d"${seconds}s" -H 'Connection: close' "http://127.0.0.1:$port/health")
    after=$(cpu_ticks "$@")
    if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then echo "errors: $(grep -E 'Non-2xx|Socket errors' <<<"$out")" >&2; fi
    awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
        /requests in/ { requests = $1 }
        /^Requests\/sec:/ { rate = $2 }
        END { printf "%s %.2f\n", rate, ticks * 1e6 / hz / requests }' <<<"$out"
}

worker=$(pgrep -P "$web" | head -n 1)
[ -n "$worker" ] || { echo "no nginx worker" >&2; exit 1; }

rate_ratios=()
cpu_ratios=()
for round in $(seq "$rounds"); do
    read -r g_rate g_cpu < <(measure "$port" "$service")
    read -r n_rate n_cpu < <(measure "$nginx_port" "$worker")
    rate_ratios+=("$(python3 -c "print($g_rate / $n_rate)")")
    cpu_ratios+=("$(python3 -c "print($n_cpu / $g_cpu)")")
    printf 'round %d: gavelink %8.0f req/s %6.1f us CPU/req   nginx %8.0f req/s %6.1f us CPU/req\n' \
        "$round" "$g_rate" "$g_cpu" "$n_rate" "$n_cpu"
done
python3 - "${rate_ratios[*]}" "${cpu_ratios[*]}" <<'EOF'
import statistics, sys
rates = [float(r) for r in sys.argv[1].split()]
cpus = [float(r) for r in sys.argv[2].split()]
# What the service reached before any per-connection work was added; a change that costs every
# connection shows here first.
TARGET = 1.3
def line(name, values):
    median = statistics.median(values)
    print(f"{name}: median {median:.2f} (range {min(values):.2f}-{max(values):.2f})  "
          f"(target: at least {TARGET})  {'met' if median >= TARGET else 'MISSED'}")
print("GET /health, one request per connection, gavelink against nginx (one worker):")
line("  requests/s, gavelink / nginx     ", rates)
line("  CPU per request, nginx / gavelink", cpus)
EOF
