#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace bacnet {

// "what: the system's reason" for the error number `error`.
inline std::string systemError(std::string_view what, int error)
{
    return std::string(what) + ": " + std::generic_category().message(error);
}

// The system's reason for a send that failed; a send refused for want of
// permission went to a broadcast address, which a read never needs.
inline std::string sendErrorText(int error)
{
    std::string text = std::generic_category().message(error);
    if (error == EACCES) {
        text += " (the address looks like a broadcast address; give the controller's own address)";
    }
    return text;
}

}  // namespace bacnet
