#pragma once

#include "core/uJobCatalogue.h"
#include "core/uStartConditions.h"
#include "platform/JobRunLock.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <memory>

namespace zembra {

// What a tick hands to the status bar.
struct TSchedulerCounts {
    int Jobs = 0;
    int Active = 0; // running, cancelling or paused
    int Cancelled = 0;
    friend bool operator==(const TSchedulerCounts&, const TSchedulerCounts&) = default;
};

// What the user hears about without looking at the window, once per run.
enum class TNoticeKind : uint8_t {
    EndedWithErrors,
    Cancelled,
    MissedStartDropped,
    HeldBack,
    Overdue
};

struct TSchedulerNotice {
    TNoticeKind Kind = TNoticeKind::EndedWithErrors;
    QString JobName;
    QString Text; // translated
};

// Whoever runs the scheduler: the desktop window, or the headless loop of zembra-cli.
class ISchedulerHost {
public:
    virtual ~ISchedulerHost() = default;
    // The pending events shown, the rows and command states redrawn, the counts shown.
    virtual void Refresh(const TSchedulerCounts& counts) = 0;
    virtual void SetTimerEnabled(bool enabled) = 0;
    // Shows the power-off countdown unless it already shows (the timer is stopped by then).
    virtual void ShowShutdownCountdown() = 0;
    // An elevated instance has taken over and the quitting flag is set: close.
    virtual void CloseForElevatedRestart() = 0;
    virtual void Notify(const TSchedulerNotice& notice) = 0;
};

struct TSchedulerSetup {
    // The program an elevated restart starts (a host path).
    QString ProgramPath;
    // This instance was started hidden: an administrator restart starts hidden too.
    bool StartedHidden = false;
};

// Whether a job's latest past scheduled start `moment` (a wall-clock time) is due now.
enum class TDueDecision : uint8_t { NotDue, Due, MissedStartDropped };
TDueDecision DueDecision(const TJob& job, TDateTime moment, const QDateTime& now);

// Real milliseconds from the first instant the local clock showed `moment` until `now`: a
// moment the clocks skip counts from the jump over it, one they repeat from its first showing.
qint64 MsSinceWallClockMoment(TDateTime moment, const QDateTime& now);

bool IsActiveStatus(TJobStatus status);
bool AnyJobActive(const TJobCatalogue& catalogue);
// Starts the backup of a job of either kind: it runs on its worker when this returns.
void StartBackupRun(TJob& job);
// Quitting: cancels every active job, then waits until none is active or `ms` have passed,
// keeping the event loop turning (when there is one).
void CancelAllAndWait(TJobCatalogue& catalogue, int ms);

// The once-a-second decision of what starts: due jobs are queued, waiting jobs started (one at
// a time or together), drive-image work restarted elevated, the computer kept awake while jobs
// run or are about to, and the power-off armed and fired at the end of the day's last run.
class TScheduler {
public:
    TScheduler(TJobCatalogue& catalogue, ISchedulerHost& host, TSchedulerSetup setup);
    ~TScheduler();
    TScheduler(const TScheduler&) = delete;
    TScheduler& operator=(const TScheduler&) = delete;

    void Tick();

    // A tick is running: commands that change jobs wait for its end.
    bool TickBusy() const { return m_tickBusy; }
    bool ShutdownPending() const { return m_shutdownPending; }
    bool SleepBlocked() const { return m_sleepBlocked; }
    // The countdown's Cancel: no power-off until a job arms it again, scheduling resumes.
    void CancelShutdown();

private:
    struct TTick;
    void VisitJob(TJob& job, qsizetype index, TTick& tick);
    void DecideDue(TJob& job, const QDateTime& now);
    // A start the scheduler wants (due, or its destination appeared): queued, or held back
    // while the job's conditions say so. True when queued.
    bool RequestStart(TJob& job, const QDateTime& now);
    void WarnIfOverdue(const TJob& job, const QDateTime& now);
    // False when the tick must end here (an elevated instance took over).
    bool StartWaiting(TTick& tick);
    bool StartJob(TJob& job, TTick& tick);
    void BlockOrReleaseSleep(const TTick& tick);
    // False when the tick must end here.
    bool RestartAsAdministrator(const TTick& tick);
    // A run this scheduler started or saw has ended: its notice, and its run lock released.
    void NoticeEndedRun(TJob& job);

    TJobCatalogue& m_catalogue;
    ISchedulerHost& m_host;
    TSchedulerSetup m_setup;
    bool m_tickBusy = false;
    bool m_shutdownPending = false;
    bool m_sleepBlocked = false;
    // Runs started here, by job name, with the lock that keeps other processes off the job.
    std::map<QString, std::unique_ptr<JobRunLock>> m_running;
    // The dropped start moment each job was last reported for.
    QHash<QString, TDateTime> m_reportedMissed;
    // Jobs whose start waits for another process's run, reported once.
    QSet<QString> m_reportedBusy;
    // Starts held back by the job's conditions, by job name: since when and why (reported
    // once per reason).
    struct THeld {
        TDateTime Since = 0;
        THoldReason Reason = THoldReason::None;
    };
    QHash<QString, THeld> m_held;
    TDestinationWatch m_destinations;
    QSet<QString> m_appeared; // this tick's
    // The day each overdue job was last warned about.
    QHash<QString, QDate> m_warnedOverdue;
};

} // namespace zembra
