// The host calls the device through its operation table by slot: every
// virtual operation of duzoriz must stand in the host's slot order, with the
// two hooks of the template after all of the host's.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/duzoriz.h"

namespace {

// The slot of a virtual member function, from its pointer-to-member as the
// Itanium C++ ABI lays it out (ARM's variant keeps the virtual flag in the
// adjustment instead of the pointer).
template <class Pointer>
std::ptrdiff_t slotOf(Pointer pointer)
{
    struct Layout {
        std::intptr_t ptr;
        std::ptrdiff_t adj;
    } layout;
    static_assert(sizeof(Pointer) == sizeof(Layout), "a pointer and an adjustment");
    std::memcpy(&layout, &pointer, sizeof layout);
#if defined(__arm__) || defined(__aarch64__)
    const bool isVirtual = (layout.adj & 1) != 0;
    const std::intptr_t offset = layout.ptr;
#else
    const bool isVirtual = (layout.ptr & 1) != 0;
    const std::intptr_t offset = layout.ptr - 1;
#endif
    if (!isVirtual) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(offset / static_cast<std::intptr_t>(sizeof(void*)));
}

using Buffers = std::vector<boost::asio::const_buffer>;
using D = duzoriz;

TEST(VtableTest, OperationsStandInTheHostsSlotOrder)
{
    struct Slot {
        const char* name;
        std::ptrdiff_t slot;
    };
    // Slots 8 and 9 are the destructor's two entries (complete and deleting).
    const Slot slots[] = {
        {"Get_Value",
         slotOf(static_cast<float (D::*)(unsigned, const std::string&) const>(&D::Get_Value))},
        {"LoadFromCache(string)",
         slotOf(static_cast<bool (D::*)(const std::string&)>(&D::LoadFromCache))},
        {"LoadFromCache(bytes)",
         slotOf(static_cast<bool (D::*)(const unsigned char*, int)>(&D::LoadFromCache))},
        {"DataId", slotOf(&D::DataId)},
        {"DeviceType", slotOf(&D::DeviceType)},
        {"DeviceIoControl", slotOf(&D::DeviceIoControl)},
        {"RoundDone", slotOf(&D::RoundDone)},
        {"UseControllerDb", slotOf(&D::UseControllerDb)},
        {"Reset", slotOf(&D::Reset)},
        {"InitV", slotOf(&D::InitV)},
        {"Init", slotOf(&D::Init)},
        {"InitSetting", slotOf(&D::InitSetting)},
        {"IsSupportDevice", slotOf(&D::IsSupportDevice)},
        {"GetChildVDevice", slotOf(&D::GetChildVDevice)},
        {"GetAllChildVDevices", slotOf(&D::GetAllChildVDevices)},
        {"SendSP", slotOf(&D::SendSP)},
        {"SendDelayData", slotOf(&D::SendDelayData)},
        {"SendDoData", slotOf(&D::SendDoData)},
        {"ReadDi", slotOf(&D::ReadDi)},
        {"ReadAi", slotOf(&D::ReadAi)},
        {"Get_SP_Value", slotOf(&D::Get_SP_Value)},
        {"process", slotOf(&D::process)},
        {"process_data", slotOf(&D::process_data)},
        {"OnConnected", slotOf(&D::OnConnected)},
        {"RefreshStatus", slotOf(&D::RefreshStatus)},
        {"StartSocket", slotOf(&D::StartSocket)},
        {"CloseSocket", slotOf(&D::CloseSocket)},
        {"SendSocketData(bytes)",
         slotOf(static_cast<int (D::*)(const unsigned char*, unsigned)>(&D::SendSocketData))},
        {"SendSocketData(handle, bytes)",
         slotOf(static_cast<int (D::*)(int, const unsigned char*, unsigned)>(&D::SendSocketData))},
        {"SendSocketData(buffers)",
         slotOf(static_cast<int (D::*)(const Buffers&)>(&D::SendSocketData))},
        {"SendSocketData(handle, buffers)",
         slotOf(static_cast<int (D::*)(int, const Buffers&)>(&D::SendSocketData))},
        {"RunCheckThreshold", slotOf(&D::RunCheckThreshold)},
        {"GenJsonData", slotOf(&D::GenJsonData)},
    };
    std::ptrdiff_t expected = 0;
    for (const Slot& slot : slots) {
        if (expected == 8) {
            expected = 10;
        }
        EXPECT_EQ(slot.slot, expected) << slot.name;
        ++expected;
    }
}

}  // namespace
