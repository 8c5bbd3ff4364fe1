#include "jobs/uFileOperations.h"

#include "base/uFormat.h"
#include "jobs/uJob.h"
#include "jobs/uJobLogs.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

#include <algorithm>

namespace zembra {

namespace {

// An error of one attempt: the text that goes after "ERROR:" in the run log, its code and the
// path it concerns.
struct TAttemptError {
    QString Message;
    int Code = 0;
    QString Path;
};

[[noreturn]] void raise(const SystemError& error, const QString& path) {
    throw TAttemptError{error.text, error.code, path};
}

void raiseIfFailed(const SystemError& error, const QString& path) {
    if (error.failed())
        raise(error, path);
}

// The bytes of one copy in the run's progress: added as the copy moves them (never beyond the
// size the file had when it was opened), made whole when the copy succeeds, and taken back when
// it fails, so the count is what reached its target.
class TCopiedBytes {
public:
    explicit TCopiedBytes(std::atomic<int64_t>& total) : m_total(total) {}
    TCopiedBytes(const TCopiedBytes&) = delete;
    TCopiedBytes& operator=(const TCopiedBytes&) = delete;

    void Expect(qint64 size) { m_expected = std::max<qint64>(size, 0); }
    void Transferred(qint64 transferred) {
        const qint64 now = std::clamp<qint64>(transferred, 0, m_expected);
        if (now > m_added) {
            m_total += now - m_added;
            m_added = now;
        }
    }
    void Succeeded() {
        m_total += m_expected - m_added;
        m_added = m_expected;
    }
    void Failed() {
        m_total -= m_added;
        m_added = 0;
    }

private:
    std::atomic<int64_t>& m_total;
    qint64 m_expected = 0;
    qint64 m_added = 0;
};

// `counted`: the copy's bytes count in the run's progress as they move.
CopyOptions CopyOptionsOf(TJob& job, TCopiedBytes* counted = nullptr) {
    return {&job.CancelCurrentFileOperation,
            job.JobOptions.Processing.DontUseBufferingForCopyOperations,
            [&job, counted](qint64 transferred, qint64 total) {
                job.CurrentFileOperationProgress = CopyPercentage(transferred, total);
                if (counted)
                    counted->Transferred(transferred);
            },
            {},
            false,
            job.CopyHash};
}

} // namespace

qint64 FileSizeOf(const QString& path) {
    const IFileSystem& fs = *Platform::current().fileSystem;
    DirectoryEntry entry;
    if (!fs.entryInfo(ExtendedLengthPath(path, false), entry) || entry.isDirectory())
        return -1;
    return entry.size;
}

bool ForceDeleteShell(const QString& path) {
    IFileSystem& fs = *Platform::current().fileSystem;
    if (fs.attributes(path) == INVALID_FILE_ATTRIBUTES)
        throw std::runtime_error("Failed to create shell item: " + path.toStdString());
    return !fs.forceDelete(path).failed();
}

int CopyPercentage(qint64 transferred, qint64 total) {
    if (total <= 0)
        return 0;
    const qint64 scaled = transferred * 100;
    const qint64 whole = scaled / total;
    const qint64 twiceRest = 2 * (scaled % total);
    if (twiceRest > total || (twiceRest == total && whole % 2 != 0))
        return int(whole + 1);
    return int(whole);
}

bool IsInternalFile(const QString& path) {
    const QString name = fileNameOf(path);
    return name.endsWith(QLatin1String(".bmj")) || name.endsWith(QLatin1String(".kwl"));
}

namespace {

// One call of FileOperation: the action of each kind, one attempt at a time.
class TFileOperationRun {
public:
    TFileOperationRun(TJob& job, TFileOperationType kind, const QString& local,
                      const QString& remote, bool logError)
        : m_job(job), m_fs(*Platform::current().fileSystem), m_options(job.JobOptions),
          m_kind(kind), m_local(local), m_remote(remote), m_logError(logError) {}

    TOperationResult Run(int retryCount);

private:
    // How an attempt ended short of success without an error to retry.
    enum class TStop { None, LocalAccess };

    TStop Attempt();
    TStop CopyToDestination();
    TStop CopyThroughTempFolder();
    void CopyFromDestination();
    void RemoveFile();
    void RemoveFolder();
    void CreateFolder();
    void Rename();

    // Whether a failure concerns the one item (refused, or gone from a folder that is still
    // there) rather than the destination.
    bool IsOneItem(const TAttemptError& error) const;
    QString RefusalText(const TAttemptError& error) const;

