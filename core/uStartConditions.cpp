/*
 * Decides whether a job's own conditions hold back a run the scheduler would start, whether a
 * destination that appeared or an overdue last run calls for attention, and watches destinations.
 * HoldReasonNow asks the platform only for the states the job's options need and passes them to
 * HoldReason. TDestinationWatch remembers, per job and destination, whether it was reachable at
 * the last look; local folders are reread after mount-table changes, while shares are probed on a
 * background thread whose answers a later call collects under a mutex.
 */
#include "core/uStartConditions.h"

#include "base/uFormat.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/Platform.h"
#include "platform/Shares.h"
#include "settings/uTranslation.h"

#include <QSet>

namespace zembra {

THoldReason HoldReason(const TJobOwnOptions& own, TDestinationType destination,
                       const PowerSourceState& power, NetworkMetered metered) {
    // A negative percentage counts as an unknown charge. With a minimum of 20, 35 percent on
    // battery does not hold and 15 percent does; with no minimum set, any battery state holds.
    if (own.NotOnBattery.value_or(false) && power.known && power.onBattery) {
        // Without a charge the battery may be anywhere: wait, as for a low one.
        if (!own.MinBatteryCharge || power.percentage < 0 ||
            power.percentage < double(*own.MinBatteryCharge))
            return THoldReason::OnBattery;
    }
    if (own.NotOnMeteredNetwork.value_or(false) && destination == dtNetwork &&
        metered == NetworkMetered::Yes)
        return THoldReason::MeteredNetwork;
    return THoldReason::None;
}

THoldReason HoldReasonNow(const TJob& job) {
    const Platform& platform = Platform::current();
    const TJobOwnOptions& own = job.OwnOptions;
    PowerSourceState power;
    if (own.NotOnBattery.value_or(false) && platform.powerSource)
        power = platform.powerSource->state();
    // Unknown never equals Yes, so without a network service the metered option holds nothing.
    NetworkMetered metered = NetworkMetered::Unknown;
    if (own.NotOnMeteredNetwork.value_or(false) && job.DestinationType == dtNetwork &&
        platform.network)
        metered = platform.network->metered();
    return HoldReason(own, job.DestinationType, power, metered);
}

QString HoldReasonText(const QString& jobName, THoldReason reason) {
    switch (reason) {
    case THoldReason::OnBattery:
        return Format(Translate(QStringLiteral("\"%s\" waits: the computer runs on battery. It "
                                               "starts when the computer is plugged in.")),
                      {jobName});
    case THoldReason::MeteredNetwork:
        return Format(Translate(QStringLiteral("\"%s\" waits: the network connection is "
                                               "metered. It starts when it is not.")),
                      {jobName});
    case THoldReason::None:
        break;
    }
    return {};
}

bool OnConnectPeriodAllows(TOnConnectPeriod period, TDateTime lastStart, const QDateTime& now) {
    if (period == TOnConnectPeriod::Every || lastStart <= 0)
        return true;
    // Calendar days, not 24-hour spans: a start at 23:59 and a look at 00:01 the next day are one
    // day apart, so Daily allows it; Weekly needs seven. A job that never started is always
    // allowed.
    const qint64 days = FromTDateTime(lastStart).date().daysTo(now.date());
    return days >= (period == TOnConnectPeriod::Daily ? 1 : 7);
}

int OverdueDaysOf(const TJob& job, const QDateTime& now) {
    if (!job.OwnOptions.OverdueDays)
        return 0;
    const TJobResult& last = job.LastJobResult;
    if (last.EndTime <= 0 || last.Cancelled)
        return 0;
    // Whole days by truncation: with 3 overdue days, an end 4.5 days ago gives 4 and is overdue,
    // one 3.9 days ago gives 3 and is not.
    const qint64 days = FromTDateTime(last.EndTime).secsTo(now) / 86400;
    return days > *job.OwnOptions.OverdueDays ? int(days) : 0;
}

TDestinationWatch::~TDestinationWatch() {
    // The probe thread captures this object, so it must finish before the members go away.
    if (m_probe.joinable())
        m_probe.join();
}

QStringList TDestinationWatch::Appeared(const std::vector<std::unique_ptr<TJob>>& jobs,
                                        qint64 nowMs, bool mayAddDrives) {
    Platform& platform = Platform::current();
    QStringList shares;
    bool anyLocal = false;
    for (const auto& job : jobs) {
        if (!job->OwnOptions.RunWhenDestinationAppears)
            continue;
        if (job->DestinationType == dtNetwork)
            shares << job->DestinationPath;
        else
            anyLocal = true;
    }
    // With nothing to watch the remembered states are dropped, so a job that starts watching again
    // gets a first look.
    if (shares.isEmpty() && !anyLocal) {
        m_reachable.clear();
        return {};
    }

    bool mountsChanged = false;
    if (anyLocal && platform.mounts) {
        const uint64_t changes = platform.mounts->changes();
        mountsChanged = !m_mountsRead || changes != m_mountChanges;
        // A drive plugged in after the program started has no letter yet: it gets one as soon
        // as no run reads the table, and its destinations are looked at again then.
        m_drivesStale = m_drivesStale || (m_mountsRead && changes != m_mountChanges);
        // mountsChanged is forced true after the drive table is rebuilt, so every local
        // destination is rechecked against the new letters; the first read of the table also
        // counts as a change.
        if (m_drivesStale && mayAddDrives) {
            platform.drives = platform.drives.withNewMedia();
            m_drivesStale = false;
            mountsChanged = true;
        }
        m_mountChanges = changes;
        m_mountsRead = true;
    }
    QHash<QString, bool> answers;
    bool answersNew = false;
    {
        const std::lock_guard lock(m_lock);
        // Not probing means the thread has already stored its answers, so this join returns at
        // once and frees the thread object for the next probe.
        if (!m_probing && m_probe.joinable())
            m_probe.join();
        // Answers are taken once: network jobs are judged only on the call that collects a fresh
        // set and skipped on the others.
        if (!m_probing && !m_shareAnswers.isEmpty()) {
            answers = std::exchange(m_shareAnswers, {});
            answersNew = true;
        }
        if (!shares.isEmpty() && !m_probing &&
            (!m_shareProbed || nowMs - m_lastShareProbeMs >= kSharePollMs)) {
            m_shareProbed = true;
            m_lastShareProbeMs = nowMs;
            m_probing = true;
            m_probe = std::thread([this, shares] { ProbeShares(shares); });
        }
    }

    QStringList appeared;
    QSet<QString> seen;
    for (const auto& job : jobs) {
        if (!job->OwnOptions.RunWhenDestinationAppears)
            continue;
        // Keyed by name and destination, so a changed destination is judged as a first look.
        const QString key = job->stJobName + QLatin1Char('\n') + job->DestinationPath;
        seen.insert(key);
        const bool known = m_reachable.contains(key);
        bool reachable = false;
        if (job->DestinationType == dtNetwork) {
            if (!answersNew || !answers.contains(job->DestinationPath))
                continue;
            reachable = answers.value(job->DestinationPath);
        } else {
            if (known && !mountsChanged)
                continue;
            reachable = platform.fileSystem->directoryExists(job->DestinationPath);
        }
        // On a first look, a job that starts every time treats a reachable destination as already
        // there, so only a later change starts it; other jobs count a first reachable look as
        // appearing.
        const bool before =
            known ? m_reachable.value(key)
                  : *job->OwnOptions.RunWhenDestinationAppears == TOnConnectPeriod::Every &&
                        reachable;
        m_reachable.insert(key, reachable);
        if (reachable && !before)
            appeared << job->stJobName;
    }
    // Entries of jobs no longer watched, or whose key changed, are dropped.
    for (auto it = m_reachable.begin(); it != m_reachable.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_reachable.erase(it);
    return appeared;
}

void TDestinationWatch::ProbeShares(QStringList paths) {
    QHash<QString, bool> answers;
    IShares* table = Platform::current().shares.get();
    for (const QString& path : paths)
        answers.insert(path, table && table->answers(path));
    const std::lock_guard lock(m_lock);
    m_shareAnswers = answers;
    m_probing = false;
}

} // namespace zembra
