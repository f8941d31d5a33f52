// Time from the open command to the first page drawn. With QUILLON_TIMING set, each measurement is
// written to the standard error as one line; tests read the last one.
#pragma once

#include <cstdint>

namespace zot {

class CIVOpenTimer {
public:
    // The open command started.
    static void Start();
    // A page image was drawn: ends a running measurement.
    static void PageDrawn();
    // Milliseconds of the last finished measurement, or -1.
    static double last_milliseconds();
};

}  // namespace zot
