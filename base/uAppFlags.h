#pragma once

#include <atomic>

namespace zembra {

// The process-wide flags of the program's life cycle. They are written on the main thread;
// job runs read the quitting flag from their worker threads, hence the atomic.
struct TAppFlags {
    // Closing ends the program; no scheduler ticks; runs skip saving their local job files.
    std::atomic<bool> Quitting{false};
    // Drive-image work runs in this instance (started with backup, restore, remove or admin).
    bool Elevated = false;
    // The first showing of the main window has happened (command-line actions ran).
    bool FirstShowDone = false;
};

TAppFlags& AppFlags();

} // namespace zembra
