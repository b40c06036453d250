#include "bacnet/source_filter.h"

#include <cstddef>

namespace bacnet {
namespace {

// Addresses compared one after the other at a leaf of the search tree.
constexpr std::size_t kLeafAddresses = 8;
constexpr std::uint32_t kAccept = 0xFFFFFFFF;
constexpr std::uint32_t kDrop = 0;
// Offsets the filter reads: the IPv4 source address, from the network
// header, and the UDP source port, at the start of the UDP header.
constexpr std::uint32_t kSourceAddress = static_cast<std::uint32_t>(SKF_NET_OFF) + 12;
constexpr std::uint32_t kSourcePort = 0;
constexpr std::size_t kMaxJump = 255;

struct Group {
    std::uint32_t address;
    std::vector<std::uint16_t> ports;
};

class Program {
public:
    explicit Program(const std::vector<Group>& groups) : groups_(groups) {}

    // The port is read once into X, the address into A; each match on an
    // address brings the port back with one move, the cheapest instruction
    // once the kernel has translated the program.
    std::vector<sock_filter> build()
    {
        code_.push_back(BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kSourcePort));
        code_.push_back(BPF_STMT(BPF_MISC | BPF_TAX, 0));
        code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kSourceAddress));
        range(0, groups_.size());
        if (!fits_ || code_.size() > BPF_MAXINSNS) {
            return {};
        }
        return code_;
    }

private:
    // The addresses of groups [first, last), the source address in A.
    void range(std::size_t first, std::size_t last)
    {
        if (last - first <= kLeafAddresses) {
            leaf(first, last);
            return;
        }
        const std::size_t middle = first + (last - first) / 2;
        // At or above the middle address: the jump over the left half.
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, groups_[middle].address, 0, 1));
        const std::size_t over = code_.size();
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0));
        range(first, middle);
        code_[over].k = static_cast<std::uint32_t>(code_.size() - over - 1);
        range(middle, last);
    }

    // Each address in turn; on a match its ports, then accept or drop.
    void leaf(std::size_t first, std::size_t last)
    {
        std::vector<std::size_t> toAccept;
        std::vector<std::size_t> toDrop;
        for (std::size_t g = first; g < last; ++g) {
            const std::vector<std::uint16_t>& ports = groups_[g].ports;
            code_.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, groups_[g].address, 0, jump(1 + ports.size())));
            code_.push_back(BPF_STMT(BPF_MISC | BPF_TXA, 0));
            for (std::size_t p = 0; p < ports.size(); ++p) {
                toAccept.push_back(code_.size());
                if (p + 1 == ports.size()) {
                    toDrop.push_back(code_.size());
                }
                code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ports[p], 0, 0));
            }
        }
        const std::size_t drop = code_.size();
        code_.push_back(BPF_STMT(BPF_RET | BPF_K, kDrop));
        code_.push_back(BPF_STMT(BPF_RET | BPF_K, kAccept));
        for (const std::size_t at : toAccept) {
            code_[at].jt = jump(drop + 1 - at - 1);
        }
        for (const std::size_t at : toDrop) {
            code_[at].jf = jump(drop - at - 1);
        }
    }

    // A conditional jump's offset; one too far makes the program unusable.
    std::uint8_t jump(std::size_t offset)
    {
        fits_ = fits_ && offset <= kMaxJump;
        return static_cast<std::uint8_t>(offset);
    }

    const std::vector<Group>& groups_;
    std::vector<sock_filter> code_;
    bool fits_ = true;
};

}  // namespace

std::vector<sock_filter> sourceFilter(const std::vector<Source>& sources)
{
    std::vector<Group> groups;
    for (const auto& [address, port] : sources) {
        if (groups.empty() || groups.back().address != address) {
            groups.push_back({address, {}});
        }
        groups.back().ports.push_back(port);
    }
    return Program(groups).build();
}

}  // namespace bacnet
