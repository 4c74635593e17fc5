#!/usr/bin/env bash
# Lays out a run folder the way the installed tree is laid out: the chosen product
# specification (the only one there), the product's panel and profile where it has
# them, what its folder in products/ holds, the client's settings, and the server
# and client programs beside them, where the client looks for the server it starts
# (Server > Start). run.sh runs in such a folder.
#
#   scripts/run-folder.sh <program folder> <product> <run folder>
#
# Programs missing from the program folder are left out.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 <program folder> <product> <run folder>" >&2
  exit 2
fi
bin=$1 product=$2 run=$3
products=$(cd "$(dirname "$0")/../products" && pwd)
spec=$products/$product.qdx
if [ ! -f "$spec" ]; then
  echo "run-folder.sh: there is no product specification $spec" >&2
  exit 2
fi

mkdir -p "$run"
rm -f "$run"/*.qdx "$run"/*.QDX
cp "$spec" "$run/"
for ext in ovc ovp; do
  if [ -f "$products/$product.$ext" ]; then cp "$products/$product.$ext" "$run/"; fi
done
# What products/<product>/ holds (the flasher's firmware/) goes beside the programs,
# as the install does: the client reads the firmware files from its own folder.
if [ -d "$products/$product" ]; then cp -R "$products/$product/." "$run/"; fi
# The client run from this folder keeps its settings here (run.sh points it at
# them): a server it starts itself (Server > Start) then runs on the simulator and
# leaves the network alone, as run.sh's own does, and the user's settings stay as
# they are. What the user changes in Preferences is kept for the next run.
conf=$run/.config/Korvane/Marlo.conf
if [ ! -f "$conf" ]; then
  mkdir -p "$(dirname "$conf")"
  printf '[General]\nfindSimDevs=true\nfindNetDevs=false\n' >"$conf"
fi
# New panels and displays (the display wizard's), snapshots and data are saved in
# the product's own folder by default, so that one product's displays are never
# offered in another's. A folder the user chose stays; the home folder, which the
# client records when none was chosen, gives way to the run folder.
folder=$(cd "$run" && pwd)
quoted=$(printf '%s' "$folder" | sed 's/[\\"]/\\&/g')
for key in panelSavePath imagePath; do
  current=$(sed -n "s/^$key=//p" "$conf" | head -n 1)
  current=${current#\"}
  current=${current%\"}
  if [ -n "$current" ] && [ "$current" != "$HOME" ]; then continue; fi
  tmp=$conf.$$
  if grep -q "^$key=" "$conf"; then
    K=$key V="\"$quoted\"" awk 'index($0, ENVIRON["K"] "=") == 1 { print ENVIRON["K"] "=" ENVIRON["V"]; next }
      { print }' "$conf" >"$tmp"
  elif grep -q '^\[General\]' "$conf"; then
    K=$key V="\"$quoted\"" awk '{ print } /^\[General\]$/ { print ENVIRON["K"] "=" ENVIRON["V"] }' \
      "$conf" >"$tmp"
  else
    { printf '[General]\n%s="%s"\n' "$key" "$quoted"; cat "$conf"; } >"$tmp"
  fi
  mv -f "$tmp" "$conf"
done
# A link or copy, not a symbolic link: a program's folder is where it was started
# from. A copy goes in under another name and is renamed, so that a program of the
# same name still running from this folder is not overwritten under itself.
for program in appserver panelclient; do
  [ -x "$bin/$program" ] || continue
  if ! ln -f "$bin/$program" "$run/$program" 2>/dev/null; then
    cp -f "$bin/$program" "$run/.$program.$$"
    mv -f "$run/.$program.$$" "$run/$program"
  fi
done
