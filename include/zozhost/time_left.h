#pragma once

#include "bacnet/deadline.h"

namespace host {

using bacnet::millisLeft;

}  // namespace host
