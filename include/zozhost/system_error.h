#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace host {

// "what: the system's reason" for the current errno.
inline std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

}  // namespace host
