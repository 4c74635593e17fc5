#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main job: the application
# server on the built-in device simulator, serving a product from products/.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" -j"$(nproc)"
if [ ! -x "$BUILD_DIR/bin/appserver" ]; then
  echo "run.sh: built the libraries; the application server (appserver on the simulator) is not part of this build yet."
  exit 0
fi
mkdir -p run
cp products/*.qdx run/ 2>/dev/null || true
cd run
exec "../$BUILD_DIR/bin/appserver" --findsim --nonet "$@"
