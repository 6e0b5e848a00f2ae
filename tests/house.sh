#!/usr/bin/env bash
# The sweep's house rule that no tool checks: no source file of its rooms
# over 300 lines, so that each does one job a newcomer can read. (Its
# functions' length is clang-tidy's, sweep/.clang-tidy.)
#   house.sh SOURCE_DIR
set -u
failed=0
while read -r lines file; do
  if ((lines > 300)); then
    echo "FAIL: $file has $lines lines; give each of its jobs a file of its own"
    failed=1
  fi
done < <(find "$1/sweep" -path '*/tests' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 wc -l | grep -v ' total$')
exit $failed
