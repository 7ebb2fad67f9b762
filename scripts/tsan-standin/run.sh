#!/bin/sh
# The suppression file hides nothing of ours: for every library it names, a stand-in
# library of that file name calls a function of the project that races with a plain
# thread (or, for a deadlock line, takes two locks in the other order), and the
# thread sanitizer must report it with the file's suppressions in force.
# usage: run.sh <c++ compiler> <work folder>
# Run by CTest in a -DVANTOR_TSAN=ON build (TsanSuppressionsHideNoneOfOurs).
set -u
cxx=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
common=$here/../tsan-suppressions.txt
rm -rf "$work" && mkdir -p "$work" || exit 1
"$cxx" -std=c++20 -g -O0 -fsanitize=thread "$here/main.cpp" -o "$work/standin-main" -ldl || exit 1
checked=0
failed=0
# The project's file, then each program-scoped file as its programs read it (the
# project's lines and its own, as vantor_add_test joins them).
for scoped in "" "$here"/../tsan-suppressions-*.txt; do
suppressions=$common
if [ -n "$scoped" ] && [ -f "$scoped" ]; then
  suppressions=$work/$(basename "$scoped")
  cat "$common" "$scoped" >"$suppressions" || exit 1
elif [ -n "$scoped" ]; then
  continue
fi
# Each line "<kind>:<library>" whose pattern names a shared library.
for line in $(grep -v '^#' "$suppressions" | grep -E '^[a-z_]+:lib'); do
  kind=${line%%:*}
  name=${line#*:}
  case $name in
    *.so*) file=$name ;;
    *) file=$name.so ;;
  esac
  case $kind in
    race | race_top) mode=race ;;
    called_from_lib) mode="race deadlock" ;;
    deadlock) mode=deadlock ;;
    *) echo "unknown suppression kind in: $line"; failed=1; continue ;;
  esac
  "$cxx" -x c -shared -fPIC -g -O0 "$here/standin.c" -o "$work/$file" || exit 1
  for m in $mode; do
    case $m in
      race) expected="WARNING: ThreadSanitizer: data race" ;;
      deadlock) expected="WARNING: ThreadSanitizer: lock-order-inversion" ;;
    esac
    TSAN_OPTIONS="suppressions=$suppressions halt_on_error=0 exitcode=66 second_deadlock_stack=1" "$work/standin-main" "$work/$file" $m \
      >"$work/$file.$m.log" 2>&1
    status=$?
    checked=$((checked + 1))
    if [ $status -ne 66 ] || ! grep -q "$expected" "$work/$file.$m.log" || ! grep -q "$file" "$work/$file.$m.log"; then
      echo "HIDDEN: a $m of ours called through $file is not reported with \"$line\" (status $status):"
      sed 's/^/    /' "$work/$file.$m.log"
      failed=1
    else
      echo "reported: a $m of ours called through $file ($line, $(basename "$suppressions"))"
    fi
  done
done
done
if [ $checked -eq 0 ]; then
  echo "no library line found in $suppressions"
  exit 1
fi
exit $failed
