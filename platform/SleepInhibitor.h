#pragma once

#include <memory>

namespace zembra {

// Keeping the computer awake while jobs run or are about to: the stand-in for
// SetThreadExecutionState. `block` asks the system not to sleep until `release`.
class ISleepInhibitor {
public:
    virtual ~ISleepInhibitor() = default;
    // True when the system took the request; asking again while blocked changes nothing.
    virtual bool block() = 0;
    virtual void release() = 0;
};

// A logind inhibitor lock ("sleep:idle", mode "block") over the system bus, held as the file
// descriptor logind hands out and released by closing it. Without logind (a container, a
// server without a system bus) nothing is held and `block` answers false.
class HostSleepInhibitor final : public ISleepInhibitor {
public:
    HostSleepInhibitor();
    ~HostSleepInhibitor() override;
    bool block() override;
    void release() override;

private:
    int m_fd = -1;
};

} // namespace zembra
