#pragma once

// Host classes and functions keep default visibility, so that a plug-in built
// with hidden visibility still binds them to the host process at load time.
#define HOST_API __attribute__((visibility("default")))
