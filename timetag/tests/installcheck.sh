#!/bin/bash
# Installs the chronolib component into a scratch prefix, moves the tree (the
# package must be relocatable) and checks what an application sees of it.
# Usage: installcheck.sh <build dir> <timetag source dir> <C compiler> [sanitizers]
set -euo pipefail
build=$1 src=$2 cc=$3 sanitize=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# A trailing slash, as a user may type it: the .pc still names plain folders.
cmake --install "$build" --component chronolib --prefix "$work/staged/" >/dev/null
pcdir=$work/staged/lib/pkgconfig
[ -f "$pcdir/chronolib.pc" ] || fail "no lib/pkgconfig/chronolib.pc"
pclib=$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir chronolib)
[ "$pclib" = "$work/staged/lib" ] || fail "chronolib.pc gives the library folder '$pclib'"
for f in stamps.txt stamps.bin stamps.cmp stamps.raw; do
    cmp -s "$work/staged/share/doc/chronolib/examples/$f" "$src/tests/data/$f" ||
        fail "example $f not in share/doc/chronolib/examples"
done
grep -q 'examples/' "$src/timestamp-files.md" || fail "timestamp-files.md does not name examples/"
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
lib=$(find "$prefix" -name 'libchronolib.so.*.*.*' | head -n1)
[ -n "$lib" ] || fail "no libchronolib.so.X.Y.Z installed"
libdir=$(dirname "$lib")
[ -f "$prefix/include/chronolib/chronolib.h" ] || fail "header not in include/chronolib"
[ -L "$libdir/libchronolib.so" ] || fail "no development link libchronolib.so"
cmp -s "$prefix/share/doc/chronolib/timestamp-files.md" "$src/timestamp-files.md" ||
    fail "timestamp-files.md not in share/doc/chronolib"
grep -q 'share/doc/chronolib/timestamp-files.md' "$prefix/include/chronolib/chronolib.h" ||
    fail "chronolib.h does not say where timestamp-files.md is"

soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libchronolib.so.7" ] || fail "SONAME is '$soname'"

expected=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' "$src/chronolib.map" | sort)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
if [ "$expected" != "$actual" ]; then
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    fail "exported symbols differ from chronolib.map"
fi

flags=()
if [ -n "$sanitize" ]; then flags=(-fsanitize="$sanitize"); fi
want="Library has not been initialized"

# pkg-config, with the two ways the header names for finding the library at run
# time from a prefix the loader does not search: a run path or LD_LIBRARY_PATH.
# The tree was moved: its new prefix is named as the README says.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pc() { pkg-config --define-variable=prefix="$prefix" "$@"; }
pcflags=$(pc --cflags --libs chronolib)
rpath=-Wl,-rpath,$(pc --variable=libdir chronolib)
# shellcheck disable=SC2086
"$cc" -std=c99 "${flags[@]}" "$src/tests/consumer/consumer.c" $pcflags "$rpath" -o "$work/viapc"
out=$(env -u LD_LIBRARY_PATH "$work/viapc") || fail "pkg-config consumer with run path: $out"
[ "$out" = "$want" ] || fail "pkg-config consumer with run path printed '$out'"
# shellcheck disable=SC2086
"$cc" -std=c99 "${flags[@]}" "$src/tests/consumer/consumer.c" $pcflags -o "$work/viapc-plain"
out=$(LD_LIBRARY_PATH="$libdir" "$work/viapc-plain")
[ "$out" = "$want" ] || fail "pkg-config consumer printed '$out'"

# find_package
cmake -S "$src/tests/consumer" -B "$work/consumer" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="${flags[*]}" \
    -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/consumer" >/dev/null
out=$(LD_LIBRARY_PATH="$libdir" "$work/consumer/consumer")
[ "$out" = "$want" ] || fail "find_package consumer printed '$out'"
echo "chronolib install: SONAME $soname, $(echo "$actual" | wc -l) symbols, both consumers ok"
