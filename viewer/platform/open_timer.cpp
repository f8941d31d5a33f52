// The open-to-first-page measurement on the steady clock.
#include "platform/open_timer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace zot {

namespace {

using Clock = std::chrono::steady_clock;

bool running = false;
Clock::time_point started;
double last = -1;

}  // namespace

void CIVOpenTimer::Start()
{
    // A second Start before any page is drawn restarts the measurement from the later command.
    running = true;
    started = Clock::now();
}

void CIVOpenTimer::PageDrawn()
{
    // Only the first page drawn after Start is measured; later draws leave `last` as it was.
    if (!running)
        return;
    running = false;
    last = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (std::getenv("QUILLON_TIMING") != nullptr)
        std::fprintf(stderr, "quillon: first page drawn %.1f ms after the open command\n", last);
}

double CIVOpenTimer::last_milliseconds()
{
    return last;
}

}  // namespace zot
