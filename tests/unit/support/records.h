#pragma once

#include <cstring>
#include <string>

#include "zozhost/events.h"
#include "zozhost/hex.h"

// A record no round produces: data id 42, values first to first + 8.
inline std::string restoredRecord(float first = 100.0f)
{
    std::string bytes(47, '\0');
    bytes[0] = 42;
    for (int i = 0; i < 9; ++i) {
        const float value = first + static_cast<float>(i);
        std::memcpy(&bytes[4 + 4 * i], &value, sizeof value);
    }
    return bytes;
}

// The hex of nine values from first to first + 8, as a SendSP event shows them.
inline std::string valuesHex(float first)
{
    std::string hex;
    for (int i = 0; i < 9; ++i) {
        const float value = first + static_cast<float>(i);
        hex += zozhost::toHex(&value, sizeof value);
    }
    return hex;
}

// The values of a SendSP event's record, in hex.
inline std::string valuesHexOf(const zozhost::Event& sendSp)
{
    return sendSp.args["data"].asString().substr(8, 72);
}
