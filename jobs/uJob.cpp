#include "jobs/uJob.h"

#include "core/uAppFlags.h"
#include "core/uEventsLog.h"
#include "jobs/uNetworkFuncs.h"
#include "settings/translation.h"
#include "settings/uOptions.h"

namespace zembra {

void TCurrentFileOperationPath::Set(const QString& path) {
    const qsizetype n = std::min<qsizetype>(path.size(), kWrittenLength);
    const uint32_t start = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(start + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (qsizetype i = 0; i < kCapacity; ++i)
        m_chars[size_t(i)].store(i < n ? path[i].unicode() : u'\0', std::memory_order_relaxed);
    m_sequence.store(start + 2, std::memory_order_release);
}

QString TCurrentFileOperationPath::Text() const {
    std::array<char16_t, kCapacity> copy{};
    // A writer replaces the path at most once per file; a few tries always find a quiet moment,
    // and a display can live with the last read if they do not.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const uint32_t before = m_sequence.load(std::memory_order_acquire);
        for (size_t i = 0; i < copy.size(); ++i)
            copy[i] = m_chars[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before % 2 == 0 && m_sequence.load(std::memory_order_relaxed) == before)
            break;
    }
    size_t length = 0;
    while (length < copy.size() && copy[length] != u'\0')
        ++length;
    return QString(reinterpret_cast<const QChar*>(copy.data()), qsizetype(length));
}

TJob::TJob(const QString& JobName) : stJobName(JobName) {}

TJob::~TJob() = default;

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

void TJob::Pause() {
    if (!CanPause)
        return;
    TJobStatus expected = jsRunning;
    JobStatus.compare_exchange_strong(expected, jsPaused);
}

QString TJob::TranslateText(const QString& text) const {
    if (AppFlags().Quitting.load())
        return text;
    return LookupTranslation(JobOptions.Language.Translations, JobOptions.Language.iLanguage, text);
}

TJob_FilesAndFolders::TJob_FilesAndFolders(const QString& JobName) : TJob(JobName) {
    NewSubfolderIsCreatedForEachBackup = true;
}

TJob_DriveImage::TJob_DriveImage(const QString& JobName) : TJob(JobName) {
    CanPause = false;
}

} // namespace zembra
