// zembra-cli scheduler: the desktop program's scheduler in the foreground, without windows.
#include "app/cli/CliSupport.h"

#include "base/uAppFlags.h"
#include "core/uScheduler.h"
#include "core/uShutdown.h"
#include "platform/Platform.h"
#include "platform/SingleInstance.h"

#include <unistd.h>

namespace zembra::cli {

namespace {

// The window's part, on standard error: events as they come, notices, the countdown.
class HeadlessHost final : public ISchedulerHost {
public:
    void Refresh(const TSchedulerCounts&) override { PrintPendingEvents(); }
    void SetTimerEnabled(bool enabled) override { TimerEnabled = enabled; }
    void ShowShutdownCountdown() override {
        if (CountingDown)
            return;
        CountingDown = true;
        Countdown.Start();
        Err(Countdown.Message());
    }
    // Never asked: this scheduler runs drive images itself.
    void CloseForElevatedRestart() override {}
    void Notify(const TSchedulerNotice& notice) override {
        Err(QStringLiteral("NOTICE: ") + notice.Text);
    }

    bool TimerEnabled = true;
    bool CountingDown = false;
    TShutdownCountdown Countdown;
};

// One second of the power-off countdown; true once the computer is being turned off.
bool CountdownSecond(HeadlessHost& host, TScheduler& scheduler) {
    switch (host.Countdown.Tick()) {
    case TShutdownCountdown::TStep::Counting: {
        const int left = host.Countdown.Remaining();
        if (left % 10 == 0 || left <= 5)
            Err(host.Countdown.Message());
        return false;
    }
    case TShutdownCountdown::TStep::PoweredOff:
        Err(Tr(QStringLiteral("The computer is being turned off.")));
        return true;
    case TShutdownCountdown::TStep::Refused:
        Err(Tr(QStringLiteral("The system refused to turn the computer off; scheduling goes on.")));
        host.CountingDown = false;
        scheduler.CancelShutdown();
        return false;
    }
    return false;
}

} // namespace

int SchedulerCommand(TJobCatalogue& catalogue, const QStringList&) {
    ISingleInstance& instance = *Platform::current().singleInstance;
    SystemError error;
    switch (instance.acquire(&error)) {
    case ISingleInstance::Acquire::Failed:
        Err(Tr(QStringLiteral("The scheduler's lock cannot be taken: %s"), {error.text}));
        return kNotStarted;
    case ISingleInstance::Acquire::AlreadyExists: {
        const QString holder = instance.holderDescription();
        Err(holder.isEmpty()
                ? Tr(QStringLiteral("Another Zembra Backup already schedules the jobs; only one "
                                    "may."))
                : Tr(QStringLiteral("Another Zembra Backup already schedules the jobs: %s; only "
                                    "one may."),
                     {holder}));
        return kNotStarted;
    }
    case ISingleInstance::Acquire::Created:
        break;
    }
    instance.describeHolder(
        Tr(QStringLiteral("the headless scheduler (zembra-cli scheduler, process %s)"),
           {QString::number(::getpid())}));
    // Nobody is there to answer a password prompt: drive images run in this process, with its
    // rights.
    AppFlags().Elevated = true;

    const sigset_t stopSignals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    HeadlessHost host;
    TScheduler scheduler(catalogue, host, TSchedulerSetup{});
    Err(Tr(QStringLiteral("Scheduling %s job(s). Ctrl-C or SIGTERM stops."),
           {QString::number(catalogue.Count())}));
    while (!WaitForStopSignal(stopSignals, 1000)) {
        if (host.CountingDown) {
            if (CountdownSecond(host, scheduler))
                return kFinished;
        } else if (host.TimerEnabled) {
            scheduler.Tick();
        }
    }
    // As Quit does: running jobs are cancelled and given a few seconds to stop.
    Err(Tr(QStringLiteral("Stopping the scheduler.")));
    AppFlags().Quitting = true;
    CancelAllAndWait(catalogue, 5000);
    PrintPendingEvents();
    return kFinished;
}

} // namespace zembra::cli
