#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace bacnet {

// An IPv4 source of datagrams: address and UDP port, in host byte order.
using Source = std::pair<std::uint32_t, std::uint16_t>;

// A classic BPF socket filter for a UDP socket that passes only datagrams
// from `sources` (sorted, without repeats) and drops every other one in the
// kernel, before it takes room in the receive queue. The addresses are
// searched as a binary tree, so a datagram costs some ten comparisons with
// a thousand sources. Empty when the program would exceed the kernel's
// limit (some 1,100 addresses): the caller then filters none.
std::vector<sock_filter> sourceFilter(const std::vector<Source>& sources);

}  // namespace bacnet
