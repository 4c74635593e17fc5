#!/usr/bin/env bash
# The layering check passes on a copy of the tree and fails on each planted include
# that crosses a forbidden arrow, naming the file and the include.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-layering.py"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fresh_copy() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree"
  for m in base fit devlink server util flash display client timetag bench fuzz; do
    [ -d "$root/$m" ] && cp -r "$root/$m" "$scratch/tree/"
  done
  return 0
}

fresh_copy
python3 "$check" "$scratch/tree" >/dev/null || { echo "FAIL: the unchanged copy does not pass"; exit 1; }

# file to plant in | include planted | what the report must name
cases=(
  'base/trace.h|server/engine/procedure.h|base must not include "server/engine/procedure.h"'
  'devlink/qzc.h|server/engine/procedure.h|devlink must not include "server/engine/procedure.h"'
  'server/runtime/controller.h|devlink/tcp/tcpclient.h|server must not include "devlink/tcp/tcpclient.h"'
  'server/engine/procedure.h|util/framebuffer.h|server must not include "util/framebuffer.h"'
  'util/framebuffer.h|display/gplugin.h|util must not include "display/gplugin.h"'
  'base/algo.h|trace.h|"trace.h" does not name its module'
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r file inc expect <<<"$c"
  fresh_copy
  printf '#include "%s"\n' "$inc" >>"$scratch/tree/$file"
  if out=$(python3 "$check" "$scratch/tree"); then
    echo "FAIL: $inc planted in $file passed the check"; failed=1
  elif ! grep -qF "$file:" <<<"$out" || ! grep -qF "$expect" <<<"$out"; then
    echo "FAIL: $inc planted in $file: the report lacks '$expect':"; echo "$out"; failed=1
  fi
done
[ "$failed" = 0 ] && echo "layering check: passes the tree, fails every planted include"
exit "$failed"
