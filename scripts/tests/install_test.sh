#!/bin/bash
# Installs the whole build into a scratch prefix, moves the tree and checks it at
# its new place: every deliverable is there, every program and library finds its
# libraries in the tree or the system and none in the build tree, the server runs
# through bin/ on the installed product file, and programs build on the installed
# packages.
# Usage: install_test.sh <build dir> <source dir> <product> <C compiler> <C++ compiler>
#        [sanitizers]
# The environment names the install folders: INSTALL_BINDIR, INSTALL_LIBDIR,
# INSTALL_PROGRAMDIR, INSTALL_DATADIR.
set -euo pipefail
build=$(realpath "$1") src=$(realpath "$2") product=$3 cc=$4 cxx=$5 sanitize=${6:-}
work=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then kill -KILL "$server" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/moved"
p=$work/moved
bindir=$p/$INSTALL_BINDIR libdir=$p/$INSTALL_LIBDIR progdir=$p/$INSTALL_PROGRAMDIR
datadir=$p/$INSTALL_DATADIR

# The deliverables and what a user or a developer looks for beside them.
programs=(appserver panelclient flashtool)
for prog in "${programs[@]}"; do
    [ -x "$progdir/$prog" ] || fail "$prog not in the program folder"
    link=$bindir/$prog
    [ -L "$link" ] || fail "bin/$prog is not a link"
    case $(readlink "$link") in /*) fail "bin/$prog links to an absolute path" ;; esac
    [ "$(realpath "$link")" = "$(realpath "$progdir/$prog")" ] || fail "bin/$prog leads elsewhere"
done
[ -x "$bindir/stampmerge" ] || fail "stampmerge not in bin/"
qdx=$(cd "$progdir" && find . -maxdepth 1 -iname '*.qdx' -printf '%f\n')
[ "$qdx" = "$product.qdx" ] || fail "the program folder's product files are '$qdx', not $product.qdx"

declare -A sonames=([marloutil]=1 [plotdeck]=1 [flashcore]=1 [chronolib]=7)
libs=()
for lib in "${!sonames[@]}"; do
    want=lib$lib.so.${sonames[$lib]}
    [ -e "$libdir/$want" ] || fail "$want not in the library folder"
    f=$(realpath "$libdir/$want")
    soname=$(readelf -d "$f" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
    [ "$soname" = "$want" ] || fail "SONAME of $f is '$soname'"
    libs+=("$f")
done
for f in include/instrumentsuite/base/trace.h include/instrumentsuite/util/qthelpers.h \
    include/instrumentsuite/display/framework/viewpage.h \
    include/instrumentsuite/display/detail/filterloops.h include/chronolib/chronolib.h \
    "$INSTALL_LIBDIR/cmake/plotdeck/plotdeckConfig.cmake" \
    "$INSTALL_LIBDIR/cmake/chronolib/chronolibConfig.cmake" \
    "$INSTALL_LIBDIR/pkgconfig/chronolib.pc" lib/udev/rules.d/70-instrumentsuite.rules \
    "$INSTALL_DATADIR/doc/chronolib/timestamp-files.md"; do
    [ -f "$p/$f" ] || fail "$f not installed"
done
[ -z "$(find "$p/include" -path '*/tests/*')" ] || fail "test headers installed"

# Each desktop entry starts a program of bin/ and shows an installed icon.
for entry in panelclient flashtool; do
    desktop=$datadir/applications/$entry.desktop
    [ -f "$desktop" ] || fail "no desktop entry $entry.desktop"
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -x "$bindir/$exec" ] || fail "$entry.desktop starts '$exec', which bin/ lacks"
    compgen -G "$datadir/icons/hicolor/*/apps/$icon.*" >/dev/null ||
        fail "$entry.desktop shows icon '$icon', which is not installed"
done

