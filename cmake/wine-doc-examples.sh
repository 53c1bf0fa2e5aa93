#!/bin/sh
# Runs the command-prompt examples of README.txt and of the manual
# (pax2vok.html) under Wine, as they stand, in a copy of the unpacked zip's
# folder, and compares what each command writes with what the document shows
# after it. An example is a console transcript: "C:\pax2vok>" and a command,
# then what the command writes, then the next prompt; cmd's own empty line
# before each prompt is not the command's. A command whose pax file is the
# console (CON) is typed by hand: it is left out and named. The PowerShell
# examples ("PS C:\pax2vok>") cannot run under Wine and are checked by
# reading.
# Usage: wine-doc-examples.sh EMULATOR FOLDER WORK_DIR
set -u
. "$(dirname "$0")/example-checks.sh"
emulator=$(absolute "$1") folder=$(absolute "$2") work=$(absolute "$3")
rm -rf "$work" && mkdir -p "$work" || exit 1
windows_name() { printf 'Z:%s' "$1" | tr / '\\'; }

# The lines of a document's examples, without CRs: README.txt's indented
# blocks, and the manual's <pre> blocks with their HTML escapes undone.
example_lines() {
  case $1 in
    *.html)
      sed -n '/<pre>/,/<\/pre>/p' "$1" | sed -e 's/<[^>]*>//g' -e 's/&gt;/>/g' -e 's/&lt;/</g' \
        -e 's/&quot;/"/g' -e 's/&#x00A0;/ /g' -e 's/&amp;/\&/g' | tr -d '\r'
      ;;
    *) tr -d '\r' <"$1" ;;
  esac
}

failed=0
for document in README.txt pax2vok.html; do
  [ -f "$folder/$document" ] || { echo "error: $folder has no $document" >&2; failed=1; continue; }
  case_dir=$work/${document%.*}
  mkdir -p "$case_dir/expected" && cp -R "$folder" "$case_dir/folder" || exit 1
  # Splits the transcripts: the commands into a batch file, each followed by
  # a line that marks its end in the output, and what each must write into
  # expected/N.
  example_lines "$case_dir/folder/$document" | awk -v dir="$case_dir" '
    function finish() {
      if (pending) {
        # cmd writes an empty line before each prompt.
        if (lines > 0 && last_empty) lines--
        file = dir "/expected/" n
        printf "" >file
        for (k = 1; k <= lines; k++) print text[k] >file
        close(file)
      }
      pending = 0
      lines = 0
    }
    {
      if (match($0, /^ *C:\\pax2vok>/)) {
        finish()
        command = substr($0, RLENGTH + 1)
        if (command == "") next
        if (command ~ /(^| )CON( |$)/) {
          print command >(dir "/skipped")
          next
        }
        n++
        pending = 1
        indent = index($0, "C:") - 1
        printf "%s\r\necho ::end of example %d::\r\n", command, n >(dir "/examples.cmd")
        print command >(dir "/commands")
        next
      }
      if (pending) {
        line = substr($0, indent + 1)
        text[++lines] = line
        last_empty = line == ""
      }
    }
    END { finish() }'
  if [ ! -s "$case_dir/examples.cmd" ]; then
    echo "error: $document shows no command-prompt example" >&2
    failed=1
    continue
  fi
  { printf '@echo off\r\n'; cat "$case_dir/examples.cmd"; } >"$case_dir/run.cmd"
  (cd "$case_dir/folder" && "$emulator" cmd /c "$(windows_name "$case_dir/run.cmd")" \
    >"$case_dir/output" 2>&1 </dev/null)
  # What each command wrote, by the marks.
  tr -d '\r' <"$case_dir/output" | awk -v dir="$case_dir" '
    BEGIN { n = 1; file = dir "/actual." n; printf "" >file }
    /^::end of example [0-9]+::$/ { close(file); n++; file = dir "/actual." n; printf "" >file; next }
    { print >file }'
  k=0
  while IFS= read -r command; do
    k=$((k + 1))
    if ! cmp -s "$case_dir/expected/$k" "$case_dir/actual.$k"; then
      echo "error: $document: \"$command\" writes, under Wine:" >&2
      cat "$case_dir/actual.$k" >&2
      echo "-- where $document shows:" >&2
      cat "$case_dir/expected/$k" >&2
      failed=1
    fi
  done <"$case_dir/commands"
  skipped=""
  [ -f "$case_dir/skipped" ] && skipped=", left out (typed at the console): $(tr '\n' ';' <"$case_dir/skipped")"
  echo "$document: $k commands run as shown$skipped"
done
exit "$failed"
