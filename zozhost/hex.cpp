#include "zozhost/hex.h"

#include <iterator>

#include <boost/algorithm/hex.hpp>

#include "bacnet/hex.h"

namespace zozhost {

std::string toHex(const void* data, std::size_t length)
{
    return bacnet::toHex(static_cast<const std::uint8_t*>(data), length);
}

bool fromHex(const std::string& text, std::string& bytes)
{
    std::string out;
    out.reserve(text.size() / 2);
    try {
        boost::algorithm::unhex(text.begin(), text.end(), std::back_inserter(out));
    } catch (const boost::algorithm::hex_decode_error&) {
        return false;
    }
    bytes.swap(out);
    return true;
}

}  // namespace zozhost
