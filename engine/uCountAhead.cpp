/*
 * Runs a job's count of files and bytes on a thread of its own and, only when the count completes
 * and was not stopped, hands the job the counted totals added to the amounts already done. Start
 * moves the count function into the thread once; Finish just waits for it, while the destructor
 * raises the stop flag first and then joins.
 */
#include "engine/uCountAhead.h"

#include "platform/FileSystem.h"
#include "platform/Platform.h"

#include <exception>
#include <utility>

namespace zembra {

TCountAhead::TCountAhead(TJob& job, Count count, int64_t filesBefore, int64_t bytesBefore)
    : m_job(job), m_count(std::move(count)), m_filesBefore(filesBefore),
      m_bytesBefore(bytesBefore) {}

void TCountAhead::Start() {
    if (!m_count || !Platform::current().fileSystem->listsConcurrently())
        return;
    // std::exchange empties m_count, so a second Start returns at the first check instead of
    // starting another thread.
    m_thread = std::thread([this, count = std::exchange(m_count, nullptr)] {
        int64_t files = m_filesBefore;
        int64_t bytes = m_bytesBefore;
        bool counted = false;
        try {
            counted = count(m_stop, files, bytes);
        } catch (const std::exception&) {
            // A count that failed leaves the run without a total; the run itself goes on.
        }
        if (counted && !m_stop.load())
            m_job.SetExpectedTotal(files, bytes);
    });
}

void TCountAhead::Finish() {
    if (m_thread.joinable())
        m_thread.join();
}

TCountAhead::~TCountAhead() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace zembra
