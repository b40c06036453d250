#!/usr/bin/env bash
# Link checks of the built plug-in: the target it is built for, its SONAME,
# its dynamic dependencies, what it exports, what it leaves for the host
# process to resolve, and the version it carries.
# Usage: check_plugin.sh [--class ELF32|ELF64] [--machine TEXT] [--flags TEXT]
#                        [--version X.Y.Z] PATH_TO_duzoriz.so
# --machine and --flags are matched against readelf -h's Machine and Flags.
# READELF and NM name the target's binutils (plain readelf and nm otherwise).
set -uo pipefail
READELF=${READELF:-readelf}
NM=${NM:-nm}
class="" machine="" flags="" version=""
while [ $# -gt 1 ]; do
    case "$1" in
        --class) class=$2 ;;
        --machine) machine=$2 ;;
        --flags) flags=$2 ;;
        --version) version=$2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
lib=${1:?path to duzoriz.so}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

header=$("$READELF" -h "$lib") || { echo "FAIL: $READELF cannot read $lib"; exit 1; }
field() { sed -n "s/^ *$1: *//p" <<<"$header"; }
[ "$(field Type)" = "DYN (Shared object file)" ] || fail "not a shared object: $(field Type)"
[ -z "$class" ] || [ "$(field Class)" = "$class" ] || fail "class is $(field Class), not $class"
[ -z "$machine" ] || [ "$(field Machine)" = "$machine" ] || fail "machine is $(field Machine), not $machine"
[ -z "$flags" ] || grep -qF "$flags" <<<"$(field Flags)" || fail "flags '$(field Flags)' lack '$flags'"
[ "$(field Data)" = "2's complement, little endian" ] || fail "not little-endian: $(field Data)"

dynamic=$("$READELF" -d "$lib") || { echo "FAIL: $READELF cannot read $lib"; exit 1; }

soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
[ "$soname" = "duzoriz.so" ] || fail "SONAME is '$soname', not duzoriz.so"

while read -r needed; do
    case "$needed" in
        libstdc++.so.* | libm.so.* | libgcc_s.so.* | libc.so.*) ;;
        # The program loader, in every process: on ARM it defines the
        # stack protector's guard, __stack_chk_guard.
        ld-linux*.so.*) ;;
        *) fail "unexpected dependency $needed" ;;
    esac
done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")

# Defined, exported symbols: get_providers under its plain name, nothing else.
exported=$("$NM" -D --defined-only "$lib" | awk '$2 ~ /^[A-Zuvw]$/ && $2 != "U" {print $3}')
[ "$exported" = "get_providers" ] || fail "exported symbols are not just get_providers:"$'\n'"$exported"

# The host's classes and functions and jsoncpp stay undefined for the host.
undefined=$("$NM" -D --undefined-only "$lib" | c++filt)
for wanted in 'ZELVDevice::SendSP(' 'ZELVDevice::SaveDeviceHistory(' 'ZELVDevice::InitSetting(' \
    'ZOZBacNetDevice::Send_Read_Property_Request_Address(' 'ZOZBacNetDevice::Receive()' \
    'ZOZBacNetDevice::ZOZBacNetDevice()' 'get_ttime(' 'Json::Value::asString' 'typeinfo for ZOZBacNetDevice'; do
    grep -qF "$wanted" <<<"$undefined" || fail "'$wanted' is not left undefined"
done

# Nothing of the host emulation's or the BACnet library's own namespaces:
# the field host has neither, so such a symbol would fail only there.
leaked=$(grep -E '(^|[^A-Za-z0-9_:])(bacnet|zozhost)::' <<<"$undefined")
[ -z "$leaked" ] || fail "undefined symbols of the emulation or the BACnet library:"$'\n'"$leaked"

# The version, readable without loading the library.
if [ -n "$version" ]; then
    carried=$("$READELF" -p .duzoriz.version "$lib" 2>/dev/null | sed -n 's/^ *\[ *[0-9a-f]*\] *//p')
    [ "$carried" = "duzoriz.so version $version" ] || fail "version text is '$carried', not 'duzoriz.so version $version'"
    strings -a "$lib" | grep -xF "duzoriz.so version $version" >/dev/null || fail "strings does not show the version"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures link check(s) failed for $lib"
    exit 1
fi
echo "link checks passed for $lib"
