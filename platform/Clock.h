#pragma once

#include <QDateTime>

namespace zembra {

// Every "now" of the program comes from here, so tests can set the time.
class IClock {
public:
    virtual ~IClock() = default;
    // Local wall-clock time.
    virtual QDateTime now() const = 0;
    // Milliseconds from an arbitrary start, never going back (the stand-in for GetTickCount).
    virtual qint64 tickCountMs() const = 0;
};

class SystemClock final : public IClock {
public:
    QDateTime now() const override;
    qint64 tickCountMs() const override;
};

} // namespace zembra
