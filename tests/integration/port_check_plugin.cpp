// A library that says on standard error, as soon as it is loaded, whether
// the local UDP port in DUZORIZ_CHECKED_PORT is bound already.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

__attribute__((constructor)) void report()
{
    const char* port = std::getenv("DUZORIZ_CHECKED_PORT");
    if (port == nullptr) {
        return;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 &&
                       errno == EADDRINUSE;
    close(fd);
    const std::string line =
        std::string("port ") + port + (bound ? " bound at load\n" : " free at load\n");
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace
