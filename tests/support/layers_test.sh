#!/usr/bin/env bash
# Runs layers.sh on a small tree of its own per case: four folders, "low" (level 0) under
# "mid" and "side" (both level 1) under "top" (level 2), each with one header, and one file
# holding the case's include. A case names the file, its include line and whether the check
# must pass or fail; a failing case must also name the file and line of the include.
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file | include line | pass or fail
cases='
down, folder named           | mid/probe.cpp  | #include "low/low.h"            | pass
down, angle brackets         | mid/probe.cpp  | #include <low/low.h>            | pass
down, through ../            | top/probe.cpp  | #include "../low/low.h"         | pass
down, through ../ in angles  | top/probe.h    | #include <../mid/mid.h>         | pass
own folder, name alone       | mid/probe.cpp  | #include "mid.h"                | pass
own folder, through ./       | mid/probe.cpp  | #include "./mid.h"              | pass
own folder, through ../      | mid/probe.cpp  | #include "../mid/mid.h"         | pass
library and system headers   | low/probe.cpp  | #include <QtCore/QString>       | pass
standard header              | low/probe.cpp  | #include <optional>             | pass
generated moc file           | low/probe.cpp  | #include "probe.moc"            | pass
up, folder named             | low/probe.cpp  | #include "mid/mid.h"            | fail
up, angle brackets           | low/probe.cpp  | #include <mid/mid.h>            | fail
up, spaced directive         | low/probe.h    |   #  include   <top/top.h>      | fail
up, through ../              | low/probe.cpp  | #include "../top/top.h"         | fail
up, through ../ in angles    | low/probe.cpp  | #include <../top/top.h>         | fail
up, out of src and back      | low/probe.cpp  | #include "../../src/mid/mid.h"  | fail
up, through a detour         | low/probe.cpp  | #include "low/../mid/mid.h"     | fail
foreign header, name alone   | low/probe.cpp  | #include "mid.h"                | fail
foreign header, angle alone  | low/probe.cpp  | #include <mid.h>                | fail
foreign header, through ./   | low/probe.cpp  | #include "./mid.h"              | fail
sideways, folder named       | mid/probe.cpp  | #include "side/side.h"          | fail
sideways, through ../        | mid/probe.cpp  | #include "../side/side.h"       | fail
sideways, angle brackets     | side/probe.cpp | #include <mid/mid.h>            | fail
folder without a level       | extra/probe.cpp| #include "low/low.h"            | fail
'

make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/docs"
  cat > "$work/tree/docs/LAYOUT.md" <<'EOF'
| Level | Folder | What it holds |
|---|---|---|
| 0 | low | the bottom |
| 1 | mid | one of two |
| 1 | side | the other of two |
| 2 | top | the top |
EOF
  for f in low mid side top; do
    mkdir -p "$work/tree/src/$f"
    printf '#pragma once\n' > "$work/tree/src/$f/$f.h"
  done
}

failures=0
count=0
while IFS='|' read -r name file include expected; do
  name=$(echo "$name" | xargs); file=$(echo "$file" | xargs); expected=$(echo "$expected" | xargs)
  [ -n "$name" ] || continue
  include=$(echo "$include" | sed 's/[[:space:]]*$//')
  count=$((count + 1))
  make_tree
  mkdir -p "$work/tree/src/$(dirname "$file")"
  printf '// probe\n%s\n' "$include" > "$work/tree/src/$file"
  if out=$(bash "$script" "$work/tree" 2>&1); then got=pass; else got=fail; fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $name: [$include] in src/$file: expected $expected, got $got"; echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  elif [ "$got" = fail ] && [ "$file" != "extra/probe.cpp" ] && ! grep -q "^src/$file:2: " <<< "$out"; then
    echo "FAIL: $name: the report does not name src/$file:2"; echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done <<< "$cases"

# a clean tree passes and says so
make_tree
out=$(bash "$script" "$work/tree") || { echo "FAIL: the tree without includes fails"; failures=$((failures + 1)); }
count=$((count + 1))

echo "$count cases, $failures failed"
[ "$failures" -eq 0 ]
