#pragma once

#include <memory>
#include <string>

#include "zozhost/plugin_library.h"

// Loads --plugin NAME. A name with a slash is that file. A name without one
// is the file of that name in `installedDir` when there is one, else what
// dlopen finds on the library path; the working directory is never searched
// (a plug-in there is named ./NAME), so a library left in it cannot run its
// code in the runner. Throws std::runtime_error when nothing loads.
std::unique_ptr<zozhost::PluginLibrary> loadPlugin(const std::string& name,
                                                   const std::string& installedDir);
