#!/bin/sh
# Stands in for the application server in the client's tests, copied into a
# folder as "appserver". Beside itself it records its arguments ("args", one a
# line), its working folder ("cwd") and what it reads on its standard input
# ("stdin"). It then writes the files "chunk.1", "chunk.2", ... to its error
# output, each once, whole and in order, as the test puts them there (written
# elsewhere and renamed, so that none is seen half made). A file "exit" ends it
# with the code the file holds; so does the removal of its folder.
dir=$(cd "$(dirname "$0")" && pwd)
pwd > "$dir/cwd"
printf '%s\n' "$@" > "$dir/args.part" && mv "$dir/args.part" "$dir/args"
: > "$dir/stdin"
exec 3<&0
cat <&3 >> "$dir/stdin" &
reader=$!
trap 'kill $reader 2>/dev/null; exit 143' TERM
n=1
while [ -d "$dir" ]; do
    if [ -f "$dir/chunk.$n" ]; then
        cat "$dir/chunk.$n" >&2
        n=$((n + 1))
        continue
    fi
    if [ -f "$dir/exit" ]; then
        kill $reader 2>/dev/null
        exit "$(cat "$dir/exit")"
    fi
    sleep 0.02
done
kill $reader 2>/dev/null
