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
# (-E) to name the include that did it and its line. A file is C++ by its ending, or by being
# opened by the build whatever its name (a header without an ending, a .h++ one).
#
# What a header opens may hang on a macro its opener defines (#ifdef ... #include, or #include of
# a macro's name): a file holding a conditional directive or such an include is read as each unit
# of another folder that opens it reads it (-E), and each include it makes there counts for it.
#
# What no dependency shows is read from the files' text, without their comments and texts: a
# class, struct, union or enum declared without its body (class X;, friend class X;, enum class
# X;) or named through its keyword (class X *p) is of the folders whose files define it, one of
# which must be the declaring file's own or below it; and a text that names a .qml file names that
# QML page, of the folder it stands in.
#
# The QML files of src/qml/<folder>/ are held to the same order through the types they use: each
# QML folder stands at the level of a folder of src/ (the table "| QML folder | Stands at |"), and
# a use across that order is one the table "| Used from | Types |" lists. A C++ type the build
# registers (its .qmltypes) is of the folder of the header that declares it, a QML type of the
# folder of its file. A page loaded by its file's address ("qrc:/Velk/Page.qml", "../x/Page.qml")
# is a use of its type, a folder imported by its path (import "../x") a use of that folder.
#
# Usage: layers.sh [-v] [repository root] [build folder]   (build folder: <root>/build)
#   -v also prints the includes and the QML uses between folders; VELK_LAYERS_KEEP=1 keeps the
#   working files and says where.
# tests/support/layers_test.sh runs it on small trees and builds of their own.
set -euo pipefail
verbose=0
if [ "${1:-}" = "-v" ]; then verbose=1; shift; fi
root=${1:-$(dirname "$0")/../..}
[ -d "$root" ] || { echo "no repository at $root"; exit 1; }
root=$(cd "$root" && pwd -P)
build=${2:-$root/build}
[ -d "$build" ] || { echo "no build folder at $build: build first (scripts/test), or name the build folder"; exit 1; }
build=$(cd "$build" && pwd -P)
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

# --- the files of src/ named as C++ (every ending the compiler reads as C or C++, and those of
# the files it is given to include); a file of another name that the build opens counts too (below)
find "$src" -mindepth 2 \( -type f -o -type l \) \
     \( -name '*.c' -o -name '*.cc' -o -name '*.cp' -o -name '*.cpp' -o -name '*.CPP' -o -name '*.cxx' -o -name '*.c++' \
        -o -name '*.C' -o -name '*.h' -o -name '*.hh' -o -name '*.H' -o -name '*.hp' -o -name '*.hpp' -o -name '*.HPP' \
        -o -name '*.hxx' -o -name '*.h++' -o -name '*.tcc' -o -name '*.inc' -o -name '*.ipp' -o -name '*.tpp' \
        -o -name '*.ixx' -o -name '*.cppm' -o -name '*.ii' -o -name '*.moc' \) -print \
  | sed "s,^$src/,," | sort > "$work/cxx_files"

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
  local -a list run given
  while IFS=$'\t' read -r name dir cmd; do
    compiler_args "$cmd"
    printf -v key '%q ' "${args[@]}"
    files[$key]+="$src/$name"$'\n'
    dirs[$key]=$dir
  done
  for key in "${!files[@]}"; do
    mapfile -t list <<< "${files[$key]%$'\n'}"
    eval "run=($key)"
    # each file read as C++ whatever its name: the driver given one -x for a list can take a file
    # of no ending known to it for the linker's, and say no more than a warning
    given=()
    for name in "${list[@]}"; do given+=(-x c++ "$name"); done
    if ! (cd "${dirs[$key]}" && "${run[@]}" -w "$1" "${given[@]}" 2> "$work/compiler_errors") \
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
# what the build opens is C++ whatever its name (a header without an ending, a .h++ one)
cut -f2 "$work/opened" | sort -u > "$work/opened_files"
sort -u -o "$work/cxx_files" "$work/cxx_files" "$work/opened_files"

