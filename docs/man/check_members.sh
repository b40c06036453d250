#!/usr/bin/env bash
# Checks that duzoriz(7) has an entry (a .TP paragraph of its SETTINGS
# section) for every configuration member the plug-in reads, as the shared
# header names them, and none for a member it does not read.
# Usage: check_members.sh include/duzoriz/config_members.h PAGE.gz
set -uo pipefail
header=${1:?header} page=${2:?page}
read_members=$(grep -vE '^ *//' "$header" | grep -oE '"[A-Za-z_0-9]+"' | tr -d '"' | sort -u)
entries=$(gzip -dc "$page" | awk '
    /^\.SH / { inside = ($0 ~ /^\.SH "?SETTINGS"?$/); next }
    inside && tag { print; tag = 0; next }
    inside && /^\.TP/ { tag = 1 }' | sed -E 's/\\f(\[[^]]*\]|\(..|.)//g' |
    grep -oE '[A-Za-z_0-9]+' | sort -u)
missing=$(comm -23 <(echo "$read_members") <(echo "$entries") | tr '\n' ' ')
extra=$(comm -13 <(echo "$read_members") <(echo "$entries") | tr '\n' ' ')
status=0
[ -z "$missing" ] || { echo "FAIL: SETTINGS of $page has no entry for: $missing"; status=1; }
[ -z "$extra" ] || { echo "FAIL: SETTINGS of $page has entries the plug-in does not read: $extra"; status=1; }
[ "$status" -eq 0 ] && echo "SETTINGS has an entry for each of $(wc -l <<<"$read_members") members"
exit "$status"
