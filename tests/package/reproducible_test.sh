#!/usr/bin/env bash
# Reproducible packages: the commit at HEAD of SOURCE is cloned into two
# folders of different paths, its files dated differently, and each clone
# builds its packages, the second some time after the first; every .deb must
# be the same bytes in both. When they differ, the members and files that
# differ are named.
# Usage: reproducible_test.sh SOURCE [CMAKE ARGUMENTS...]
# (the arguments of the build tree's configuration that matter: a toolchain
# file for a cross build). Exit 77 when SOURCE is not a git work tree.
set -uo pipefail
source_tree=${1:?source tree}
shift
git -C "$source_tree" rev-parse HEAD >/dev/null 2>&1 || { echo "not a git work tree: skipped"; exit 77; }
work=$(mktemp -d)
[ -n "${DUZORIZ_KEEP_TEST_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
jobs=${DUZORIZ_TEST_JOBS:-4}

# build FOLDER: clones HEAD into FOLDER and makes its packages there.
build() {
    local tree=$1
    shift
    git clone -q --no-hardlinks "$source_tree" "$tree" || return 1
    [ "$tree" = "$work/first/duzoriz" ] || find "$tree" -exec touch -h -d 2001-02-03T04:05:06 {} +
    cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
        -DDUZORIZ_BUILD_TESTS=OFF "$@" >"$tree.log" 2>&1 &&
        cmake --build "$tree/build" -j "$jobs" >>"$tree.log" 2>&1 &&
        (cd "$tree/build" && env -u SOURCE_DATE_EPOCH cpack >>"$tree.log" 2>&1) ||
        { echo "the build in $tree failed:"; tail -n 30 "$tree.log"; return 1; }
}

build "$work/first/duzoriz" "$@" || exit 1
sleep 1
# Another path, another length, other file times, a later build.
build "$work/second/a/longer/path/duzoriz" "$@" || exit 1
second=$work/second/a/longer/path/duzoriz

failures=0
first_debs=("$work"/first/duzoriz/build/packages/*.deb)
[ -e "${first_debs[0]}" ] || { echo "FAIL: no packages were made"; exit 1; }
for deb in "${first_debs[@]}"; do
    name=$(basename "$deb")
    other="$second/build/packages/$name"
    if [ ! -f "$other" ]; then
        echo "FAIL: $name is made by the first build only"
        failures=$((failures + 1))
        continue
    fi
    read -r hash _ < <(sha256sum "$deb")
    read -r other_hash _ < <(sha256sum "$other")
    if [ "$hash" = "$other_hash" ]; then
        echo "$hash  $name"
        continue
    fi
    failures=$((failures + 1))
    echo "FAIL: $name differs: $hash and $other_hash"
    for side in a b; do
        mkdir -p "$work/$side"
        file=$deb
        [ "$side" = a ] || file=$other
        (cd "$work/$side" && rm -rf ./* && ar x "$file" && ar tv "$file" >members &&
            mkdir data && tar -xf data.tar.* -C data && tar -tvf data.tar.* >listing)
    done
    diff "$work/a/members" "$work/b/members"
    diff "$work/a/listing" "$work/b/listing"
    diff -rq "$work/a/data" "$work/b/data"
done
[ "$(ls "$second/build/packages/"*.deb | wc -l)" -eq "${#first_debs[@]}" ] ||
    { echo "FAIL: the builds made different sets of packages"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "${#first_debs[@]} packages, the same bytes from both folders"
