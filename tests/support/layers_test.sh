#!/usr/bin/env bash
# Runs layers.sh on small trees and builds of its own: four folders, "low" (level 0) under "mid"
# and "side" (both level 1) under "top" (level 2), each with one header, their QML folders and a
# source in "low"; each case adds one file holding its text. A case names the file, its text (\n
# parts lines, \\ is a backslash), whether the check must pass or fail, and what else the tree
# holds (shell commands run in its src/ first, where {file} stands for the case's file and {n} for
# its number, so that an opener of its own names it). A failing case must also be named in the report
# at the file and line of the include: line 2 of the case's file, or as "fail@<line>" or
# "fail@<file>:<line>" say ("fail@-": the case's folder, as for a folder without a level).
#
# The cases that must pass share one tree, which must pass; those that must fail share another,
# whose report must name each of them (a file named probe.* takes its case's number, so that no
# two cases share a file). Each tree is built as the program is: every .cpp of a folder
# (subfolders too) and of src/'s root compiled with each folder on the include path and the
# generated files' folder first, with the compiler and system headers of the program's build;
# the QML types of its C++ come from a .qmltypes file. Each tree is checked twice: with the
# build's dependency records (ninja's), and without them, where the check asks the compiler for
# its -MM list.
# Usage: layers_test.sh [the program's build folder]   (default: build/ of this repository)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
script="$here/layers.sh"
program_build=$(cd "${1:-$here/../../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The compiler and the system's include folders of the program's build.
IFS=$'\t' read -r compiler system_flags < <(awk '
  /^ *"command":/ && /velk_core/ {
    n = split($0, w, " "); out = ""
    for (i = 1; i <= n; i++) if (w[i] == "-isystem") out = out " -isystem " w[++i]
    sub(/^"/, "", w[2]); print w[2] "\t" out; exit }' "$program_build/compile_commands.json")
[ -n "$compiler" ] || { echo "no compile command found in $program_build/compile_commands.json"; exit 1; }

# name | file | text | pass or fail | what else the tree holds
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
up, macro naming the header  | low/probe.cpp  | #define UP "mid/mid.h"\n#include UP                 | fail@3
up, macro in angle brackets  | low/probe.cpp  | #define UP <top/top.h>\n#include UP                 | fail@3
up, macro built from parts   | low/probe.cpp  | #define PATH(f) <mid/f.h>\n#include PATH(mid)       | fail@3
up, comment before include   | low/probe.cpp  | #/* up */include "mid/mid.h"                        | fail
up, comment before the name  | low/probe.h    | #include /* up */ <top/top.h>                       | fail
up, line spliced in keyword  | low/probe.cpp  | #inc\\\nlude "mid/mid.h"                            | fail
up, line spliced before name | low/probe.cpp  | #include \\\n"top/top.h"                            | fail
up, include_next             | low/probe.h    | #include_next <mid.h>                               | fail
up, symbolic link            | low/probe.cpp  | #include "low/alias.h"                              | fail | ln -s ../mid/mid.h low/alias.h
up, symbolic link to folder  | low/probe.cpp  | #include "low/up/top.h"                             | fail | ln -s ../top low/up
up, from a subfolder         | low/deep/probe.cpp | #include "mid/mid.h"                            | fail
up, through a header below   | low/probe.cpp  | #include "low/via.h"                                | fail@low/via.h:1 | printf "%s\n" "#include \"side/side.h\"" > low/via.h
up, only from above          | top/probe.cpp  | #include "mid/hidden.h"                             | fail@mid/hidden.h:1 | printf "%s\n" "#include \"side/side.h\"" > mid/hidden.h
up, angle .inc alone         | low/probe.cpp  | #include <table.inc>                                | fail | : > mid/table.inc
up, .moc-named header        | low/probe.cpp  | #include "table.moc"                                | fail | : > top/table.moc
header at the root           | low/probe.cpp  | #include "root.h"                                   | fail | : > root.h
header at the root, ../      | low/probe.cpp  | #include "../root.h"                                | fail | : > root.h
the root above all           | main.cpp       | #include "top/top.h"                                | pass
C++ under src/qml/           | low/probe.cpp  | #include "qml/low/helper.h"                         | fail | mkdir -p qml/low && : > qml/low/helper.h
QML, down                    | qml/top/Probe.qml | LowThing {}                                      | pass | mkdir -p qml/low && echo "Item {}" > qml/low/LowThing.qml
QML, own C++ type            | qml/top/Probe.qml | property TopState s                              | pass
QML, C++ type below          | qml/mid/Probe.qml | property LowState s                              | pass
QML, up                      | qml/low/Probe.qml | TopThing {}                                      | fail | mkdir -p qml/top && echo "Item {}" > qml/top/TopThing.qml
QML, C++ type up             | qml/low/Probe.qml | property TopState s                              | fail
QML, sideways                | qml/mid/Probe.qml | SideThing {}                                     | fail | mkdir -p qml/side && echo "Item {}" > qml/side/SideThing.qml
QML, C++ type sideways       | qml/side/Probe.qml | property MidState s                             | fail
QML, stated exception        | qml/low/Allowed.qml | TopThing {}                                    | pass | mkdir -p qml/top && echo "Item {}" > qml/top/TopThing.qml
QML, in a comment and a text | qml/low/Probe.qml | Text { text: "TopState" } // TopThing             | pass | mkdir -p qml/top && echo "Item {}" > qml/top/TopThing.qml
QML, folder without a row    | qml/extra/Probe.qml | Item {}                                        | fail@-
up, under a macro its opener sets | low/probe.h | #ifdef VELK_UP\n#include "top/top.h"\n#endif           | fail@3 | printf "#define VELK_UP\n#include \"{file}\"\n" > top/user{n}.cpp
up, a macro its opener sets named | low/probe.h | #ifdef VELK_UP\n#include VELK_UP\n#endif               | fail@3 | printf "#define VELK_UP \"mid/mid.h\"\n#include \"{file}\"\n" > top/user{n}.cpp
up, macro of its own folder  | low/probe.h    | #ifdef VELK_UP\n#include "mid/mid.h"\n#endif           | fail@3 | printf "#define VELK_UP\n#include \"{file}\"\n" > low/user{n}.cpp
down, under a macro its opener sets | mid/probe.h| #ifdef VELK_LOW\n#include "low/low.h"\n#endif          | pass | printf "#define VELK_LOW\n#include \"{file}\"\n" > top/user{n}.cpp
up, header without an ending | low/probe      | #include "top/top.h"                                 | fail | printf "#include \"{file}\"\n" > top/user{n}.cpp
down, header without an ending | mid/probe    | #include "low/low.h"                                 | pass | printf "#include \"{file}\"\n" > top/user{n}.cpp
up, .h++ header              | low/probe.h++  | #include "top/top.h"                                 | fail | printf "#include \"{file}\"\n" > top/user{n}.cpp
up, .hpp header opened above | low/probe.hpp  | #include "side/side.h"                               | fail | printf "#include \"{file}\"\n" > top/user{n}.cpp
folder without a level, .h++ | plus/probe.h++ | #pragma once                                         | fail@-
folder without a level, only opened | bare/probe | #pragma once                                   | fail@- | printf "#include \"{file}\"\n" > main{n}.cpp
up, class declared           | low/probe.h    | struct TopRecord;\nint size(const TopRecord &record);                  | fail
up, class named by its keyword | low/probe.cpp | int size(class TopRecord *record) { return record ? 1 : 0; }         | fail
up, friend declared          | low/probe.h    | class Holder {\n    friend struct TopRecord;\n};                        | fail@3
up, enum declared            | low/probe.h    | enum class TopKind : int;\nint rank(TopKind kind);                     | fail
up, declaration spliced      | low/probe.h    | struct Top\\\nRecord;                                                 | fail
sideways, class declared     | mid/probe.h    | struct SideRecord;\nconst SideRecord *last();                          | fail
down, class declared         | top/probe.h    | struct LowRecord;\nint size(const LowRecord &record);                  | pass
own class of a name above    | low/probe.h    | struct Entry;\nstruct Entry {\n    int n = 0;\n};                     | pass | printf "struct Entry {\n    int n = 0;\n};\n" > top/entry{n}.h
declared in a comment, a text | low/probe.cpp | // struct TopRecord;\nconst char *text = "class TopRecord;";           | pass
template parameter           | low/probe.h    | template <class TopRecord> struct Box {\n    TopRecord *item;\n};     | pass
QML, page by its address up  | qml/low/Probe.qml | Loader { source: "../top/TopThing.qml" }          | fail | mkdir -p qml/top && echo "Item {}" > qml/top/TopThing.qml
QML, page in the resources up | qml/low/Probe.qml | Loader { source: "qrc:/Velk/TopThing.qml" }      | fail | mkdir -p qml/top && echo "Item {}" > qml/top/TopThing.qml
QML, component from a file up | qml/low/Probe.qml | Item { Component.onCompleted: Qt.createComponent("TopThing.qml") } | fail | mkdir -p qml/top && echo "Item {}" > qml/top/TopThing.qml
QML, page by address sideways | qml/mid/Probe.qml | Loader { source: "SideThing.qml" }               | fail | mkdir -p qml/side && echo "Item {}" > qml/side/SideThing.qml
QML, folder imported up      | qml/low/Probe.qml | import "../top" as Up\nUp.TopThing {}            | fail | mkdir -p qml/top && echo "Item {}" > qml/top/TopThing.qml
QML, page by its address down | qml/top/Probe.qml | Loader { source: "../low/LowThing.qml" }         | pass | mkdir -p qml/low && echo "Item {}" > qml/low/LowThing.qml
QML, folder imported down    | qml/top/Probe.qml | import "../low" as Down\nDown.LowThing {}        | pass | mkdir -p qml/low && echo "Item {}" > qml/low/LowThing.qml
C++, QML page by address up  | low/probe.cpp  | const char *page = "qrc:/Velk/TopThing.qml";         | fail | mkdir -p qml/top && echo "Item {}" > qml/top/TopThing.qml
C++, QML page of its folder  | top/probe.cpp  | const char *page = "qrc:/Velk/TopThing.qml";         | pass | mkdir -p qml/top && echo "Item {}" > qml/top/TopThing.qml
C++, QML page below          | top/probe.cpp  | const char *page = "../qml/low/LowThing.qml";        | pass | mkdir -p qml/low && echo "Item {}" > qml/low/LowThing.qml
C++, QML address in a comment | low/probe.cpp | // "qrc:/Velk/TopThing.qml"                           | pass | mkdir -p qml/top && echo "Item {}" > qml/top/TopThing.qml
'

make_tree() { # tree
  local tree=$1 f state
  rm -rf "$tree"
  mkdir -p "$tree/docs" "$tree/build/include"
  cat > "$tree/docs/LAYOUT.md" <<'EOF'
| Level | Folder | What it holds |
|---|---|---|
| 0 | low | the bottom |
| 1 | mid | one of two |
| 1 | side | the other of two |
| 2 | top | the top |

| QML folder | Stands at | What it holds |
|---|---|---|
| `qml/low` | `low` | the bottom's pages |
| `qml/mid` | `mid` | |
| `qml/side` | `side` | |
| `qml/top` | `top` | |

| Used from | Types | Why |
|---|---|---|
| `qml/low/Allowed.qml` | `TopThing` | a stated exception |
EOF
  for f in low mid side top; do
    mkdir -p "$tree/src/$f"
    state="$(tr '[:lower:]' '[:upper:]' <<< "${f:0:1}")${f:1}"
    printf '#pragma once\nstruct %sRecord {\n    int n = 0;\n};\nenum class %sKind { One, Two };\n' "$state" "$state" > "$tree/src/$f/$f.h"
  done
  printf '#include "low/low.h"\n' > "$tree/src/low/low.cpp"
  # what the build generates: a moc file, and the QML types of each folder's header
  : > "$tree/build/include/probe.moc"
  {
    echo 'Module {'
    for f in low mid side top; do
      state="$(tr '[:lower:]' '[:upper:]' <<< "${f:0:1}")${f:1}State"
      printf '    Component {\n        file: "%s.h"\n        name: "velk::%s"\n        exports: ["Velk.Core/%s 1.0"]\n    }\n' "$f" "$state" "$state"
    done
    echo '}'
  } > "$tree/build/velk_core.qmltypes"
}

# Writes the tree's compile_commands.json and build.ninja, and builds it unless `records` is no.
build_tree() { # tree records
  local tree=$1 flags f n=0 first=1
  flags="-std=c++20 -I$tree/build/include -I$tree/src"
  for f in low mid side top; do flags="$flags -I$tree/src/$f"; done
  flags="$flags $system_flags"
  printf 'rule pp\n  command = %s %s -MD -MF $out.d -E $in -o $out\n  depfile = $out.d\n  deps = gcc\n' "$compiler" "$flags" \
    > "$tree/build/build.ninja"
  rm -f "$tree/build/.ninja_deps" "$tree/build/.ninja_log"
  echo '[' > "$tree/build/compile_commands.json"
  while IFS= read -r f; do
    n=$((n + 1))
    printf 'build unit%d.o: pp %s\n' "$n" "$f" >> "$tree/build/build.ninja"
    [ $first = 1 ] || echo ',' >> "$tree/build/compile_commands.json"
    first=0
    printf '{\n  "directory": "%s",\n  "command": "%s %s -o unit%d.o -c %s",\n  "file": "%s"\n}' \
      "$tree/build" "$compiler" "$flags" "$n" "$f" "$f" >> "$tree/build/compile_commands.json"
  done < <(cd "$tree/src" && { find low mid side top -name '*.cpp'; find . -maxdepth 1 -name '*.cpp'; } 2> /dev/null \
             | sed "s,^\./,,; s,^,$tree/src/," | sort)
  printf '\n]\n' >> "$tree/build/compile_commands.json"
  if [ "$2" = no ]; then
    rm "$tree/build/build.ninja"
  elif command -v ninja > /dev/null; then
    ninja -C "$tree/build" > /dev/null 2>&1 || true
  fi
}

# the two trees, and what each failing case must be named by: "name<TAB>location"
make_tree "$work/pass"
make_tree "$work/fail"
: > "$work/expected"
count=0
while IFS='|' read -r name file text expected setup; do
  name=$(echo "$name" | xargs); file=$(echo "$file" | xargs); expected=$(echo "$expected" | xargs)
  [ -n "$name" ] || continue
  count=$((count + 1))
  text=$(echo "$text" | sed 's/^[[:space:]]//; s/[[:space:]]*$//')
  base=${file##*/}
  case "$base" in
    probe.*|Probe.*) file="${file%/*}"; [ "$file" = "$base" ] && file=; file="${file:+$file/}${base%%.*}$count.${base#*.}" ;;
    probe) file="${file%/*}/probe$count" ;;
  esac
  setup=${setup//\{file\}/$file}; setup=${setup//\{n\}/$count}
  where="$file:2"
  case "$expected" in
    fail@-) where="$(dirname "$file")/"; expected=fail ;;
    fail@*) where=${expected#fail@}; case "$where" in *:*) ;; *) where="$file:$where" ;; esac; expected=fail ;;
  esac
  case "$file" in extra/*) where="extra/" ;; esac
  tree="$work/$expected"
  mkdir -p "$tree/src/$(dirname "$file")"
  printf '// probe\n%b\n' "$text" > "$tree/src/$file"
  if [ -n "${setup// /}" ]; then (cd "$tree/src" && eval "$setup"); fi
  [ "$expected" = pass ] || printf '%s\t%s\n' "$name [$text] in src/$file" "src/$where" >> "$work/expected"
done <<< "$cases"

failures=0
for records in yes no; do
  how=$([ $records = yes ] && echo "with the build's records" || echo "with -MM alone")
  build_tree "$work/pass" $records
  build_tree "$work/fail" $records
  if ! out=$(bash "$script" "$work/pass" "$work/pass/build" 2>&1); then
    echo "FAIL: the cases that must pass do not, $how:"; echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
  if out=$(bash "$script" "$work/fail" "$work/fail/build" 2>&1); then
    echo "FAIL: the cases that must fail pass, $how"; failures=$((failures + 1))
  fi
  while IFS=$'\t' read -r name where; do
    # a file named at its line ("src/f:2: "), a folder on its own ("src/extra/ ")
    if ! awk -v w="$where" 'index($0, w (w ~ /\/$/ ? " " : ": ")) == 1 { f = 1 } END { exit !f }' <<< "$out"; then
      echo "FAIL: $name, $how: the report does not name $where"
      failures=$((failures + 1))
    fi
  done < "$work/expected"
  [ "$failures" = 0 ] || { echo "the report:"; echo "$out" | sed 's/^/    /'; break; }
done

# a clean tree passes and says so
make_tree "$work/clean"
build_tree "$work/clean" yes
out=$(bash "$script" "$work/clean" "$work/clean/build") || { echo "FAIL: the tree without includes fails"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1)); }
count=$((count + 1))

echo "$count cases, $failures failed"
[ "$failures" -eq 0 ]
