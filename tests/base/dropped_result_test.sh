#!/usr/bin/env bash
# A Result or Status that a caller drops does not build, and one dropped
# through ignore() does: compiles the check file (dropped_result_check.cpp)
# as it is, then once per way of dropping one.
# Usage: dropped_result_test.sh <C++ compiler> <src folder> <check file>
set -uo pipefail
cxx=$1
src=$2
check=$3
compile() { "$cxx" -std=c++23 -fsyntax-only -Wall -Wextra -Werror -I"$src" "$@" "$check" 2>&1; }

status=0
if ! out=$(compile); then
  printf 'results kept or ignored do not build:\n%s\n' "$out"
  status=1
fi
for drop in QM_DROP_STATUS QM_DROP_RESULT QM_DROP_CALLBACK QM_DROP_LAMBDA; do
  if out=$(compile "-D$drop"); then
    echo "$drop builds: a dropped error goes unseen"
    status=1
  elif ! grep -q "nodiscard" <<<"$out"; then
    printf '%s stops the build for another reason:\n%s\n' "$drop" "$out"
    status=1
  fi
done
exit $status
