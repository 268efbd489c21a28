#!/usr/bin/env bash
# Fails when a file of src/ includes a header of a folder above its own. The order of the
# folders is the table in docs/LAYOUT.md ("| level | folder | ..."): a folder may include its
# own headers and those of folders of a lower level, never those of a higher or equal level
# (folders sharing a level stay apart). Every folder of src/ holding C++ must be in the table,
# and an include without a folder ("x.h") must name a header of the file's own folder.
# Usage: layers.sh [-v] [repository root]   (-v also prints the includes between folders)
set -euo pipefail
verbose=0
if [ "${1:-}" = "-v" ]; then verbose=1; shift; fi
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root/src"
levels=$(awk -F'|' '$2 ~ /^ *[0-9]+ *$/ { gsub(/[ `\/]/, "", $3); gsub(/ /, "", $2); print $3, $2 }' "$root/docs/LAYOUT.md")
[ -n "$levels" ] || { echo "no folder levels found in docs/LAYOUT.md"; exit 1; }
folders=$(find . -mindepth 2 -maxdepth 2 \( -name '*.cpp' -o -name '*.h' \) -not -path './qml/*' | cut -d/ -f2 | sort -u)
headers=$(find . -mindepth 2 -maxdepth 2 -name '*.h' | sed 's,^\./,,')
# file:line:#include "target"
includes=$(find . -mindepth 2 -maxdepth 2 \( -name '*.cpp' -o -name '*.h' \) -not -path './qml/*' -print0 | sort -z \
           | xargs -0 grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true)
awk -v verbose=$verbose -v levels="$levels" -v folders="$folders" -v headers="$headers" '
BEGIN {
  n = split(levels, l, "\n"); for (i = 1; i <= n; i++) { split(l[i], p, " "); level[p[1]] = p[2] }
  n = split(headers, h, "\n"); for (i = 1; i <= n; i++) header[h[i]] = 1
  n = split(folders, f, "\n"); for (i = 1; i <= n; i++) { isFolder[f[i]] = 1
    if (!(f[i] in level)) { print "src/" f[i] "/ has no level in docs/LAYOUT.md"; bad = 1 } }
}
{
  file = $0; sub(/:.*/, "", file); sub(/^\.\//, "", file)
  rest = substr($0, length(file) + 4); line = rest; sub(/:.*/, "", line)
  target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
  dir = file; sub(/\/.*/, "", dir)
  if (!(dir in level)) next
  if (index(target, "/") == 0) {
    if (target !~ /\.moc$/ && !((dir "/" target) in header)) {
      print "src/" file ":" line ": \"" target "\" is not a header of src/" dir "/ (name its folder)"; bad = 1 }
    next
  }
  to = target; sub(/\/.*/, "", to)
  if (to == dir || !(to in isFolder)) next
  edges[dir " -> " to]++
  if (!(to in level) || level[to] + 0 >= level[dir] + 0) {
    print "src/" file ":" line ": includes \"" target "\": " to "/ (level " (to in level ? level[to] : "none") \
          ") is not below " dir "/ (level " level[dir] ")"
    bad = 1
  }
}
END {
  if (verbose) for (e in edges) print e, edges[e] | "sort"
  close("sort")
  if (!bad) print "every include of src/ points down (docs/LAYOUT.md)"
  exit bad
}' <<< "$includes"