    void LogLine(const QString& text, const QString& path) {
        m_job.LastJobResult.Log.append(
            TimedLine(m_job.TranslateText(text) + QLatin1Char(' ') + path));
    }
    void LogError(QString message) {
        message.remove(QStringLiteral("\r\n"));
        m_job.LastJobResult.Log.append(
            TimedLine(m_job.TranslateText(QStringLiteral("ERROR:")) + QLatin1Char(' ') + message));
        ++m_job.LastJobResult.ErrorsCount;
    }
    void ClearReadOnly(const QString& hostPath, const QString& shown) {
        const uint32_t attributes = m_fs.attributes(hostPath);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            LogLine(QStringLiteral("Removing the read-only attribute:"), shown);
            m_fs.setAttributes(hostPath, 0);
        }
    }
    bool Cancelling() const { return m_job.JobStatus.load() == jsCancelling; }

    TJob& m_job;
    IFileSystem& m_fs;
    const TOptions& m_options;
    TFileOperationType m_kind;
    const QString& m_local;
    const QString& m_remote;
    const bool m_logError;
    // The copy through the temporary folder goes straight from the source: the host copy
    // writes beside the target and renames only when complete, so the destination never holds
    // a torn file, and a failure on the source's side still ends it as a local failure.
    bool m_direct = false;
    bool m_copyLineWritten = false;
    SystemError m_sourceFailure;
    // The bytes of the run's own files (a source's copy, a restored file) as they move.
    TCopiedBytes m_copied{m_job.CurrentBytesCopied};
};

TOperationResult TFileOperationRun::Run(int retryCount) {
    m_job.CancelCurrentFileOperation = 0;
    m_job.CurrentFileOperationType = m_kind;
    m_job.CurrentFileOperationProgress = 0;
    const bool copiesToDestination = m_kind == atCopyFromLocalToRemoteFile ||
                                     m_kind == atCopyFromLocalToRemoteFileThroughTempFolder;
    m_job.CurrentFileOperationPath.Set(copiesToDestination ? m_local : m_remote);

    if (m_kind == atCopyFromLocalToRemoteFileThroughTempFolder &&
        CopyThroughTempFolder() == TStop::LocalAccess)
        return orERROR_LocalAccess;

    int counter = 0;
    m_job.CurrentFileOperationType = m_kind;
    m_job.CurrentFileOperationProgress = 0;
    TOperationResult result = orERROR_RemoteAccess;
    // A cancel that reached the job just before this operation cleared the flag still ends the
    // retries: a cancelling job does not wait for a destination to come back.
    while (result != orSuccess && m_job.CancelCurrentFileOperation == 0 && counter <= retryCount &&
           !(counter > 0 && Cancelling())) {
        if (counter > 0) {
            const int wait = m_options.Processing.IfDestinationNotAvailable_Wait_Sec;
            m_job.LastJobResult.Log.append(
                TimedLine(Format(m_job.TranslateText(QStringLiteral("Retry after %s seconds.")),
                                 {QString::number(wait)})));
            IClock& clock = *Platform::current().clock;
            for (qint64 left = qint64(std::max(wait, 0)) * 1000; left > 0 && !Cancelling();
                 left -= 1000)
                clock.sleepMs(std::min<qint64>(left, 1000), &m_job.CancelCurrentFileOperation);
        }
        ++counter;
        try {
            if (Attempt() == TStop::LocalAccess) {
                if (m_sourceFailure.failed()) {
                    const bool locked = m_sourceFailure.code == WinError::SharingViolation ||
                                        m_sourceFailure.code == WinError::LockViolation;
                    if (m_logError && !(m_options.Processing.SkipLockedFiles && locked))
                        LogError(m_sourceFailure.text);
                    m_job.CurrentFileOperationProgress = 0;
                    m_job.CancelCurrentFileOperation = 0;
                }
                return orERROR_LocalAccess;
            }
            result = orSuccess;
        } catch (const TAttemptError& error) {
            // One file the destination will not take is no outage: no wait, no retry.
            if (m_job.CancelCurrentFileOperation == 0 && IsOneItem(error)) {
                // Bytes the copy's hash refused: the verification that refused them names the
                // file and its set itself.
                if (m_logError && error.Code != WinError::Crc)
                    LogError(RefusalText(error));
                result = orERROR_Refused;
                break;
            }
            if (m_logError)
                LogError(error.Message);
        }
    }
    m_job.CancelCurrentFileOperation = 0;
    return result;
}

bool TFileOperationRun::IsOneItem(const TAttemptError& error) const {
    switch (failureScopeOf(error.Code)) {
    case FailureScope::OneItem:
        return true;
    case FailureScope::Destination:
        return false;
    case FailureScope::NotFound:
        break;
    }
    // Not there: the one item, when the folder it was to be in (or read from) still is; a
    // folder made with its parents, or a destination whose folders vanished, is an outage.
    if (m_kind == atCreateRemoteFolder || error.Path.isEmpty())
        return false;
    const QString parent = error.Path.left(error.Path.lastIndexOf(QLatin1Char('\\')));
    return !parent.isEmpty() && m_fs.directoryExists(ExtendedLengthPath(parent, true));
}

QString TFileOperationRun::RefusalText(const TAttemptError& error) const {
    QString text;
    QString path = m_remote;
    switch (m_kind) {
    case atCopyFromLocalToRemoteFile:
    case atCopyFromLocalToRemoteFileThroughTempFolder:
        text = QStringLiteral("The destination does not accept the file:");
        path = m_local;
        break;
    case atCopyFromRemoteToLocalFile:
        if (error.Path == m_local) {
            text = QStringLiteral("Unable to write the file:");
            path = m_local;
        } else {
            text = QStringLiteral("Unable to read the file:");
        }
        break;
    case atRemoveRemoteFile:
        text = QStringLiteral("Unable to remove the file:");
        break;
    case atRemoveRemoteEmptyFolder:
    case atRemoveRemoteNotEmptyFolder:
        text = QStringLiteral("Unable to remove the directory:");
        break;
    case atCreateRemoteFolder:
        text = QStringLiteral("The destination does not accept the directory:");
        break;
    case atRenameRemoteFolder:
    case atRenameRemoteFile:
        text = QStringLiteral("Unable to rename:");
        break;
    case atNone_WaitingForReconnection:
    case atNone:
        break;
    }
    return m_job.TranslateText(text) + QLatin1Char(' ') + path + QStringLiteral(" (") +
           error.Message + QLatin1Char(')');
}

TFileOperationRun::TStop TFileOperationRun::Attempt() {
    switch (m_kind) {
    case atCopyFromLocalToRemoteFile:
    case atCopyFromLocalToRemoteFileThroughTempFolder:
        return CopyToDestination();
    case atCopyFromRemoteToLocalFile:
        CopyFromDestination();
        break;
    case atRemoveRemoteFile:
        RemoveFile();
        break;
    case atRemoveRemoteEmptyFolder:
    case atRemoveRemoteNotEmptyFolder:
        RemoveFolder();
        break;
    case atCreateRemoteFolder:
        CreateFolder();
        break;
    case atRenameRemoteFolder:
    case atRenameRemoteFile:
        Rename();
        break;
    case atNone_WaitingForReconnection:
    case atNone:
        break;
    }
    return TStop::None;
}

TFileOperationRun::TStop TFileOperationRun::CopyThroughTempFolder() {
    LogLine(QStringLiteral("Copying the file:"), m_local);
    if (!m_fs.fileExists(ExtendedLengthPath(m_local, false))) {
        if (m_logError)
            LogError(m_job.TranslateText(QStringLiteral("The file does not exist.")));
        m_job.CurrentFileOperationProgress = 0;
        return TStop::LocalAccess;
    }
    m_direct = true;
    m_kind = atCopyFromLocalToRemoteFile;
    m_copyLineWritten = true;
    return TStop::None;
}

TFileOperationRun::TStop TFileOperationRun::CopyToDestination() {
    if (!m_copyLineWritten &&
        !(m_options.Logging.DontLogCopyingInternalFiles && IsInternalFile(m_local)))
        LogLine(QStringLiteral("Copying the file:"), m_local);
    m_copyLineWritten = false;
    const QString from = ExtendedLengthPath(m_local, false);
    const QString to = ExtendedLengthPath(m_remote, false);
    CopyOptions copyOptions = CopyOptionsOf(m_job, m_direct ? &m_copied : nullptr);
    qint64 counted = 0;
    if (m_direct) {
        copyOptions.targetIsNew = m_job.CopyTargetsAreNew.load();
        // Only a source that opened reaches the target, as when the data came from a
        // temporary copy.
        copyOptions.sourceOpened = [&](qint64 size) {
            if (!copyOptions.targetIsNew)
                ClearReadOnly(to, m_remote);
            counted = std::max<qint64>(size, 0);
            m_job.CurrentBackupSize += counted;
            m_copied.Expect(size);
        };
    } else {
        if (!m_fs.fileExists(from)) {
            if (m_logError)
                LogError(m_job.TranslateText(QStringLiteral("The file does not exist.")) +
                         QLatin1Char(' ') + m_local);
            return TStop::LocalAccess;
        }
        ClearReadOnly(to, m_remote);
        // Counted before the copy, and taken back when the copy fails: the run's size is what
        // reached the destination. (The progress counts the bytes as they move.)
        counted = std::max<qint64>(FileSizeOf(m_local), 0);
        m_job.CurrentBackupSize += counted;
    }
    const SystemError error = m_fs.copyFile(from, to, copyOptions);
    if (!error.failed()) {
        if (m_direct)
            m_copied.Succeeded();
        return TStop::None;
    }
    m_job.CurrentBackupSize -= counted;
    m_copied.Failed();
    if (m_direct && error.sourceSide) {
        m_sourceFailure = error;
        return TStop::LocalAccess;
    }
    raise(error, error.sourceSide ? m_local : m_remote);
}

void TFileOperationRun::CopyFromDestination() {
    if (!(m_options.Logging.DontLogCopyingInternalFiles && IsInternalFile(m_local)))
        LogLine(QStringLiteral("Copying the file:"), m_remote);
    const QString from = ExtendedLengthPath(m_remote, false);
    const QString to = ExtendedLengthPath(m_local, false);
    if (!m_fs.fileExists(from))
        throw TAttemptError{m_job.TranslateText(QStringLiteral("The file does not exist.")),
                            WinError::FileNotFound, m_remote};
    ClearReadOnly(to, m_local);
    // A restore counts what it brings back; a run's fetches of its own catalogue do not.
    const bool counts = m_job.CountCopiesFromDestination.load();
    CopyOptions copyOptions = CopyOptionsOf(m_job, counts ? &m_copied : nullptr);
    if (counts)
        copyOptions.sourceOpened = [this](qint64 size) { m_copied.Expect(size); };
    const SystemError error = m_fs.copyFile(from, to, copyOptions);
    if (error.failed()) {
        m_copied.Failed();
        raise(error, error.sourceSide ? m_remote : m_local);
    }
    if (counts) {
        m_copied.Succeeded();
        ++m_job.CurrentBackupFilesProcessed;
    }
}

void TFileOperationRun::RemoveFile() {
    const QString path = ExtendedLengthPath(m_remote, false);
    const uint32_t attributes = m_fs.attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        raise(systemError(WinError::FileNotFound), m_remote);
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        LogLine(QStringLiteral("Removing the read-only attribute:"), m_remote);
        m_fs.setAttributes(path, 0);
    }
    if (!(m_options.Logging.DontLogCopyingInternalFiles && IsInternalFile(m_remote)))
        LogLine(QStringLiteral("Removing the file:"), m_remote);
    raiseIfFailed(m_fs.deleteFile(path), m_remote);
}

