#!/usr/bin/env bash
# Fails when a file of src/ includes a header of a folder above its own. The order of the
# folders is the table in docs/LAYOUT.md ("| level | folder | ..."): a folder may include its
# own headers and those of folders of a lower level, never those of a higher or equal level
# (folders sharing a level stay apart). Every folder of src/ holding C++ must be in the table.
# Both include forms count ("order/x.h" and <order/x.h>), and a path starting with ./ or ../ is
# followed to the folder it lands in. The library has every folder on its include path, so a
# header named without a folder ("x.h", <x.h>, "./x.h") would be found in any of them: it must
# be one of the file's own folder.
# Usage: layers.sh [-v] [repository root]   (-v also prints the includes between folders)
# tests/support/layers_test.sh runs it on small trees of its own.
set -euo pipefail
verbose=0
if [ "${1:-}" = "-v" ]; then verbose=1; shift; fi
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
cd "$root/src"
levels=$(awk -F'|' '$2 ~ /^ *[0-9]+ *$/ { gsub(/[ `\/]/, "", $3); gsub(/ /, "", $2); print $3, $2 }' "$root/docs/LAYOUT.md")
[ -n "$levels" ] || { echo "no folder levels found in docs/LAYOUT.md"; exit 1; }
folders=$(find . -mindepth 2 -maxdepth 2 \( -name '*.cpp' -o -name '*.h' \) -not -path './qml/*' | cut -d/ -f2 | sort -u)
headers=$(find . -mindepth 2 -maxdepth 2 -name '*.h' | sed 's,^\./,,')
# file:line:#include "target"   or   file:line:#include <target>
includes=$(find . -mindepth 2 -maxdepth 2 \( -name '*.cpp' -o -name '*.h' \) -not -path './qml/*' -print0 | sort -z \
           | xargs -0 grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' || true)
awk -v verbose=$verbose -v levels="$levels" -v folders="$folders" -v headers="$headers" '
# The path relative to src/ that "base/target" names, with . and .. resolved; "" when it
# leaves src/ (a path that leaves and comes back through "../src/" counts as inside).
function resolve(base, target,    parts, n, i, out, m, j, path) {
  n = split("src/" base "/" target, parts, "/"); m = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == "..") { if (m > 0) m--; else return ""; continue }
    out[++m] = parts[i]
  }
  if (m < 2 || out[1] != "src") return ""
  path = out[2]; for (j = 3; j <= m; j++) path = path "/" out[j]
  return path
}
BEGIN {
  n = split(levels, l, "\n"); for (i = 1; i <= n; i++) { split(l[i], p, " "); level[p[1]] = p[2] }
  n = split(headers, h, "\n")
  for (i = 1; i <= n; i++) { header[h[i]] = 1; name = h[i]; sub(/.*\//, "", name); anyFolderHas[name] = 1 }
  n = split(folders, f, "\n"); for (i = 1; i <= n; i++) { isFolder[f[i]] = 1
    if (!(f[i] in level)) { print "src/" f[i] "/ has no level in docs/LAYOUT.md"; bad = 1 } }
}
{
  file = $0; sub(/:.*/, "", file); sub(/^\.\//, "", file)
  rest = substr($0, length(file) + 4); line = rest; sub(/:.*/, "", line)
  spelled = rest; sub(/^[^"<]*/, "", spelled)
  angle = substr(spelled, 1, 1) == "<"
  target = substr(spelled, 2); sub(angle ? ">.*" : "\".*", "", target)
  shown = angle ? "<" target ">" : "\"" target "\""
  dir = file; sub(/\/.*/, "", dir)
  if (!(dir in level)) next
  if (index(target, "/") == 0) {
    # a name alone: the own folder first, then any folder of the include path
    if (target ~ /\.moc$/ || ((dir "/" target) in header)) next
    if (angle && !(target in anyFolderHas)) next   # a system or library header
    print "src/" file ":" line ": " shown " is not a header of src/" dir "/ (name its folder)"; bad = 1
    next
  }
  # ./ and ../ start from the folder of the including file; a folder name starts from src/
  path = resolve(target ~ /^\.\.?\// ? dir : ".", target)
  if (path == "" || index(path, "/") == 0) next
  to = path; sub(/\/.*/, "", to)
  if (to == dir) {
    if (!(path in header)) {
      print "src/" file ":" line ": " shown " is not a header of src/" dir "/ (name its folder)"; bad = 1 }
    next
  }
  if (!(to in isFolder)) next
  edges[dir " -> " to]++
  if (!(to in level) || level[to] + 0 >= level[dir] + 0) {
    print "src/" file ":" line ": includes " shown ": " to "/ (level " (to in level ? level[to] : "none") \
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
