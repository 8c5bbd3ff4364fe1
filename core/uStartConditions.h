#pragma once

#include "jobs/uJob.h"
#include "platform/PowerAndNetwork.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zembra {

// Why a run the scheduler would start waits instead.
enum class THoldReason : uint8_t { None, OnBattery, MeteredNetwork };

// The conditions a job set for the runs it starts by itself, over what the system reports.
// Unknown states (no power or network service) never hold a run back. `power` and `metered`
// are only read for the options the job set.
THoldReason HoldReason(const TJobOwnOptions& own, TDestinationType destination,
                       const PowerSourceState& power, NetworkMetered metered);
// The same, asking the platform's services only for what the job's options need.
THoldReason HoldReasonNow(const TJob& job);

// The events-log line and notification that say why a run waits; translated.
QString HoldReasonText(const QString& jobName, THoldReason reason);

// Whether a destination that appeared may start the job: always for "every time", otherwise
// only when its last run (whatever started it) began on an earlier day, or a week or more of
// days before.
bool OnConnectPeriodAllows(TOnConnectPeriod period, TDateTime lastStart, const QDateTime& now);

// The whole days since the job's last run ended (a cancelled one does not count) when that is
// more than the job's overdue days; 0 when it is not overdue, has no such setting, or has not
// ended a run yet.
int OverdueDaysOf(const TJob& job, const QDateTime& now);

// Watches the destinations of the jobs that start when it appears: a local one is looked at
// after every change of the mount table, a share is asked every minute on a thread of its own
// (never on the caller's), and only while such a job exists.
class TDestinationWatch {
public:
    TDestinationWatch() = default;
    ~TDestinationWatch();
    TDestinationWatch(const TDestinationWatch&) = delete;
    TDestinationWatch& operator=(const TDestinationWatch&) = delete;

    // The names of the jobs whose destination became reachable since the last call. The first
    // look at a job counts a reachable destination as appeared, unless it starts every time
    // (then only a change seen while watching does). With `mayAddDrives` (no run is reading
    // the drive table), media mounted since the table was made get their letters first.
    QStringList Appeared(const std::vector<std::unique_ptr<TJob>>& jobs, qint64 nowMs,
                         bool mayAddDrives);

    static constexpr qint64 kSharePollMs = 60000;

private:
    void ProbeShares(QStringList paths);

    uint64_t m_mountChanges = 0;
    bool m_mountsRead = false;
    bool m_drivesStale = false; // the mount table changed since the drive letters were given
    // By job name and destination: whether it was reachable at the last look.
    QHash<QString, bool> m_reachable;
    qint64 m_lastShareProbeMs = 0;
    bool m_shareProbed = false;
    std::mutex m_lock;
    QHash<QString, bool> m_shareAnswers; // by share path, from the probe thread
    bool m_probing = false;
    std::thread m_probe;
};

} // namespace zembra
