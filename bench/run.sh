#!/bin/sh
# Request rate of /ping with keep-alive at 1, 8 and 64 connections, side by
# side with nginx answering a fixed body on another loopback port, plus the
# program's start-up time and memory. Prints figures; never fails on a time.
set -eu
BUILD=${1:-build/linux}
DURATION=${DURATION:-5s}
for p in wrk nginx-light; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || {
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get install -y -qq "$p" >/dev/null; }
done
WORK=$(mktemp -d)
trap 'kill $NGINX_PID $PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
PORT=18203
NGINX_PORT=18204

mkdir -p "$WORK/nginx/logs"
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
error_log stderr;
pid $WORK/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location / { default_type text/plain; return 200 "OK;Qel Printer Server 1.4.1 - comandi supportati: ping"; }
  }
}
CONF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" 2>/dev/null &
NGINX_PID=$!

cp "$BUILD/src/qelprnsrv_e2e" "$WORK/qelprnsrv"
# Present helper files: with no download server the updater keeps them.
: > "$WORK/iv.exe"
: > "$WORK/spdf.exe"
# The console stays open through a FIFO until the end.
mkfifo "$WORK/console"
(cd "$WORK" && exec ./qelprnsrv -port $PORT <"$WORK/console" >/dev/null 2>&1) &
PID=$!
exec 3>"$WORK/console"
sleep 0.5
echo "idle RSS: $(grep VmRSS /proc/$PID/status | awk '{print $2}') kB"

peak=0
for c in 1 8 64; do
  for target in "program:$PORT/ping" "nginx:$NGINX_PORT/"; do
    name=${target%%:*}; url="http://127.0.0.1:${target#*:}"
    out=$(wrk -t $([ $c -ge 2 ] && echo 2 || echo 1) -c $c -d "$DURATION" --latency "$url")
    rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
    p99=$(echo "$out" | awk '$1=="99%" {print $2}')
    printf "%-8s %3d connections: %10s req/s  p99 %s\n" "$name" "$c" "$rps" "$p99"
  done
  rss=$(grep VmHWM /proc/$PID/status | awk '{print $2}')
  echo "program peak RSS so far: $rss kB"
done
echo quit >&3
"$BUILD/bench/bench_startup" 20
"$BUILD/bench/bench_updater" 10

# /print against a bare connect-write-close loop at 1 and 8 clients, and a
# 200 MB receipt through /printsubtransaction against curl -o.
"$BUILD/bench/bench_printing" "${PRINT_SECONDS:-5}" "${RECEIPT_MB:-200}"
