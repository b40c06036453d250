#pragma once

#include <string>
#include <vector>

#include "bacnet/app_value.h"

namespace bacnet::test {

// A decoded value as "TYPE VALUE", so a table of cases states what each
// datagram must decode to: "Unsigned 5", "REAL 21.5", "CharacterString
// \"Room\"", "BitString 0100", "ObjectIdentifier 8:1001", "Date 7b0c1f05".
std::string taggedValueText(const AppValue& value);

// Several values joined with "; ".
std::string taggedValuesText(const std::vector<AppValue>& values);

}  // namespace bacnet::test
