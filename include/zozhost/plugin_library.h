#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/Provider.h"
#include "host/ZOZSocketDevice.h"

namespace zozhost {

// A device plug-in loaded the way the field host loads it: dlopen, then its
// get_providers. Unloaded when the object goes; whatever it made must be
// gone by then.
class PluginLibrary {
public:
    // Throws std::runtime_error when the library does not load or has no
    // get_providers.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    std::vector<std::shared_ptr<Provider>> providers() const;

    // A new device from a fresh provider, owned by the caller.
    std::unique_ptr<ZOZSocketDevice> create() const;

private:
    using GetProviders = std::vector<std::shared_ptr<Provider>> (*)();

    void* handle_;
    GetProviders getProviders_;
};

// The device factory among the providers (the first one); null when it is
// not a ZOZSocketDeviceProvider or there is none.
const ZOZSocketDeviceProvider*
deviceFactory(const std::vector<std::shared_ptr<Provider>>& providers);

}  // namespace zozhost
