#!/usr/bin/env bash
# A compiler launcher that records the CPU time of every compile, to compare two trees
# unit by unit on a loaded machine (wall times there say little):
#   VANTOR_COMPILE_TIMES=/tmp/a.txt cmake -S . -B build/x -DCMAKE_CXX_COMPILER_LAUNCHER=$PWD/scripts/compile-times.sh …
# Each compile appends "<user> <sys> <object>" (seconds) to $VANTOR_COMPILE_TIMES (default
# compile-times.txt in the build folder); the launcher takes ccache's place.
# Sum: awk '{ s += $1 + $2 } END { print s / 60 " CPU-minutes" }' <file>
set -u
object=
previous=
for argument in "$@"; do
  [ "$previous" = -o ] && object=$argument
  previous=$argument
done
exec /usr/bin/time -a -o "${VANTOR_COMPILE_TIMES:-$PWD/compile-times.txt}" -f "%U %S $object" "$@"
