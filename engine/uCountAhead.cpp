#include "engine/uCountAhead.h"

#include "platform/FileSystem.h"
#include "platform/Platform.h"

#include <exception>

namespace zembra {

TCountAhead::TCountAhead(TJob& job, Count count, int64_t filesBefore, int64_t bytesBefore) {
    if (!Platform::current().fileSystem->listsConcurrently())
        return;
    m_thread = std::thread([this, &job, count = std::move(count), filesBefore, bytesBefore] {
        int64_t files = filesBefore;
        int64_t bytes = bytesBefore;
        bool counted = false;
        try {
            counted = count(m_stop, files, bytes);
        } catch (const std::exception&) {
            // A count that failed leaves the run without a total; the run itself goes on.
        }
        if (counted && !m_stop.load())
            job.SetExpectedTotal(files, bytes);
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
