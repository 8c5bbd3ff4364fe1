#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace zembra {

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

qint64 SystemClock::tickCountMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepMs(qint64 ms, const std::atomic<int32_t>* interrupt) {
    // In slices, so that a cancel request does not wait out a long pause.
    constexpr qint64 kSlice = 50;
    const qint64 end = tickCountMs() + ms;
    for (qint64 now = tickCountMs(); now < end; now = tickCountMs()) {
        if (interrupt && interrupt->load() != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSlice, end - now)));
    }
}

} // namespace zembra
