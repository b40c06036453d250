#include "host/ZOZSocketDevice.h"

ZOZSocketDevice::ZOZSocketDevice() : socketHandle_(-1), driverFlag_(false)
{
}

ZOZSocketDevice::~ZOZSocketDevice() = default;

int ZOZSocketDevice::process(int handle, unsigned char* data, int length)
{
    return process_data(handle, data, length);
}

void ZOZSocketDevice::OnConnected(int)
{
}

int ZOZSocketDevice::RefreshStatus()
{
    return 0;
}

// The emulation keeps no stream sockets: devices here talk through their
// BACnet client only.
bool ZOZSocketDevice::StartSocket(const std::string&, unsigned short)
{
    return false;
}

void ZOZSocketDevice::CloseSocket(int)
{
}

int ZOZSocketDevice::SendSocketData(int, const unsigned char*, unsigned int)
{
    return 0;
}

int ZOZSocketDevice::SendSocketData(int, const std::vector<boost::asio::const_buffer>&)
{
    return 0;
}
