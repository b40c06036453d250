#pragma once

#include <string>

// The C library's atoi rule without its undefined overflow: leading white
// space is skipped, an optional sign taken, then decimal digits up to the
// first other character; no digits give 0; values beyond int saturate.
int leadingInt(const std::string& text);
