/*
 * Extends the device base with connection and send operations addressed by a socket handle. The
 * SendSocketData forms without a handle forward to those with one, using socketHandle_, so
 * overriding the latter redirects both.
 */
#pragma once

#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "host/ZELVDevice.h"
#include "host/api.h"

// The host's base for devices behind a network connection.
class HOST_API ZOZSocketDevice : public ZELVDevice {
public:
    ZOZSocketDevice();
    ~ZOZSocketDevice() override;

    virtual int process(int handle, unsigned char* data, int length);
    virtual int process_data(int handle, unsigned char* data, int length) = 0;
    virtual void OnConnected(int handle);
    virtual int RefreshStatus();
    virtual bool StartSocket(const std::string& address, unsigned short port);
    virtual void CloseSocket(int handle);
    virtual int SendSocketData(const unsigned char* data, unsigned int length)
    {
        return SendSocketData(socketHandle_, data, length);
    }
    virtual int SendSocketData(int handle, const unsigned char* data, unsigned int length);
    // A const_buffer only points at its bytes, so the caller must keep them alive and unchanged
    // while the send uses them.
    virtual int SendSocketData(const std::vector<boost::asio::const_buffer>& buffers)
    {
        return SendSocketData(socketHandle_, buffers);
    }
    virtual int SendSocketData(int handle, const std::vector<boost::asio::const_buffer>& buffers);

protected:
    int socketHandle_;
    std::string peerAddress_;
    bool driverFlag_;
};
