# What the tests of the tree checks share, sourced by each: a scratch copy of the
# modules the check reads, and the planted cases the check must fail, naming the
# file and the fault. Set before sourcing: root, check (the script) and modules.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

fresh_copy() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree"
  for m in $modules; do
    [ -d "$root/$m" ] && cp -r "$root/$m" "$scratch/tree/"
  done
  return 0
}

# expect_clean message: the check passes the copy as it is; message when it does not.
expect_clean() {
  python3 "$check" "$scratch/tree" >/dev/null || { echo "FAIL: $1"; failed=1; }
}

# expect_fault file line what expect: line appended to file of a fresh copy makes
# the check fail with a report that names file and expect; what names the line.
expect_fault() {
  local file=$1 line=$2 what=$3 expect=$4 out
  fresh_copy
  mkdir -p "$(dirname "$scratch/tree/$file")"
  printf '%s\n' "$line" >>"$scratch/tree/$file"
  if out=$(python3 "$check" "$scratch/tree"); then
    echo "FAIL: $what planted in $file passed the check"; failed=1
  elif ! grep -qF "$file:" <<<"$out" || ! grep -qF "$expect" <<<"$out"; then
    echo "FAIL: $what planted in $file: the report lacks '$expect':"; echo "$out"; failed=1
  fi
  return 0
}
