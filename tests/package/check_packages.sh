#!/usr/bin/env bash
# Checks the Debian packages duzoriz and duzoriz-host of one architecture:
# control data, the exact file lists, stripped ELF files of the target with
# no run path, Depends that cover every NEEDED entry, and a round of the
# packaged runner with the packaged plug-in. Packages are only unpacked
# (dpkg-deb -x) into a scratch directory, never installed.
# Usage: check_packages.sh --version V --arch DEB_ARCH --libdir usr/lib/TRIPLET
#            --plugin-dir usr/lib/TRIPLET/zoz/plugins --class C --machine M
#            [--flags F] PACKAGE_DIR [EMULATOR [ARGS...]]
# READELF and NM name the target's binutils, as for the link checks.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
READELF=${READELF:-readelf}
version="" arch="" libdir="" plugin_dir="" class="" machine="" flags=""
while [ $# -gt 0 ]; do
    case "$1" in
        --version) version=$2 ;;
        --arch) arch=$2 ;;
        --libdir) libdir=$2 ;;
        --plugin-dir) plugin_dir=$2 ;;
        --class) class=$2 ;;
        --machine) machine=$2 ;;
        --flags) flags=$2 ;;
        --*) echo "unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
    shift 2
done
packages=${1:?package directory}
shift
emulator=("$@")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each package's file list, exactly.
{
    echo "$plugin_dir/duzoriz.so"
    echo "usr/share/doc/duzoriz/CHANGELOG.md"
    echo "usr/share/doc/duzoriz/examples/ini/42.ini"
} | sort >"$work/duzoriz.expected"
{
    echo "usr/bin/duzoriz-host"
    echo "usr/bin/duzoriz-probe"
    echo "$libdir/libzozhost.so"
    echo "$libdir/libzozhost.so.1"
    echo "$libdir/libzozhost.so.1.0.0"
    echo "usr/share/doc/duzoriz-host/examples/site.json"
    (cd "$top/include" && find host zozhost bacnet -path zozhost/testing -prune -o -type f -print) |
        sed 's|^|usr/include/|'
} | sort >"$work/duzoriz-host.expected"

# Debian package names of the libraries a NEEDED entry may name.
package_of() {
    case "$1" in
        libc.so.* | libm.so.* | ld-linux*.so.*) echo libc6 ;;
        libstdc++.so.*) echo libstdc++6 ;;
        libgcc_s.so.*) echo libgcc-s1 ;;
        libjsoncpp.so.*) echo libjsoncpp25 ;;
        libboost_program_options.so.*) echo libboost-program-options1.74.0 ;;
        libzozhost.so.*) echo "(own)" ;;
        *) echo "(unknown)" ;;
    esac
}

# The package names of a Depends field, one a line (versions and
# alternatives dropped).
depends_names() {
    sed 's/([^)]*)//g; s/|/,/g' | tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^$'
}

# check_elf PACKAGE FILE: the target's, stripped, no run path, every NEEDED
# entry covered by Depends.
check_elf() {
    local name=$1 file=$2 depends=$3 header dynamic needed wanted
    header=$("$READELF" -h "$file") || { fail "$name: $file is not ELF"; return; }
    grep -q "Class: *$class\$" <<<"$header" || fail "$name: $file is not $class"
    grep -q "Machine: *$machine\$" <<<"$header" || fail "$name: $file is not for $machine"
    [ -z "$flags" ] || grep -q "Flags:.*$flags" <<<"$header" || fail "$name: $file lacks $flags"
    ! "$READELF" -S "$file" | grep -qE '\.symtab|\.debug_' || fail "$name: $file has symbols or debug sections"
    file -b "$file" | grep -q ', stripped' || fail "$name: file(1) does not call $file stripped"
    dynamic=$("$READELF" -d "$file")
    ! grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic" || fail "$name: $file has a run path"
    while read -r needed; do
        wanted=$(package_of "$needed")
        case "$wanted" in
            "(own)") ;;
            "(unknown)") fail "$name: $file needs $needed, which no Debian package is known for" ;;
            *) depends_names <<<"$depends" | grep -qxF "$wanted" ||
                fail "$name: $file needs $needed but Depends lacks $wanted: $depends" ;;
        esac
    done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
}

for name in duzoriz duzoriz-host; do
    deb="$packages/${name}_${version}_${arch}.deb"
    [ -f "$deb" ] || { fail "no $deb"; continue; }
    for field in Package:$name Version:$version Architecture:$arch; do
        value=$(dpkg-deb -f "$deb" "${field%%:*}")
        [ "$value" = "${field#*:}" ] || fail "$name: ${field%%:*} is '$value', not '${field#*:}'"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    [ -n "$depends" ] || fail "$name: no Depends"
    root="$work/$name"
    dpkg-deb -x "$deb" "$root" || { fail "$name: dpkg-deb -x failed"; continue; }
    (cd "$root" && find . ! -type d | sed 's|^\./||' | sort) >"$work/$name.found"
    diff -u "$work/$name.expected" "$work/$name.found" >"$work/$name.diff" ||
        fail "$name: files differ from those expected:"$'\n'"$(cat "$work/$name.diff")"
    while read -r path; do
        [ -L "$root/$path" ] || ! "$READELF" -h "$root/$path" >/dev/null 2>&1 ||
            check_elf "$name" "$root/$path" "$depends"
    done <"$work/$name.found"
done

# The plug-in package is the plug-in: no runner, host library, headers or tests.
if grep -E '(^usr/bin/|^usr/include/|zozhost|test|gtest)' "$work/duzoriz.found"; then
    fail "duzoriz carries files of the runner, the host or the tests"
fi
# It leaves jsoncpp and the host to the host process.
dpkg-deb -f "$packages/duzoriz_${version}_${arch}.deb" Depends 2>/dev/null | depends_names |
    grep -E 'jsoncpp|boost|zozhost' && fail "duzoriz depends on what the host provides"

plugin="$work/duzoriz/$plugin_dir/duzoriz.so"
runner="$work/duzoriz-host/usr/bin/duzoriz-host"
if [ -f "$plugin" ]; then
    link=(bash "$top/tests/link/check_plugin.sh" --class "$class" --machine "$machine" --version "$version")
    [ -z "$flags" ] || link+=(--flags "$flags")
    "${link[@]}" "$plugin" || fail "link checks of the packaged plug-in"
fi

# The packaged runner, with the packaged host library, runs a round of the
# packaged plug-in.
if [ -f "$plugin" ] && [ -f "$runner" ]; then
    packaged_libs="$work/duzoriz-host/$libdir"
    run=()
    if [ ${#emulator[@]} -eq 0 ]; then
        export LD_LIBRARY_PATH="$packaged_libs"
    else
        for arg in "${emulator[@]}"; do
            case "$arg" in
                LD_LIBRARY_PATH=*) arg="LD_LIBRARY_PATH=$packaged_libs:${arg#LD_LIBRARY_PATH=}" ;;
            esac
            run+=("$arg")
        done
    fi
    bash "$top/tests/system/one_round.sh" "$version" "$runner" "$plugin" "${run[@]}" ||
        fail "a round of the packaged runner and plug-in"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures package check(s) failed in $packages"
    exit 1
fi
echo "package checks passed for duzoriz and duzoriz-host ${version} ${arch}"
