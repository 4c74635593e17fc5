#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main job: the application
# server on the built-in device simulator, serving a product from products/ in the
# run folder "run". Ctrl-C asks the server to stop through its shut-down parameter.
#
#   ./run.sh [product] [server options ...]
#
# product names a specification products/<product>.qdx (default: core); server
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

./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" -j"$(nproc)"
case "$BUILD_DIR" in
  /*) server="$BUILD_DIR/bin/appserver" ;;
  *) server="$PWD/$BUILD_DIR/bin/appserver" ;;
esac
if [ ! -x "$server" ]; then
  echo "run.sh: built the libraries; the application server is not part of this build yet."
  exit 0
fi

mkdir -p run
cp "$spec" run/
cd run
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Started in the background, the server (and the tee of its console) ignore the
# terminal's SIGINT: Ctrl-C reaches this script only, which stops the server in order.
"$server" --findsim --nonet --pspec="$(basename "$spec")" "$@" 2> >(trap '' INT; exec tee "$log" >&2) &
pid=$!

current_port() {
  grep -o 'CS interface on port [0-9]*' "$log" 2>/dev/null | tail -n 1 | awk '{print $NF}'
}

stop_server() {
  local port
  port=$(current_port)
  # SET of parameter 4257 (Len 20, opcode 0, index 0, CNo 0) with the stop value.
  if [ -n "$port" ] && exec 3<>"/dev/tcp/127.0.0.1/$port"; then
    printf '\x14\x00\x00\x00\x00\x00\x00\x00\xa1\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x0e\x5d' >&3
    exec 3>&-
  else
    kill -TERM "$pid" 2>/dev/null || true
  fi
}
trap 'echo "run.sh: stopping the application server ..."; stop_server' INT TERM

port=""
while [ -z "$port" ] && kill -0 "$pid" 2>/dev/null; do
  sleep 0.1
  port=$(current_port)
done
[ -n "$port" ] && echo "run.sh: application server serves port $port on 127.0.0.1 (Ctrl-C stops it)"

# wait returns early when a trapped signal comes in; the server's own end gives
# its exit code.
rc=0
while :; do
  wait "$pid" && rc=0 || rc=$?
  kill -0 "$pid" 2>/dev/null || break
done
exit "$rc"
