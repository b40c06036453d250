#pragma once

#include <functional>
#include <memory>
#include <string>

#include "thread_defaults.h"
#include "zozhost/plugin_library.h"

class Console;
class RunState;

using PluginLoader = std::function<std::unique_ptr<zozhost::PluginLibrary>()>;

struct CheckOptions {
    std::string site;
    ThreadDefaults threads;
    bool json = false;  // the report as one JSON document (reportJson)
};

// --check: creates and configures every device of the site file as a run
// does (create, Init, InitSetting, the cache restore), but gives none of them
// a peer or a BACnet client, so that nothing is sent; resolves each peer as a
// run would; then prints on standard output what each loaded and every
// mistake found. Returns the exit code: 0 when none was found, 1 otherwise.
// Throws SiteFileError for a site file with mistakes (with json, prints them
// as the report instead) and std::runtime_error for a site file or a plug-in
// that cannot be used.
int checkSite(const CheckOptions& options, const PluginLoader& load, Console& console,
              RunState& state);
