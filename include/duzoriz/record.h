#pragma once

#include <array>
#include <cstdint>

// What duzoriz.so hands the host, for the programs that read it: the
// device's data record, sent as SP data and saved to history as it lies in
// memory (little-endian on the target), and the analog-input instances
// whose present values fill it, in record order.
#pragma pack(push, 1)
struct duzoriz_Data_t {
    std::uint32_t dataId;
    float values[9];
    unsigned char timeStamp[7];
};
#pragma pack(pop)

static_assert(sizeof(duzoriz_Data_t) == 47, "the record is 47 bytes on the wire");
static_assert(alignof(duzoriz_Data_t) == 1, "the record is packed");

// Object instance of element i of the record's values.
constexpr std::array<std::uint32_t, 9> kDuzorizInstances = {22220, 22223, 22226, 22229, 22232,
                                                            22235, 22238, 22241, 22244};