void TFileOperationRun::RemoveFolder() {
    const bool empty = m_kind == atRemoveRemoteEmptyFolder;
    LogLine(empty ? QStringLiteral("Removing the empty directory:")
                  : QStringLiteral("Removing the full directory:"),
            m_remote);
    const QString path = ExtendedLengthPath(m_remote, true);
    if (empty) {
        m_fs.setAttributes(path, 0);
        m_fs.removeDirectory(path);
    } else {
        m_fs.removeDirectoryTree(path);
    }
    if (!m_fs.directoryExists(path))
        return;
    bool removed = false;
    try {
        removed = ForceDeleteShell(m_remote);
    } catch (const std::runtime_error&) {
    }
    if (!removed)
        throw TAttemptError{m_job.TranslateText(QStringLiteral("Unable to remove the directory.")),
                            0, m_remote};
}

void TFileOperationRun::CreateFolder() {
    LogLine(QStringLiteral("Creating the directory:"), m_remote);
    const QString path = ExtendedLengthPath(m_remote, true);
    if (!m_job.FoldersHaveTheirParents) {
        raiseIfFailed(m_fs.createDirectoryTree(path), m_remote);
        return;
    }
    if (const SystemError error = m_fs.createDirectory(path);
        error.failed() && !m_fs.directoryExists(path))
        raise(error, m_remote);
}

