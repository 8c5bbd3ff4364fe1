#include "engine/uRestore.h"

#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "base/uUserInterface.h"
#include "engine/uCatalogue.h"
#include "engine/uJobRun.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uStorageCatalogue.h"
#include "jobs/uFileOperations.h"
#include "jobs/uJobLogs.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/translation.h"

#include <QSet>

#include <optional>

namespace zembra {

namespace {

const QString kFirstSeparator(49, QLatin1Char('-'));
const QString kSetSeparator(47, QLatin1Char('-'));

QString fromException(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}

QString withoutLineBreaks(QString text) {
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

void ErrorDialog(const QString& text) {
    TranslatedMessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

// One run of RestoreInThread: the state that lives for the run and its steps.
class TRestoreRun : private TJobRun {
public:
    TRestoreRun(TJob_FilesAndFolders& job, QString outputPath, int listIndex)
        : TJobRun(job), m_out(std::move(outputPath)), m_listIndex(listIndex) {}

    void Execute();

private:
    // `folder` joined with a catalogue entry read from `source`, or nothing (after an error
    // line) when the entry could lead out of the folder.
    std::optional<QString> Below(const QString& folder, const QString& entry, bool allowEmpty,
                                 const QString& source);

    void Start();
    void RestoreChosen();
    void RestoreSet(const QString& setFolder, bool mirror);
    bool FetchList(const QString& setFolder, const QString& name, QStringList& list);
    void Finish();
    void SaveLog();

    QString m_out;
    int m_listIndex = -1;
    TDateTime m_start = 0;
    QString m_jobFolder;
    QString m_tempJobFolder;
    TRemoteCatalogue m_catalogue;
};

std::optional<QString> TRestoreRun::Below(const QString& folder, const QString& entry,
                                          bool allowEmpty, const QString& source) {
    if (isContainedRelativePath(entry, allowEmpty))
        return CombinePath(folder, entry);
    LogRefused(entry, source);
    return std::nullopt;
}

void TRestoreRun::Execute() {
    try {
        Start();
        if (!Cancelling())
            RestoreChosen();
    } catch (const std::exception& e) {
        LogError(withoutLineBreaks(fromException(e)));
        Cancel();
    }
    try {
        Finish();
    } catch (const std::exception& e) {
        LogError(withoutLineBreaks(fromException(e)));
    }
    m_job.JobStatus = jsNone;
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

    const QString connection = m_job.ConnectToStorage();
    if (connection.isEmpty() || connection.startsWith(T(QStringLiteral("ERROR:")))) {
        AddEvent(connection);
        Cancel();
        return;
    }
    m_jobFolder = connection;
    m_tempJobFolder = CombinePath(m_job.JobOptions.General.PathForTempFiles, m_job.stJobName);
}

void TRestoreRun::RestoreChosen() {
    const QString workingCopy = CombinePath(m_job.JobOptions.General.PathForTempFiles,
                                            m_job.stJobName + QStringLiteral(".bmj"));
    try {
        m_job.LoadRemoteJobFile(workingCopy, false, m_catalogue);
    } catch (const TJobFileError& e) {
        LogError(T(QStringLiteral("Unable to read the backup catalogue:")) + QLatin1Char(' ') +
                 workingCopy + QStringLiteral(" (") + withoutLineBreaks(fromException(e)) +
                 QLatin1Char(')'));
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
    for (int line : RestoreChain(sets, m_listIndex)) {
        QString name = sets[line];
        name.replace(QLatin1Char(':'), QLatin1Char(';'));
        // A set name from the catalogue must stay a folder of the job folder.
        if (isSingleName(name)) {
            RestoreSet(CombinePath(m_jobFolder, name), false);
        } else {
            LogRefused(name, m_jobFolder + QStringLiteral(".bmj"));
            Cancel();
        }
    }
}

bool TRestoreRun::FetchList(const QString& setFolder, const QString& name, QStringList& list) {
    list.clear();
    const QString local = CombinePath(m_tempJobFolder, name);
    const QString remote = CombinePath(setFolder, name);
    if (m_job.FileOperation(atCopyFromRemoteToLocalFile, local, remote, 0, true) != orSuccess)
        return false;
    if (ReadSetList(local, list) != TListState::Sound) {
        LogError(T(QStringLiteral("The list is damaged:")) + QLatin1Char(' ') + remote);
        return false;
    }
    return true;
}

void TRestoreRun::RestoreSet(const QString& setFolder, bool mirror) {
    WaitWhilePaused();
    const QString tempHost = ExtendedLengthPath(m_tempJobFolder, true);
    if (!m_fs.directoryExists(tempHost))
        m_fs.createDirectory(tempHost);
    LogTimed(T(QStringLiteral("Restoring the directory:")) + QLatin1Char(' ') + setFolder);

    QStringList filesToCopy;
    QStringList foldersToCreate;
    QStringList foldersToDelete;
    QStringList filesToDelete;
    if (mirror) {
        filesToCopy = m_catalogue.PreviousLocalFilesList;
        foldersToCreate = m_catalogue.PreviousLocalDirsList;
        for (qsizetype i = filesToCopy.size() - 1; i >= 0; --i) {
            if (!isContainedRelativePath(filesToCopy[i], false) ||
                m_fs.fileExists(ExtendedLengthPath(CombinePath(setFolder, filesToCopy[i]), false)))
                continue;
            LogError(T(QStringLiteral("The backup lacks a file its catalogue names:")) +
                     QLatin1Char(' ') + CombinePath(setFolder, filesToCopy[i]));
            filesToCopy.removeAt(i);
        }
    } else {
        // A damaged or missing list is named and never taken for a set with less in it: what
        // the set holds is read from the set folder itself. Damaged lists of deletions delete
        // nothing.
        const bool copiedSound = FetchList(setFolder, kCopiedFilesFile, filesToCopy);
        const bool createdSound = FetchList(setFolder, kCreatedDirsFile, foldersToCreate);
        FetchList(setFolder, kRemovedDirsFile, foldersToDelete);
        FetchList(setFolder, kRemovedFilesFile, filesToDelete);
        QStringList held;
        QStringList heldDirs;
        if (!ListSetFolder(setFolder, held, heldDirs)) {
            LogError(T(QStringLiteral("Unable to read the directory:")) + QLatin1Char(' ') +
                     setFolder);
        } else {
            if (!createdSound)
                foldersToCreate = heldDirs;
            const QSet<QString> heldSet(held.cbegin(), held.cend());
            const QSet<QString> named(filesToCopy.cbegin(), filesToCopy.cend());
            QStringList kept;
            kept.reserve(filesToCopy.size());
            for (const QString& file : std::as_const(filesToCopy)) {
                if (heldSet.contains(file) || !isContainedRelativePath(file, false))
                    kept << file;
                else
                    LogError(T(QStringLiteral("The set lacks a file its list names:")) +
                             QLatin1Char(' ') + CombinePath(setFolder, file));
            }
            bool unnamed = false;
            for (const QString& file : std::as_const(held)) {
                if (!named.contains(file)) {
                    kept << file;
                    unnamed = true;
                }
            }
            if (unnamed && copiedSound)
                LogError(T(QStringLiteral("The list does not name every file the set holds:")) +
                         QLatin1Char(' ') + CombinePath(setFolder, kCopiedFilesFile));
            filesToCopy = std::move(kept);
        }
    }

    // Where each list came from, for the lines that refuse an entry.
    const auto sourceOf = [&](const QString& name) {
        return mirror ? m_jobFolder + QStringLiteral(".bmj") : CombinePath(setFolder, name);
    };
    if (!Cancelling()) {
        for (const QString& entry : foldersToCreate) {
            if (!WaitWhilePaused())
                break;
            const std::optional<QString> path =
                Below(m_out, entry, true, sourceOf(kCreatedDirsFile));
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
        for (const QString& entry : filesToCopy) {
            if (!WaitWhilePaused())
                break;
            const std::optional<QString> target =
                Below(m_out, entry, false, sourceOf(kCopiedFilesFile));
            if (!target)
                continue;
            const QString source = CombinePath(setFolder, entry);
            if (m_job.FileOperation(
                    atCopyFromRemoteToLocalFile, *target, source,
                    m_job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times,
                    true) != orSuccess)
                Cancel();
        }
        if (!Cancelling()) {
            for (const QString& entry : filesToDelete) {
                if (!WaitWhilePaused())
                    break;
                const std::optional<QString> path =
                    Below(m_out, entry, false, sourceOf(kRemovedFilesFile));
                if (!path)
                    continue;
                const QString hostForm = ExtendedLengthPath(*path, false);
                SystemError error;
                const uint32_t attributes = m_fs.attributes(hostForm);
                if (attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
                    LogTimed(T(QStringLiteral("Removing the read-only attribute:")) +
                             QLatin1Char(' ') + *path);
                    error = m_fs.setAttributes(hostForm, FILE_ATTRIBUTE_NORMAL);
                }
                if (!error.failed()) {
                    LogTimed(T(QStringLiteral("Removing the file:")) + QLatin1Char(' ') + *path);
                    error = m_fs.deleteFile(hostForm);
                }
                if (error.failed()) {
                    LogError(withoutLineBreaks(error.text));
                    Cancel();
                    break;
                }
            }
        }
        if (!Cancelling()) {
            for (const QString& entry : foldersToDelete) {
                if (!WaitWhilePaused())
                    break;
                // The empty entry would be the restore folder itself: never removed.
                const std::optional<QString> path =
                    Below(m_out, entry, false, sourceOf(kRemovedDirsFile));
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
                    break;
                }
            }
        }
    }
    Log(kSetSeparator);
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
    SaveLog();
    result.EndTime = Now();
    if (!AppFlags().Quitting)
        m_job.SaveLocalJobFile(LocalJobFilePath(name));
}

// As a backup's log, but named by the restore's own start: the job's StartTime stays that of
// its last backup.
void TRestoreRun::SaveLog() {
    const QString folder = JobLogFolder(m_job);
    if (!m_fs.directoryExists(ExtendedLengthPath(folder, true)))
        return;
    const QString logName = LogFileName(m_start);
    if (!m_fs.replaceFileContent(JoinPath(folder, logName + QStringLiteral(".txt")),
                                 TextFileContent(m_job.LastJobResult.Log))
             .failed())
        m_job.LogList.append(logName);
    m_job.RemoveOldLogs();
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

void TJob_FilesAndFolders::Restore() {
    const auto T = [this](const char16_t* text) { return TranslateText(QString::fromUtf16(text)); };
    IUserInterface& ui = UserInterface();
    IFileSystem& fs = *Platform::current().fileSystem;

    if (SettingsDamaged) {
        // Which storage to read and which job folder to use are not known for sure.
        AddEvent(SettingsDamagedMessage(*this));
        ErrorDialog(SettingsDamagedMessage(*this));
        return;
    }
    JobStatus = jsRunning;
    JobOperation = joReadRestorePoints;
    CurrentFileOperationType = atNone;
    QString zipPassword;
    CurrentFileOperationPath.Clear();
    OptionsToJobOptions();

    const std::optional<QString> chosenFolder =
        ui.ChooseFolder(T(u"Choose an output directory"), T(u"Choose an output directory"));
    if (!chosenFolder || chosenFolder->isEmpty() ||
        !fs.directoryExists(ExtendedLengthPath(*chosenFolder, true))) {
        JobStatus = jsNone;
        return;
    }
    const QString outPath = *chosenFolder;
    ui.ShowRestorePointsLoading();

    LastJobResult.Cancelled = false;
    LastJobResult.ErrorsCount = 0;
    LastJobResult.WarningsCount = 0;
    LastJobResult.Log.clear();
    const auto logError = [this, &T](const QString& text) {
        LastJobResult.Log.append(TimedLine(T(u"ERROR:") + QLatin1Char(' ') + text));
        ++LastJobResult.ErrorsCount;
        ErrorDialog(text);
    };

    int listIndex = -1;
    // False when the restore has ended already, leaving the job idle.
    const auto readAndChoose = [&]() -> bool {
        const QString connection = ConnectToStorage();
        if (connection.isEmpty() || connection.startsWith(T(u"ERROR:"))) {
            ui.CloseRestorePoints();
            JobStatus = jsNone;
            ErrorDialog(T(u"Unable to connect to the backup storage.") + QStringLiteral("\r\n") +
                        connection);
            return false;
        }

        const QString temp = JobOptions.General.PathForTempFiles;
        const QString tempJobFolder = CombinePath(temp, stJobName);
        const QString workingCopy = CombinePath(temp, stJobName + QStringLiteral(".bmj"));
        if (!fs.directoryExists(ExtendedLengthPath(tempJobFolder, true)))
            fs.createDirectory(ExtendedLengthPath(tempJobFolder, true));
        LastJobResult.Log.append(TimedLine(T(u"Reading the list of restore points.")));
        // The remote job file, else its previous version, else the catalogue rebuilt from the
        // sets: one damaged file never makes the restore points unreachable.
        TStorageCatalogue read = ReadStorageCatalogue(*this, connection, workingCopy);
        const bool fetched = read.Source != TStorageCatalogue::None || !read.Error.isEmpty();
        const bool startFlag =
            fetched &&
            FileOperation(atCopyFromRemoteToLocalFile, CombinePath(tempJobFolder, kStartFlagFile),
                          CombinePath(connection, kStartFlagFile), 0, false) == orSuccess;

        DisconnectFromStorage();
        CurrentFileOperationType = atNone;
        CurrentFileOperationPath.Clear();
        ui.CloseRestorePoints();

        if (!fetched) {
            ErrorDialog(Format(T(u"Unable to copy the job file \"%s\" from the backup directory."),
                               {stJobName + QStringLiteral(".bmj")}));
            DeleteTempFiles();
            JobStatus = jsNone;
            return false;
        }
        for (const QString& warning : std::as_const(read.Warnings)) {
            LastJobResult.Log.append(TimedLine(T(u"WARNING:") + QLatin1Char(' ') + warning));
            ++LastJobResult.WarningsCount;
        }

        TRemoteCatalogue& catalogue = read.Catalogue;
        const bool readable = read.Error.isEmpty();
        if (!readable) {
            JobStatus = jsCancelling;
            logError(read.Error);
        }
        if (readable) {
            Settings.Backup.BackupType = KindOfMarker(
                catalogue.MainBackupList.isEmpty() ? QString() : catalogue.MainBackupList.first());
            NewSubfolderIsCreatedForEachBackup = Settings.Backup.BackupType != btSync;
            if (startFlag && Settings.Backup.BackupType == btSync) {
                JobStatus = jsCancelling;
                logError(LastBackupCancelledMessage(*this));
            } else if (Settings.Backup.BackupType != btSync) {
                const QStringList points = RestorePointsOf(catalogue.MainBackupList);
                LastJobResult.Log.append(TimedLine(T(u"Choosing the restore point.")));
                const std::optional<int> chosen = ui.ChooseRestorePoint(points);
                if (!chosen) {
                    JobStatus = jsCancelling;
                } else if (*chosen < 0 || *chosen >= points.size()) {
                    JobStatus = jsCancelling;
                    logError(T(u"The chosen restore point is not in the list of backups."));
                } else {
                    listIndex = *chosen;
                    const QString& line = points[listIndex];
                    LastJobResult.Log.append(
                        TimedLine(T(u"Chosen restore point:") + QLatin1Char(' ') + line));
                    if (line.contains(QLatin1String("(ZIP ,")) ||
                        line.contains(QLatin1String("(ZIPs ,")))
                        zipPassword =
                            ui.InputQuery(T(u"Enter the Password"),
                                          Format(T(u"Password for ZIP archives of backup %s:"),
                                                 {stJobName}))
                                .value_or(QString());
                }
            }
        }
        return true;
    };
    try {
        if (!readAndChoose())
            return;
    } catch (const std::exception& e) {
        // Nothing escapes to the window: the failure is reported and the restore ends cancelled.
        ui.CloseRestorePoints();
        DisconnectFromStorage();
        JobStatus = jsCancelling;
        logError(withoutLineBreaks(fromException(e)));
    }
    if (JobStatus == jsCancelling) {
        JobStatus = jsNone;
        DeleteTempFiles();
        LastJobResult.Log.append(TimedLine(T(u"Restore is cancelled.")));
        AddEvent(Format(T(u"\"%s\" restore is cancelled."), {stJobName}));
        AddEventtoBackupHistory(T(u"Restore is cancelled."), false);
        LastJobResult.Cancelled = true;
        LastJobResult.EndTime = Now();
        if (!AppFlags().Quitting)
            SaveLocalJobFile(LocalJobFilePath(stJobName));
        return;
    }
    StartWorker([this, outPath, zipPassword, listIndex] {
        RestoreInThread(outPath, zipPassword, listIndex);
    });
}

void TJob_FilesAndFolders::RestoreInThread(const QString& OutputPath, const QString& myZIPPassword,
                                           int ListInd) {
    // The password of older versions' ZIP sets is asked for and kept, but the sets are restored
    // from the plain files their catalogues list.
    Q_UNUSED(myZIPPassword);
    TRestoreRun(*this, OutputPath, ListInd).Execute();
}

} // namespace zembra
