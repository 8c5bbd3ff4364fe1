/*
 * Holds the shared core of a backup job. The main thread starts runs and removals, and cancels or
 * pauses them by atomic changes of JobStatus, while one worker thread per job does the work.
 * BeginBackup and ConnectForRemoval both refuse a job whose settings are damaged. Both copy the
 * options into JobOptions, which TranslateText and later steps then read. StartWorker and the
 * destructor join the previous worker first. The current path passes between threads under a lock
 * in a fixed array.
 */
#include "jobs/uJob.h"

#include "base/uAppFlags.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "jobs/uJobLogs.h"
#include "jobs/uNetworkFuncs.h"
#include "platform/PathDialect.h"
#include "settings/uOptions.h"
#include "settings/uTranslation.h"

#include <algorithm>

namespace zembra {

void TCurrentFileOperationPath::Set(const QString& path) {
    // The length is clamped to 256 of the 260 slots, so at least four zeros always end the text; a
    // 300-character path reads back as its first 256.
    const qsizetype n = std::min<qsizetype>(path.size(), kWrittenLength);
    const std::lock_guard guard(m_lock);
    std::copy_n(reinterpret_cast<const char16_t*>(path.constData()), n, m_chars.begin());
    // Zeroing the tail keeps a shorter path from showing the end of the previous one: "C:\a"
    // written after "C:\abc" would otherwise read "C:\abc".
    std::fill(m_chars.begin() + n, m_chars.end(), u'\0');
}

QString TCurrentFileOperationPath::Text() const {
    const std::lock_guard guard(m_lock);
    // Text ends at the first zero, so a path holding a zero character is cut there.
    const auto end = std::find(m_chars.begin(), m_chars.end(), u'\0');
    return QString(reinterpret_cast<const QChar*>(m_chars.data()),
                   qsizetype(end - m_chars.begin()));
}

TJob::TJob(const QString& JobName) : stJobName(JobName) {}

TJob::~TJob() {
    // Waiting here keeps a running worker from outliving the job it works on.
    WaitForWorker();
}

void TJob::StartWorker(std::function<void()> body) {
    // The old thread must be joined before the assignment: assigning over a joinable std::thread
    // calls std::terminate.
    WaitForWorker();
    m_worker = std::thread(std::move(body));
}

bool TJob::BeginBackup() {
    ResetRunCounters();
    JobStatus = jsRunning;
    JobOperation = joBackup;
    OptionsToJobOptions();
    // A run that follows another of this job within the same second starts with the next one.
    LastJobResult.StartTime = RunStartTime(*this);
    LastJobResult.EndTime = 0;
    LastJobResult.Cancelled = false;
    LastJobResult.ErrorsCount = 0;
    LastJobResult.WarningsCount = 0;
    LastJobResult.Log.clear();
    // The check comes after the status and result reset, so a refused run still leaves a finished
    // result with one error, marked cancelled.
    if (SettingsDamaged) {
        LastJobResult.Log.append(TimedLine(TranslateText(QStringLiteral("ERROR:")) +
                                           QLatin1Char(' ') + SettingsDamagedMessage(*this)));
        ++LastJobResult.ErrorsCount;
        LastJobResult.Cancelled = true;
        LastJobResult.EndTime = Now();
        AddEvent(SettingsDamagedMessage(*this));
        // No worker starts, so the status goes straight back to idle.
        JobStatus = jsNone;
        return false;
    }
    AddEvent(Format(TranslateText(QStringLiteral("Starting the \"%s\" backup.")), {stJobName}));
    return true;
}

bool IsRootedPath(const QString& path) {
    const QString plain = stripExtendedLengthPrefix(path);
    QString rest;
    if (plain.startsWith(QStringLiteral("\\\\"))) {
        // \\server\share and below: server and share are single names.
        const QStringList parts = plain.mid(2).split(QLatin1Char('\\'));
        if (parts.size() < 2 || !isSingleName(parts[0]) || !isSingleName(parts[1]))
            return false;
        rest = parts.mid(2).join(QLatin1Char('\\'));
    } else if (!driveLetterOf(plain).isNull()) {
        // This drops the two characters of the drive, as in "E:".
        rest = plain.mid(2);
        if (rest.startsWith(QLatin1Char('\\')))
            rest.remove(0, 1);
    } else {
        return false;
    }
    // The trailing separator is dropped first, so "E:\Backups\" is checked like "E:\Backups".
    if (rest.endsWith(QLatin1Char('\\')))
        rest.chop(1);
    return isContainedRelativePath(rest, true);
}

TStorageConnection TJob::ConnectForRemoval() {
    if (SettingsDamaged) {
        AddEvent(SettingsDamagedMessage(*this));
        return {};
    }
    // The job folder is the destination joined with the job name: only a single name under a
    // rooted destination keeps the removal to the job's own folder and job file, whatever a
    // damaged or hostile job file holds.
    if (!isSingleName(stJobName) || !IsRootedPath(DestinationPath)) {
        AddEvent(Format(TranslateText(QStringLiteral(
                            "The job \"%s\" names no folder of its own on the storage: nothing "
                            "is removed there.")),
                        {stJobName}));
        return {};
    }
    OptionsToJobOptions();
    JobOperation = joRemove;
    TStorageConnection connection = ConnectToStorage();
    if (!connection.Connected())
        AddEvent(connection.Error);
    return connection;
}

void TJob::WaitForWorker() {
    // A worker waiting on itself would deadlock (join throws), so the join is skipped on the
    // worker's own thread.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
}

void TJob::OptionsToJobOptions() {
    JobOptions = Options;
    ApplyJobOwnOptions(OwnOptions, JobOptions);
}

void TJob::Cancel() {
    TJobStatus status = JobStatus.load();
    if (status == jsWaiting) {
        // The result is only rewritten when the job was still waiting at the swap; the run's start
        // and end are both the moment of cancelling.
        if (JobStatus.compare_exchange_strong(status, jsNone)) {
            const TDateTime now = Now();
            LastJobResult.StartTime = now;
            LastJobResult.EndTime = now;
            LastJobResult.Log.clear();
        }
        return;
    }
    // Compare and swap: a run that ends at this moment must not be left in jsCancelling.
    while (status == jsRunning || status == jsPaused) {
        // On failure the weak exchange reloads status, so the loop ends once the run has left
        // running or paused, and it retries after a spurious failure.
        if (JobStatus.compare_exchange_weak(status, jsCancelling)) {
            CancelCurrentFileOperation.store(-1);
            AddEvent(Translate(QStringLiteral("Cancelling")) + QStringLiteral(" (") + stJobName +
                     QLatin1Char(')'));
            return;
        }
    }
}

void TJob::ResetRunCounters() {
    ExpectedBytesTotal = -1;
    ExpectedFilesTotal = -1;
    CurrentBackupSize = 0;
    CurrentBytesCopied = 0;
    CurrentBackupFilesProcessed = 0;
    CountersSince = Now();
}

void TJob::SetExpectedTotal(int64_t files, int64_t bytes) {
    ExpectedFilesTotal = files;
    ExpectedBytesTotal = bytes;
}

void TJob::Pause() {
    if (!CanPause)
        return;
    TJobStatus expected = jsRunning;
    // This only moves running to paused; a job that is paused, cancelling or idle keeps its
    // status.
    JobStatus.compare_exchange_strong(expected, jsPaused);
}

QString TJob::WorkingCopyPath() const {
    return CombinePath(JobOptions.General.PathForTempFiles, stJobName + QStringLiteral(".bmj"));
}

QString TJob::TranslateText(const QString& text) const {
    // While the program quits, texts are returned untranslated and the table is not read.
    if (AppFlags().Quitting.load())
        return text;
    return LookupTranslation(JobOptions.Language.Translations, JobOptions.Language.iLanguage, text);
}

} // namespace zembra
