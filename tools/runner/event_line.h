#pragma once

#include <cstddef>
#include <string>

#include "zozhost/events.h"

// The event as one JSON line (no newline): "event", "dataId", "time" (local
// time, ISO 8601 with milliseconds and offset) and the arguments by name.
std::string eventLine(const zozhost::Event& event);

// The runner's summary of a completed round from its SendSP record: data id,
// the nine values and the record's time stamp.
std::string roundSummary(unsigned int dataId, const unsigned char* record, std::size_t length,
                         unsigned long long round);
