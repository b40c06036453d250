#include "host/get_ttime.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

ttime_t get_ttime(boost::posix_time::ptime localTime)
{
    ttime_t stamp{};
    if (localTime.is_special()) {
        return stamp;
    }
    const auto date = localTime.date();
    const auto time = localTime.time_of_day();
    const unsigned year = date.year();
    stamp[0] = static_cast<unsigned char>(year & 0xff);
    stamp[1] = static_cast<unsigned char>(year >> 8);
    stamp[2] = static_cast<unsigned char>(date.month().as_number());
    stamp[3] = static_cast<unsigned char>(date.day());
    stamp[4] = static_cast<unsigned char>(time.hours());
    stamp[5] = static_cast<unsigned char>(time.minutes());
    stamp[6] = static_cast<unsigned char>(time.seconds());
    return stamp;
}
