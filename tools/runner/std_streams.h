#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before
// the runner makes any socket or file: a closed standard stream would
// otherwise be the next descriptor opened, and log lines written to it would
// go there (to a device's socket, say).
struct ClosedStreams {
    bool output = false;
    bool error = false;
};
ClosedStreams reopenClosedStreams();
