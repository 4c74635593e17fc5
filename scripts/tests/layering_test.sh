#!/usr/bin/env bash
# The layering check passes on a copy of the tree and fails on each planted include
# that crosses a forbidden arrow, naming the file and the include.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-layering.py"
modules="base fit productspec devlink server util flash display client timetag bench fuzz"
source "$root/scripts/tests/planted.sh"

fresh_copy
python3 "$check" "$scratch/tree" >/dev/null || { echo "FAIL: the unchanged copy does not pass"; exit 1; }

# file to plant in | include planted | what the report must name
cases=(
  'base/trace.h|server/engine/procedure.h|base must not include "server/engine/procedure.h"'
  'devlink/qzc.h|server/engine/procedure.h|devlink must not include "server/engine/procedure.h"'
  'devlink/sim/simquarn.cpp|server/productspec/productspec.h|devlink must not include "server/productspec/productspec.h"'
  'productspec/productspec.h|devlink/qzc.h|productspec must not include "devlink/qzc.h"'
  'server/runtime/controller.h|devlink/tcp/tcpclient.h|server must not include "devlink/tcp/tcpclient.h"'
  'server/engine/procedure.h|util/framebuffer.h|server must not include "util/framebuffer.h"'
  'util/framebuffer.h|display/framework/gplugin.h|util must not include "display/framework/gplugin.h"'
  'client/panels/planted.cpp|display/detail/simd.h|client/panels must not include "display/detail/simd.h"'
  'base/algo.h|trace.h|"trace.h" does not name its module'
  'client/controls/control.h|client/panels/panel.h|client/controls must not include "client/panels/panel.h"'
  'client/controls/control.h|display/framework/viewpage.h|client/controls must not include "display/framework/viewpage.h"'
  'client/controls/control.h|client/core/prefdialog.h|client/controls must not include "client/core/prefdialog.h"'
  'client/core/prefdialog.h|server/engine/procedure.h|client/core must not include "server/engine/procedure.h"'
  'client/panels/panel.h|flash/core/flashcore_export.h|client/panels must not include "flash/core/flashcore_export.h"'
  'client/macros/macro.h|client/core/prefdialog.h|client/macros must not include "client/core/prefdialog.h"'
  'client/macros/macro.h|display/framework/gplugin.h|client/macros must not include "display/framework/gplugin.h"'
  'client/panels/panel.h|client/macros/macro.h|client/panels must not include "client/macros/macro.h"'
  'client/instruments/scanwidget.h|client/core/prefdialog.h|client/instruments must not include "client/core/prefdialog.h"'
  'client/panels/panel.h|client/instruments/shape.h|client/panels must not include "client/instruments/shape.h"'
  'client/channels/channelwidget.h|client/core/prefdialog.h|client/channels must not include "client/core/prefdialog.h"'
  'client/channels/channelsupervisor.h|client/macros/macro.h|client/channels must not include "client/macros/macro.h"'
  'client/panels/panel.h|client/channels/channelwidget.h|client/panels must not include "client/channels/channelwidget.h"'
  'client/panels/panel.cpp|client/core/qtclient.h|client/panels must not include "client/core/qtclient.h"'
  'client/panels/builder/planted.cpp|server/engine/procedure.h|client/panels/builder must not include "server/engine/procedure.h"'
  'client/macros/macro.h|client/panels/builder/planted.h|client/macros must not include "client/panels/builder/planted.h"'
  'client/maintenance/planted.cpp|client/core/qtclient.h|client/maintenance must not include "client/core/qtclient.h"'
  'client/maintenance/planted.cpp|client/channels/channelwidget.h|client/maintenance must not include "client/channels/channelwidget.h"'
  'client/maintenance/planted.cpp|client/panels/builder/panelbuild.h|client/maintenance must not include "client/panels/builder/panelbuild.h"'
  'client/maintenance/planted.cpp|display/framework/viewpage.h|client/maintenance must not include "display/framework/viewpage.h"'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file inc expect <<<"$c"
  expect_fault "$file" "#include \"$inc\"" "$inc" "$expect"
done
# The client core sits on top of the client: every client folder, display and flash.
for inc in client/panels/panel.h client/controls/control.h client/instruments/scan.h \
  display/framework/gplugin.h flash/core/qzflash.h; do
  fresh_copy
  printf '#include "%s"\n' "$inc" >>"$scratch/tree/client/core/prefdialog.h"
  expect_clean "client/core including $inc failed the check"
done
# Macros stand on panels and controls.
for inc in client/panels/vstring.h client/controls/control.h; do
  fresh_copy
  printf '#include "%s"\n' "$inc" >>"$scratch/tree/client/macros/macro.h"
  expect_clean "client/macros including $inc failed the check"
done
# Channels stand on panels, controls and the display library.
for inc in client/panels/vstring.h client/controls/combo.h display/framework/snapshotmgr.h; do
  fresh_copy
  printf '#include "%s"\n' "$inc" >>"$scratch/tree/client/channels/channelwidget.h"
  expect_clean "client/channels including $inc failed the check"
done
# The panel builder works on the core's main window: it stands on the whole client.
for inc in client/core/qtclient.h client/panels/panel.h client/macros/macro.h \
  display/framework/viewpage.h; do
  fresh_copy
  mkdir -p "$scratch/tree/client/panels/builder"
  printf '#include "%s"\n' "$inc" >>"$scratch/tree/client/panels/builder/planted.cpp"
  expect_clean "client/panels/builder including $inc failed the check"
done
# The maintenance tools stand on panels, controls and the flashing library.
for inc in client/panels/xpmstore.h client/controls/control.h flash/core/qzflasher.h \
  util/led.h; do
  fresh_copy
  mkdir -p "$scratch/tree/client/maintenance"
  printf '#include "%s"\n' "$inc" >>"$scratch/tree/client/maintenance/planted.cpp"
  expect_clean "client/maintenance including $inc failed the check"
done
[ "$failed" = 0 ] && echo "layering check: passes the tree, fails every planted include"
exit "$failed"
