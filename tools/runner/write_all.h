#pragma once

#include <cstddef>

// Writes `size` bytes to `fd`, again after a partial write or EINTR; returns
// how many were written (fewer when the descriptor failed, errno then says
// why).
std::size_t writeAll(int fd, const char* data, std::size_t size);