void TFileOperationRun::Rename() {
    const bool folder = m_kind == atRenameRemoteFolder;
    LogLine(folder ? QStringLiteral("Renaming the directory:")
                   : QStringLiteral("Renaming the file:"),
            m_remote);
    const QString from = ExtendedLengthPath(m_remote, folder);
    const QString to = ExtendedLengthPath(m_local, folder);
    raiseIfFailed(folder ? m_fs.moveDirectory(from, to) : m_fs.moveFile(from, to), m_remote);
}

} // namespace

TOperationResult TJob::FileOperation(TFileOperationType csOperationType, const QString& csstrLocal,
                                     const QString& csstrRemote, int RetryCount, bool LogError) {
    return TFileOperationRun(*this, csOperationType, csstrLocal, csstrRemote, LogError)
        .Run(RetryCount);
}

void TJob::DeleteTempFiles() {
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString temp = JobOptions.General.PathForTempFiles;
    if (temp.isEmpty())
        return;
    const QString folder = ExtendedLengthPath(CombinePath(temp, stJobName), true);
    if (fs.directoryExists(folder)) {
        fs.removeDirectoryTree(folder);
        if (fs.directoryExists(folder)) {
            try {
                ForceDeleteShell(folder);
            } catch (const std::runtime_error&) {
            }
        }
    }
    const QString workingCopy = ExtendedLengthPath(WorkingCopyPath(), false);
    if (fs.fileExists(workingCopy))
        fs.deleteFile(workingCopy);
}

} // namespace zembra
