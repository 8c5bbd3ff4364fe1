#pragma once

#include "engine/uJob_FilesAndFolders.h"
#include "platform/FileSystem.h"

#include <QString>

#include <functional>
#include <stdexcept>

namespace zembra {

// A failure the run cannot go on from: its text is logged after "ERROR:" and the run ends
// cancelled, leaving the storage as it is.
class TRunError : public std::runtime_error {
public:
    explicit TRunError(const QString& text)
        : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& Text() const { return m_text; }

private:
    QString m_text;
};

// Sleeps while the user has paused the job; false once the run is cancelling.
bool WaitWhilePaused(const TJob& job);

// A name or path read from `source` (a file on the storage) that would lead outside its folder:
// an error line names both, and the caller never uses the value.
void LogRefusedValue(TJob& job, const QString& value, const QString& source);

// What every run of a files-and-folders job does alike on its worker thread: it reacts to the
// Cancel command through the job's status and writes the job's run log.
class TJobRun {
protected:
    explicit TJobRun(TJob_FilesAndFolders& job);

    bool Cancelling() const { return m_job.JobStatus == jsCancelling; }
    void Cancel() { m_job.JobStatus = jsCancelling; }
    QString T(const QString& text) const { return m_job.TranslateText(text); }
    void Log(const QString& line) { m_job.LastJobResult.Log.append(line); }
    void LogTimed(const QString& text);
    void LogError(const QString& text);
    void LogRefused(const QString& value, const QString& source) {
        LogRefusedValue(m_job, value, source);
    }
    bool WaitWhilePaused() const { return zembra::WaitWhilePaused(m_job); }

    // The frame of every run: `steps` stop at the first error, which is one error line and
    // cancels the run; `finish` closes the run whatever happened (an error of its own is one more
    // line), and the job is handed back idle as the run's last act.
    void ExecuteSteps(const std::function<void()>& steps, const std::function<void()>& finish);

    TJob_FilesAndFolders& m_job;
    IFileSystem& m_fs;
};

} // namespace zembra
