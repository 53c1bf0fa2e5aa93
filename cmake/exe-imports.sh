#!/bin/sh
# Reads the import table of a Windows executable (objdump -p) and fails on
# any function it imports that the list does not name, or that the list
# gives a Windows newer than MINIMUM for: the oldest Windows the documents
# say the exe runs on. The list is cmake/windows-imports.txt.
# Usage: exe-imports.sh OBJDUMP EXE LIST MINIMUM
set -u
objdump=$1 exe=$2 list=$3 minimum=$4
table=$(mktemp) || exit 1
trap 'rm -f "$table"' EXIT
"$objdump" -p "$exe" >"$table" || { echo "error: $objdump cannot read $exe" >&2; exit 1; }

# One line per import: the DLL in lower case and the function, from the
# blocks "DLL Name: X" of the table, whose rows end in the function's name.
imports=$(awk '
  /^[ \t]*DLL Name:/ { dll = tolower($3); next }
  dll != "" && /^[ \t]*$/ { dll = ""; next }
  dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print dll, $NF }
' "$table" | sort -u)
if [ -z "$imports" ]; then
  echo "error: no import found in the table of $exe" >&2
  exit 1
fi

echo "$imports" | awk -v list="$list" -v minimum="$minimum" '
  BEGIN {
    split("2000 xp vista 7 8 8.1 10", order, " ")
    for (k in order) rank[order[k]] = k + 0
    if (!(minimum in rank)) { print "error: no such Windows: " minimum > "/dev/stderr"; bad = 2; exit }
    while ((getline line < list) > 0) {
      if (line ~ /^[ \t]*(#|$)/) continue
      split(line, field, " ")
      if (!(field[3] in rank)) { print "error: " list ": no such Windows: " line > "/dev/stderr"; bad = 2; exit }
      since[tolower(field[1]) " " field[2]] = field[3]
    }
  }
  {
    n++
    if (!($0 in since)) {
      print "error: imports " $0 ", which " list " does not list (with the oldest Windows that has it)" > "/dev/stderr"
      failed = 1
    } else if (rank[since[$0]] > rank[minimum]) {
      print "error: imports " $0 ", which needs Windows " since[$0] ", newer than Windows " minimum > "/dev/stderr"
      failed = 1
    }
  }
  END {
    if (bad) exit bad
    if (!failed) print n " imports, none newer than Windows " minimum
    exit failed
  }
'
