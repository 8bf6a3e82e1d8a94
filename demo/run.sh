#!/bin/sh
# make run: the demo back end, then the bridge's demo build in a working folder
# of its own, in the foreground; "quit" (or the page's Quit button when the
# bridge opened the browser) stops both.
#
#   demo/run.sh BUILD_DIR [program options...]
#
# Environment (all optional): QEL_DEMO_BACKEND_PORT (8090), QEL_DEMO_PRINTER_PORT
# (9100), QEL_DEMO_RUN_DIR (build/demo-run), QEL_DEMO_NO_LP=1 (never print on
# paper: receipts go to the printed/ folder), QEL_DEMO_NO_BROWSER=1.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: demo/run.sh BUILD_DIR [options]}" && pwd)
shift
program=$build/src/qelprnsrv_demo
run=${QEL_DEMO_RUN_DIR:-$root/build/demo-run}

# The page calls the bridge on the port it listens on.
port=2003
expect_port=""
for arg in "$@"; do
  if [ -n "$expect_port" ]; then port=$arg; expect_port=""; continue; fi
  case "$arg" in
    -port|--port) expect_port=1 ;;
    -port=*|--port=*) port=${arg#*=} ;;
  esac
done
export QEL_DEMO_BACKEND_PORT="${QEL_DEMO_BACKEND_PORT:-8090}"
export QEL_DEMO_PRINTER_PORT="${QEL_DEMO_PRINTER_PORT:-9100}"
export QEL_DEMO_PROGRAM_PORT="$port"
export QEL_DEMO_PRINTED="$run/printed"
export QEL_DEMO_BROWSER="$root/demo/browser.sh"

# The working folder: cash-desk number file, output share (with a reports/
# folder: the program creates no folders), printed output, and
# the two support executables. These start dated 2001 so that an updater that
# asks the back end finds them out of date and fetches them afresh.
mkdir -p "$run/qps_out_files/reports" "$run/printed/tickets" "$run/printed/receipts"
# Started by a relative name, the program keeps its log in the working folder.
ln -sf "$program" "$run/qelprnsrv_demo"
[ -f "$run/id_cassa.txt" ] || echo 12 >"$run/id_cassa.txt"
for file in iv.exe spdf.exe; do
  if [ ! -f "$run/$file" ]; then
    cp "$root/demo/backend/deps/$file" "$run/$file"
    touch -d '2001-01-01 00:00:00 UTC' "$run/$file"
  fi
done

backend=""
stop_backend() {
  [ -n "$backend" ] && kill "$backend" 2>/dev/null && wait "$backend" 2>/dev/null
  backend=""
}
trap stop_backend EXIT
trap 'exit 130' INT TERM

node "$root/demo/backend/server.js" >"$run/backend.log" 2>&1 &
backend=$!
tries=0
until curl -s -o /dev/null "http://127.0.0.1:$QEL_DEMO_BACKEND_PORT/"; do
  tries=$((tries + 1))
  if ! kill -0 "$backend" 2>/dev/null || [ $tries -ge 50 ]; then
    echo "demo: the back end did not start; its log ($run/backend.log):" >&2
    cat "$run/backend.log" >&2
    exit 1
  fi
  sleep 0.1
done

page="http://127.0.0.1:$QEL_DEMO_BACKEND_PORT/autentica.asp?usaqps=1"
client=""
if [ "${QEL_DEMO_NO_BROWSER:-0}" != "1" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] \
  && "$QEL_DEMO_BROWSER" --found; then
  client=-startclient
fi
cat <<EOF
demo: back end on http://127.0.0.1:$QEL_DEMO_BACKEND_PORT/, ticket printer on 127.0.0.1:$QEL_DEMO_PRINTER_PORT
demo: the web application's page: $page
demo: tickets land in $run/printed/tickets, receipts in $run/printed/receipts (or on the CUPS default printer),
demo: files in $run/qps_out_files; the bridge's log is $run/qelprnsrv_demo.log
demo: type quit and Enter to stop
EOF

status=0
(cd "$run" && exec ./qelprnsrv_demo -port "$port" ${client:+"$client"} "$@") || status=$?
stop_backend
exit $status
