#!/usr/bin/env bash
# Checks a built manual page: man renders it without a warning (as lintian
# runs it), under the name and section it is installed as, with the
# sections every page has.
# Usage: check_manual.sh PAGE.gz NAME SECTION
set -uo pipefail
page=${1:?page} name=${2:?name} section=${3:?section}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings:"$'\n'"$warnings"
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E ascii -l "$page" 2>/dev/null | col -bx)
grep -q "^${name^^}($section)" <<<"$text" || fail "the header does not name ${name^^}($section)"
for heading in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    [ "$section" = 7 ] && [ "$heading" = SYNOPSIS ] && continue
    grep -qx "$heading" <<<"$text" || fail "no $heading section"
done
grep -qE "^ *$name +- " <<<"$text" || fail "NAME does not start with '$name - '"
grep -q '@[A-Z_]*@' <<<"$text" && fail "a placeholder is left: $(grep -o '@[A-Z_]*@' <<<"$text" | head -1)"
[ "$failures" -eq 0 ] || exit 1
echo "$name($section): renders without warnings"
