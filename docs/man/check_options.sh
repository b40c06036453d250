#!/usr/bin/env bash
# Checks that a program's manual names exactly its options: every option
# PROGRAM --help lists (-h and --help both) has an entry (a .TP paragraph) in
# the OPTIONS section of PAGE, and every option an entry names is one the
# program has.
# Usage: check_options.sh PROGRAM PAGE.gz [EMULATOR [ARGS...]]
set -uo pipefail
program=${1:?program} page=${2:?page}
shift 2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The options of a text, one a line, sorted: -x and --word tokens.
options_of() {
    grep -oE -- '(^|[^a-zA-Z0-9-])--?[a-zA-Z0-9][a-zA-Z0-9-]*' | sed -E 's/^[^-]*//' | sort -u
}

help=$("$@" "$program" --help) || fail "$program --help failed"
# Boost.Program_options: "  -h [ --help ]   text", "  --device N   text".
from_help=$(sed -nE 's/^  ((-[a-zA-Z] \[ )?--[a-z0-9-]+( \])?).*/\1/p' <<<"$help" | options_of)
[ -n "$from_help" ] || fail "$program --help lists no option"

# The tag line after each .TP of the OPTIONS section, without font escapes.
from_page=$(gzip -dc "$page" | awk '
    /^\.SH / { inside = ($0 ~ /^\.SH "?OPTIONS"?$/); next }
    inside && tag { print; tag = 0; next }
    inside && /^\.TP/ { tag = 1 }' | sed -E 's/\\f(\[[^]]*\]|\(..|.)//g; s/\\-/-/g' | options_of)
[ -n "$from_page" ] || fail "$page has no option entries (.TP) under OPTIONS"

missing=$(comm -23 <(echo "$from_help") <(echo "$from_page") | tr '\n' ' ')
[ -z "$missing" ] || fail "$page has no entry for: $missing"
unknown=$(comm -13 <(echo "$from_help") <(echo "$from_page") | tr '\n' ' ')
[ -z "$unknown" ] || fail "$page has entries for options $program does not have: $unknown"
[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$page"): an entry for each of $(wc -l <<<"$from_help") options, and no other"
