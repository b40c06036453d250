#include "zozhost/plugin_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace zozhost {

PluginLibrary::PluginLibrary(const std::string& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)), getProviders_(nullptr)
{
    if (handle_ == nullptr) {
        throw std::runtime_error(std::string("cannot load the plug-in: ") + dlerror());
    }
    getProviders_ = reinterpret_cast<GetProviders>(dlsym(handle_, "get_providers"));
    if (getProviders_ == nullptr) {
        dlclose(handle_);
        throw std::runtime_error("the plug-in has no get_providers");
    }
}

PluginLibrary::~PluginLibrary()
{
    dlclose(handle_);
}

std::vector<std::shared_ptr<Provider>> PluginLibrary::providers() const
{
    return getProviders_();
}

std::unique_ptr<ZOZSocketDevice> PluginLibrary::create() const
{
    const auto list = providers();
    const ZOZSocketDeviceProvider* factory = deviceFactory(list);
    if (factory == nullptr) {
        throw std::runtime_error("the plug-in's get_providers gave no device provider");
    }
    return std::unique_ptr<ZOZSocketDevice>(factory->create());
}

const ZOZSocketDeviceProvider*
deviceFactory(const std::vector<std::shared_ptr<Provider>>& providers)
{
    return providers.empty() ? nullptr
                             : dynamic_cast<const ZOZSocketDeviceProvider*>(providers[0].get());
}

}  // namespace zozhost
