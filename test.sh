#!/usr/bin/env bash
# Installs what is missing, builds everything (benchmarks included, so they keep
# compiling) and runs every test. SANITIZE=address,undefined turns on sanitizers;
# BUILD_DIR picks the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
args=(-G Ninja -DBENCH=ON)
if [ -n "${SANITIZE:-}" ]; then args+=("-DSANITIZE=${SANITIZE}"); fi
cmake -S . -B "$BUILD_DIR" "${args[@]}"
cmake --build "$BUILD_DIR" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" -LE fuzz
