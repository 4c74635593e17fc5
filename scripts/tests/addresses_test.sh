#!/usr/bin/env bash
# The address check passes on a copy of the server and fails on each planted numeric
# address, naming the file and what it found.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-addresses.py"
modules="server"
source "$root/scripts/tests/planted.sh"

fresh_copy
python3 "$check" "$scratch/tree" >/dev/null || { echo "FAIL: the unchanged copy does not pass"; exit 1; }

# file to plant in | code planted | what the report must name
cases=(
  'server/procedures/procreg.cpp|int plantedRead() { return Procedure::val(359); }|numeric address in val()'
  'server/engine/proclimits.cpp|void Procedure::plantedStore() { storeAndSend(0x60, 1, 0, BothSides); }|numeric address in storeAndSend()'
  'server/procedures/procrange.cpp|void plantedAxis(Procedure* p, int axis) { p->val(189 + axis); }|numeric address in val()'
  'server/modules/dtalgo.cpp|int planted(int address) { switch (address) { case 4192: return 1; } return 0; }|numeric case label in a switch over an address'
  'server/procedures/proclkin.cpp|void planted(Procedure* p) { regconv::publish64(p, 237, Param::FreqKpRegHi, 1); }|numeric address in publish64()'
  'server/runtime/mainloop.cpp|bool planted(const UcTelegram* t) { return t->Addr == 322; }|address compared with a number'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file code expect <<<"$c"
  expect_fault "$file" "$code" "'$code'" "$expect"
done
# A named address, a comment and a string with numbers are no fault.
fresh_copy
printf '%s\n' 'int plantedFine() { return val(Param::GetHwType); }  // val(359) in a comment' \
  'const char* plantedText = "case 4192: val(359)";' >>"$scratch/tree/server/procedures/procreg.cpp"
expect_clean "a named address or a comment was reported"
[ "$failed" = 0 ] && echo "address check: passes the server, fails every planted numeric address"
exit "$failed"
