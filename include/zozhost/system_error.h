#pragma once

#include "bacnet/system_error.h"

namespace zozhost {

// "what: the system's reason" for an error number.
using bacnet::systemError;

}  // namespace zozhost
