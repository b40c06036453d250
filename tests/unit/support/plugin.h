#pragma once

#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/Provider.h"
#include "host/ZOZSocketDevice.h"

// duzoriz.so loaded the way the host loads it: dlopen, then get_providers.
class Plugin {
public:
    using GetProviders = std::vector<std::shared_ptr<Provider>> (*)();

    Plugin() : handle_(dlopen(DUZORIZ_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr) {
            throw std::runtime_error(dlerror());
        }
        getProviders_ = reinterpret_cast<GetProviders>(dlsym(handle_, "get_providers"));
        if (getProviders_ == nullptr) {
            throw std::runtime_error("get_providers not found");
        }
    }
    ~Plugin() { dlclose(handle_); }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    std::vector<std::shared_ptr<Provider>> providers() const { return getProviders_(); }

    // A new device from the plug-in's provider, owned by the caller.
    std::unique_ptr<ZOZSocketDevice> create() const
    {
        const auto list = providers();
        const auto* factory = dynamic_cast<const ZOZSocketDeviceProvider*>(list.at(0).get());
        if (factory == nullptr) {
            throw std::runtime_error("provider is not a ZOZSocketDeviceProvider");
        }
        return std::unique_ptr<ZOZSocketDevice>(factory->create());
    }

private:
    void* handle_;
    GetProviders getProviders_;
};
