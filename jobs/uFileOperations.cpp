#include "jobs/uFileOperations.h"

#include "base/uFormat.h"
#include "jobs/uJob.h"
#include "jobs/uJobLogs.h"
#include "platform/Platform.h"

namespace zembra {

namespace {

const QString kExtendedPrefix = QStringLiteral("\\\\?\\");
const QString kExtendedUncPrefix = QStringLiteral("\\\\?\\UNC\\");

bool hasInvalidPathCharacter(const QString& path) {
    for (QChar c : path)
        if (c.unicode() < 32 || c == QLatin1Char('"') || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QLatin1Char('|'))
            return true;
    return false;
}

bool isAbsolute(const QString& path) {
    return path.startsWith(QLatin1Char('\\')) || !driveLetterOf(path).isNull();
}

// The name part of a Windows path.
QString fileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

// An error of one attempt: the text that goes after "ERROR:" in the run log.
struct TAttemptError {
    QString Message;
    int Code = 0;
};

[[noreturn]] void raise(const SystemError& error) {
    throw TAttemptError{error.text, error.code};
}

void raiseIfFailed(const SystemError& error) {
    if (error.failed())
        raise(error);
}

} // namespace

QString ExtendedLengthPath(const QString& path, bool isFolder) {
    const qsizetype limit = isFolder ? 247 : 260;
    // A path that already has the prefix would otherwise get a second, broken one.
    if (path.size() < limit || path.startsWith(kExtendedPrefix))
        return path;
    if (path.startsWith(QLatin1String("\\\\"))) {
        QString unc = path;
        return unc.replace(QStringLiteral("\\\\"), kExtendedUncPrefix, Qt::CaseInsensitive);
    }
    return kExtendedPrefix + path;
}

QString CombinePath(const QString& first, const QString& second) {
    if (hasInvalidPathCharacter(first) || hasInvalidPathCharacter(second))
        throw TPathError("Illegal characters in path.");
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    if (isAbsolute(second) || second.startsWith(kExtendedPrefix))
        return second;
    if (first.endsWith(QLatin1Char('\\')))
        return first + second;
    return first + QLatin1Char('\\') + second;
}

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

TOperationResult TJob::FileOperation(TFileOperationType csOperationType, const QString& csstrLocal,
                                     const QString& csstrRemote, int RetryCount, bool LogError) {
    IFileSystem& fs = *Platform::current().fileSystem;
    const TOptions& options = JobOptions;
    auto logLine = [this](const QString& text, const QString& path) {
        LastJobResult.Log.append(TimedLine(TranslateText(text) + QLatin1Char(' ') + path));
    };
    auto logError = [this](QString message) {
        message.remove(QStringLiteral("\r\n"));
        LastJobResult.Log.append(
            TimedLine(TranslateText(QStringLiteral("ERROR:")) + QLatin1Char(' ') + message));
        ++LastJobResult.ErrorsCount;
    };
    const CopyOptions copyOptions{&CancelCurrentFileOperation,
                                  options.Processing.DontUseBufferingForCopyOperations,
                                  [this](qint64 transferred, qint64 total) {
                                      CurrentFileOperationProgress =
                                          CopyPercentage(transferred, total);
                                  },
                                  {}};

    TFileOperationType kind = csOperationType;
    const QString& local = csstrLocal;
    const QString& remote = csstrRemote;
    CancelCurrentFileOperation = 0;
    CurrentFileOperationType = kind;
    CurrentFileOperationProgress = 0;
    const bool copiesToDestination =
        kind == atCopyFromLocalToRemoteFile || kind == atCopyFromLocalToRemoteFileThroughTempFolder;
    CurrentFileOperationPath.Set(copiesToDestination ? local : remote);

    // The host copy writes to a temporary name beside the target and renames it only when it is
    // complete, so the destination never holds a torn file: the copy through the temporary
    // folder goes straight from the source, and a failure on the source's side still ends it as
    // a local failure without a retry.
    bool direct = false;
    bool copyLineWritten = false;
    SystemError sourceFailure;
    if (kind == atCopyFromLocalToRemoteFileThroughTempFolder) {
        logLine(QStringLiteral("Copying the file:"), local);
        if (!fs.fileExists(ExtendedLengthPath(local, false))) {
            if (LogError)
                logError(TranslateText(QStringLiteral("The file does not exist.")));
            CurrentFileOperationProgress = 0;
            return orERROR_LocalAccess;
        }
        direct = true;
        kind = atCopyFromLocalToRemoteFile;
        copyLineWritten = true;
    }

    // One attempt of the operation; throws TAttemptError on failure. Returns false when the
    // operation ends at once without a retry (a copy whose source is missing).
    auto attempt = [&]() -> bool {
        const bool dontLogInternal = options.Logging.DontLogCopyingInternalFiles;
        switch (kind) {
        case atCopyFromLocalToRemoteFile:
        case atCopyFromLocalToRemoteFileThroughTempFolder: {
            if (!copyLineWritten) {
                // A retry names the file by the job's temporary copy, as the log of this kind
                // always has.
                const QString shown =
                    direct ? CombinePath(CombinePath(options.General.PathForTempFiles, stJobName),
                                         fileNameOf(remote))
                           : local;
                if (!(dontLogInternal && IsInternalFile(shown)))
                    logLine(QStringLiteral("Copying the file:"), shown);
            }
            copyLineWritten = false;
            const QString from = ExtendedLengthPath(local, false);
            const QString to = ExtendedLengthPath(remote, false);
            if (direct) {
                qint64 counted = 0;
                CopyOptions directOptions = copyOptions;
                directOptions.targetIsNew = CopyTargetsAreNew.load();
                // Only a source that opened reaches the target, as when the data came from the
                // temporary copy.
                directOptions.sourceOpened = [&](qint64 size) {
                    const uint32_t targetAttributes =
                        directOptions.targetIsNew ? INVALID_FILE_ATTRIBUTES : fs.attributes(to);
                    if (targetAttributes != INVALID_FILE_ATTRIBUTES &&
                        (targetAttributes & FILE_ATTRIBUTE_READONLY)) {
                        logLine(QStringLiteral("Removing the read-only attribute:"), remote);
                        fs.setAttributes(to, 0);
                    }
                    counted = std::max<qint64>(size, 0);
                    CurrentBackupSize += counted;
                };
                const SystemError error = fs.copyFile(from, to, directOptions);
                if (!error.failed())
                    return true;
                CurrentBackupSize -= counted;
                if (error.sourceSide) {
                    sourceFailure = error;
                    return false;
                }
                raise(error);
            }
            if (!fs.fileExists(from)) {
                if (LogError)
                    logError(TranslateText(QStringLiteral("The file does not exist.")) +
                             QLatin1Char(' ') + local);
                return false;
            }
            const uint32_t targetAttributes = fs.attributes(to);
            if (targetAttributes != INVALID_FILE_ATTRIBUTES &&
                (targetAttributes & FILE_ATTRIBUTE_READONLY)) {
                logLine(QStringLiteral("Removing the read-only attribute:"), remote);
                fs.setAttributes(to, 0);
            }
            // Counted before the copy so that the window shows it, and taken back when the copy
            // fails: the run's size is what reached the destination.
            const qint64 size = std::max<qint64>(FileSizeOf(local), 0);
            CurrentBackupSize += size;
            const SystemError error = fs.copyFile(from, to, copyOptions);
            if (error.failed()) {
                CurrentBackupSize -= size;
                raise(error);
            }
            return true;
        }
        case atCopyFromRemoteToLocalFile: {
            if (!(dontLogInternal && IsInternalFile(local)))
                logLine(QStringLiteral("Copying the file:"), remote);
            const QString from = ExtendedLengthPath(remote, false);
            const QString to = ExtendedLengthPath(local, false);
            if (!fs.fileExists(from))
                throw TAttemptError{TranslateText(QStringLiteral("The file does not exist.")),
                                    WinError::FileNotFound};
            const uint32_t targetAttributes = fs.attributes(to);
            if (targetAttributes != INVALID_FILE_ATTRIBUTES &&
                (targetAttributes & FILE_ATTRIBUTE_READONLY)) {
                logLine(QStringLiteral("Removing the read-only attribute:"), local);
                fs.setAttributes(to, 0);
            }
            raiseIfFailed(fs.copyFile(from, to, copyOptions));
            return true;
        }
        case atRemoveRemoteFile: {
            const QString path = ExtendedLengthPath(remote, false);
            const uint32_t attributes = fs.attributes(path);
            if (attributes == INVALID_FILE_ATTRIBUTES)
                raise(systemError(WinError::FileNotFound));
            if (attributes & FILE_ATTRIBUTE_READONLY) {
                logLine(QStringLiteral("Removing the read-only attribute:"), remote);
                fs.setAttributes(path, 0);
            }
            if (!(dontLogInternal && IsInternalFile(remote)))
                logLine(QStringLiteral("Removing the file:"), remote);
            raiseIfFailed(fs.deleteFile(path));
            return true;
        }
        case atRemoveRemoteEmptyFolder:
        case atRemoveRemoteNotEmptyFolder: {
            const bool empty = kind == atRemoveRemoteEmptyFolder;
            logLine(empty ? QStringLiteral("Removing the empty directory:")
                          : QStringLiteral("Removing the full directory:"),
                    remote);
            const QString path = ExtendedLengthPath(remote, true);
            if (empty) {
                fs.setAttributes(path, 0);
                fs.removeDirectory(path);
            } else {
                fs.removeDirectoryTree(path);
            }
            if (fs.directoryExists(path)) {
                bool removed = false;
                try {
                    removed = ForceDeleteShell(remote);
                } catch (const std::runtime_error&) {
                }
                if (!removed)
                    throw TAttemptError{
                        TranslateText(QStringLiteral("Unable to remove the directory.")), 0};
            }
            return true;
        }
        case atCreateRemoteFolder:
            logLine(QStringLiteral("Creating the directory:"), remote);
            if (FoldersHaveTheirParents) {
                const QString path = ExtendedLengthPath(remote, true);
                if (const SystemError error = fs.createDirectory(path);
                    error.failed() && !fs.directoryExists(path))
                    raise(error);
            } else {
                raiseIfFailed(fs.createDirectoryTree(ExtendedLengthPath(remote, true)));
            }
            return true;
        case atRenameRemoteFolder:
            logLine(QStringLiteral("Renaming the directory:"), remote);
            raiseIfFailed(fs.moveDirectory(ExtendedLengthPath(remote, true),
                                           ExtendedLengthPath(local, true)));
            return true;
        case atRenameRemoteFile:
            logLine(QStringLiteral("Renaming the file:"), remote);
            raiseIfFailed(
                fs.moveFile(ExtendedLengthPath(remote, false), ExtendedLengthPath(local, false)));
            return true;
        case atNone_WaitingForReconnection:
        case atNone:
            return true;
        }
        return true;
    };

    int counter = 0;
    CurrentFileOperationType = kind;
    CurrentFileOperationProgress = 0;
    TOperationResult result = orERROR_RemoteAccess;
    // A cancel that reached the job just before this operation cleared the flag still ends the
    // retries: a cancelling job does not wait for a destination to come back.
    auto cancelling = [this] { return JobStatus.load() == jsCancelling; };
    while (result != orSuccess && CancelCurrentFileOperation == 0 && counter <= RetryCount &&
           !(counter > 0 && cancelling())) {
        if (counter > 0) {
            const int wait = options.Processing.IfDestinationNotAvailable_Wait_Sec;
            LastJobResult.Log.append(
                TimedLine(Format(TranslateText(QStringLiteral("Retry after %s seconds.")),
                                 {QString::number(wait)})));
            IClock& clock = *Platform::current().clock;
            for (qint64 left = qint64(std::max(wait, 0)) * 1000; left > 0 && !cancelling();
                 left -= 1000)
                clock.sleepMs(std::min<qint64>(left, 1000), &CancelCurrentFileOperation);
        }
        ++counter;
        try {
            if (!attempt()) {
                if (sourceFailure.failed()) {
                    const bool locked = sourceFailure.code == WinError::SharingViolation ||
                                        sourceFailure.code == WinError::LockViolation;
                    if (LogError && !(options.Processing.SkipLockedFiles && locked))
                        logError(sourceFailure.text);
                    CurrentFileOperationProgress = 0;
                    CancelCurrentFileOperation = 0;
                }
                return orERROR_LocalAccess;
            }
            result = orSuccess;
        } catch (const TAttemptError& error) {
            if (LogError)
                logError(error.Message);
        }
    }
    CancelCurrentFileOperation = 0;
    return result;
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
