/*
 * Turns bytes into hexadecimal text: lower-case pairs for a whole buffer, one upper-case pair
 * after 0x for a single octet.
 */
#include "bacnet/hex.h"

namespace bacnet {
namespace {

constexpr char kLower[] = "0123456789abcdef";
constexpr char kUpper[] = "0123456789ABCDEF";

}  // namespace

std::string toHex(const std::uint8_t* data, std::size_t length)
{
    std::string text;
    text.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        text += kLower[data[i] >> 4];
        text += kLower[data[i] & 0xF];
    }
    return text;
}

std::string hexOctet(std::uint32_t octet)
{
    // Only the low eight bits show: 0x1AB gives 0xAB.
    return std::string("0x") + kUpper[(octet >> 4) & 0xF] + kUpper[octet & 0xF];
}

}  // namespace bacnet
