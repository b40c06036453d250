#pragma once

#include <cstddef>
#include <string>

namespace zozhost {

// Lower-case hex of the bytes, two digits each.
std::string toHex(const void* data, std::size_t length);

// The same for any contiguous byte container (std::string, std::vector).
template <class Bytes>
std::string toHex(const Bytes& bytes)
{
    return toHex(bytes.data(), bytes.size());
}

// Bytes of a hex text; false when the text is not an even run of hex digits.
bool fromHex(const std::string& text, std::string& bytes);

}  // namespace zozhost
