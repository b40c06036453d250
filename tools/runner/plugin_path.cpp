/*
 * Decides which file a plug-in name stands for and loads it, adding to a failed library search a
 * hint about where it looked.
 */
#include "plugin_path.h"

#include <unistd.h>

#include <stdexcept>

std::unique_ptr<zozhost::PluginLibrary> loadPlugin(const std::string& name,
                                                   const std::string& installedDir)
{
    if (name.find('/') != std::string::npos) {
        return std::make_unique<zozhost::PluginLibrary>(name);
    }
    const std::string installed = installedDir + "/" + name;
    // F_OK asks only whether the file exists: one that exists but does not load throws from here,
    // and the library path is not tried.
    if (access(installed.c_str(), F_OK) == 0) {
        return std::make_unique<zozhost::PluginLibrary>(installed);
    }
    try {
        return std::make_unique<zozhost::PluginLibrary>(name);
    } catch (const std::runtime_error& e) {
        std::string hint =
            " (no " + name + " in " + installedDir + ", so the library path was searched";
        if (access(name.c_str(), F_OK) == 0) {
            hint += "; the one in the working directory is loaded only as ./" + name;
        }
        throw std::runtime_error(e.what() + hint + ")");
    }
}
