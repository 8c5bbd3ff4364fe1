/*
 * Runs one scheduling pass per host timer tick over the job catalogue. Tick visits every job in
 * catalogue order: it records ended runs, warns about overdue jobs, decides due, held and
 * on-connect starts, and marks chosen jobs jsWaiting. StartWaiting then starts the waiting jobs
 * under the one-at-a-time option and the drive-image rule, taking a cross-process run lock per
 * job. Finally the host is refreshed and the tick handles a pending shutdown, the sleep block and
 * an elevated restart. The maps of held, running and already-reported jobs persist across ticks
 * and are keyed by job name.
 */
#include "core/uScheduler.h"

#include "base/uAppFlags.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/SleepInhibitor.h"
#include "settings/uOptions.h"
#include "settings/uTranslation.h"

#include <QCoreApplication>

#include <limits>

namespace zembra {

namespace {

// Starts with a missed start older than this are dropped unless the job catches up.
constexpr qint64 kMissedStartSeconds = 5;

// Converts a real instant to the local wall-clock reading, in milliseconds of the TDateTime day
// scale, so it can be compared with a scheduled moment.
qint64 WallClockMs(qint64 instantMs) {
    const TDateTime wall = ToTDateTime(QDateTime::fromMSecsSinceEpoch(instantMs));
    return qint64(std::llround(wall * 86400000.0));
}

// The first real instant at which the local clock shows `moment` or later.
qint64 FirstInstantAt(TDateTime moment) {
    // Read as a date and a time of day, not as a local date-time: the clocks may skip it.
    const qint64 momentMs = qint64(std::llround(moment * 86400000.0));
    // The day count and time of day are split out of the moment, e.g. 1.5 gives 129600000 ms, day
    // 1 = 1899-12-31 at 12:00.
    const QDate day = QDate(1899, 12, 30).addDays(momentMs / 86400000);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(momentMs % 86400000));
    const qint64 asUtc = QDateTime(day, time, Qt::UTC).toMSecsSinceEpoch();
    // The offsets the day begins and ends with: the moment read with either is a real instant
    // unless the clocks jump over it; the earlier reading is its first showing.
    const int offsets[] = {QDateTime(day.addDays(-1), QTime(12, 0)).offsetFromUtc(),
                           QDateTime(day.addDays(1), QTime(12, 0)).offsetFromUtc()};
    // On a day the clocks fall back, both offsets can match, and the smaller instant is the first
    // time the moment is shown.
    qint64 best = std::numeric_limits<qint64>::max();
    for (int offset : offsets) {
        const qint64 instant = asUtc - qint64(offset) * 1000;
        if (WallClockMs(instant) == momentMs)
            best = std::min(best, instant);
    }
    if (best != std::numeric_limits<qint64>::max())
        return best;
    // Skipped by the clocks: the jump lies between the two readings, and the first instant
    // after it shows a later time.
    qint64 low = asUtc - qint64(std::max(offsets[0], offsets[1])) * 1000;
    qint64 high = asUtc - qint64(std::min(offsets[0], offsets[1])) * 1000;
    while (low < high) {
        const qint64 middle = low + (high - low) / 2;
        if (WallClockMs(middle) >= momentMs)
            high = middle;
        else
            low = middle + 1;
    }
    return high;
}

// The time of day of the last readable timetable entry; invalid when there is none.
QTime LastTimetableTime(const TJob& job) {
    // The scan goes from the end in table order and skips entries ParseTimetableEntry rejects. The
    // time returned is the last readable entry, not the latest time of day.
    const QStringList& table = job.SchedulingSettings.TimeTable;
    for (qsizetype i = table.size() - 1; i >= 0; --i) {
        QTime time;
        if (ParseTimetableEntry(table[i], time))
            return time;
    }
    return {};
}

TSchedulerNotice NoticeOf(TNoticeKind kind, const TJob& job, const QString& text) {
    return {kind, job.stJobName, text};
}

} // namespace

