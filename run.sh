#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main job: the application
# server on the built-in device simulator, serving a product from products/ in the
# product's own run folder run/<product>, and then the client program in the same
# folder, connected to it. Two products run side by side, each in its folder and on
# a port of its own. Closing the client stops the server (through its shut-down
# parameter) and ends this script; Ctrl-C ends the client first, then the server.
# Without a display the server serves alone until Ctrl-C. A server that has not served
# within RUN_SERVE_WAIT seconds (default 60) is stopped, and the run ends with status 1.
#
#   ./run.sh [product] [server options ...]
#
# product names a product specification products/<product>.qdx (default: core); server
# options start with "-" and go to the server as they are.
set -euo pipefail
cd "$(dirname "$0")"

product=core
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  product=$1
  shift
fi
spec=products/$product.qdx
if [ ! -f "$spec" ]; then
  echo "run.sh: unknown product '$product'; the products are:" >&2
  for f in products/*.qdx; do
    echo "  $(basename "$f" .qdx)" >&2
  done
  exit 2
fi

folder=run/$product
# One run of a product at a time: a second one would lay out the folder anew and
# point its product specification at another port under the first run's client.
# The lock stays with the first run's server and client until both have ended.
# While held, the lock file holds the port the folder's product specification names
# once its server serves: other products' runs leave that port alone.
mkdir -p "$folder"
exec 9>>"$folder/.run.lock"
# Another product's run.sh looks at the lock for a moment (see below).
if ! flock -w 1 9; then
  echo "run.sh: $product runs already from $folder; end that run first (nothing was changed)." >&2
  exit 1
fi
: >"$folder/.run.lock"

./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" -j"$(nproc)"
case "$BUILD_DIR" in
  /*) bin="$BUILD_DIR/bin" ;;
  *) bin="$PWD/$BUILD_DIR/bin" ;;
esac
server="$bin/appserver"
client="$bin/panelclient"
if [ ! -x "$server" ]; then
  echo "run.sh: built the libraries; the application server is not part of this build yet."
  exit 0
fi

# The run folder is laid out as the installed tree: the chosen product specification
# (the only one there) and its panel and profile beside the server and the client,
# where the client finds the server it starts itself after a shut-down. Each product
# has its own, so that another product's run.sh leaves this one's files alone.
./scripts/run-folder.sh "$bin" "$product" "$folder"
# The product's own panel, and its profile where there is one, open at start.
startup=()
for ext in ovc ovp; do
  if [ -f "products/$product.$ext" ]; then startup=("$product.$ext"); fi
done
specfile=$(basename "$spec")

# The ports other products' live run folders name: a client there that lost its server
# (Server > Shutdown) dials its port again, and must not find this product's server on
# it. The server starts at the first port from its product specification's on that none
# of them names and nothing listens on, and tries none up to the next one they name.
taken=" "
for lock in run/*/.run.lock; do
  [ "$lock" != "$folder/.run.lock" ] || continue
  p=$(head -n 1 "$lock" 2>/dev/null | tr -cd 0-9 || true)
  if [ -n "$p" ] && ! flock -n -s "$lock" true 2>/dev/null; then taken="$taken$p "; fi
done
first=$(sed -n 's/.*<Server[^>]*Port="\([0-9]*\)".*/\1/p' "$folder/$specfile" | head -n 1)
ports=()
if [ -n "$first" ] && [ "$taken" != " " ]; then
  while [ "$first" -lt 65535 ] && { [[ $taken == *" $first "* ]] ||
    ss -Hltn "sport = :$first" 2>/dev/null | grep -q .; }; do
    first=$((first + 1))
  done
  n=1
  while [ "$n" -lt 50 ] && [ $((first + n)) -le 65535 ] && [[ $taken != *" $((first + n)) "* ]]; do
    n=$((n + 1))
  done
  sed -i "s/\(<Server[^>]*Port=\"\)[^\"]*\"/\1$first\"/" "$folder/$specfile"
  ports=("--ports=$n")
fi
cd "$folder"
cpid=""
port=""

# Started in the background, the server ignores the terminal's SIGINT: Ctrl-C reaches
# this script (and the client) only, which stop the server in order. When the port its
# product specification names is held by another product's server, the server takes the
# next free one of the ports it tries.
./appserver --findsim --nonet --pspec="$specfile" "${ports[@]}" "$@" &
pid=$!

