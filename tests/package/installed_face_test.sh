#!/usr/bin/env bash
# The installed face of libzozhost: what the packages libzozhost1 and
# libzozhost-dev install (cmake --install of their components into a scratch
# root) builds and runs a small host program with `pkg-config zozhost`; every
# installed header compiles on its own; and of the BACnet library it carries,
# the library exports exactly the functions the installed headers declare.
# Usage: installed_face_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
CXX=${CXX:-c++}
NM=${NM:-nm}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

root="$work/root/usr"
for component in library headers; do
    cmake --install "$build" --prefix "$root" --component "$component" >/dev/null
done
pc=$(find "$root" -name zozhost.pc)
[ -n "$pc" ] || { echo "FAIL: no zozhost.pc installed"; exit 1; }
# The file as installed, its prefix moved to the scratch root (a
# --define-variable would move jsoncpp's, which it requires, too).
mkdir "$work/pc"
sed "s|^prefix=.*|prefix=$root|" "$pc" >"$work/pc/zozhost.pc"
export PKG_CONFIG_PATH="$work/pc"
pkg() { pkg-config "$@" zozhost; }
read -r -a cflags <<<"$(pkg --cflags)"
read -r -a libs <<<"$(pkg --libs)"
libdir=$(pkg --variable=libdir)

# Every installed header on its own: what it includes is installed too.
includes=$(pkg --variable=includedir)
while IFS= read -r header; do
    printf '#include "%s"\n' "$header" >"$work/one.cpp"
    "$CXX" -std=c++17 -fsyntax-only "${cflags[@]}" "$work/one.cpp" 2>"$work/one.err" ||
        fail "$header does not compile on its own: $(head -3 "$work/one.err")"
done < <(cd "$includes" && find . -name '*.h' | sed 's|^\./||' | sort)

# A host program: the BACnet client against a closed loopback port, the
# failure's kind and reason, a route and hex, from the library alone.
cat >"$work/program.cpp" <<'PROGRAM'
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "bacnet/route.h"
#include "zozhost/hex.h"
#include "zozhost/udp_bacnet_client.h"

int main()
{
    // A loopback port that nobody holds: bound once, then let go.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    close(fd);
    bacnet::TransportOptions options;
    std::string error;
    if (!bacnet::parseRouteNetwork("5", options.route.network, error)) {
        std::cout << error << "\n";
        return 1;
    }
    std::cout << bacnet::describeRoute(options.route) << "\n";
    options.route = {};
    zozhost::UdpBacnetClient client("127.0.0.1:" + std::to_string(ntohs(local.sin_port)), 2000, 1,
                                 options);
    float value = 0.0f;
    const int sent = client.sendReadProperty(0, 22220, 85, 4294967295u);
    const int received = sent == 1 ? client.receive(value) : 0;
    const zozhost::BacnetFailure failure = client.lastFailure();
    std::cout << sent << " " << received << " " << bacnet::kindName(failure.kind) << ": "
              << bacnet::describe(failure) << "\n"
              << zozhost::toHex(std::string("\x0a\x1b")) << "\n";
    return 0;
}
PROGRAM
if "$CXX" -std=c++17 "${cflags[@]}" "$work/program.cpp" -o "$work/program" "${libs[@]}" \
    2>"$work/build.err"; then
    expected=$'network 5, address \n1 0 unreachable: peer unreachable (port unreachable) on 2 attempts\n0a1b'
    got=$(LD_LIBRARY_PATH="$libdir" "$work/program" 2>&1) || fail "the program failed: $got"
    [ "$got" = "$expected" ] || fail "the program said: $got"$'\n'"expected: $expected"
else
    fail "the program does not build from the installed face: $(head -5 "$work/build.err")"
fi

# The library's BACnet exports: the functions of bacnet/read_outcome.h,
# bacnet/datagram_fault.h and bacnet/route.h, and nothing else of that
# library (no function, type information or template of its types).
library=$(find "$libdir" -name 'libzozhost.so.*.*' | head -1)
"$NM" -DC --defined-only "$library" | cut -d' ' -f3- | grep 'bacnet::' |
    grep -v '^zozhost::\|^ZOZBacNetDevice::\|^typeinfo for zozhost::\|^typeinfo name for zozhost::\|^vtable for zozhost::' |
    sort >"$work/exports"
cat >"$work/expected" <<'EXPORTS'
bacnet::describe[abi:cxx11](bacnet::DatagramFault const&)
bacnet::describe[abi:cxx11](bacnet::ReadOutcome const&)
bacnet::describeRoute[abi:cxx11](bacnet::Route const&)
bacnet::kindName(bacnet::ReadOutcome::Kind)
bacnet::parseRouteAddress(std::basic_string_view<char, std::char_traits<char> >, bacnet::Route&, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >&)
bacnet::parseRouteNetwork(std::basic_string_view<char, std::char_traits<char> >, unsigned short&, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >&)
EXPORTS
sort -o "$work/expected" "$work/expected"
diff "$work/expected" "$work/exports" >"$work/exports.diff" ||
    fail "BACnet exports of libzozhost (< promised, not exported; > exported, not promised):"$'\n'"$(cat "$work/exports.diff")"

[ "$failures" -eq 0 ] && echo "the installed face matches the library"
exit $((failures > 0))
