#!/usr/bin/env bash
# Fails when a file of src/ opens a file of a folder above its own. The order of the folders is
# the table in docs/LAYOUT.md ("| level | folder | ..."): a folder may open its own files and
# those of folders of a lower level, never those of a higher or equal level (folders sharing a
# level stay apart); a file at src/'s root (main.cpp) is above them all, and no folder opens
# one. Every folder of src/ holding C++ must be in the table (src/qml/ holds none).
#
# What counts is what the compiler opens, however the include is spelled: for each file the
# build compiles from src/, the files it opened as the build's dependency records give them
# (ninja's deps; the compiler's -MM list where the build has no valid record), each path
# resolved to the file it names (a symbolic link to the file it points at). A file of src/ that
# no file of its own folder opens is run through the compiler's -MM on its own, with the flags of
# a file that opens it. Where a file opens one it may not, the compiler is run on it once more
# (-E) to name the include that did it and its line.
#
# The QML files of src/qml/<folder>/ are held to the same order through the types they use: each
# QML folder stands at the level of a folder of src/ (the table "| QML folder | Stands at |"), and
# a use across that order is one the table "| Used from | Types |" lists. A C++ type the build
# registers (its .qmltypes) is of the folder of the header that declares it, a QML type of the
# folder of its file.
#
# Usage: layers.sh [-v] [repository root] [build folder]   (build folder: <root>/build)
#   -v also prints the includes and the QML uses between folders; VELK_LAYERS_KEEP=1 keeps the
#   working files and says where.
# tests/support/layers_test.sh runs it on small trees and builds of their own.
set -euo pipefail
verbose=0
if [ "${1:-}" = "-v" ]; then verbose=1; shift; fi
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd -P)
build=$(cd "${2:-$root/build}" && pwd -P)
src="$root/src"
work=$(mktemp -d)
trap '[ -n "${VELK_LAYERS_KEEP:-}" ] || rm -rf "$work"' EXIT
[ -z "${VELK_LAYERS_KEEP:-}" ] || echo "working files in $work" >&2
bad=0

[ -f "$build/compile_commands.json" ] \
  || { echo "no compile_commands.json in $build: the check reads what the build compiles"; exit 1; }

# "folder level" for each row of the folder table
awk -F'|' '$2 ~ /^ *[0-9]+ *$/ { gsub(/[ `\/]/, "", $3); gsub(/ /, "", $2); print $3, $2 }' \
    "$root/docs/LAYOUT.md" > "$work/levels"
[ -s "$work/levels" ] || { echo "no folder levels found in docs/LAYOUT.md"; exit 1; }

# The folder of a path under src/ ("" at src/'s root) and whether a file of `from` may open one
# of `to`; `why` holds the reason when it may not.
cat > "$work/rules.awk" <<'RULES'
function readLevels(file,    line, p) {
  while ((getline line < file) > 0) { split(line, p, " "); level[p[1]] = p[2] + 0 }
  close(file)
}
function folderOf(path,    f) { f = path; if (index(f, "/") == 0) return ""; sub(/\/.*/, "", f); return f }
function shown(f) { return f == "" ? "src/'s root" : f "/ (level " (f in level ? level[f] : "none") ")" }
function allowed(from, to) {
  why = ""
  if (from == "" || from == to) return 1
  if (to == "") { why = "a file at src/'s root is above every folder"; return 0 }
  if (!(to in level)) { why = to "/ has no level in docs/LAYOUT.md"; return 0 }
  if (!(from in level)) return 1   # said once already: the folder has no level
  if (level[to] < level[from]) return 1
  why = shown(to) " is not below " shown(from)
  return 0
}
RULES
# awk_rules <program> [awk options and files...]: the program with the functions above, the levels
# read before it starts.
awk_rules() {
  local program=$1
  shift
  { cat "$work/rules.awk"; printf 'BEGIN { readLevels("%s") }\n%s\n' "$work/levels" "$program"; } > "$work/program.awk"
  awk -f "$work/program.awk" "$@"
}
# Resolves paths (one a line, named from the current folder): "path<TAB>normalised<TAB>real",
# the normalised one with . and .. taken out, the real one with symbolic links followed too.
resolve_paths() {
  sort -u > "$work/paths"
  tr '\n' '\0' < "$work/paths" | xargs -0 -r realpath -m -s -- > "$work/normal"
  tr '\n' '\0' < "$work/paths" | xargs -0 -r realpath -m -- > "$work/real"
  paste "$work/paths" "$work/normal" "$work/real"
}

