#!/usr/bin/env bash
# Checks the Debian packages of one architecture: control data, the exact
# file lists, the copyright file and change log of each, stripped and
# hardened ELF files of the target with no run path and their debug
# information in duzoriz-dbg, Depends that cover every NEEDED entry, the
# library's shlibs and ldconfig trigger, lintian (no tag left that is not
# overridden), and a round of the packaged runner with the packaged plug-in.
# Packages are only unpacked (dpkg-deb -x) into a scratch directory, never
# installed.
# Usage: check_packages.sh --version V --arch DEB_ARCH --libdir usr/lib/TRIPLET
#            --plugin-dir usr/lib/TRIPLET/zoz/plugins --class C --machine M
#            --maintainer "NAME <ADDRESS>" [--flags F] PACKAGE_DIR [EMULATOR [ARGS...]]
# READELF and NM name the target's binutils, as for the link checks.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
READELF=${READELF:-readelf}
version="" arch="" libdir="" plugin_dir="" class="" machine="" flags="" maintainer=""
while [ $# -gt 0 ]; do
    case "$1" in
        --version) version=$2 ;;
        --arch) arch=$2 ;;
        --libdir) libdir=$2 ;;
        --plugin-dir) plugin_dir=$2 ;;
        --class) class=$2 ;;
        --machine) machine=$2 ;;
        --flags) flags=$2 ;;
        --maintainer) maintainer=$2 ;;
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

names="duzoriz duzoriz-host libzozhost1 libzozhost-dev duzoriz-dbg"
lfs_symbols=/usr/share/lintian/data/binaries/lfs-symbols
# The headers libzozhost-dev installs under usr/include/zoz/: the folders
# host and zozhost (without the test doubles'), and of bacnet/ those they
# include, and what these include in turn, alone.
interface_headers=$(cd "$top/include" && find host zozhost -path zozhost/testing -prune -o -type f -print)
bacnet_headers=""
queue=$interface_headers
while [ -n "$queue" ]; do
    included=$(cd "$top/include" && grep -ho '#include "bacnet/[^"]*"' $queue |
        sed 's/^#include "//; s/"$//' | sort -u)
    queue=""
    for header in $included; do
        case " $bacnet_headers " in
            *" $header "*) ;;
            *) bacnet_headers="$bacnet_headers $header" queue="$queue $header" ;;
        esac
    done
done

# Each package's file list, exactly; every package also has its copyright
# file and change log.
expect() {
    local name=$1
    shift
    { printf '%s\n' "$@" "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.gz"; } |
        grep -v '^$' | sort >"$work/$name.expected"
}
expect duzoriz "$plugin_dir/duzoriz.so" \
    usr/share/doc/duzoriz/examples/ini/42.ini usr/share/doc/duzoriz/examples/mode1-ini.json \
    usr/share/doc/duzoriz/examples/mode3.json usr/share/doc/duzoriz/examples/mode5.json \
    usr/share/doc/duzoriz/duzoriz.md.gz \
    usr/share/man/man7/duzoriz.7.gz
expect duzoriz-host usr/bin/duzoriz-host usr/bin/duzoriz-probe \
    usr/share/doc/duzoriz-host/examples/site.json usr/share/doc/duzoriz-host/site-file.schema.json \
    usr/share/man/man1/duzoriz-host.1.gz usr/share/man/man1/duzoriz-probe.1.gz \
    usr/share/lintian/overrides/duzoriz-host
expect libzozhost1 "$libdir/libzozhost.so.1" "$libdir/libzozhost.so.1.0.0" \
    usr/share/lintian/overrides/libzozhost1
expect libzozhost-dev "$libdir/libzozhost.so" "$libdir/pkgconfig/zozhost.pc" \
    $(printf '%s\n' $interface_headers $bacnet_headers | sed 's|^|usr/include/zoz/|')
# duzoriz-dbg: one .debug file per ELF file of the others, checked below.
expect duzoriz-dbg

