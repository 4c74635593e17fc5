#!/bin/bash
# The product installed beside the programs is the one chosen when configuring:
# configures a scratch build with -DSUITE_PRODUCT=pivra and installs the product
# files alone, then sees an unknown product refused with a clear message.
# Usage: install_product_test.sh <source dir> <generator> <C compiler> <C++ compiler>
set -euo pipefail
src=$1 generator=$2 cc=$3 cxx=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
configure() {  # configure <build folder> <product>
    cmake -S "$src" -B "$1" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DSUITE_PRODUCT="$2" >"$1.log" 2>&1
}

configure "$work/pivra" pivra || { cat "$work/pivra.log" >&2; fail "configuring for pivra failed"; }
cmake --install "$work/pivra" --component product --prefix "$work/prefix" >/dev/null
files=$(cd "$work/prefix" && find . -iname '*.qdx')
[ "$files" = "./libexec/instrumentsuite/pivra.qdx" ] || fail "the product files installed are '$files'"

if configure "$work/nosuch" nosuch; then fail "an unknown product was accepted"; fi
grep -q 'SUITE_PRODUCT=nosuch: there is no products/nosuch.qdx' "$work/nosuch.log" ||
    { cat "$work/nosuch.log" >&2; fail "an unknown product was refused without the reason"; }
echo "install: only pivra.qdx beside the programs; an unknown product refused"