# --- every folder of src/ holding C++ has a level
find "$src" -mindepth 2 \( -type f -o -type l \) \
     \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' \
        -o -name '*.hxx' -o -name '*.inc' -o -name '*.ipp' -o -name '*.tpp' -o -name '*.moc' \) -print \
  | sed "s,^$src/,," | sort > "$work/cxx_files"
awk_rules '{ f = folderOf($0)
             if (!(f in level) && !(f in said)) { said[f] = 1; print "src/" f "/ holds C++ but has no level in docs/LAYOUT.md"; bad = 1 } }
           END { exit bad }' "$work/cxx_files" || bad=1

# --- the files the build compiles from src/: "name<TAB>directory<TAB>object<TAB>command"
awk '
function unescape(s) { gsub(/\\\\/, "\001", s); gsub(/\\"/, "\"", s); gsub(/\001/, "\\", s); return s }
function value(line) { sub(/^[^:]*: *"/, "", line); sub(/",?[ \t\r]*$/, "", line); return unescape(line) }
/^ *"directory":/ { dir = value($0) }
/^ *"command":/   { cmd = value($0) }
/^ *"file":/      { file = value($0) }
/^ *}/ { if (file != "") { obj = cmd; if (sub(/.* -o /, "", obj)) sub(/ .*/, "", obj); else obj = ""
                            print file "\t" dir "\t" obj "\t" cmd }
         file = ""; cmd = ""; dir = "" }
' "$build/compile_commands.json" > "$work/commands"
# (CMake names every file and folder in full)
cut -f1 "$work/commands" | resolve_paths > "$work/resolved"
awk -F'\t' -v src="$src/" 'FILENAME == ARGV[1] { real[$1] = $3; next }
  index(real[$1], src) == 1 { print substr(real[$1], length(src) + 1) "\t" $2 "\t" $3 "\t" $4 }' \
  "$work/resolved" "$work/commands" > "$work/units"
cut -f1 "$work/units" | sort -u > "$work/unit_names"
first_unit=$(head -n 1 "$work/unit_names")

# The arguments of a unit's command less its output, its input, its dependency file, the
# warnings made errors and the precompiled header (its headers are the system's), for the
# compiler to read one file alone. Sets the array `args`.
compiler_args() {
  local cmd=$1 skip=0 a
  eval "local -a given=($cmd)"
  args=()
  for a in "${given[@]}"; do
    if [ $skip = 1 ]; then skip=0; continue; fi
    case "$a" in
      -o|-c|-include|-MF|-MT|-MQ) skip=1 ;;
      -Werror|-Winvalid-pch|-MD|-MMD) ;;
      *) args+=("$a") ;;
    esac
  done
}
# Reads names of files of src/ and gives "name<TAB>directory<TAB>command" with the directory and
# command to read each with: the file's own as a unit, else those of a unit that opens it, else
# those of the first unit.
with_commands() {
  awk -F'\t' -v first="$first_unit" '
    FILENAME == ARGV[1] { run[$1] = $2 "\t" $4; next }
    FILENAME == ARGV[2] { if (($1 in run) && !($2 in opener)) opener[$2] = $1; next }
    { print $0 "\t" run[($0 in run) ? $0 : ($0 in opener) ? opener[$0] : first] }' "$work/units" "$work/opened" -
}

# Reads lines "name<TAB>directory<TAB>command" and runs the compiler on each file `name` of src/
# alone with `what` (-MM or -E), one run for the files read alike; prints "directory<TAB>output"
# for each run's output line, the files named as the compiler names them from the directory.
run_compiler() { # what
  local -A files=() dirs=()
  local name dir cmd key status=0
  local -a list run
  while IFS=$'\t' read -r name dir cmd; do
    compiler_args "$cmd"
    printf -v key '%q ' "${args[@]}"
    files[$key]+="$src/$name"$'\n'
    dirs[$key]=$dir
  done
  for key in "${!files[@]}"; do
    mapfile -t list <<< "${files[$key]%$'\n'}"
    eval "run=($key)"
    if ! (cd "${dirs[$key]}" && "${run[@]}" -w "$1" -x c++ "${list[@]}" 2> "$work/compiler_errors") \
         | awk -v dir="${dirs[$key]}" '{ print dir "\t" $0 }'; then
      echo "the compiler could not read every file of src/ it was given:" >&2
      sed 's/^/    /' "$work/compiler_errors" >&2
      status=1
    fi
  done
  return $status
}

