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
[ -x "$nginx" ] || { echo "nginx is missing (scripts/bench installs it)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "wrk is missing (scripts/bench installs it)" >&2; exit 2; }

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

rate() {
    wrk -t2 -c50 -d"${seconds}s" -H 'Connection: close' "http://127.0.0.1:$1/health" |
        awk '/^Requests\/sec:/ { print $2 } /Non-2xx|Socket errors/ { print "errors: " $0 > "/dev/stderr" }'
}

ratios=()
for round in $(seq "$rounds"); do
    g=$(rate "$port")
    n=$(rate "$nginx_port")
    r=$(python3 -c "print(f'{$g / $n:.3f}')")
    ratios+=("$r")
    printf 'round %d: gavelink %10.0f req/s  nginx %10.0f req/s  ratio %s\n' "$round" "$g" "$n" "$r"
done
python3 - "${ratios[@]}" <<'EOF'
import statistics, sys
ratios = [float(r) for r in sys.argv[1:]]
median = statistics.median(ratios)
print(f"GET /health, one request per connection, gavelink / nginx: median {median:.2f} "
      f"(range {min(ratios):.2f}-{max(ratios):.2f})  (target: at least 1.0)  {'met' if median >= 1 else 'MISSED'}")
EOF
