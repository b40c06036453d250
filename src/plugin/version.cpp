// The plug-in's version as text in a section of its own, readable from the
// file without loading it: `strings duzoriz.so | grep version` or
// `readelf -p .duzoriz.version duzoriz.so`. Nothing refers to it, `used`
// keeps it, and it is not exported.

#include "duzoriz_version.h"

namespace {

__attribute__((used, section(".duzoriz.version"))) const char kVersion[] =
    "duzoriz.so version " DUZORIZ_VERSION;

}  // namespace
