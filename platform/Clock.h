#pragma once

#include <QDateTime>

#include <atomic>
#include <cstdint>

namespace zembra {

// Every "now" of the program comes from here, so tests can set the time.
class IClock {
public:
    virtual ~IClock() = default;
    // Local wall-clock time.
    virtual QDateTime now() const = 0;
    // Milliseconds from an arbitrary start, never going back (the stand-in for GetTickCount).
    virtual qint64 tickCountMs() const = 0;
    // Waits `ms` milliseconds; a non-zero `*interrupt` ends the wait early.
    virtual void sleepMs(qint64 ms, const std::atomic<int32_t>* interrupt = nullptr) = 0;
};

class SystemClock final : public IClock {
public:
    QDateTime now() const override;
    qint64 tickCountMs() const override;
    void sleepMs(qint64 ms, const std::atomic<int32_t>* interrupt = nullptr) override;
};

} // namespace zembra
