#!/bin/bash
# Configuring a built tree again with nothing changed, as run.sh and test.sh do at
# every start, leaves the build with no work: no target stamps the time of
# configuration into its sources.
# Usage: rebuild_test.sh <source dir> <build dir> <generator> <make program>
# Skips (77) when the build is not complete to begin with, or when the commit has
# moved since the last configuration (the flashing program's revision is then due).
set -euo pipefail
src=$1 build=$2 generator=$3 make=$4
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
if [ "$generator" != Ninja ]; then
    echo "SKIP: the check reads ninja's dry run, the build uses $generator"
    exit 77
fi
pending=$("$make" -C "$build" -n 2>&1) || fail "ninja -n failed: $pending"
if ! grep -q 'no work to do' <<<"$pending"; then
    echo "SKIP: the build was not complete before configuring again:"
    head -n 5 <<<"$pending"
    exit 77
fi
# The flashing program's start line names the commit.
stamp=$build/flash/stamp/flash/tool/buildstamp.h
current_rev() { git -C "$src" rev-parse --short HEAD 2>/dev/null || echo unknown; }
built=$(grep -o 'Revision: [^ ]*' "$stamp" | cut -d' ' -f2) || fail "no revision in $stamp"
at=$(current_rev)
if [ "$built" != "$at" ]; then
    echo "SKIP: the commit has changed since the build was configured ($built, now $at)"
    exit 77
fi
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT
cmake -S "$src" -B "$build" -G "$generator" >"$build/rebuild_test.log" 2>&1 ||
    { cat "$build/rebuild_test.log" >&2; fail "configuring again failed"; }
if [ "$(current_rev)" != "$at" ]; then
    echo "SKIP: a commit came in while the test ran"
    exit 77
fi
after=$("$make" -C "$build" -n 2>&1) || fail "ninja -n failed: $after"
# Someone editing the tree meanwhile makes work of their own.
changed=$(find "$src" \( -path "$src/.git" -o -path "$src/build*" -o -path "$src/run" -o -path "$build" \) \
    -prune -o -type f -newer "$marker" -print -quit)
if [ -n "$changed" ]; then
    echo "SKIP: $changed changed while the test ran"
    exit 77
fi
grep -q 'no work to do' <<<"$after" || fail "configuring again made work:
$(head -n 20 <<<"$after")"
echo "rebuild: configuring again left nothing to build"