# Every binary resolves every library; ours from the moved tree, nothing from the
# build tree, and its run path is relative to itself.
for f in "${programs[@]/#/$progdir/}" "$bindir/stampmerge" "${libs[@]}"; do
    out=$(env -u LD_LIBRARY_PATH ldd "$f")
    if grep -q 'not found' <<<"$out"; then
        echo "$out" >&2
        fail "$f misses a library"
    fi
    while read -r name path; do
        case $(realpath "$path") in
        "$build"/* | "$src"/*) fail "$f takes $name from $path" ;;
        esac
        case $name in
        libmarloutil.so* | libplotdeck.so* | libflashcore.so* | libchronolib.so*)
            [ "$(realpath "$path")" = "$(realpath "$libdir/$name")" ] ||
                fail "$f takes $name from $path, not from the installed tree"
            ;;
        esac
    done < <(awk '$2 == "=>" && $3 ~ /^\// {print $1, $3}' <<<"$out")
    runpath=$(readelf -d "$f" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
    IFS=: read -ra entries <<<"$runpath"
    for e in "${entries[@]}"; do
        case $e in '$ORIGIN' | '$ORIGIN/'*) ;; *) fail "$f has the run path entry '$e'" ;; esac
    done
done

# The server through its link in bin/, on the simulator and loopback only.
mkdir "$work/run"
(cd "$work/run" && exec "$bindir/appserver" --findsim --nonet --pspec="$progdir/$product.qdx" \
    --ports=50 >console 2>&1) &
server=$!
deadline=$((SECONDS + 60))
until grep -q 'CS interface on port ' "$work/run/console"; do
    if ! kill -0 "$server" 2>/dev/null; then
        cat "$work/run/console" >&2
        fail "appserver ended without serving"
    fi
    if [ $SECONDS -ge $deadline ]; then
        cat "$work/run/console" >&2
        fail "appserver printed no port line within 60 s"
    fi
    sleep 0.1
done
kill -KILL "$server"
wait "$server" 2>/dev/null || true
server=""

# Applications on the packages: chronolib's C consumer through pkg-config and
# find_package, and a C++ one through plotdeck's package.
flags=()
if [ -n "$sanitize" ]; then flags=(-fsanitize="$sanitize"); fi
want="Library has not been initialized"
# The package names the prefix it was installed under; a moved tree names its new
# one, as the README says.
pc() { PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --define-variable=prefix="$p" "$@" chronolib; }
pcflags=$(pc --cflags --libs)
# The run path the README gives a program built this way from a prefix of its own:
# a plain folder, nothing of the .pc file's own place in it.
pclibdir=$(pc --variable=libdir)
[ "$pclibdir" = "$libdir" ] || fail "chronolib.pc gives the library folder '$pclibdir', not '$libdir'"
rpath=-Wl,-rpath,$pclibdir
# shellcheck disable=SC2086
"$cc" -std=c99 "${flags[@]}" "$src/timetag/tests/consumer/consumer.c" $pcflags "$rpath" \
    -o "$work/viapc"
out=$(env -u LD_LIBRARY_PATH "$work/viapc") || fail "pkg-config consumer of chronolib: $out"
[ "$out" = "$want" ] || fail "pkg-config consumer of chronolib printed '$out'"

consumer() {  # consumer <name> <source folder> <compiler variable> <compiler>
    cmake -S "$2" -B "$work/$1" -G Ninja -D"CMAKE_$3_COMPILER=$4" -DCMAKE_PREFIX_PATH="$p" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -D"CMAKE_$3_FLAGS=${flags[*]}" \
        -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >"$work/$1.log" 2>&1 ||
        { cat "$work/$1.log" >&2; fail "$1 does not configure"; }
    cmake --build "$work/$1" >>"$work/$1.log" 2>&1 ||
        { cat "$work/$1.log" >&2; fail "$1 does not build"; }
}
consumer chronolib "$src/timetag/tests/consumer" C "$cc"
grep -qx "chronolib_DIR:PATH=$p/.*" "$work/chronolib/CMakeCache.txt" ||
    fail "find_package(chronolib) found a package outside the moved tree"
out=$("$work/chronolib/consumer")
[ "$out" = "$want" ] || fail "find_package consumer of chronolib printed '$out'"

consumer plotdeck "$src/display/tests/consumer" CXX "$cxx"
grep -qx "plotdeck_DIR:PATH=$p/.*" "$work/plotdeck/CMakeCache.txt" ||
    fail "find_package(plotdeck) found a package outside the moved tree"
out=$("$work/plotdeck/consumer") || fail "plotdeck consumer: $out"
grep -Eqx 'Line Display among [0-9]+ plug-in types' <<<"$out" || fail "plotdeck consumer: $out"

echo "install: moved tree complete, libraries resolved, appserver served, consumers ran ($out)"
