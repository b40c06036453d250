#!/usr/bin/env bash
# Writes a manual's Markdown source for go-md2man with its term lists as
# definition lists, which become the .TP paragraphs of a manual page: a list
# item that starts with its term in code or bold and a colon, as in
#   - `--device N`: send the Who-Is ...
#     more text
# becomes
#   `--device N`
#   : send the Who-Is ...
#     more text
# Other lines pass unchanged, so the source stays plain Markdown for the
# README's blocks.
# Usage: definition_lists.sh SOURCE.md OUTPUT.md
set -euo pipefail
source=${1:?source} output=${2:?output}
awk '
# The term of an item: "- " then code or bold spans, commas and blanks
# between them, up to the first ": " after a closing ` or **.
match($0, /^- ((`[^`]+`|\*\*[^*]+\*\*)(, | or | and |\/| )?)+: /) {
    term = substr($0, 3, RLENGTH - 4)
    print ""
    print term
    print ": " substr($0, RLENGTH + 1)
    next
}
{ print }
' "$source" >"$output.new"
mv "$output.new" "$output"
