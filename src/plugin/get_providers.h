#pragma once

#include <memory>
#include <vector>

#include "host/Provider.h"

// The plug-in's entry point, looked up by the host under this plain name.
extern "C" __attribute__((visibility("default"))) std::vector<std::shared_ptr<Provider>>
get_providers();
