#include "engine/uRestore.h"

#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "base/uUserInterface.h"
#include "engine/uCatalogue.h"
#include "engine/uCountAhead.h"
#include "engine/uFileVersions.h"
#include "engine/uJobRun.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uReadAhead.h"
#include "engine/uStorageCatalogue.h"
#include "jobs/uFileOperations.h"
#include "jobs/uJobLogs.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace zembra {

namespace {

const QString kFirstSeparator(49, QLatin1Char('-'));
const QString kSetSeparator(47, QLatin1Char('-'));

QString withoutLineBreaks(QString text) {
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// One run of RestoreInThread: the state that lives for the run and its steps.
class TRestoreRun : private TJobRun {
public:
    TRestoreRun(TJob_FilesAndFolders& job, QString outputPath, int listIndex)
        : TJobRun(job), m_out(std::move(outputPath)), m_listIndex(listIndex),
          m_only(job.RestoreOnly), m_skipDamaged(job.RestoreSkipDamaged) {}

    void Execute();

private:
    // `folder` joined with a catalogue entry read from `source`, or nothing (after an error
    // line) when the entry could lead out of the folder.
    std::optional<QString> Below(const QString& folder, const QString& entry, bool allowEmpty,
                                 const QString& source);

    void Start();
    void RestoreChosen();
    // One set (or the mirror) into the output folder, in the order a set is made: folders,
    // files, then the deletions the run recorded.
    // `last`: the set is the last one of the point, whose lists complete the expected total.
    void RestoreSet(const QString& setFolder, bool mirror, bool full = false, bool last = true);
    // Fetches a list of a set into the temporary folder and reads it.
    bool FetchList(const QString& setFolder, const QString& name, QByteArray& content,
                   bool& opened);
    // The four lists of a set (a mirror: the catalogue's), each with the file it came from.
    struct TSetLists {
        QStringList FilesToCopy;
        QStringList FoldersToCreate;
        QStringList FoldersToDelete;
        QStringList FilesToDelete;
        std::function<QString(const QString& list)> SourceOf;
        // The hashes of the set's files, against which each copy is checked as it is made.
        QHash<QString, TStoredHash> Hashes;
    };
    TSetLists MirrorLists();
    // A damaged or missing list is named, and what it would have said is read from the set
    // folder where it can be: the files and folders the set holds. Damaged lists of removals
    // remove nothing.
    TSetLists SetLists(const QString& setFolder, bool full);
    // Keeps only what the restore's patterns choose, and the folders that lead to it.
    void KeepChosen(TSetLists& lists) const;
    void CreateFolders(const TSetLists& lists);
    void CopyFiles(const QString& setFolder, const TSetLists& lists);
    void DeleteFiles(const TSetLists& lists);
    void DeleteFolders(const TSetLists& lists);
    void Finish();

    QString m_out;
    int m_listIndex = -1;
    TDateTime m_start = 0;
    QString m_jobFolder;
    QString m_tempJobFolder;
    TRemoteCatalogue m_catalogue;
    // What the chain's sets restored so far recorded, to judge the next set's lists.
    TChainState m_chain;
    // Folders of the output known to be there, so that each file's folder is looked at once.
    QSet<QString> m_madeFolders;
    const TPathPatterns m_only;
    const bool m_skipDamaged;
};

std::optional<QString> TRestoreRun::Below(const QString& folder, const QString& entry,
                                          bool allowEmpty, const QString& source) {
    if (isContainedRelativePath(entry, allowEmpty))
        return CombinePath(folder, entry);
    LogRefused(entry, source);
    return std::nullopt;
}

void TRestoreRun::Execute() {
    m_job.ResetRunCounters();
    ExecuteSteps(
        [this] {
            Start();
            if (!Cancelling())
                RestoreChosen();
        },
        [this] { Finish(); });
}

void TRestoreRun::Start() {
    m_start = RunStartTime(m_job);
    WaitUntil(m_start);
    const QString starting =
        Format(T(QStringLiteral("Starting the \"%s\" restore to directory:")), {m_job.stJobName}) +
        QLatin1Char(' ') + m_out;
    LogTimed(starting);
    AddEvent(starting);
    m_job.AddEventtoBackupHistory(
        T(QStringLiteral("Starting the restore to directory:")) + QLatin1Char(' ') + m_out, false);
    Log(kFirstSeparator);
    // A Cancel pressed since Restore handed over must not be lost.
    TJobStatus status = m_job.JobStatus.load();
    while (status != jsCancelling && !m_job.JobStatus.compare_exchange_weak(status, jsRunning)) {
    }
    m_job.JobOperation = joRestore;

    const QString logFolder = JobLogFolder(m_job);
    const QString hostForm = ExtendedLengthPath(logFolder, true);
    if (!m_fs.directoryExists(hostForm) && m_fs.createDirectoryTree(hostForm).failed())
        AddEvent(T(QStringLiteral("Unable to create folder for log files:")) + QLatin1Char(' ') +
                 logFolder);

    const TStorageConnection connection = m_job.ConnectToStorage();
    if (!connection.Connected()) {
        AddEvent(connection.Error);
        Cancel();
        return;
    }
    m_jobFolder = connection.JobFolder;
    m_tempJobFolder = CombinePath(m_job.JobOptions.General.PathForTempFiles, m_job.stJobName);
}

void TRestoreRun::RestoreChosen() {
    const QString workingCopy = m_job.WorkingCopyPath();
    try {
        m_job.LoadRemoteJobFile(workingCopy, false, m_catalogue);
    } catch (const TJobFileError& e) {
        LogError(T(QStringLiteral("Unable to read the backup catalogue:")) + QLatin1Char(' ') +
                 workingCopy + QStringLiteral(" (") + ExceptionText(e) + QLatin1Char(')'));
        Cancel();
        return;
    }
    QStringList& sets = m_catalogue.MainBackupList;
    if (!sets.isEmpty())
        sets.removeFirst();

    if (m_job.Settings.Backup.BackupType == btSync) {
        RestoreSet(m_jobFolder, true);
        return;
    }
    if (m_listIndex < 0 || m_listIndex >= sets.size()) {
        LogError(T(QStringLiteral("The chosen restore point is not in the list of backups.")));
        Cancel();
        return;
    }
    const QList<int> chain = RestoreChain(sets, m_listIndex);
    for (int line : chain) {
        QString name = sets[line];
        name.replace(QLatin1Char(':'), QLatin1Char(';'));
        // A set name from the catalogue must stay a folder of the job folder.
        if (isSingleName(name)) {
            RestoreSet(CombinePath(m_jobFolder, name), false, IsFullSetName(name),
                       line == chain.last());
        } else {
            LogRefused(name, RemoteJobFilePath(m_jobFolder));
            Cancel();
        }
    }
}

bool TRestoreRun::FetchList(const QString& setFolder, const QString& name, QByteArray& content,
                            bool& opened) {
    content.clear();
    opened = false;
    const QString local = CombinePath(m_tempJobFolder, name);
    const QString remote = CombinePath(setFolder, name);
    // A list that is not there is named by the reading of the set, with its path.
    if (m_job.FileOperation(atCopyFromRemoteToLocalFile, local, remote, 0, false) != orSuccess) {
        opened = m_fs.fileExists(ExtendedLengthPath(remote, false));
        return false;
    }
    return !m_fs.readWholeFile(ExtendedLengthPath(local, false), content, &opened).failed();
}

void TRestoreRun::RestoreSet(const QString& setFolder, bool mirror, bool full, bool last) {
    WaitWhilePaused();
    const QString tempHost = ExtendedLengthPath(m_tempJobFolder, true);
    if (!m_fs.directoryExists(tempHost))
        m_fs.createDirectory(tempHost);
    LogTimed(T(QStringLiteral("Restoring the directory:")) + QLatin1Char(' ') + setFolder);
    m_madeFolders.clear(); // a set may remove folders that the last one made
    if (mirror)
        LogTimed(
            T(QStringLiteral("A mirror keeps no content hashes; its files are not verified:")) +
            QLatin1Char(' ') + setFolder);
    TSetLists lists = mirror ? MirrorLists() : SetLists(setFolder, full);
    KeepChosen(lists);
    if (!Cancelling()) {
        // The last set's files, with what the sets before it brought back, are the whole
        // restore: their sizes are looked up while the copy goes on.
        std::unique_ptr<TCountAhead> count;
        if (last)
            count = std::make_unique<TCountAhead>(
                m_job,
                [setFolder, files = lists.FilesToCopy](const std::atomic<bool>& stop,
                                                       int64_t& fileCount, int64_t& bytes) {
                    IFileSystem& fs = *Platform::current().fileSystem;
                    for (const QString& entry : files) {
                        if (stop.load())
                            return false;
                        DirectoryEntry info;
                        try {
                            if (isContainedRelativePath(entry, false) &&
                                fs.entryInfo(
                                    ExtendedLengthPath(CombinePath(setFolder, entry), false),
                                    info) &&
                                !info.isDirectory()) {
                                ++fileCount;
                                bytes += std::max<qint64>(info.size, 0);
                            }
                        } catch (const TPathError&) {
                            // Not copied either: the copy refuses the same name.
                        }
                    }
                    return true;
                },
                m_job.CurrentBackupFilesProcessed.load(), m_job.CurrentBytesCopied.load());
        if (count)
            count->Start();
        CreateFolders(lists);
        CopyFiles(setFolder, lists);
        if (count && !Cancelling())
            count->Finish();
    }
    if (!Cancelling())
        DeleteFiles(lists);
    if (!Cancelling())
        DeleteFolders(lists);
    Log(kSetSeparator);
}

TRestoreRun::TSetLists TRestoreRun::MirrorLists() {
    TSetLists lists;
    lists.FilesToCopy = m_catalogue.PreviousLocalFilesList;
    lists.FoldersToCreate = m_catalogue.PreviousLocalDirsList;
    const QString catalogue = RemoteJobFilePath(m_jobFolder);
    lists.SourceOf = [catalogue](const QString&) { return catalogue; };
    for (qsizetype i = lists.FilesToCopy.size() - 1; i >= 0; --i) {
        const QString& file = lists.FilesToCopy[i];
        if (!isContainedRelativePath(file, false) ||
            m_fs.fileExists(ExtendedLengthPath(CombinePath(m_jobFolder, file), false)))
            continue;
        LogError(T(QStringLiteral("The backup lacks a file its catalogue names:")) +
                 QLatin1Char(' ') + CombinePath(m_jobFolder, file));
        lists.FilesToCopy.removeAt(i);
    }
    return lists;
}

TRestoreRun::TSetLists TRestoreRun::SetLists(const QString& setFolder, bool full) {
    TSetLists lists;
    lists.SourceOf = [setFolder](const QString& list) { return CombinePath(setFolder, list); };
    const TSetReading set = ReadSet(m_job, setFolder, full, m_chain,
                                    [&](const QString& name, QByteArray& content, bool& opened) {
                                        return FetchList(setFolder, name, content, opened);
                                    });
    TakeIntoChain(m_chain, set);
    for (const QString& finding : set.Findings)
        LogError(finding);
    if (set.HashesState == THashesState::None)
        LogTimed(T(QStringLiteral("The set has no content hashes; its files are not verified:")) +
                 QLatin1Char(' ') + setFolder);
    lists.Hashes = set.Hashes;
    for (const auto& [entry, list] : set.Refused)
        LogRefused(entry, list);
    lists.FilesToCopy = set.Lines[slCopiedFiles];
    lists.FoldersToCreate = set.Sound(slCreatedDirs) ? set.Lines[slCreatedDirs] : set.HeldDirs;
    lists.FilesToDelete = set.Lines[slRemovedFiles];
    lists.FoldersToDelete = set.Lines[slRemovedDirs];
    if (!set.HeldRead)
        return lists;
    // A file the set lacks cannot be restored (it is named above); a file of the set that its
    // list does not name is the set's all the same.
    const QSet<QString> held(set.HeldFiles.cbegin(), set.HeldFiles.cend());
    const QSet<QString> named(lists.FilesToCopy.cbegin(), lists.FilesToCopy.cend());
    // A file below a folder that cannot be listed is copied as its list names it.
    lists.FilesToCopy.removeIf([&](const QString& file) {
        return isContainedRelativePath(file, false) && !held.contains(file) &&
               std::none_of(set.Unreadable.cbegin(), set.Unreadable.cend(), [&](const QString& u) {
                   return file.startsWith(u + QLatin1Char('\\'));
               });
    });
    for (const QString& file : set.HeldFiles)
        if (!named.contains(file))
            lists.FilesToCopy << file;
    return lists;
}

void TRestoreRun::KeepChosen(TSetLists& lists) const {
    if (m_only.IsEmpty())
        return;
    const auto chosen = [this](const QString& entry) { return m_only.Chooses(entry); };
    lists.FilesToCopy.removeIf([&](const QString& e) { return !chosen(e); });
    lists.FilesToDelete.removeIf([&](const QString& e) { return !chosen(e); });
    lists.FoldersToDelete.removeIf([&](const QString& e) { return !chosen(e); });
    QSet<QString> leading;
    for (const QString& file : std::as_const(lists.FilesToCopy))
        for (qsizetype at = file.indexOf(QLatin1Char('\\')); at > 0;
             at = file.indexOf(QLatin1Char('\\'), at + 1))
            leading.insert(file.left(at));
    lists.FoldersToCreate.removeIf(
        [&](const QString& e) { return !chosen(e) && !leading.contains(e); });
}

void TRestoreRun::CreateFolders(const TSetLists& lists) {
    for (const QString& entry : lists.FoldersToCreate) {
        if (!WaitWhilePaused())
            return;
        const std::optional<QString> path =
            Below(m_out, entry, true, lists.SourceOf(kCreatedDirsFile));
        if (!path)
            continue;
        const QString hostForm = ExtendedLengthPath(*path, true);
        if (m_fs.directoryExists(hostForm))
            continue;
        LogTimed(T(QStringLiteral("Creating the directory:")) + QLatin1Char(' ') + *path);
        const SystemError error = m_fs.createDirectoryTree(hostForm);
        if (error.failed()) {
            Cancel();
            LogError(withoutLineBreaks(error.text));
        }
    }
}

void TRestoreRun::CopyFiles(const QString& setFolder, const TSetLists& lists) {
    QStringList sources;
    sources.reserve(lists.FilesToCopy.size());
    for (const QString& entry : lists.FilesToCopy)
        sources << (isContainedRelativePath(entry, false)
                        ? ExtendedLengthPath(CombinePath(setFolder, entry), false)
                        : QString());
    TReadAhead readAhead(m_fs, std::move(sources));
    // What the restore brings back counts as its progress; the set lists it fetched do not.
    m_job.CountCopiesFromDestination = true;
    struct TReset {
        std::atomic<bool>& flag;
        ~TReset() { flag = false; }
    } reset{m_job.CountCopiesFromDestination};
    qsizetype index = 0;
    for (const QString& entry : lists.FilesToCopy) {
        readAhead.Reached(index++);
        if (!WaitWhilePaused())
            return;
        const std::optional<QString> target =
            Below(m_out, entry, false, lists.SourceOf(kCopiedFilesFile));
        if (!target)
            continue;
        // A file chosen alone may lie in a folder an earlier set made, and a damaged list of
        // folders may have missed one: the copy never waits on a folder that is not there.
        const QString parent = target->left(target->lastIndexOf(QLatin1Char('\\')));
        if (!m_madeFolders.contains(parent)) {
            const QString parentHost = ExtendedLengthPath(parent, true);
            if (!m_fs.directoryExists(parentHost))
                m_fs.createDirectoryTree(parentHost);
            m_madeFolders.insert(parent);
        }
        // The bytes are hashed as they are copied and compared before the file takes its
        // place: a damaged copy is named with its set, and written unless it is to be left out.
        const QString stored = CombinePath(setFolder, entry);
        FileHasher hash;
        const auto expected = lists.Hashes.constFind(entry);
        if (expected != lists.Hashes.cend()) {
            hash.accept = [&, want = *expected](const FileHasher& got) {
                if (got.length() == want.Size && got.digest() == want.Hash)
                    return true;
                LogError(T(QStringLiteral("The stored file is damaged:")) + QLatin1Char(' ') +
                         stored);
                if (m_skipDamaged)
                    LogTimed(T(QStringLiteral("The damaged file is not restored:")) +
                             QLatin1Char(' ') + *target);
                return !m_skipDamaged;
            };
        }
        const TJob::TCopyHashScope hashed(m_job, expected != lists.Hashes.cend() ? &hash : nullptr);
        // One file that cannot be read from the set or written to the folder is reported and
        // left; only a storage or folder that is gone ends the restore.
        const TOperationResult result = m_job.FileOperation(
            atCopyFromRemoteToLocalFile, *target, stored,
            m_job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times, true);
        if (result != orSuccess && result != orERROR_Refused)
            Cancel();
    }
}

void TRestoreRun::DeleteFiles(const TSetLists& lists) {
    for (const QString& entry : lists.FilesToDelete) {
        if (!WaitWhilePaused())
            return;
        const std::optional<QString> path =
            Below(m_out, entry, false, lists.SourceOf(kRemovedFilesFile));
        if (!path)
            continue;
        const QString hostForm = ExtendedLengthPath(*path, false);
        SystemError error;
        const uint32_t attributes = m_fs.attributes(hostForm);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            LogTimed(T(QStringLiteral("Removing the read-only attribute:")) + QLatin1Char(' ') +
                     *path);
            error = m_fs.setAttributes(hostForm, FILE_ATTRIBUTE_NORMAL);
        }
        if (!error.failed()) {
            LogTimed(T(QStringLiteral("Removing the file:")) + QLatin1Char(' ') + *path);
            error = m_fs.deleteFile(hostForm);
        }
        if (error.failed()) {
            LogError(withoutLineBreaks(error.text));
            Cancel();
            return;
        }
    }
}

void TRestoreRun::DeleteFolders(const TSetLists& lists) {
    for (const QString& entry : lists.FoldersToDelete) {
        if (!WaitWhilePaused())
            return;
        // The empty entry would be the restore folder itself: never removed.
        const std::optional<QString> path =
            Below(m_out, entry, false, lists.SourceOf(kRemovedDirsFile));
        if (!path)
            continue;
        LogTimed(T(QStringLiteral("Removing the directory:")) + QLatin1Char(' ') + *path);
        const QString hostForm = ExtendedLengthPath(*path, true);
        m_fs.removeDirectory(hostForm); // a folder still holding something goes below
        if (!m_fs.directoryExists(hostForm))
            continue;
        bool removed = false;
        try {
            removed = ForceDeleteShell(hostForm);
        } catch (const std::exception&) {
        }
        if (!removed) {
            LogError(T(QStringLiteral("Unable to remove the directory.")));
            Cancel();
            return;
        }
    }
}

void TRestoreRun::Finish() {
    TJobResult& result = m_job.LastJobResult;
    const QString& name = m_job.stJobName;
    QString message;
    QString history;
    if (Cancelling()) {
        LogTimed(T(QStringLiteral("Restore is cancelled.")));
        m_job.AddEventtoBackupHistory(T(QStringLiteral("Restore is cancelled.")), false);
        AddEvent(Format(T(QStringLiteral("\"%s\" restore is cancelled.")), {name}));
        result.Cancelled = true;
    } else {
        if (result.ErrorsCount > 0) {
            message = QStringLiteral("Restore job \"%s\" is finished with errors.");
            history = QStringLiteral("Restore job is finished with errors.");
        } else if (result.WarningsCount > 0) {
            message = QStringLiteral("Restore job \"%s\" is finished with warnings.");
            history = QStringLiteral("Restore job is finished with warnings.");
        } else {
            message = QStringLiteral("Restore job \"%s\" is finished.");
            history = QStringLiteral("Restore job is finished.");
        }
        message = Format(T(message), {name});
        LogTimed(message);
        AddEvent(message);
        m_job.AddEventtoBackupHistory(T(history), false);
    }
    LogTimed(T(QStringLiteral("Removing the temporary files.")));
    m_job.DeleteTempFiles();
    m_job.DisconnectFromStorage();
    // Named by the restore's own start: the job's StartTime stays that of its last backup.
    SaveRunLog(m_job, m_start);
    result.EndTime = Now();
    if (!AppFlags().Quitting)
        m_job.SaveLocalJobFile(LocalJobFilePath(name));
}

} // namespace

