#!/usr/bin/env bash
# Writes the Debian change log of PACKAGE (dpkg-parsechangelog's format) from
# the project's CHANGELOG.md: one entry per "## VERSION (YYYY-MM-DD)" section,
# one "*" item per paragraph or list item of it, wrapped at 78 columns, signed
# by MAINTAINER on that date; compressed as Debian wants it into OUTPUT.
# Usage: changelog.sh CHANGELOG.md PACKAGE MAINTAINER OUTPUT.gz
set -euo pipefail
input=${1:?CHANGELOG.md} package=${2:?package} maintainer=${3:?maintainer} output=${4:?output}
mkdir -p "$(dirname "$output")"
LC_ALL=C awk -v package="$package" -v maintainer="$maintainer" '
function flush_item(   n, words, i, line) {
    if (item == "") return
    n = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= n; ++i) {
        if (length(line) + 1 + length(words[i]) > 78 && line != "  *" && line != "   ") {
            print line
            line = "   "
        }
        line = line " " words[i]
    }
    print line
    item = ""
}
function flush_entry() {
    flush_item()
    if (version == "") return
    print ""
    cmd = "date -u -R -d " date
    cmd | getline stamp
    close(cmd)
    print " -- " maintainer "  " stamp
    print ""
}
/^## / {
    flush_entry()
    if (!match($0, /^## [^ ]+ \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/)) {
        print "CHANGELOG.md: \"" $0 "\" is not \"## VERSION (YYYY-MM-DD)\"" > "/dev/stderr"
        exit 1
    }
    version = $2
    date = substr($3, 2, 10)
    print package " (" version ") unstable; urgency=medium"
    print ""
    next
}
version == "" { next }
/^[[:space:]]*$/ { flush_item(); next }
/^- / { flush_item(); item = substr($0, 3); next }
{ sub(/^[[:space:]]+/, ""); item = (item == "" ? $0 : item " " $0) }
END { flush_entry() }
' "$input" | gzip -9n >"$output.new"
mv "$output.new" "$output"