# Debian package names of the libraries a NEEDED entry may name.
package_of() {
    case "$1" in
        libc.so.* | libm.so.* | ld-linux*.so.*) echo libc6 ;;
        libstdc++.so.*) echo libstdc++6 ;;
        libgcc_s.so.*) echo libgcc-s1 ;;
        libjsoncpp.so.*) echo libjsoncpp25 ;;
        libboost_program_options.so.*) echo libboost-program-options1.74.0 ;;
        libzozhost.so.*) echo libzozhost1 ;;
        *) echo "(unknown)" ;;
    esac
}

# The package names of a Depends field, one a line (versions and
# alternatives dropped).
depends_names() {
    sed 's/([^)]*)//g; s/|/,/g' | tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^$'
}

# The path in duzoriz-dbg of an ELF file's debug information.
debug_of() {
    "$READELF" -n "$1" | sed -n 's|.*Build ID: \(..\)\(.*\)|usr/lib/debug/.build-id/\1/\2.debug|p' | grep .
}

# check_elf PACKAGE FILE DEPENDS: the target's, stripped, bound at load time
# with read-only relocations, no run path, every NEEDED entry covered by
# Depends, its debug information in duzoriz-dbg.
check_elf() {
    local name=$1 file=$2 depends=$3 header sections dynamic needed wanted
    header=$("$READELF" -h "$file") || { fail "$name: $file is not ELF"; return; }
    grep -q "Class: *$class\$" <<<"$header" || fail "$name: $file is not $class"
    grep -q "Machine: *$machine\$" <<<"$header" || fail "$name: $file is not for $machine"
    [ -z "$flags" ] || grep -q "Flags:.*$flags" <<<"$header" || fail "$name: $file lacks $flags"
    sections=$("$READELF" -SW "$file")
    ! grep -qE '\.symtab|\.debug_|\.comment' <<<"$sections" ||
        fail "$name: $file has symbols, debug sections or .comment"
    file -b "$file" | grep -q ', stripped' || fail "$name: file(1) does not call $file stripped"
    dynamic=$("$READELF" -d "$file")
    grep -qE '\((FLAGS|FLAGS_1)\).*\b(BIND_NOW|NOW)\b' <<<"$dynamic" || fail "$name: $file is not linked with -z now"
    grep -q GNU_RELRO <<<"$("$READELF" -lW "$file")" || fail "$name: $file has no read-only relocations"
    debug_of "$file" >>"$work/debug.expected" || fail "$name: $file has no build id"
    # On a 32-bit target every file but the plug-in (whose ABI is the field
    # host's) takes the 64-bit file interfaces: no import of lintian's list of
    # functions without large-file support, nor of glibc's 32-bit stat calls.
    if [ "$class" = ELF32 ] && [ "${file##*/}" != duzoriz.so ]; then
        local small
        small=$("${NM:-nm}" -D --undefined-only "$file" | awk '{print $2}' | sed 's/@.*//' |
            grep -xF -f <({ printf '%s\n' stat fstat lstat fstatat; grep -vE '^#|^$' "$lfs_symbols"; }) |
            sort -u | tr '\n' ' ')
        [ -z "$small" ] || fail "$name: $file imports functions without large-file support: $small"
    fi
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

# check_docs PACKAGE ROOT: the machine-readable copyright file and the
# change log of this version.
check_docs() {
    local name=$1 root=$2 doc="$2/usr/share/doc/$1" shown
    [ "$(head -n 1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
        fail "$name: copyright is not in the machine-readable format"
    grep -qx 'License: Apache-2.0' "$doc/copyright" || fail "$name: copyright does not name Apache-2.0"
    shown=$(gzip -dc "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version 2>&1)
    [ "$shown" = "$version" ] || fail "$name: changelog.gz is not of version $version: $shown"
}

: >"$work/debug.expected"
for name in $names; do
    deb="$packages/${name}_${version}_${arch}.deb"
    [ -f "$deb" ] || { fail "no $deb"; continue; }
    for field in Package:$name Version:$version Architecture:$arch "Maintainer:$maintainer"; do
        value=$(dpkg-deb -f "$deb" "${field%%:*}")
        [ "$value" = "${field#*:}" ] || fail "$name: ${field%%:*} is '$value', not '${field#*:}'"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    [ -n "$depends" ] || fail "$name: no Depends"
    root="$work/$name"
    dpkg-deb -x "$deb" "$root" || { fail "$name: dpkg-deb -x failed"; continue; }
    dpkg-deb -e "$deb" "$root.control" || fail "$name: dpkg-deb -e failed"
    (cd "$root" && find . ! -type d | sed 's|^\./||' | sort) >"$work/$name.found"
    diff -u "$work/$name.expected" "$work/$name.found" >"$work/$name.diff" ||
        [ "$name" = duzoriz-dbg ] ||
        fail "$name: files differ from those expected:"$'\n'"$(cat "$work/$name.diff")"
    check_docs "$name" "$root"
    [ "$name" = duzoriz-dbg ] && continue
    while read -r path; do
        [ -L "$root/$path" ] || ! "$READELF" -h "$root/$path" >/dev/null 2>&1 ||
            check_elf "$name" "$root/$path" "$depends"
    done <"$work/$name.found"
done

# duzoriz-dbg holds the debug information of every packaged ELF file, and
# nothing else but its documents.
if [ -d "$work/duzoriz-dbg" ]; then
    sort -o "$work/debug.expected" "$work/debug.expected"
    grep '^usr/lib/debug/' "$work/duzoriz-dbg.found" >"$work/debug.found"
    diff -u "$work/debug.expected" "$work/debug.found" ||
        fail "duzoriz-dbg: its .debug files are not those of the packaged ELF files"
    grep -v -e '^usr/lib/debug/' -e '^usr/share/doc/duzoriz-dbg/' "$work/duzoriz-dbg.found" &&
        fail "duzoriz-dbg: files besides the debug information"
    while read -r path; do
        grep -q '\.debug_info' <<<"$("$READELF" -SW "$work/duzoriz-dbg/$path")" ||
            fail "duzoriz-dbg: $path has no debug information"
    done <"$work/debug.found"
    [ "$(dpkg-deb -f "$packages/duzoriz-dbg_${version}_${arch}.deb" Section)" = debug ] ||
        fail "duzoriz-dbg: not in section debug"
fi

# libzozhost1: shlibs for dpkg-shlibdeps, the ldconfig trigger, and no
# maintainer scripts.
control="$work/libzozhost1.control"
if [ -d "$control" ]; then
    [ "$(cat "$control/shlibs" 2>/dev/null)" = "libzozhost 1 libzozhost1 (>= $version)" ] ||
        fail "libzozhost1: shlibs is '$(cat "$control/shlibs" 2>/dev/null)'"
    [ "$(cat "$control/triggers" 2>/dev/null)" = "activate-noawait ldconfig" ] ||
        fail "libzozhost1: no ldconfig trigger"
    for script in preinst postinst prerm postrm; do
        [ ! -e "$control/$script" ] || fail "libzozhost1: has a $script"
    done
fi
dpkg-deb -f "$packages/duzoriz-host_${version}_${arch}.deb" Depends 2>/dev/null | depends_names |
    grep -qx libzozhost1 || fail "duzoriz-host does not depend on libzozhost1"

# lintian, pedantic, experimental and with the informational tags: every tag
# it still shows is a failure (the packages carry overrides, each with its
# reason).
if command -v lintian >/dev/null; then
    debs=()
    for name in $names; do debs+=("$packages/${name}_${version}_${arch}.deb"); done
    lintian -E --pedantic --display-info --fail-on error,warning,info,pedantic "${debs[@]}" \
        >"$work/lintian.txt" 2>&1 || fail "lintian:"$'\n'"$(grep -v '^running with root' "$work/lintian.txt")"
else
    fail "lintian is not installed (make deps installs it)"
fi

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
    packaged_libs="$work/libzozhost1/$libdir"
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
echo "package checks passed for $names ${version} ${arch}"
