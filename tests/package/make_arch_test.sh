#!/usr/bin/env bash
# The Makefile's ARCH: Debian's names (aarch64 taken for arm64) build in
# build/<Debian name> with that toolchain file, and any other value is
# refused before deps adds an architecture or installs a package. The
# package manager is a stand-in that records every call.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$work/manager" <<'SH'
#!/usr/bin/env bash
echo "$*" >>"$WORK/calls"
SH
chmod +x "$work/manager"
export WORK=$work
make_() { make -C "$top" BUILD="$work/build" LOCKED="$work/manager" "$@" 2>&1; }

for goal in "package ARCH=mips" "package ARCH=i386" "cross ARCH=amd64" "cross ARCH=" "test-cross ARCH=x86_64" "test ARCH=aarch65"; do
    rm -f "$work/calls"
    # shellcheck disable=SC2086
    out=$(make_ $goal)
    status=$?
    [ "$status" -ne 0 ] || fail "make $goal: exit 0"
    grep -q "expected one of" <<<"$out" || fail "make $goal does not name the architectures: $out"
    [ ! -e "$work/calls" ] || fail "make $goal ran the package manager: $(cat "$work/calls")"
done

# What a goal would run, without running it.
for arch in arm64 aarch64; do
    out=$(make_ -n package ARCH=$arch)
    grep -q -- "-B $work/build/arm64 .*-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake" <<<"$out" ||
        fail "make package ARCH=$arch does not configure build/arm64 with the arm64 toolchain"
    grep -q 'libc6:arm64' <<<"$out" || fail "make package ARCH=$arch does not want arm64's libc6"
    [ -f "$top/cmake/toolchain-arm64.cmake" ] || fail "no cmake/toolchain-arm64.cmake"
done
out=$(make_ -n package ARCH=armhf)
grep -q -- "-B $work/build/armhf .*toolchain-armhf.cmake" <<<"$out" || fail "make package ARCH=armhf"

[ "$failures" -eq 0 ] || exit 1
echo "ARCH checked before deps; arm64 and aarch64 build build/arm64"
