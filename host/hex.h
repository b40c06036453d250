#pragma once

#include <cstddef>
#include <string>

namespace host {

// Lower-case hex of the bytes, two digits each.
std::string toHex(const unsigned char* data, std::size_t length);

// Bytes of a hex text; false when the text is not an even run of hex digits.
bool fromHex(const std::string& text, std::string& bytes);

}  // namespace host
