#pragma once

#include <array>

#include <boost/date_time/posix_time/ptime.hpp>

#include "host/api.h"

// The record's 7-byte time stamp: year (16-bit little-endian), month (1-12),
// day, hour, minute, second of the given local time.
using ttime_t = std::array<unsigned char, 7>;

HOST_API ttime_t get_ttime(boost::posix_time::ptime localTime);
