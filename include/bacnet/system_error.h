#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace bacnet {

// "what: the system's reason" for the error number `error`.
inline std::string systemError(std::string_view what, int error)
{
    return std::string(what) + ": " + std::generic_category().message(error);
}

}  // namespace bacnet
