#!/usr/bin/env bash
# Installs the Debian packages of this build with dpkg, checks what an
# integrator uses (the manuals, the library through ldconfig, the headers
# through pkg-config), runs a round of the installed runner with the
# installed plug-in against the simulator on loopback, then purges the
# packages and checks that nothing of them is left behind. The packages are
# purged on any way out, so a failure part-way leaves the machine as it was.
# Exits 77 (skipped, with the reason) where installing is not possible: not
# root, no dpkg, packages of another architecture, one of them already
# installed, or a dependency missing.
# Usage: install_test.sh --version V --arch DEB_ARCH --plugin-dir /usr/lib/TRIPLET/zoz/plugins PACKAGE_DIR
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
version="" arch="" plugin_dir=""
while [ $# -gt 1 ]; do
    case "$1" in
        --version) version=$2 ;;
        --arch) arch=$2 ;;
        --plugin-dir) plugin_dir=$2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
packages=${1:?package directory}
names="duzoriz libzozhost1 duzoriz-host libzozhost-dev duzoriz-dbg"
skip() { echo "SKIPPED: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
locked() { DUZORIZ_LOCK_WAIT=${DUZORIZ_LOCK_WAIT:-120} bash "$top/cmake/debian/wait_for_lock.sh" "$@"; }

[ "$(id -u)" -eq 0 ] || skip "installing needs root"
command -v dpkg >/dev/null || skip "no dpkg on this machine"
native=$(dpkg --print-architecture)
[ "$arch" = "$native" ] || skip "the packages are $arch, the machine $native"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
debs=()
for name in $names; do
    deb="$packages/${name}_${version}_${arch}.deb"
    [ -f "$deb" ] || { echo "FAIL: no $deb"; exit 1; }
    debs+=("$deb")
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'installed$'; then
        skip "$name is installed on this machine; the test would replace it"
    fi
done
# Every dependency that is not one of these packages must be installed.
for deb in "${debs[@]}"; do
    dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g' | tr ',' '\n' | sed 's/ //g' | grep -v '^$' |
        while read -r dependency; do
            case " $names " in *" $dependency "*) continue ;; esac
            dpkg-query -W -f='${Status}' "$dependency" 2>/dev/null | grep -q 'ok installed$' ||
                echo "$dependency"
        done
done >"$work/missing.txt"
[ ! -s "$work/missing.txt" ] || skip "dependencies not installed: $(sort -u "$work/missing.txt" | tr '\n' ' ')"

# What the packages put on the machine: their files, and their folders that
# do not exist before.
for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '{print $6}' | sed 's|^\./|/|; s|/$||' |
    grep -v '^$' | sort -u >"$work/contents.txt"
while read -r path; do [ -e "$path" ] || echo "$path"; done <"$work/contents.txt" >"$work/new.txt"

purge() {
    local installed=()
    for name in $names; do
        dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -qv '^unknown ok not-installed$' &&
            installed+=("$name")
    done
    [ ${#installed[@]} -eq 0 ] || locked dpkg --purge "${installed[@]}" >"$work/purge.txt" 2>&1 ||
        fail "dpkg --purge ${installed[*]}:"$'\n'"$(cat "$work/purge.txt")"
}
trap 'purge; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

# As the README delivers them: apt takes the files and what they depend on.
locked apt-get install -y --no-install-recommends "${debs[@]}" >"$work/install.txt" 2>&1 ||
    { fail "apt-get install:"$'\n'"$(cat "$work/install.txt")"; exit 1; }

if [ -e /usr/share/man/man1/duzoriz-host.1.gz ]; then
    man -w duzoriz-host >/dev/null 2>&1 || fail "man does not find duzoriz-host(1)"
    man -w 7 duzoriz >/dev/null 2>&1 || fail "man does not find duzoriz(7)"
else
    echo "note: dpkg's configuration leaves out /usr/share/man (path-exclude); the manuals are not looked up"
fi
ldconfig -p | grep -q 'libzozhost\.so\.1 ' || fail "ldconfig does not know libzozhost.so.1"
if ! command -v pkg-config >/dev/null; then
    echo "note: no pkg-config on this machine; a program against libzozhost-dev is not built"
else
    printf '#include "host/api.h"\n#include "zozhost/events.h"\nint main() { return 0; }\n' >"$work/dev.cpp"
    # shellcheck disable=SC2046
    c++ -std=c++17 -o "$work/dev" "$work/dev.cpp" $(pkg-config --cflags --libs zozhost) >"$work/dev.txt" 2>&1 &&
        "$work/dev" || fail "a program against libzozhost-dev (pkg-config zozhost):"$'\n'"$(cat "$work/dev.txt")"
fi
# The installed runner finds the installed plug-in by its name.
bash "$top/tests/system/one_round.sh" "$version" /usr/bin/duzoriz-host duzoriz.so ||
    fail "a round of the installed runner and plug-in"

purge
for name in $names; do
    dpkg-query -W -f='${Status}\n' "$name" 2>/dev/null | grep -qv '^unknown ok not-installed$' &&
        fail "$name is still known to dpkg: $(dpkg-query -W -f='${Status}' "$name")"
    ls /var/lib/dpkg/info/"$name".* /var/lib/dpkg/info/"$name":*.* 2>/dev/null | grep . &&
        fail "dpkg still keeps files of $name"
done
# A file of the packages, or a folder that was not there before, is left.
while read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then
        [ -d "$path" ] && ! grep -qxF "$path" "$work/new.txt" || fail "left behind: $path"
    fi
done <"$work/contents.txt"
ldconfig -p | grep -q 'libzozhost' && fail "ldconfig still lists libzozhost"

[ "$failures" -eq 0 ] || exit 1
echo "installed, ran a round and purged $names $version $arch; nothing left behind"
