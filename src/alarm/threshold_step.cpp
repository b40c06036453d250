#include "threshold_step.h"

#include <boost/lexical_cast.hpp>

bool nextActive(bool active, float value, float threshold, float recoverValue, bool upper)
{
    if (!active) {
        return upper ? value >= threshold : value <= threshold;
    }
    const bool clears = upper ? value <= recoverValue : value >= recoverValue;
    return !clears;
}

std::string valueText(float value)
{
    return boost::lexical_cast<std::string>(value);
}

std::string thresholdMessage(const std::string& valueText, float threshold, bool upper)
{
    return "当前值" + valueText + (upper ? "高于阈值:" : "低于阈值:") + ::valueText(threshold);
}
