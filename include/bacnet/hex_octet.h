#pragma once

#include <cstdint>
#include <string>

namespace bacnet {

// "0x0B": an octet as the standard's tables write it.
inline std::string hexOctet(std::uint32_t octet)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[(octet >> 4) & 0xF] + kDigits[octet & 0xF];
}

}  // namespace bacnet