QStringList RestorePointsOf(const QStringList& mainBackupList) {
    QStringList points = mainBackupList.mid(1);
    for (QString& line : points)
        line.replace(QLatin1Char(';'), QLatin1Char(':'));
    return points;
}

QList<int> RestoreChain(const QStringList& points, int index) {
    if (index < 0 || index >= points.size())
        return {};
    if (IsFullSetName(points[index]))
        return {index};
    if (!IsIncrementalSetName(points[index]))
        return {};
    int full = index;
    while (full >= 0 && !IsFullSetName(points[full]))
        --full;
    QList<int> chain;
    if (full >= 0)
        for (int i = full; i <= index; ++i)
            chain << i;
    return chain;
}

QString LastBackupCancelledMessage(const TJob& job) {
    return Format(job.TranslateText(QStringLiteral(
                      "Last backup job was cancelled, so %s is not able to restore your files. "
                      "Please copy the backup folder \"%s\" from the storage manually.")),
                  {kAppTitle, job.stJobName});
}

void TJob_FilesAndFolders::RestoreInThread(const QString& OutputPath, const QString& myZIPPassword,
                                           int ListInd) {
    // The password of older versions' ZIP sets is asked for and kept, but the sets are restored
    // from the plain files their catalogues list.
    Q_UNUSED(myZIPPassword);
    TRestoreRun(*this, OutputPath, ListInd).Execute();
}

} // namespace zembra
