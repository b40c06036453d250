#!/usr/bin/env bash
# Link checks of the built plug-in: its SONAME, its dynamic dependencies,
# what it exports and what it leaves for the host process to resolve.
# Usage: check_plugin.sh PATH_TO_duzoriz.so
set -uo pipefail
lib=${1:?path to duzoriz.so}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

dynamic=$(readelf -d "$lib") || { echo "FAIL: readelf cannot read $lib"; exit 1; }

soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
[ "$soname" = "duzoriz.so" ] || fail "SONAME is '$soname', not duzoriz.so"

while read -r needed; do
    case "$needed" in
        libstdc++.so.* | libm.so.* | libgcc_s.so.* | libc.so.*) ;;
        *) fail "unexpected dependency $needed" ;;
    esac
done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")

# Defined, exported symbols: get_providers under its plain name, nothing else.
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[A-Zuvw]$/ && $2 != "U" {print $3}')
[ "$exported" = "get_providers" ] || fail "exported symbols are not just get_providers:"$'\n'"$exported"

# The host's classes and functions and jsoncpp stay undefined for the host.
undefined=$(nm -D --undefined-only "$lib" | c++filt)
for wanted in 'ZELVDevice::SendSP(' 'ZELVDevice::SaveDeviceHistory(' 'ZELVDevice::InitSetting(' \
    'ZOZBacNetDevice::Send_Read_Property_Request_Address(' 'ZOZBacNetDevice::Receive()' \
    'ZOZBacNetDevice::ZOZBacNetDevice()' 'get_ttime(' 'Json::Value::asString' 'typeinfo for ZOZBacNetDevice'; do
    grep -qF "$wanted" <<<"$undefined" || fail "'$wanted' is not left undefined"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures link check(s) failed for $lib"
    exit 1
fi
echo "link checks passed for $lib"