qint64 MsSinceWallClockMoment(TDateTime moment, const QDateTime& now) {
    return now.toMSecsSinceEpoch() - FirstInstantAt(moment);
}

// A zero moment means there is no past task. Editing the schedule at or after the moment, or a run
// that began at or after it, also makes it not due.
TDueDecision DueDecision(const TJob& job, TDateTime moment, const QDateTime& now) {
    const TSchedulingSettings& schedule = job.SchedulingSettings;
    if (moment == 0 || schedule.LastModificationDateTime >= moment ||
        !(moment > job.LastJobResult.StartTime))
        return TDueDecision::NotDue;
    // The lateness is cut to whole seconds, so a start 4999 ms late is still Due and one 5000 ms
    // late is dropped, unless the job catches up.
    if (!schedule.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed &&
        MsSinceWallClockMoment(moment, now) / 1000 >= kMissedStartSeconds)
        return TDueDecision::MissedStartDropped;
    return TDueDecision::Due;
}

// A waiting job is not active: it has not started, so it neither blocks one-at-a-time starts nor
// keeps a drive image waiting.
bool IsActiveStatus(TJobStatus status) {
    return status == jsRunning || status == jsCancelling || status == jsPaused;
}

bool AnyJobActive(const TJobCatalogue& catalogue) {
    for (const auto& job : catalogue.Jobs())
        if (IsActiveStatus(job->JobStatus.load()))
            return true;
    return false;
}

void StartBackupRun(TJob& job) {
    if (job.Kind() == TJobKind::DriveImage)
        static_cast<TJob_DriveImage&>(job).Backup();
    else
        static_cast<TJob_FilesAndFolders&>(job).Backup();
}