# Reads lines "name<TAB>directory<TAB>command" and gives "name<TAB>opened file" for the files the
# compiler opens reading each file `name` of src/ alone (-MM), named from the build folder.
opened_by_compiler() {
  run_compiler -MM | awk -F'\t' -v src="$src/" '
    # "target: input opened opened \" over lines, the input named as it was given
    { rule = rule $2; if (rule ~ /\\$/) { sub(/\\$/, " ", rule); next } }
    { sub(/^[^:]*: */, "", rule); gsub(/\\ /, "\001", rule); n = split(rule, d, /[ ]+/); name = ""
      for (i = 1; i <= n; i++) if (d[i] != "") {
        gsub(/\001/, " ", d[i]); if (d[i] !~ /^\//) d[i] = $1 "/" d[i]
        if (name == "") name = substr(d[i], length(src) + 1); print name "\t" d[i] }
      rule = "" }'
}

# Keeps the lines "name<TAB>path" whose path (named from the build folder) is a file of src/,
# named from src/ as it really is.
in_src() {
  cat > "$work/raw"
  (cd "$build" && cut -f2 "$work/raw" | resolve_paths) > "$work/resolved"
  awk -F'\t' -v src="$src/" 'FILENAME == ARGV[1] { real[$1] = $3; next }
    { r = real[$2]; if (index(r, src) == 1) print $1 "\t" substr(r, length(src) + 1) }' "$work/resolved" "$work/raw"
}

# --- what each unit opened: the build's records, else the compiler's -MM list
: > "$work/recorded"
if [ -f "$build/build.ninja" ] && command -v ninja > /dev/null; then
  ninja -C "$build" -t deps 2> /dev/null | awk -F'\t' '
    FILENAME == ARGV[1] { unit[$3] = $1; next }
    /^[^ ].*: #deps [0-9]+, deps mtime [0-9]+ \(VALID\)$/ { t = $0; sub(/: #deps .*/, "", t); target = (t in unit) ? unit[t] : ""; next }
    /^[^ ]/ { target = ""; next }
    /^    / && target != "" { d = $0; sub(/^    /, "", d); print target "\t" d }' "$work/units" - > "$work/recorded"
fi
awk -F'\t' 'FILENAME == ARGV[1] { seen[$1] = 1; next } !($1 in seen) { print $1 "\t" $2 "\t" $4 }' "$work/recorded" "$work/units" \
  | opened_by_compiler >> "$work/recorded" || bad=1
in_src < "$work/recorded" | sort -u > "$work/opened"

# --- the files of src/ that no file of their own folder opens, each alone
(cd "$src" && resolve_paths < "$work/cxx_files") | awk -F'\t' -v src="$src/" 'index($3, src) == 1 { print substr($3, length(src) + 1) }' \
  | sort -u > "$work/cxx_real"
awk_rules 'FILENAME == ARGV[1] { isUnit[$1] = 1; next }
           FILENAME == ARGV[2] { if (folderOf($1) == folderOf($2)) covered[$2] = 1; next }
           !($0 in isUnit) && !($0 in covered) && folderOf($0) != "" { print }' \
  -F'\t' "$work/unit_names" "$work/opened" "$work/cxx_real" > "$work/alone"
: > "$work/alone_opened"
if [ -s "$work/alone" ] && [ -z "$first_unit" ]; then
  echo "the build compiles no file of src/: nothing to read the other files with"; bad=1; : > "$work/alone"
fi
with_commands < "$work/alone" | opened_by_compiler > "$work/alone_opened" || bad=1
in_src < "$work/alone_opened" >> "$work/opened"
sort -u -o "$work/opened" "$work/opened"

# --- what a file opens that it may not: "file<TAB>opened<TAB>why"
awk_rules '{ from = folderOf($1); to = folderOf($2)
             if (!allowed(from, to)) print $1 "\t" $2 "\t" why
             else if (from != to && from != "" && to != "") edges[from " -> " to]++ }
           END { for (e in edges) print e, edges[e] > edgesFile }' \
  -F'\t' -v edgesFile="$work/edges" "$work/opened" > "$work/faults"
