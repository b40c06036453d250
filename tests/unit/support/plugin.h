#pragma once

#include "zozhost/plugin_library.h"

// The built duzoriz.so, loaded the way the host loads it.
class Plugin : public zozhost::PluginLibrary {
public:
    Plugin() : PluginLibrary(DUZORIZ_PLUGIN_PATH) {}
};
