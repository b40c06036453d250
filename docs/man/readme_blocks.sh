#!/usr/bin/env bash
# The README's blocks taken from the manuals' sources: between
#   <!-- BEGIN docs/man/PAGE.md SECTION -->  and  <!-- END -->
# stands the body of "# SECTION" of that source, as it is there.
# --check prints how README.md differs and exits 1 when it does; --update
# rewrites the blocks.
# Usage: readme_blocks.sh --check|--update README.md
set -euo pipefail
mode=${1:?--check or --update} readme=${2:?README.md}
top=$(cd "$(dirname "$readme")" && pwd)
expected=$(mktemp)
trap 'rm -f "$expected"' EXIT

# section FILE NAME: the lines under "# NAME" up to the next "# " heading,
# without the blank lines at either end.
section() {
    awk -v name="$2" '
        /^# / { inside = ($0 == "# " name); next }
        inside { lines[++n] = $0 }
        END {
            first = 1; while (first <= n && lines[first] ~ /^[[:space:]]*$/) ++first
            last = n; while (last >= first && lines[last] ~ /^[[:space:]]*$/) --last
            if (first > last) exit 1
            for (i = first; i <= last; ++i) print lines[i]
        }' "$1"
}

inside=0
while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line =~ ^'<!-- BEGIN '([^ ]+)' '(.+)' -->'$ ]]; then
        source=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]}
        printf '%s\n' "$line"
        section "$top/$source" "$name" || { echo "$readme: no section \"$name\" in $source" >&2; exit 1; }
        inside=1
    elif [ "$line" = "<!-- END -->" ]; then
        [ "$inside" -eq 1 ] || { echo "$readme: <!-- END --> without BEGIN" >&2; exit 1; }
        printf '%s\n' "$line"
        inside=0
    elif [ "$inside" -eq 0 ]; then
        printf '%s\n' "$line"
    fi
done <"$readme" >"$expected"
[ "$inside" -eq 0 ] || { echo "$readme: a BEGIN block has no <!-- END -->" >&2; exit 1; }

case "$mode" in
    --update) cat "$expected" >"$readme" ;;
    --check)
        if ! diff -u --label "$readme" --label "$readme (from the manuals)" "$readme" "$expected"; then
            echo "README.md's blocks differ from the manuals' sources in docs/man/:"
            echo "edit the source, then: cmake --build BUILD_DIR --target readme"
            exit 1
        fi
        echo "README.md's blocks match the manuals' sources" ;;
    *) echo "usage: readme_blocks.sh --check|--update README.md" >&2; exit 2 ;;
esac
