#pragma once

#include <stdexcept>
#include <string>

#include "host/api.h"

// Root of the host's device interface. The virtual operations stand in the
// slot order of the host's operation table; do not reorder them.
class HOST_API VDeviceInterface {
public:
    virtual float Get_Value(unsigned int, const std::string&) const
    {
        throw std::out_of_range("数据未就绪");
    }
    virtual bool LoadFromCache(const std::string& cache)
    {
        return LoadFromCache(reinterpret_cast<const unsigned char*>(cache.data()),
                             static_cast<int>(cache.size()));
    }
    virtual bool LoadFromCache(const unsigned char* data, int length) = 0;
    virtual unsigned int DataId() const = 0;
    virtual const std::string& DeviceType() const = 0;
    virtual int DeviceIoControl(int code, const void* in, int inLength, void* out, int outLength,
                                int& returned) = 0;
    virtual void RoundDone() = 0;
    virtual bool UseControllerDb() = 0;
    virtual ~VDeviceInterface();
};
