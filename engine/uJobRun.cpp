/*
 * Shared plumbing for a files-and-folders run on its worker thread. WaitWhilePaused polls the
 * job's status once a second. The log helpers append lines to the job's last result, and each
 * error line also raises the error count. ExecuteSteps runs the steps; an escaping exception
 * becomes one logged error and cancels the run. It then always runs the finish step and hands the
 * job back idle.
 */
#include "engine/uJobRun.h"

#include "base/uFormat.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJobLogs.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"

#include <thread>

namespace zembra {

bool WaitWhilePaused(const TJob& job) {
    // Polls instead of waiting on a signal. Any status other than paused ends the wait, and only
    // cancelling turns into a false result.
    while (job.JobStatus == jsPaused) {
        Platform::current().clock->sleepMs(1000);
        std::this_thread::yield();
    }
    return job.JobStatus != jsCancelling;
}

void LogRefusedValue(TJob& job, const QString& value, const QString& source) {
    job.LastJobResult.Log.append(
        TimedLine(job.TranslateText(QStringLiteral("ERROR:")) + QLatin1Char(' ') +
                  Format(job.TranslateText(QStringLiteral(
                             "\"%s\" from %s would lead outside its folder and is not used.")),
                         {value, source})));
    ++job.LastJobResult.ErrorsCount;
}

TJobRun::TJobRun(TJob_FilesAndFolders& job) : m_job(job), m_fs(*Platform::current().fileSystem) {}

void TJobRun::LogTimed(const QString& text) {
    Log(TimedLine(text));
}

void TJobRun::LogError(const QString& text) {
    LogTimed(T(QStringLiteral("ERROR:")) + QLatin1Char(' ') + text);
    ++m_job.LastJobResult.ErrorsCount;
}

void TJobRun::ExecuteSteps(const std::function<void()>& steps,
                           const std::function<void()>& finish) {
    try {
        steps();
    } catch (const TRunError& e) {
        LogError(e.Text());
        Cancel();
    } catch (const std::exception& e) {
        LogError(ExceptionText(e));
        Cancel();
    }
    try {
        finish();
    } catch (const std::exception& e) {
        LogError(ExceptionText(e));
    }
    // Set only after finish, so nothing the finish step logs can land after the job is idle again.
    m_job.JobStatus = jsNone;
}

} // namespace zembra
