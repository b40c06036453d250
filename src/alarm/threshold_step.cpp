#include "threshold_step.h"

#include <langinfo.h>

#include <charconv>
#include <cstring>

#include <boost/lexical_cast.hpp>

bool nextActive(bool active, float value, float threshold, float recoverValue, bool upper)
{
    if (!active) {
        return upper ? value >= threshold : value <= threshold;
    }
    const bool clears = upper ? value <= recoverValue : value >= recoverValue;
    return !clears;
}

// lexical_cast prints "nan", "-nan", "inf", "-inf", and otherwise the value
// with printf's "%.9g" in the C locale, whose radix character is '.' unless
// the host changed LC_NUMERIC. std::to_chars with the same precision gives
// those bytes without printf; another radix character takes the cast.
std::string valueText(float value)
{
    if (std::strcmp(nl_langinfo(RADIXCHAR), ".") != 0) {
        return boost::lexical_cast<std::string>(value);
    }
    char text[32];
    const auto written = std::to_chars(text, text + sizeof(text), static_cast<double>(value),
                                       std::chars_format::general, 9);
    return std::string(text, written.ptr);
}

std::string thresholdMessage(const std::string& valueText, float threshold, bool upper)
{
    return "当前值" + valueText + (upper ? "高于阈值:" : "低于阈值:") + ::valueText(threshold);
}
