#pragma once

#include "bacnet/system_error.h"

namespace host {

// "what: the system's reason" for an error number.
using bacnet::systemError;

}  // namespace host
