#pragma once

#include <string>

#include "host/api.h"

// One rule of the host's batched threshold check; the host fills and reads it.
struct HOST_API rule_value {
    std::string id;
    std::string name;
    std::string value;
    std::string description;
};
