#pragma once

#include "duzoriz/record.h"
