#pragma once

#include "bacnet/deadline.h"

namespace zozhost {

using bacnet::millisLeft;

}  // namespace zozhost
