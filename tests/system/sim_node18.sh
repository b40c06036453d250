#!/usr/bin/env bash
# The simulator's own tests under Debian 12's Node.js 18 (Debian's nodejs
# package), beside whatever node the machine runs: the packages of the
# newest 18.x the archive has are unpacked into DIR, the Debian packages
# they depend on (libraries, and the JavaScript modules Debian's node loads
# from /usr/share/nodejs) are installed when missing, and the tests run with
# that node, which also runs every simulator they start.
# Where the archive has no Node.js 18 (a later Debian), prints a SKIP line
# and exits 77: nothing was tested.
# Usage: sim_node18.sh DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mkdir -p "${1:?directory}" && cd "$1" && pwd)
sudo=$([ "$(id -u)" -eq 0 ] || echo sudo)
locked() { $sudo bash "$top/cmake/debian/wait_for_lock.sh" "$@"; }

version_18() { apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }'; }
version=$(version_18)
[ -n "$version" ] || { locked apt-get update >/dev/null && version=$(version_18); }
if [ -z "$version" ]; then
    echo "sim_node18: SKIP: the package archive has no Node.js 18; nothing was tested"
    exit 77
fi

# Package names the .debs given depend on, without versions or alternatives.
depends() {
    for deb; do dpkg-deb -f "$deb" Depends; done | tr ',' '\n' | sed -E 's/\|.*//; s/\(.*\)//; s/:any//; s/ //g'
}
# Installed in the machine's architecture or as Architecture: all (a bare
# query also matches another architecture's instance).
arch=$(dpkg --print-architecture)
installed() { dpkg-query -W -f='${Architecture} ${Status}\n' "$1" 2>/dev/null | grep -Eq "^($arch|all) install ok installed$"; }
# Into the folder of .debs, as whoever runs this (apt's own sandbox user
# cannot write there).
download() { (cd "$dir/debs" && apt-get download -q -o APT::Sandbox::User="$(id -un)" "$@"); }

root=$dir/root
if [ ! -x "$root/usr/bin/node" ] || [ "$(cat "$dir/version" 2>/dev/null)" != "$version" ]; then
    rm -rf "$dir/debs" "$root" && mkdir -p "$dir/debs"
    download "nodejs=$version"
    libnode=$(depends "$dir"/debs/nodejs_*.deb | grep '^libnode')
    download "$libnode=$version"
    for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$root"; done
    echo "$version" >"$dir/version"
fi

missing=()
for name in $(depends "$dir"/debs/*.deb | sort -u); do
    [[ $name == libnode* ]] || installed "$name" || missing+=("$name")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "sim_node18: installing ${missing[*]}"
    locked apt-get install -y --no-install-recommends "${missing[@]}"
fi

node=$root/usr/bin/node
lib=$(dirname "$(find "$root/usr/lib" -name 'libnode.so.*' | head -n 1)")
export LD_LIBRARY_PATH=$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
echo "sim_node18: the simulator's tests under Node.js $("$node" --version) (Debian's nodejs $version)"
cd "$top/sim"
"$node" --test test/
