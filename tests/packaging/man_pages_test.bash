#!/usr/bin/env bash
# Every man page as groff and mandoc read it: not a warning from either;
# and in OPTIONS, each option's heading opens a paragraph of its own (.TP
# before it), so that none runs on inside the one before.
#   man_pages_test.bash PAGE...
set -uo pipefail
export LC_ALL=C
failures=0
for page in "$@"; do
  report=$(groff -ww -z -man "$page" 2>&1; mandoc -T lint "$page" 2>&1
    awk '/^\.SH/ { options = ($2 == "OPTIONS") }
         options && /^\.(B|BI|BR) \\-/ && previous != ".TP" {
           printf "%d: %s has no .TP before it\n", NR, $0 }
         { previous = $0 }' "$page")
  if [[ -n $report ]]; then
    echo "FAIL: $page:" >&2
    echo "$report" >&2
    failures=$((failures + 1))
  fi
done
((failures == 0)) || exit 1
echo "man pages: $# read without a warning"