# The port this run's server listens on, as the system tells it: what the server
# prints is no guide, since --logto and --trace move or silence it. Nothing yet (the
# server still starting) is no failure of this script.
serving_port() {
  ss -Hltnp 2>/dev/null | awk -v p="pid=$pid," 'index($0, p) { n = split($4, a, ":"); print a[n]; exit }' || true
}

# The process listening on a port, when ss can tell.
listener() {
  ss -Hltnp "sport = :$1" 2>/dev/null | grep -o 'pid=[0-9]*' | head -n 1 | cut -d= -f2 || true
}

# Stops this run's server on the port: the one this script started, or the one the
# client started itself after a shut-down (Server > Start), which runs from this folder.
# One already gone needs nothing, and the port is left alone when someone else's
# server serves there now (another product's, which took the port after the shut-down).
stop_server() {
  local lpid="" ours=""
  if [ -n "$port" ]; then lpid=$(listener "$port"); fi
  if kill -0 "$pid" 2>/dev/null; then
    [ "${lpid:-$pid}" != "$pid" ] || ours=$pid
  elif [ -n "$lpid" ] && [ "$(readlink "/proc/$lpid/cwd" 2>/dev/null)" = "$(pwd -P)" ]; then
    ours=$lpid
  fi
  # SET of parameter 4257 (Len 20, opcode 0, index 0, CNo 0) with the stop value.
  if [ -n "$ours" ] && { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
    printf '\x14\x00\x00\x00\x00\x00\x00\x00\xa1\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x0e\x5d' >&3
    exec 3>&-
  elif kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
  fi
  # The client's server is no child of this script: wait for it by its pid.
  if [ -n "$ours" ] && [ "$ours" != "$pid" ]; then
    local i
    for ((i = 0; i < 100; i++)); do
      kill -0 "$ours" 2>/dev/null || break
      sleep 0.1
    done
  fi
}

on_signal() {
  if [ -n "$cpid" ] && kill -0 "$cpid" 2>/dev/null; then
    echo "run.sh: closing the client ..."
    kill -TERM "$cpid" 2>/dev/null || true
  else
    echo "run.sh: stopping the application server ..."
    stop_server
  fi
}
trap on_signal INT TERM

# A server that has not served within the while (RUN_SERVE_WAIT seconds) will not: the
# run ends rather than waiting for ever.
wait_s=${RUN_SERVE_WAIT:-60}
deadline=$((SECONDS + wait_s))
while [ -z "$port" ] && kill -0 "$pid" 2>/dev/null; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "run.sh: the application server has not served within $wait_s s; stopping it." >&2
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
    exit 1
  fi
  sleep 0.1
  port=$(serving_port)
done

crc=0
if [ -n "$port" ]; then
  echo "run.sh: application server serves port $port on 127.0.0.1 from $folder"
  # The folder's product specification names the port its server serves: the client
  # dials it, and a server the client starts itself (Server > Start) takes it again.
  sed -i "s/\(<Server[^>]*Port=\"\)[^\"]*\"/\1$port\"/" "$specfile"
  echo "$port" >.run.lock
  if [ ! -x "$client" ]; then
    echo "run.sh: the client program is not part of this build; the server serves alone (Ctrl-C stops it)."
  elif [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: no display (DISPLAY is not set), so no client window; the server serves alone (Ctrl-C stops it)."
  else
    echo "run.sh: starting the client (closing it stops the server; Ctrl-C too)"
    # Its settings are the run folder's (scripts/run-folder.sh).
    XDG_CONFIG_HOME="$PWD/.config" ./panelclient "${startup[@]}" &
    cpid=$!
    # wait returns early when a trapped signal comes in.
    while :; do
      wait "$cpid" && crc=0 || crc=$?
      kill -0 "$cpid" 2>/dev/null || break
    done
    cpid=""
    echo "run.sh: the client has ended; stopping the application server ..."
    stop_server
  fi
fi

# The server's own end gives its exit code, unless the client failed.
rc=0
while :; do
  wait "$pid" && rc=0 || rc=$?
  kill -0 "$pid" 2>/dev/null || break
done
if [ "$crc" -ne 0 ]; then
  exit "$crc"
fi
exit "$rc"