# --- every folder of src/ holding C++ has a level
awk_rules '{ f = folderOf($0)
             if (f != "" && !(f in level) && !(f in said)) { said[f] = 1; print "src/" f "/ holds C++ but has no level in docs/LAYOUT.md"; bad = 1 } }
           END { exit bad }' "$work/cxx_files" || bad=1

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

# --- what the text of each C++ file of src/ says, read with its comments, texts and line splices
# taken out (the compiler's own account is not asked for these, which no dependency shows):
#   cond<TAB>file                   the file holds a conditional directive (#if, #ifdef, ...) or an
#                                   include of a name a macro gives, so that what it opens may
#                                   depend on what its opener defines
#   def<TAB>file<TAB>line<TAB>name  a class, struct, union or enum defined (with its body)
#   decl<TAB>file<TAB>line<TAB>name one declared without its body (class X;, friend class X;,
#                                   enum class X;) or named through its keyword (class X *p)
#   qml<TAB>file<TAB>line<TAB>text  a text literal naming a .qml file
cat > "$work/text.awk" <<'TEXT'
function finish(    rest, seg, kw, name, after, kind) {
  if (file == "") return
  rest = text; ln = 1
  while (match(rest, /(^|[^A-Za-z0-9_])(class|struct|union|enum)[ \t\n]/)) {
    seg = substr(rest, 1, RSTART + RLENGTH - 1); ln += gsub(/\n/, "", seg)
    kw = substr(rest, RSTART, RLENGTH); gsub(/[^a-z]/, "", kw)
    rest = substr(rest, RSTART + RLENGTH)
    if (kw == "enum" && match(rest, /^[ \t\n]*(class|struct)[ \t\n]/)) rest = skip(rest, RLENGTH)
    # attributes, then the name
    while (match(rest, /^[ \t\n]*(\[\[[^]]*\]\]|alignas[ \t\n]*\([^)]*\))/)) rest = skip(rest, RLENGTH)
    if (!match(rest, /^[ \t\n]*[A-Za-z_][A-Za-z0-9_]*/)) continue
    name = substr(rest, 1, RLENGTH); gsub(/[ \t\n]/, "", name); after = substr(rest, RLENGTH + 1)
    if (kw != "enum" && name ~ /^[A-Z][A-Z0-9_]+$/ \
        && match(after, /^[ \t\n]+[A-Za-z_][A-Za-z0-9_]*[ \t\n]*(final[ \t\n]*)?(\{|:[^:])/)) {
      # a macro before the name: class SOME_EXPORT Name {
      name = substr(after, 1, RLENGTH); sub(/^[ \t\n]+/, "", name); sub(/[^A-Za-z0-9_].*/, "", name); kind = "def"
    } else if (kw == "enum")
      kind = match(after, /^[ \t\n]*(:[^;{}]*)?\{/) ? "def" : match(after, /^[ \t\n]*(:[^;{}]*)?;/) ? "decl" : ""
    else if (match(after, /^[ \t\n]*(final[ \t\n]*)?(\{|:[^:])/)) kind = "def"
    else if (match(after, /^[ \t\n]*[;*&A-Za-z_]/)) kind = "decl"   # class X; class X *p; class X x
    else kind = ""                                                  # a template's parameter, ...
    if (kind != "") print kind "\t" file "\t" ln "\t" name
  }
  if (conditional) print "cond\t" file
}
# The text `t` from `n` characters on, the lines passed counted
function skip(t, n,    seg) { seg = substr(t, 1, n); ln += gsub(/\n/, "", seg); return substr(t, n + 1) }
function literal(s, at) { if (s ~ /\.qml([?#].*)?$/) print "qml\t" file "\t" at "\t" s }
FNR == 1 { finish(); file = FILENAME; text = ""; block = 0; raw = ""; joined = ""; conditional = 0 }
{
  # a line ending in a backslash goes on in the next; the lines of a splice read as the first
  line = $0
  if (joined != "") line = joined line
  else at = FNR
  if (raw == "" && line ~ /\\$/) { joined = substr(line, 1, length(line) - 1); next }
  joined = ""
  out = ""; s = line
  while (s != "") {
    if (block) { i = index(s, "*/"); if (!i) { s = ""; break } s = substr(s, i + 2); block = 0; out = out " "; continue }
    if (raw != "") { i = index(s, raw); if (!i) { rawText = rawText s "\n"; s = ""; break }
                     literal(rawText substr(s, 1, i - 1), rawAt); s = substr(s, i + length(raw)); raw = ""; out = out "\"\""; continue }
    if (!match(s, /[\/"']/)) { out = out s; break }
    c = substr(s, RSTART, 1); out = out substr(s, 1, RSTART - 1); s = substr(s, RSTART)
    if (c == "/") {
      if (substr(s, 2, 1) == "/") { s = ""; break }
      if (substr(s, 2, 1) == "*") { block = 1; s = substr(s, 3); continue }
      out = out "/"; s = substr(s, 2); continue
    }
    if (c == "'") {
      match(out, /[A-Za-z0-9_.']*$/)
      if (substr(out, RSTART) ~ /^\.?[0-9]/) { out = out "'"; s = substr(s, 2); continue }  # 1'000
      if (match(s, /^'([^'\\]|\\.)*'/)) { out = out "' '"; s = substr(s, RLENGTH + 1); continue }
      s = ""; break
    }
    if (out ~ /(^|[^A-Za-z0-9_])(u8|u|U|L)?R$/ && match(s, /^"[^ ()\\\t]*\(/)) {   # R"tag( ... )tag"
      raw = ")" substr(s, 2, RLENGTH - 2) "\""; rawText = ""; rawAt = at; s = substr(s, RLENGTH + 1); continue }
    if (match(s, /^"([^"\\]|\\.)*"/)) { literal(substr(s, 2, RLENGTH - 2), at); out = out "\"\""; s = substr(s, RLENGTH + 1); continue }
    s = ""; break
  }
  if (out ~ /^[ \t]*(#|%:)[ \t]*(if|ifdef|ifndef|elif|elifdef|elifndef|else)([^A-Za-z0-9_]|$)/ \
      || out ~ /^[ \t]*(#|%:)[ \t]*(include|include_next|import)[ \t]*[^"< \t]/) conditional = 1
  text = text out
  for (k = at; k <= FNR; k++) text = text "\n"
}
END { finish() }
TEXT
while IFS= read -r f; do if [ -f "$src/$f" ]; then printf '%s\0' "$f"; fi; done < "$work/cxx_real" \
  | (cd "$src" && xargs -0 -r awk -f "$work/text.awk") > "$work/text"

# --- a file whose includes may depend on its opener's macros, read as each unit of another
# folder that opens it reads it (a unit of its own folder opening it is checked above, with
# whatever that unit defines)
awk_rules 'FILENAME == ARGV[1] { if ($1 == "cond") cond[$2] = 1; next }
           FILENAME == ARGV[2] { isUnit[$1] = 1; next }
           ($2 in cond) && ($1 in isUnit) && folderOf($1) != folderOf($2) { print $1 }' \
  -F'\t' "$work/text" "$work/unit_names" "$work/opened" | sort -u > "$work/cond_units"

# For the files at fault and the units above, the includes behind them, from the compiler's own
# account of the files each entered (-E line markers): "includer<TAB>line<TAB>included<TAB>why<TAB>
# link<TAB>unit" for each include of a file the includer may not open, at the directive's first
# line; `link` names the symbolic link it went through, if any, and `unit` the unit of another
# folder it was read as part of, if so.
: > "$work/include_faults"
if [ -s "$work/faults" ] || [ -s "$work/cond_units" ]; then
  { cut -f1 "$work/faults"; cat "$work/cond_units"; } | sort -u | with_commands | run_compiler -E | awk -F'\t' '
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
    FILENAME == ARGV[2] { if (!($1 in fault)) fault[$1] = $1 "\t\t" $2 "\t" $3 "\t\t"; next }
    { a = real[$1]; b = real[$3]
      if (index(a, src) != 1 || index(b, src) != 1) next
      a = substr(a, length(src) + 1); b = substr(b, length(src) + 1); unit = substr(real[$4], length(src) + 1)
      if (allowed(folderOf(a), folderOf(b))) next
      # a directive continued over several lines (a backslash at the end) starts higher up
      n = 0; split("", text)
      while ((getline t < (src a)) > 0) text[++n] = t
      close(src a)
      l = $2; while (l > 1 && text[l - 1] ~ /\\$/) l--
      link = normal[$3] == real[$3] ? "" : normal[$3]
      if (index(link, src) == 1) link = "src/" substr(link, length(src) + 1)
      named[unit] = 1; named[a] = 1
      if (!((a, l, b) in said)) { said[a, l, b] = 1; print a "\t" l "\t" b "\t" why "\t" link "\t" (folderOf(unit) == folderOf(a) ? "" : unit) } }
    END { # a file at fault in whose reading the compiler named no such include: what the records say
          for (f in fault) if (!(f in named)) print fault[f] }' \
    -F'\t' -v src="$src/" "$work/resolved" "$work/faults" "$work/includes" \
    | sort -u | awk -F'\t' '{
      print "src/" $1 ($2 == "" ? "" : ":" $2) ": opens src/" $3 ($5 == "" ? "" : " (through " $5 ")") \
            ($6 == "" ? "" : " (as src/" $6 " reads it)") ": " $4 }' > "$work/include_faults"
fi
if [ -s "$work/include_faults" ]; then bad=1; cat "$work/include_faults"; fi

# --- a class of a folder the file may not open, declared there instead (its pointer or reference
# then used without the include): a name is of the folders whose files define it, and a file may
# declare it when one of those is its own or below it
awk_rules 'NR == FNR {
             if ($1 == "def" && !(($4, folderOf($2)) in seen)) {
               seen[$4, folderOf($2)] = 1; defs[$4] = defs[$4] SUBSEP folderOf($2); if (!($4 in where)) where[$4] = $2 }
             next }
           $1 == "decl" && ($4 in defs) {
             from = folderOf($2); n = split(substr(defs[$4], 2), f, SUBSEP); ok = 0
             for (i = 1; i <= n && !ok; i++) ok = allowed(from, f[i])
             if (!ok) { print "src/" $2 ":" $3 ": declares " $4 " of src/" where[$4] " instead of opening it: " why; bad = 1 } }
           END { exit bad }' -F'\t' "$work/text" "$work/text" || bad=1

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
# A use of `word`, a type or QML folder of `to`, told as `how`, against the order
function use(word, to, how,    from, at) {
  if (to == folder || mayUse["* " word] || mayUse[FILENAME " " word] || mayUse[folder " " word] \
      || mayUse["* " to] || mayUse[FILENAME " " to] || mayUse[folder " " to]) return
  # a QML folder stands at the level of a folder of src/, whose C++ types are its own
  from = standsAt[folder]; at = to ~ /^qml\// ? standsAt[to] : to
  if (at == from && to !~ /^qml\//) return
  if (at == from) why = to "/ stands at the level of " shown(at) " beside " folder "/"
  else if (allowed(from, at)) { uses[folder " -> " to]++; return }
  else why = (to ~ /^qml\// ? to "/ stands at the level of " at "/: " : "") why
  print "src/" FILENAME ":" FNR ": " how " (" to "/): " why
  bad = 1
}
# The folder a relative path names from `dir`, with its . and .. taken out ("" when it leaves src/)
function under(dir, path,    n, p, i, out) {
  n = split(dir "/" path, p, "/"); out = ""
  for (i = 1; i <= n; i++) {
    if (p[i] == "" || p[i] == ".") continue
    if (p[i] == "..") { if (out == "") return ""; sub(/\/?[^\/]*$/, "", out); continue }
    out = out == "" ? p[i] : out "/" p[i]
  }
  return out
}
FNR == 1 {
  folder = FILENAME; sub(/\/[^\/]*$/, "", folder); inComment = 0
  if (!(folder in standsAt) && !(folder in said)) {
    said[folder] = 1; print "src/" folder "/ has no row in the QML folders of docs/LAYOUT.md"; bad = 1 }
}
{
  # the line without its comments and texts, the texts kept aside
  s = $0; out = ""; texts = 0
  while (s != "") {
    if (inComment) { i = index(s, "*/"); if (i == 0) { s = ""; break } s = substr(s, i + 2); inComment = 0; continue }
    c = substr(s, 1, 1); two = substr(s, 1, 2)
    if (two == "//") break
    if (two == "/*") { inComment = 1; s = substr(s, 3); continue }
    if (c == "\"" || c == "\047" || c == "`") {
      j = 2; while (j <= length(s) && substr(s, j, 1) != c) { if (substr(s, j, 1) == "\\") j++; j++ }
      literal[++texts] = substr(s, 2, j - 2); s = substr(s, j + 1); out = out " "; continue
    }
    out = out c; s = substr(s, 2)
  }
  imports = out ~ /^[ \t]*import[ \t]/
  # every capitalised name not reached through a dot that the build knows as a type
  while (match(out, /[A-Za-z_.][A-Za-z0-9_]*/)) {
    word = substr(out, RSTART, RLENGTH); out = substr(out, RSTART + RLENGTH)
    if (word !~ /^[A-Z]/ || !(word in typeFolder)) continue
    use(word, typeFolder[word], "uses " word)
  }
  # a page loaded by its file's address, a folder imported by its path
  for (k = 1; k <= texts; k++) {
    t = literal[k]; sub(/[?#].*/, "", t)
    if (t ~ /\.qml$/) {
      name = t; sub(/.*\//, "", name); sub(/\.qml$/, "", name)
      if ((name in typeFolder) && typeFolder[name] ~ /^qml\//) use(name, typeFolder[name], "loads " literal[k])
    } else if (imports && t !~ /^[A-Za-z]+:/ && t !~ /^\//) {
      to = under(folder, t)
      if (to in standsAt) use(to, to, "imports \"" literal[k] "\"")
    }
  }
}
END { if (verbose) for (u in uses) print "uses", u, uses[u] | "sort"; close("sort"); exit bad }
QML
  } > "$work/qml.awk"
  (cd "$src" && tr '\n' '\0' < "$work/qml_files" \
     | xargs -0 awk -v levels="$work/levels" -v qmlLevels="$work/qml_levels" -v types="$work/qml_types" \
                    -v allowedUses="$work/qml_allowed" -v verbose=$verbose -f "$work/qml.awk") || bad=1
fi
# a QML page loaded from C++ by its file's address: a file of src/ may name the pages of the QML
# folders that stand at its own folder's level or below it
awk_rules 'BEGIN { while ((getline line < qmlLevels) > 0) { split(line, p, " "); standsAt[p[1]] = p[2] }
                   while ((getline line < types) > 0) { split(line, p, " "); typeFolder[p[1]] = p[2] } }
           $1 == "qml" { t = $4; sub(/[?#].*/, "", t); sub(/.*\//, "", t); sub(/\.qml$/, "", t)
                         if (!(t in typeFolder) || typeFolder[t] !~ /^qml\//) next
                         to = typeFolder[t]; at = standsAt[to]; from = folderOf($2)
                         if (at == "" || at == from || allowed(from, at)) next
                         print "src/" $2 ":" $3 ": loads " $4 " (" to "/, which stands at the level of " at "/): " why; bad = 1 }
           END { exit bad }' -F'\t' -v qmlLevels="$work/qml_levels" -v types="$work/qml_types" "$work/text" || bad=1

[ $bad = 1 ] || echo "every file of src/ opens and declares files and classes of its own folder or below it, and every QML file uses, loads and imports those of its own folder or below it (docs/LAYOUT.md)"
exit $bad
