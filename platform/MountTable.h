#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zembra {

// Changes of the mounted file systems: a drive plugged in and mounted, or taken away.
class IMountTable {
public:
    virtual ~IMountTable() = default;
    // A number that grows with every change of the table; the watch begins on the first call,
    // so a program that never asks spends nothing on it.
    virtual uint64_t changes() = 0;
};

// Watches /proc/self/mountinfo, whose poll() reports every change (POLLPRI) without a polling
// loop. Where mounting is not allowed (a container without the right), ZEMBRA_MOUNTINFO names
// a file that stands for the table: a change of its content counts as a change of the table.
// That variable is for tests only.
class HostMountTable final : public IMountTable {
public:
    HostMountTable();
    ~HostMountTable() override;
    HostMountTable(const HostMountTable&) = delete;
    HostMountTable& operator=(const HostMountTable&) = delete;

    uint64_t changes() override;

private:
    void Watch();

    QString m_standIn; // read when made: the watch may begin much later

    std::once_flag m_started;
    std::atomic<uint64_t> m_changes{0};
    std::atomic<bool> m_stop{false};
    int m_wake = -1; // an eventfd that ends the watch
    std::thread m_watch;
};

} // namespace zembra
