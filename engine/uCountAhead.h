#pragma once

#include "jobs/uJob.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace zembra {

// Counts what a run is going to copy while the run copies, on a thread of its own, and
// publishes the count on the job as its expected total once it is complete. A count that is
// stopped (the run has ended or moved on) publishes nothing: a part of a count is no total.
class TCountAhead {
public:
    // Adds the files and bytes it finds; false when it stopped early (or could not count).
    using Count =
        std::function<bool(const std::atomic<bool>& stop, int64_t& files, int64_t& bytes)>;

    // `filesBefore`, `bytesBefore`: what the run has done already and the count does not see.
    // The count runs only where the file system lists on several threads at once; elsewhere the
    // run goes without a total. It waits for Start: a walk that copies nothing would only have
    // its tree walked twice.
    TCountAhead(TJob& job, Count count, int64_t filesBefore = 0, int64_t bytesBefore = 0);
    // Starts the count on its thread; once only.
    void Start();
    // Lets a started count finish: the run's walk has ended, and the count over what the walk
    // has just read is quick.
    void Finish();
    // Stops the count and waits for its thread.
    ~TCountAhead();
    TCountAhead(const TCountAhead&) = delete;
    TCountAhead& operator=(const TCountAhead&) = delete;

private:
    TJob& m_job;
    Count m_count;
    const int64_t m_filesBefore;
    const int64_t m_bytesBefore;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace zembra
