#pragma once

// Set on a device's sampling thread when the runner's stop cancelled the
// read in flight (its BacnetFailure event says "cancelled"): the plug-in's
// "send failed" or "receive failed" line that follows on that thread tells
// of no fault and is not written.
inline thread_local bool cancelledReadPending = false;