// Asks every active job to cancel, then polls every 10 ms until none is active or `ms` has passed.
// It may return with jobs still active. Events are processed between polls when an application
// object exists.
void CancelAllAndWait(TJobCatalogue& catalogue, int ms) {
    for (const auto& job : catalogue.Jobs())
        if (IsActiveStatus(job->JobStatus.load()))
            job->Cancel();
    IClock& clock = *Platform::current().clock;
    const qint64 began = clock.tickCountMs();
    while (AnyJobActive(catalogue) && clock.tickCountMs() - began < ms) {
        clock.sleepMs(10);
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
}

// One tick's findings: counts for the host, whether any job is scheduled within a day, whether an
// unelevated instance has a scheduled drive image job, and the catalogue indices of waiting jobs
// in catalogue order.
struct TScheduler::TTick {
    TSchedulerCounts Counts;
    bool ScheduledSoon = false;
    bool NeedsAdmin = false;
    QList<qsizetype> Waiting;
};

TScheduler::TScheduler(TJobCatalogue& catalogue, ISchedulerHost& host, TSchedulerSetup setup)
    : m_catalogue(catalogue), m_host(host), m_setup(std::move(setup)) {}

TScheduler::~TScheduler() {
    // The scheduler keeps track of whether it blocked sleep, so it releases the block exactly when
    // it still holds one.
    if (m_sleepBlocked)
        Platform::current().sleepInhibitor->release();
}

void TScheduler::Tick() {
    // A nested call while a tick runs, or any call while quitting, returns at once.
    if (m_tickBusy || AppFlags().Quitting)
        return;
    // Cleared however the tick ends, an exception included.
    struct TGuard {
        bool& busy;
        explicit TGuard(bool& b) : busy(b) { busy = true; }
        ~TGuard() { busy = false; }
        TGuard(const TGuard&) = delete;
        TGuard& operator=(const TGuard&) = delete;
    } guard(m_tickBusy);

    TTick tick;
    auto& jobs = m_catalogue.Jobs();
    // The appeared destinations are computed once per tick, before any job is visited. The last
    // argument is true only when no job is active.
    const QStringList appeared = m_destinations.Appeared(
        jobs, Platform::current().clock->tickCountMs(), !AnyJobActive(m_catalogue));
    m_appeared = QSet<QString>(appeared.begin(), appeared.end());
    for (size_t i = 0; i < jobs.size(); ++i)
        VisitJob(*jobs[i], qsizetype(i), tick);
    // A false result means this instance is closing for an elevated copy: nothing more is done in
    // this tick.
    if (!StartWaiting(tick))
        return;
    m_host.Refresh(tick.Counts);
    // The shutdown countdown waits until every job is jsNone, so waiting jobs must also run and
    // end first. The timer stops so no new start is queued during the countdown.
    if (m_shutdownPending) {
        bool allIdle = true;
        for (const auto& job : jobs)
            allIdle = allIdle && job->JobStatus.load() == jsNone;
        if (allIdle) {
            m_host.SetTimerEnabled(false);
            m_host.ShowShutdownCountdown();
        }
    }
    BlockOrReleaseSleep(tick);
    RestartAsAdministrator(tick);
}

void TScheduler::VisitJob(TJob& job, qsizetype index, TTick& tick) {
    ++tick.Counts.Jobs;
    // Ended runs are handled first, so the run lock of a run that ended since the last tick is
    // released before any new start.
    NoticeEndedRun(job);
    if (!tick.ScheduledSoon)
        tick.ScheduledSoon = job.IsScheduledXDaysFromNow(1);
    const bool scheduled = job.SchedulingSettings.SchedulingType != stDisabled;
    // Set only in an unelevated instance, by the first scheduled drive image job.
    if (!AppFlags().Elevated && !tick.NeedsAdmin)
        tick.NeedsAdmin = job.Kind() == TJobKind::DriveImage && scheduled;
    const TJobStatus status = job.JobStatus.load();
    if (IsActiveStatus(status)) {
        // Its result belongs to the worker until the run ends (it was reset when it began).
        ++tick.Counts.Active;
        return;
    }
    const QDateTime now = Platform::current().clock->now();
    WarnIfOverdue(job, now);
    if (const auto held = m_held.constFind(job.stJobName); held != m_held.cend()) {
        // A run since (by hand, say) did what the held start was for.
        if (job.LastJobResult.StartTime > held->Since)
            m_held.erase(held);
        else
            RequestStart(job, now);
    } else if (scheduled) {
        DecideDue(job, now);
    }
    const auto& onConnect = job.OwnOptions.RunWhenDestinationAppears;
    // Reading the status again skips a job this visit has just queued. A held job is left to its
    // hold, and OnConnectPeriodAllows limits how often the arrival of a destination starts the
    // job.
    if (onConnect && m_appeared.contains(job.stJobName) && job.JobStatus.load() == jsNone &&
        !m_held.contains(job.stJobName) &&
        OnConnectPeriodAllows(*onConnect, job.LastJobResult.StartTime, now)) {
        AddEvent(Format(Translate(QStringLiteral("The destination of \"%s\" is reachable: the "
                                                 "job starts.")),
                        {job.stJobName}));
        RequestStart(job, now);
    }
    // Only jobs left waiting after all decisions are queued, including those waiting from earlier
    // ticks.
    if (job.JobStatus.load() == jsWaiting)
        tick.Waiting << index;
    if (job.LastJobResult.Cancelled)
        ++tick.Counts.Cancelled;
}

void TScheduler::DecideDue(TJob& job, const QDateTime& now) {
    const TDateTime moment = job.GetDateTimeOfNearestPastTask();
    switch (DueDecision(job, moment, now)) {
    case TDueDecision::NotDue:
        return;
    case TDueDecision::MissedStartDropped:
        // Remembering the moment per job makes one missed slot produce one event and one notice,
        // however many ticks see it.
        if (m_reportedMissed.value(job.stJobName) != moment) {
            m_reportedMissed.insert(job.stJobName, moment);
            const QString text =
                Format(Translate(QStringLiteral(
                           "The scheduled start of \"%s\" at %s was missed and is skipped.")),
                       {job.stJobName, DateTimeText(FromTDateTime(moment), QLocale())});
            AddEvent(text);
            m_host.Notify(NoticeOf(TNoticeKind::MissedStartDropped, job, text));
        }
        return;
    case TDueDecision::Due:
        break;
    }
    // The power-off waits for a start that really is queued.
    if (!RequestStart(job, now))
        return;
    if (!m_shutdownPending && job.SchedulingSettings.ShutdownPCInTheEnd) {
        // The power-off is armed only when the start is for the last timetable entry. For entries
        // 08:00 and 20:00, a start at 20:01 arms it and a start at 08:01 does not.
        const QTime last = LastTimetableTime(job);
        if (last.isValid() && !(last > now.time()))
            m_shutdownPending = true;
    }
}

bool TScheduler::RequestStart(TJob& job, const QDateTime& now) {
    if (job.JobStatus.load() == jsWaiting)
        return true;
    // A held start returns false, and its reason is reported only when the hold is new or its
    // reason changed. Since keeps the time of the first hold.
    const THoldReason reason = HoldReasonNow(job);
    const auto held = m_held.find(job.stJobName);
    if (reason != THoldReason::None) {
        if (held == m_held.end() || held->Reason != reason) {
            const QString text = HoldReasonText(job.stJobName, reason);
            AddEvent(text);
            m_host.Notify(NoticeOf(TNoticeKind::HeldBack, job, text));
        }
        m_held.insert(job.stJobName,
                      {held == m_held.end() ? ToTDateTime(now) : held->Since, reason});
        return false;
    }
    if (held != m_held.end()) {
        AddEvent(Format(Translate(QStringLiteral("\"%s\" starts now: what it waited for has "
                                                 "cleared.")),
                        {job.stJobName}));
        m_held.erase(held);
    }
    TJobStatus expected = jsNone;
    // Only an idle job becomes waiting. If the worker changed the status meanwhile, the exchange
    // leaves it as it is and true is still returned.
    job.JobStatus.compare_exchange_strong(expected, jsWaiting);
    return true;
}

void TScheduler::WarnIfOverdue(const TJob& job, const QDateTime& now) {
    const int days = OverdueDaysOf(job, now);
    // Each job is warned at most once per calendar day while overdue.
    if (days == 0 || m_warnedOverdue.value(job.stJobName) == now.date())
        return;
    m_warnedOverdue.insert(job.stJobName, now.date());
    const QString text =
        Format(Translate(QStringLiteral("No run of \"%s\" has finished for %s days.")),
               {job.stJobName, QString::number(days)});
    AddEvent(text);
    m_host.Notify(NoticeOf(TNoticeKind::Overdue, job, text));
}

bool TScheduler::StartWaiting(TTick& tick) {
    auto& jobs = m_catalogue.Jobs();
    if (Options.Processing.RunOnlyOneJobAtATime) {
        // With one-at-a-time, only the first waiting job in catalogue order starts, and only when
        // nothing is active. The others stay waiting for later ticks.
        if (tick.Counts.Active == 0 && !tick.Waiting.isEmpty())
            return StartJob(*jobs[size_t(tick.Waiting.first())], tick);
        return true;
    }
    for (qsizetype index : tick.Waiting) {
        TJob& job = *jobs[size_t(index)];
        // Imaging reads whole drives: it runs alone, and waits while anything else runs.
        if (job.Kind() == TJobKind::DriveImage && tick.Counts.Active > 0)
            continue;
        if (!StartJob(job, tick))
            return false;
    }
    return true;
}

bool TScheduler::StartJob(TJob& job, TTick& tick) {
    // The timer is stopped while the elevated copy is launched. A result above 32 closes this
    // instance; otherwise the timer resumes and the start goes on unelevated.
    if (job.Kind() == TJobKind::DriveImage && !AppFlags().Elevated) {
        m_host.SetTimerEnabled(false);
        const int answer = Platform::current().children->startElevated(
            m_setup.ProgramPath, {QStringLiteral("/backup"), job.stJobName});
        if (answer > 32) {
            AppFlags().Quitting = true;
            m_host.CloseForElevatedRestart();
            return false;
        }
        m_host.SetTimerEnabled(true);
    }
    // A run of the same job by zembra-cli holds its lock: this start waits for its end.
    std::unique_ptr<JobRunLock> lock = JobRunLock::tryLock(job.stJobName);
    // Without the lock the job stays jsWaiting and is tried again each tick. m_reportedBusy keeps
    // the event to one per busy spell.
    if (!lock) {
        if (!m_reportedBusy.contains(job.stJobName)) {
            m_reportedBusy.insert(job.stJobName);
            AddEvent(Format(Translate(QStringLiteral(
                                "The job \"%s\" is being run by another Zembra Backup process; "
                                "it starts when that run ends.")),
                            {job.stJobName}));
        }
        return true;
    }
    m_reportedBusy.remove(job.stJobName);
    // The lock is kept in m_running for the whole run; NoticeEndedRun drops it once the job is
    // back to jsNone.
    m_running[job.stJobName] = std::move(lock);
    StartBackupRun(job);
    // The run is counted only if it is still active after Backup returns. A run that ended at once
    // will be noticed on the next tick.
    if (IsActiveStatus(job.JobStatus.load()))
        ++tick.Counts.Active;
    return true;
}

void TScheduler::NoticeEndedRun(TJob& job) {
    const auto running = m_running.find(job.stJobName);
    // Only runs this scheduler started are noticed, and only once their status is back to jsNone.
    // A clean finish gets no notice.
    if (running == m_running.end() || job.JobStatus.load() != jsNone)
        return;
    m_running.erase(running);
    const TJobResult& result = job.LastJobResult;
    if (result.Cancelled)
        m_host.Notify(NoticeOf(
            TNoticeKind::Cancelled, job,
            Format(Translate(QStringLiteral("\"%s\" backup is cancelled.")), {job.stJobName})));
    else if (result.ErrorsCount > 0)
        m_host.Notify(
            NoticeOf(TNoticeKind::EndedWithErrors, job,
                     Format(Translate(QStringLiteral(
                                "Backup job \"%s\" is finished with errors: %s error(s).")),
                            {job.stJobName, QString::number(result.ErrorsCount)})));
}

void TScheduler::BlockOrReleaseSleep(const TTick& tick) {
    const bool busy = tick.Counts.Active > 0 || !tick.Waiting.isEmpty();
    const bool wanted = tick.ScheduledSoon && Options.General.BlockSleepModeifJobIsScheduled;
    ISleepInhibitor& inhibitor = *Platform::current().sleepInhibitor;
    // Sleep is released only when nothing is active or waiting and no scheduled run wants the
    // block. It is blocked when either holds, and nothing changes in between.
    if (!busy && m_sleepBlocked && !wanted) {
        m_sleepBlocked = false;
        inhibitor.release();
    } else if ((busy || wanted) && !m_sleepBlocked) {
        // Asked once: a system without the service keeps the flag, as a refused call would.
        m_sleepBlocked = true;
        inhibitor.block();
    }
}

bool TScheduler::RestartAsAdministrator(const TTick& tick) {
    // The restart is tried only when nothing is active or waiting, so no run of this instance is
    // cut short.
    if (AppFlags().Elevated || !tick.NeedsAdmin || tick.Counts.Active > 0 ||
        !tick.Waiting.isEmpty())
        return true;
    m_host.SetTimerEnabled(false);
    QStringList arguments{QStringLiteral("/admin")};
    if (m_setup.StartedHidden)
        arguments << QStringLiteral("/hide");
    const int answer = Platform::current().children->startElevated(m_setup.ProgramPath, arguments);
    // Either way the user is not asked again while this instance runs.
    AppFlags().Elevated = true;
    if (answer > 32) {
        AppFlags().Quitting = true;
        m_host.CloseForElevatedRestart();
        return false;
    }
    m_host.SetTimerEnabled(true);
    return true;
}

// Undoes a pending power-off: the quit flag is cleared, and the timer, stopped when the countdown
// was shown, starts again.
void TScheduler::CancelShutdown() {
    m_shutdownPending = false;
    AppFlags().Quitting = false;
    m_host.SetTimerEnabled(true);
}

} // namespace zembra
