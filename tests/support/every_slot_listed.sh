#!/usr/bin/env bash
# Fails when a test function written in a test program's slots is not one the program runs, as
# happens when moc stops reading a file early (it lists the functions it did read and is silent
# about the rest).
# Usage: every_slot_listed.sh <test program> <source files...>
set -euo pipefail
program=$1
shift
written=$(awk '
  /^(private|public|protected)[ ]+(slots|Q_SLOTS):/ { inSlots = 1; next }
  /^(private|public|protected):/ || /^};/ { inSlots = 0 }
  inSlots && match($0, /^    void [A-Za-z_][A-Za-z_0-9]*\(\)$/) {
    name = substr($0, 10, length($0) - 11)
    if (name !~ /_data$/ && name != "init" && name != "cleanup" && name != "initTestCase" && name != "cleanupTestCase")
      print name
  }' "$@" | sort -u)
listed=$("$program" -functions 2>/dev/null | sed 's/()$//' | sort -u)
missing=$(comm -23 <(printf '%s\n' "$written") <(printf '%s\n' "$listed") | sed '/^$/d')
if [ -n "$missing" ]; then
  echo "Test functions written but not run by $(basename "$program"):"
  printf '  %s\n' $missing
  exit 1
fi
