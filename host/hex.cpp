/*
 * Converts bytes to lower-case hex text and back; a failed decode leaves the caller's output as it
 * was.
 */
#include "zozhost/hex.h"

#include <iterator>

#include <boost/algorithm/hex.hpp>

namespace host {

std::string toHex(const void* data, std::size_t length)
{
    const auto* first = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve(length * 2);
    boost::algorithm::hex_lower(first, first + length, std::back_inserter(text));
    return text;
}

bool fromHex(const std::string& text, std::string& bytes)
{
    std::string out;
    out.reserve(text.size() / 2);
    try {
        // Throws on a non-hex character or an odd digit count, perhaps after some bytes are
        // written, hence the local string.
        boost::algorithm::unhex(text.begin(), text.end(), std::back_inserter(out));
    } catch (const boost::algorithm::hex_decode_error&) {
        return false;
    }
    bytes.swap(out);
    return true;
}

}  // namespace host