[ $verbose = 0 ] || sort "$work/edges"

# For the files at fault, the includes behind it, from the compiler's own account of the files
# each entered (-E line markers): "includer<TAB>line<TAB>included<TAB>why<TAB>link" for each
# include of a file the includer may not open, at the directive's first line; `link` names the
# symbolic link it went through, if any.
if [ -s "$work/faults" ]; then
  bad=1
  cut -f1 "$work/faults" | sort -u | with_commands | run_compiler -E | awk -F'\t' '
    # <line> "<file>" <flags>: 1 entering the file, 2 back in it; a file read alone starts afresh
    $2 ~ /^# [0-9]+ "/ {
      m = $2; line = m; sub(/^# /, "", line); line += 0; path = m; sub(/^# [0-9]+ "/, "", path); match(path, /"[^"]*$/)
      flags = substr(path, RSTART + 1) " "; path = substr(path, 1, RSTART - 1)
      if (path !~ /^\// && path !~ /^</) path = $1 "/" path
      if (flags ~ / 1 /) { stack[++depth] = path; next }
      if (flags ~ / 2 / && depth > 1) { child = stack[depth--]; stack[depth] = path; print path "\t" (line - 1) "\t" child "\t" stack[1]; next }
      if (depth <= 1) { depth = 1; stack[1] = path }
    }' > "$work/includes" || true
  { cut -f1 "$work/includes"; cut -f3 "$work/includes"; cut -f4 "$work/includes"; } | resolve_paths > "$work/resolved"
  awk_rules 'FILENAME == ARGV[1] { normal[$1] = $2; real[$1] = $3; next }
    FILENAME == ARGV[2] { if (!($1 in fault)) fault[$1] = $1 "\t\t" $2 "\t" $3 "\t"; next }
    { a = real[$1]; b = real[$3]
      if (index(a, src) != 1 || index(b, src) != 1) next
      a = substr(a, length(src) + 1); b = substr(b, length(src) + 1)
      if (allowed(folderOf(a), folderOf(b))) next
      # a directive continued over several lines (a backslash at the end) starts higher up
      n = 0; split("", text)
      while ((getline t < (src a)) > 0) text[++n] = t
      close(src a)
      l = $2; while (l > 1 && text[l - 1] ~ /\\$/) l--
      link = normal[$3] == real[$3] ? "" : normal[$3]
      if (index(link, src) == 1) link = "src/" substr(link, length(src) + 1)
      named[substr(real[$4], length(src) + 1)] = 1; print a "\t" l "\t" b "\t" why "\t" link }
    END { # a file at fault in whose reading the compiler named no such include: what the records say
          for (f in fault) if (!(f in named)) print fault[f] }' \
    -F'\t' -v src="$src/" "$work/resolved" "$work/faults" "$work/includes" \
    | sort -u | awk -F'\t' '{
      print "src/" $1 ($2 == "" ? "" : ":" $2) ": opens src/" $3 ($5 == "" ? "" : " (through " $5 ")") ": " $4 }'
fi

# --- QML: the types each file uses, against the folders of those types
# QML folders: "qml/<folder> <the folder it stands at>" (the table under "| QML folder |")
awk -F'|' '/^\|/ && $2 ~ /QML folder/ { table = 1; next } !/^\|/ { table = 0 }
           table && $2 ~ /qml\// { gsub(/[ `]/, "", $2); gsub(/[ `\/]/, "", $3); print $2, $3 }' \
    "$root/docs/LAYOUT.md" > "$work/qml_levels"
# uses across that order: "<file, folder or *> <type or QML folder>" for each one a row names
# (the table under "| Used from |")
awk -F'|' '/^\|/ && $2 ~ /Used from/ { table = 1; next } !/^\|/ { table = 0 }
           table && $3 ~ /`/ { from = $2; gsub(/[ `]/, "", from); if (from == "everyQMLfile") from = "*"
                               n = split($3, t, /`/); for (i = 2; i <= n; i += 2) print from, t[i] }' \
    "$root/docs/LAYOUT.md" > "$work/qml_allowed"
# the C++ types the build registers: "<name> <folder of the header declaring it>"
find "$build" -name '*.qmltypes' -print0 | xargs -0 -r awk '
  /^    Component \{/ { file = "" }
  /^        file:/ { file = $2; gsub(/"/, "", file) }
  /^        exports:/ { n = split($0, e, /"/); for (i = 2; i <= n; i += 2) { t = e[i]; sub(/ .*/, "", t); sub(/.*\//, "", t); if (file != "") print t, file } }' \
  | sort -u > "$work/registered"
awk 'FILENAME == ARGV[1] { b = $0; sub(/.*\//, "", b); f = $0; sub(/\/.*/, "", f); if (index($0, "/")) folder[b] = f; next }
     ($2 in folder) { print $1, folder[$2] }' "$work/cxx_files" "$work/registered" > "$work/qml_types"
(find "$src/qml" -name '*.qml' 2> /dev/null || true) | sed "s,^$src/,," | sort > "$work/qml_files"
awk '{ t = $0; sub(/.*\//, "", t); sub(/\.qml$/, "", t); f = $0; sub(/\/[^\/]*$/, "", f); print t, f }' \
    "$work/qml_files" >> "$work/qml_types"
if [ -s "$work/qml_files" ]; then
  { cat "$work/rules.awk"; cat <<'QML'
BEGIN {
  readLevels(levels)
  while ((getline line < qmlLevels) > 0) { split(line, p, " "); standsAt[p[1]] = p[2] }
  while ((getline line < types) > 0) { split(line, p, " "); typeFolder[p[1]] = p[2] }
  while ((getline line < allowedUses) > 0) { split(line, p, " "); mayUse[p[1] " " p[2]] = 1 }
}
FNR == 1 {
  folder = FILENAME; sub(/\/[^\/]*$/, "", folder); inComment = 0
  if (!(folder in standsAt) && !(folder in said)) {
    said[folder] = 1; print "src/" folder "/ has no row in the QML folders of docs/LAYOUT.md"; bad = 1 }
}
{
  # the line without its comments and texts
  s = $0; out = ""
  while (s != "") {
    if (inComment) { i = index(s, "*/"); if (i == 0) { s = ""; break } s = substr(s, i + 2); inComment = 0; continue }
    c = substr(s, 1, 1); two = substr(s, 1, 2)
    if (two == "//") break
    if (two == "/*") { inComment = 1; s = substr(s, 3); continue }
    if (c == "\"" || c == "\047" || c == "`") {
      j = 2; while (j <= length(s) && substr(s, j, 1) != c) { if (substr(s, j, 1) == "\\") j++; j++ }
      s = substr(s, j + 1); out = out " "; continue
    }
    out = out c; s = substr(s, 2)
  }
  # every capitalised name not reached through a dot that the build knows as a type
  while (match(out, /[A-Za-z_.][A-Za-z0-9_]*/)) {
    word = substr(out, RSTART, RLENGTH); out = substr(out, RSTART + RLENGTH)
    if (word !~ /^[A-Z]/ || !(word in typeFolder)) continue
    to = typeFolder[word]
    if (to == folder || mayUse["* " word] || mayUse[FILENAME " " word] || mayUse[folder " " word] \
        || mayUse["* " to] || mayUse[FILENAME " " to] || mayUse[folder " " to]) continue
    # a QML folder stands at the level of a folder of src/, whose C++ types are its own
    from = standsAt[folder]; at = to ~ /^qml\// ? standsAt[to] : to
    if (at == from && to !~ /^qml\//) continue
    if (at == from) why = to "/ stands at the level of " shown(at) " beside " folder "/"
    else if (allowed(from, at)) { uses[folder " -> " to]++; continue }
    else why = (to ~ /^qml\// ? to "/ stands at the level of " at "/: " : "") why
    print "src/" FILENAME ":" FNR ": uses " word " (" to "/): " why
    bad = 1
  }
}
END { if (verbose) for (u in uses) print "uses", u, uses[u] | "sort"; close("sort"); exit bad }
QML
  } > "$work/qml.awk"
  (cd "$src" && tr '\n' '\0' < "$work/qml_files" \
     | xargs -0 awk -v levels="$work/levels" -v qmlLevels="$work/qml_levels" -v types="$work/qml_types" \
                    -v allowedUses="$work/qml_allowed" -v verbose=$verbose -f "$work/qml.awk") || bad=1
fi

[ $bad = 1 ] || echo "every file of src/ opens files of its own folder or below it, and every QML file uses types of its own folder or below it (docs/LAYOUT.md)"
exit $bad
