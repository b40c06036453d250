#pragma once

#include <string>

// The raised state of one alarm level after a value, with hysteresis: a
// level rises at the threshold and clears at the recover value, at most one
// transition per value, compared in single precision.
bool nextActive(bool active, float value, float threshold, float recoverValue, bool upper);

// A float as the host's value text: nine significant digits ("%.9g").
std::string valueText(float value);

// The message of a raised level: 当前值<value text>高于阈值:<threshold>, or
// 低于阈值 for a lower level.
std::string thresholdMessage(const std::string& valueText, float threshold, bool upper);
