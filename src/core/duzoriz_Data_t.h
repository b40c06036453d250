#pragma once

#include <cstdint>

// The device's data record, sent as SP data and saved to history as it lies
// in memory (little-endian on the target).
#pragma pack(push, 1)
struct duzoriz_Data_t {
    std::uint32_t dataId;
    float values[9];
    unsigned char timeStamp[7];
};
#pragma pack(pop)

static_assert(sizeof(duzoriz_Data_t) == 47, "the record is 47 bytes on the wire");
static_assert(alignof(duzoriz_Data_t) == 1, "the record is packed");
