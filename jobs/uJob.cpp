#include "jobs/uJob.h"

#include "base/uAppFlags.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "jobs/uFileOperations.h"
#include "jobs/uJobLogs.h"
#include "jobs/uNetworkFuncs.h"
#include "settings/translation.h"
#include "settings/uOptions.h"

#include <algorithm>

namespace zembra {

void TCurrentFileOperationPath::Set(const QString& path) {
    const qsizetype n = std::min<qsizetype>(path.size(), kWrittenLength);
    const std::lock_guard guard(m_lock);
    std::copy_n(reinterpret_cast<const char16_t*>(path.constData()), n, m_chars.begin());
    std::fill(m_chars.begin() + n, m_chars.end(), u'\0');
}

QString TCurrentFileOperationPath::Text() const {
    const std::lock_guard guard(m_lock);
    const auto end = std::find(m_chars.begin(), m_chars.end(), u'\0');
    return QString(reinterpret_cast<const QChar*>(m_chars.data()),
                   qsizetype(end - m_chars.begin()));
}

TJob::TJob(const QString& JobName) : stJobName(JobName) {}

TJob::~TJob() {
    WaitForWorker();
}

void TJob::StartWorker(std::function<void()> body) {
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
    if (SettingsDamaged) {
        LastJobResult.Log.append(TimedLine(TranslateText(QStringLiteral("ERROR:")) +
                                           QLatin1Char(' ') + SettingsDamagedMessage(*this)));
        ++LastJobResult.ErrorsCount;
        LastJobResult.Cancelled = true;
        LastJobResult.EndTime = Now();
        AddEvent(SettingsDamagedMessage(*this));
        JobStatus = jsNone;
        return false;
    }
    AddEvent(Format(TranslateText(QStringLiteral("Starting the \"%s\" backup.")), {stJobName}));
    return true;
}

TStorageConnection TJob::ConnectForRemoval() {
    if (SettingsDamaged) {
        AddEvent(SettingsDamagedMessage(*this));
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
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
}

void TJob::OptionsToJobOptions() {
    JobOptions = Options;
}

void TJob::Cancel() {
    TJobStatus status = JobStatus.load();
    if (status == jsWaiting) {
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
    JobStatus.compare_exchange_strong(expected, jsPaused);
}

QString TJob::WorkingCopyPath() const {
    return CombinePath(JobOptions.General.PathForTempFiles, stJobName + QStringLiteral(".bmj"));
}

QString TJob::TranslateText(const QString& text) const {
    if (AppFlags().Quitting.load())
        return text;
    return LookupTranslation(JobOptions.Language.Translations, JobOptions.Language.iLanguage, text);
}

} // namespace zembra
