#include "engine/uBackupRun.h"

#include "engine/uCountAhead.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uStorageCatalogue.h"

#include "base/uAppFlags.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "jobs/uJobLogs.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/SystemLanguage.h"

#include <QSet>

#include <cmath>

namespace zembra {

namespace {

const QString kSeparator = QStringLiteral("-----------------------------");
const QString kCanceledSuffix = QStringLiteral(" CANCELED");

} // namespace

QString SizeText(int64_t size, const QLocale& locale) {
    static const char* const units[] = {"Bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    int e = 1;
    while (e < 8 && double(size) > std::pow(1024.0, e + 1))
        ++e;
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(double(size) / std::pow(1024.0, e), 'f', 2);
    // "###0.##": at most two decimals and no trailing zeros.
    const QString point = plain.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text + QLatin1Char(' ') + QLatin1String(units[e]);
}

TBackupRun::TBackupRun(TJob_FilesAndFolders& job) : TJobRun(job), m_destination(job, m_fs) {}

void TBackupRun::LogSeparator() {
    Log(kSeparator);
}

void TBackupRun::LogWarning(const QString& text) {
    LogTimed(T(QStringLiteral("WARNING:")) + QLatin1Char(' ') + text);
    ++m_job.LastJobResult.WarningsCount;
}

void TBackupRun::Execute() {
    bool connected = false;
    try {
        connected = Connect();
    } catch (const std::exception& e) {
        m_connectionError = T(QStringLiteral("ERROR:")) + QLatin1Char(' ') + ExceptionText(e);
        LogTimed(m_connectionError);
        ++m_job.LastJobResult.ErrorsCount;
    }
    if (!connected) {
        EndAfterFailedConnection();
        return;
    }
    // Every folder the run makes lies in one that is there already (the destination, which the
    // connection found, the job folder, the set): none is made together with its parents.
    m_job.FoldersHaveTheirParents = true;
    ExecuteSteps([this] { Steps(); },
                 [this] {
                     m_job.FoldersHaveTheirParents = false;
                     Finish();
                 });
}

void TBackupRun::Steps() {
    m_destination.Take(m_jobFolder);
    StartListingAhead();
    PrepareTempFolder();
    if (!Cancelling())
        FetchCatalogue();
    if (!Cancelling())
        CheckCatalogueAndStartFlag();
    if (!Cancelling())
        PutAsideUnlistedSets();
    if (!Cancelling())
        ChooseKindAndPrepareSet();
    if (!Cancelling())
        BackupSources();
    if (!Cancelling() && m_mirrorUnsettled)
        m_scanner->RemoveStrays();
    if (!Cancelling())
        m_scanner->DeletionPass();
    if (!Cancelling())
        SaveCatalogue();
}

bool TBackupRun::Connect() {
    // The run's start, as its log is named: the set takes the same second.
    WaitUntil(m_job.LastJobResult.StartTime);
    m_start = FromTDateTime(m_job.LastJobResult.StartTime);
    m_job.AddEventtoBackupHistory(T(QStringLiteral("Starting the backup.")), false);
    const TStorageConnection connection = m_job.ConnectToStorage();
    m_jobFolder = connection.JobFolder;
    m_connectionError = connection.Error;

    const QString logFolder = JobLogFolder(m_job);
    const QString hostForm = ExtendedLengthPath(logFolder, true);
    if (!m_fs.directoryExists(hostForm) && m_fs.createDirectoryTree(hostForm).failed())
        AddEvent(T(QStringLiteral("Unable to create a folder for the log files:")) +
                 QLatin1Char(' ') + logFolder);
    return !m_jobFolder.isEmpty();
}

void TBackupRun::EndAfterFailedConnection() {
    try {
        LogTimed(T(QStringLiteral("Backup is cancelled.")));
        m_job.AddEventtoBackupHistory(T(QStringLiteral("Backup is cancelled.")) + QLatin1Char(' ') +
                                          m_connectionError,
                                      false);
        AddEvent(Format(T(QStringLiteral("\"%s\" backup is cancelled:")), {m_job.stJobName}) +
                 QLatin1Char(' ') + m_connectionError);
        SaveRunLog(m_job);
        m_job.LastJobResult.Cancelled = true;
        m_job.LastJobResult.EndTime = Now();
        if (!AppFlags().Quitting)
            m_job.SaveLocalJobFile(LocalJobFilePath(m_job.stJobName));
    } catch (const std::exception& e) {
        LogError(ExceptionText(e));
    }
    m_job.JobStatus = jsNone;
}

void TBackupRun::PrepareTempFolder() {
    m_setFolder.clear();
    m_job.DeleteTempFiles();
    const QString temp = m_job.JobOptions.General.PathForTempFiles;
    m_tempJobFolder = CombinePath(temp, m_job.stJobName);
    m_workingCopy = m_job.WorkingCopyPath();
    m_remoteJobFile = RemoteJobFilePath(m_jobFolder);
    if (m_fs.createDirectoryTree(ExtendedLengthPath(m_tempJobFolder, true)).failed())
        throw TRunError(T(QStringLiteral("Unable to create the folder for the temporary files:")) +
                        QLatin1Char(' ') + m_tempJobFolder);
    m_job.ResetRunCounters();
}

void TBackupRun::FetchCatalogue() {
    if (!m_job.JobOptions.Logging.DontLogCopyingInternalFiles) {
        LogSeparator();
        LogTimed(T(QStringLiteral("Copying database files.")));
    }
    TStorageCatalogue read = ReadStorageCatalogue(m_job, m_jobFolder, m_workingCopy);
    // A catalogue that is there but did not arrive must not be taken for a first run: the
    // catalogue saved at the end would forget every older set.
    if (!read.Error.isEmpty())
        throw TRunError(read.Error);
    for (const QString& warning : std::as_const(read.Warnings))
        LogWarning(warning);
    m_catalogueSource = read.Source;
    m_currentCatalogueDamaged = read.CurrentDamaged;
    m_remoteFetched = read.Source != TStorageCatalogue::None;
    if (!m_remoteFetched)
        return;
    TRemoteCatalogue& catalogue = read.Catalogue;
    m_mainBackupList = std::move(catalogue.MainBackupList);
    m_lists.PreviousFiles = TCatalogueList(catalogue.PreviousLocalFilesList);
    m_lists.PreviousFileTimes = std::move(catalogue.PreviousLocalFilesTimeList);
    m_lists.PreviousDirs = TCatalogueList(catalogue.PreviousLocalDirsList);
    m_sizeOfLastFullBackup = catalogue.SizeOfLastFullBackup;
    m_sizeOfIncrements = catalogue.SizeOfAllIncrementsOrLastDifferentialCopy;
}

void TBackupRun::CheckCatalogueAndStartFlag() {
    const TJob_FilesAndFolders::TBackupSettings& backup = m_job.Settings.Backup;
    m_removePrevious = false;
    m_startFlagName.clear();

    if (m_remoteFetched && KindOfMarker(m_mainBackupList.first()) != backup.BackupType) {
        LogWarning(T(QStringLiteral("Backup type has been changed in the settings.")) +
                   QLatin1Char(' ') +
                   T(QStringLiteral("Going to remove existing backup before to run this job.")));
        m_removePrevious = true;
    }

    const QString localFlag = CombinePath(m_tempJobFolder, kStartFlagFile);
    if (m_job.FileOperation(atCopyFromRemoteToLocalFile, localFlag,
                            CombinePath(m_jobFolder, kStartFlagFile), 0, false) == orSuccess) {
        LogWarning(T(QStringLiteral(
            "The previous backup has been cancelled and the backup files may be corrupted.")));
        m_previousCancelled = true;
        QStringList lines;
        if (ReadListFile(localFlag, lines) && !lines.isEmpty())
            m_startFlagName = lines.first();
        // The flag comes from the storage. A set's flag names one set folder of this job and a
        // mirror's names nothing; any other line is damage, and nothing is removed or moved
        // for it.
        const bool usable =
            backup.BackupType == btSync ? m_startFlagName.isEmpty() : isSingleName(m_startFlagName);
        const bool setThere = !m_startFlagName.isEmpty() && usable &&
                              m_fs.directoryExists(ExtendedLengthPath(
                                  CombinePath(m_jobFolder, m_startFlagName), true));
        if (!usable) {
            LogRefused(m_startFlagName, CombinePath(m_jobFolder, kStartFlagFile));
            m_startFlagName.clear();
        } else if (m_mainBackupList.mid(1).contains(m_startFlagName, Qt::CaseInsensitive)) {
            // The run was stopped after it had saved the catalogue that names its set: the set
            // is complete, and only the flag was left.
            LogTimed(T(QStringLiteral("The set of the interrupted run is complete and is kept:")) +
                     QLatin1Char(' ') + m_startFlagName);
        } else if (backup.BackupType != btSync && !setThere) {
            // Stopped before its set folder was made: there is nothing to put aside.
        } else if (backup.BackupType == btSync && !m_removePrevious && m_remoteFetched) {
            // The catalogue says what the mirror held before the interrupted run (a catalogue
            // rebuilt from the mirror's own tree lists every file with no time, so each is
            // copied again): the mirror is brought up to date from it, never removed whole,
            // which would also lose the copies of a source that is not there now. Only a
            // mirror with nothing in it to list is removed.
            LogTimed(T(QStringLiteral("The mirror is brought up to date from its catalogue.")));
            m_mirrorUnsettled = true;
        } else if (m_job.JobOptions.Processing.RemovePreviousBackupIfCancelled ||
                   backup.BackupType == btSync) {
            Log(T(QStringLiteral("We have to remove the previous backup.")));
            m_removePrevious = true;
        } else {
            if (m_destination.Holds())
                m_job.FileOperation(atRenameRemoteFolder,
                                    CombinePath(m_jobFolder, m_startFlagName + kCanceledSuffix),
                                    CombinePath(m_jobFolder, m_startFlagName), 0, true);
            Log(QString());
        }
    }

    m_startFlagList.clear();

    if (!m_removePrevious)
        return;
    const QString target =
        m_startFlagName.isEmpty() ? m_jobFolder : CombinePath(m_jobFolder, m_startFlagName);
    if (!m_destination.Holds() ||
        m_job.FileOperation(atRemoveRemoteNotEmptyFolder, QString(), target, 0, true) != orSuccess)
        Cancel();
    else if (target == m_jobFolder)
        m_destination.TakeJobFolder(); // made again by this run
    if (!Cancelling() && m_startFlagName.isEmpty()) {
        // A mirror interrupted in its first run has no catalogue on the storage yet.
        const bool removed = !m_fs.fileExists(ExtendedLengthPath(m_remoteJobFile, false)) ||
                             m_job.FileOperation(atRemoveRemoteFile, QString(), m_remoteJobFile, 0,
                                                 true) == orSuccess;
        if (!removed) {
            Cancel();
        } else {
            m_remoteFetched = false;
            m_mainBackupList.clear();
            m_lists.PreviousFiles.Clear();
            m_lists.PreviousFileTimes.clear();
            m_lists.PreviousDirs.Clear();
            m_sizeOfLastFullBackup = 0;
            m_sizeOfIncrements = 0;
        }
    }
    Log(QString());
}

void TBackupRun::ChooseKindAndPrepareSet() {
    const TJob_FilesAndFolders::TBackupSettings& backup = m_job.Settings.Backup;
    for (qsizetype i = m_mainBackupList.size() - 1; i >= 1; --i) {
        if (IsFullSetName(m_mainBackupList.at(i))) {
            m_incrementsSinceFull = int(m_mainBackupList.size() - 1 - i);
            break;
        }
    }

    // A set never takes the place of another: should the catalogue or the storage hold a set
    // of this second already (a clock set back, say), the next free second names it.
    auto freeSetName = [&](bool full) {
        for (QDateTime at = m_start;; at = at.addSecs(1)) {
            const QString name = SetName(at, full);
            if (!m_mainBackupList.contains(name, Qt::CaseInsensitive) &&
                !m_fs.directoryExists(ExtendedLengthPath(CombinePath(m_jobFolder, name), true)))
                return name;
        }
    };
    QString setName;
    auto chooseFull = [&] {
        m_kind = TRunKind::Full;
        setName = freeSetName(true);
        LogTimed(T(QStringLiteral("Target: full copy of the source. Subdirectory:")) +
                 QLatin1Char(' ') + setName);
        m_job.AddEventtoBackupHistory(T(QStringLiteral("Target: full copy of the source.")), true);
    };
    switch (backup.BackupType) {
    case btSync:
        m_kind = TRunKind::Mirror;
        break;
    case btFull:
        chooseFull();
        break;
    case btInc:
        if (m_incrementsSinceFull == -1 ||
            m_incrementsSinceFull >= backup.PerformFullBackup_EveryCopies) {
            if (m_incrementsSinceFull >= backup.PerformFullBackup_EveryCopies)
                LogTimed(Format(T(QStringLiteral("The number of incremental copies (%s) has "
                                                 "reached the specified value (%s). We need to "
                                                 "perform a full backup.")),
                                {QString::number(m_incrementsSinceFull),
                                 QString::number(backup.PerformFullBackup_EveryCopies)}));
            chooseFull();
        } else if (const QString damage = ChainDamage(); !damage.isEmpty()) {
            LogTimed(damage + QLatin1Char(' ') +
                     T(QStringLiteral("A full backup is made, so that every restore point "
                                      "stays whole.")));
            chooseFull();
        } else {
            m_kind = TRunKind::Incremental;
            setName = freeSetName(false);
            LogTimed(T(QStringLiteral("Target: incremental copy of the source. Subdirectory:")) +
                     QLatin1Char(' ') + setName);
            m_job.AddEventtoBackupHistory(
                T(QStringLiteral("Target: incremental copy of the source.")), true);
        }
        break;
    }

    m_setFolder = m_kind == TRunKind::Mirror ? m_jobFolder : CombinePath(m_jobFolder, setName);
    if (m_mainBackupList.isEmpty())
        m_mainBackupList.append(KindMarker(backup.BackupType));
    if (backup.BackupType != btSync) {
        m_mainBackupList.append(setName);
        m_startFlagList.append(setName);
    }
    if (m_kind == TRunKind::Full) {
        // Everything counts as new in a full set.
        m_lists.PreviousFiles.Clear();
        m_lists.PreviousFileTimes.clear();
        m_lists.PreviousDirs.Clear();
    }
    ApplyRetention();
    if (backup.RemoveOldBackupsBeforeStartingNewBackup)
        RemoveOldSets(true);
    MakeSet();
}

void TBackupRun::MakeSet() {
    if (!m_destination.Holds())
        return;
    if (!m_fs.directoryExists(ExtendedLengthPath(m_jobFolder, true))) {
        m_job.FileOperation(atCreateRemoteFolder, QString(), m_jobFolder, 0, false);
        m_destination.TakeJobFolder();
    }
    // The flag is on the storage before the set folder is made, so that a run stopped at any
    // moment leaves no set folder that nothing names.
    WriteLocalList(kStartFlagFile, m_startFlagList);
    if (m_job.FileOperation(
            atCopyFromLocalToRemoteFile, CombinePath(m_tempJobFolder, kStartFlagFile),
            CombinePath(m_jobFolder, kStartFlagFile),
            m_job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times, true) != orSuccess) {
        Cancel();
        return;
    }
    if (m_setFolder != m_jobFolder &&
        m_job.FileOperation(atCreateRemoteFolder, QString(), m_setFolder, 0, true) != orSuccess) {
        m_setFolder.clear();
        Cancel();
    }
}

void TBackupRun::PutAsideUnlistedSets() {
    if (m_job.Settings.Backup.BackupType == btSync)
        return;
    const bool remove = m_job.JobOptions.Processing.RemovePreviousBackupIfCancelled;
    for (const QString& name : SetFoldersOf(m_jobFolder)) {
        if (Cancelling() || !m_destination.Holds())
            return;
        if (m_mainBackupList.contains(name, Qt::CaseInsensitive))
            continue;
        // A run stopped while it made this set or while it removed it as an old one: no
        // restore point leads to it, and left alone it would fill the storage.
        const QString folder = CombinePath(m_jobFolder, name);
        LogTimed(T(QStringLiteral("The set folder is not listed in the backup catalogue:")) +
                 QLatin1Char(' ') + folder);
        if (remove)
            m_job.FileOperation(atRemoveRemoteNotEmptyFolder, QString(), folder, 0, true);
        else
            m_job.FileOperation(atRenameRemoteFolder,
                                CombinePath(m_jobFolder, name + kCanceledSuffix), folder, 0, true);
    }
}

QString TBackupRun::ChainDamage() const {
    if (m_catalogueSource != TStorageCatalogue::Current)
        return T(QStringLiteral("The backup catalogue was not read from its current file."));
    if (m_lists.PreviousDirs.IsEmpty() && m_lists.PreviousFiles.IsEmpty())
        return T(QStringLiteral("The backup catalogue holds no record of the last run."));
    qsizetype full = m_mainBackupList.size() - 1;
    while (full >= 1 && !IsFullSetName(m_mainBackupList.at(full)))
        --full;
    // The sets a restore of the next point goes through: a damaged one would cost it files.
    for (qsizetype i = std::max<qsizetype>(full, 1); i < m_mainBackupList.size(); ++i) {
        const QString& name = m_mainBackupList.at(i);
        if (!isSingleName(name))
            continue;
        const QString set = CombinePath(m_jobFolder, name);
        if (const QString damage = SetListsSumsDamage(m_job, set); !damage.isEmpty())
            return damage;
        for (const QString& list :
             {kCopiedFilesFile, kCreatedDirsFile, kRemovedFilesFile, kRemovedDirsFile}) {
            const QString path = CombinePath(set, list);
            // An incremental set is small: its list and its folder are compared whole. Of the
            // others (a full set's list names the whole tree) only the state is wanted.
            const bool compared = list == kCopiedFilesFile && i != full;
            QStringList lines;
            const TListState state = compared ? ReadSetList(path, lines) : CheckSetList(path);
            if (state != TListState::Sound)
                return T(state == TListState::Missing ? QStringLiteral("The list is missing:")
                                                      : QStringLiteral("The list is damaged:")) +
                       QLatin1Char(' ') + path;
            if (!compared)
                continue;
            QStringList held;
            QStringList heldDirs;
            if (!ListSetFolder(set, held, heldDirs))
                return T(QStringLiteral("Unable to read the directory:")) + QLatin1Char(' ') + set;
            const QSet<QString> named(lines.cbegin(), lines.cend());
            const QSet<QString> there(held.cbegin(), held.cend());
            for (const QString& file : std::as_const(lines))
                if (!there.contains(file))
                    return T(QStringLiteral("The set lacks a file its list names:")) +
                           QLatin1Char(' ') + CombinePath(set, file);
            if (named.size() != there.size())
                return T(QStringLiteral("The list does not name every file the set holds:")) +
                       QLatin1Char(' ') + path;
        }
    }
    return {};
}

void TBackupRun::ApplyRetention() {
    const TJob_FilesAndFolders::TBackupSettings& backup = m_job.Settings.Backup;
    if (backup.BackupType == btSync || backup.NumberFullCopiesToKeep <= 0)
        return;
    // The set being made counts: the newest N full sets stay with the increments after them.
    int fulls = 0;
    for (qsizetype i = m_mainBackupList.size() - 1; i >= 1; --i) {
        if (fulls == backup.NumberFullCopiesToKeep) {
            m_removalList.append(m_mainBackupList.takeAt(i));
        } else if (IsFullSetName(m_mainBackupList.at(i))) {
            ++fulls;
        }
    }
}

void TBackupRun::RemoveOldSets(bool beforeRun) {
    if (m_removalList.isEmpty())
        return;
    LogSeparator();
    LogTimed(T(QStringLiteral("Removing the old backups.")));
    for (const QString& name : m_removalList) {
        // The names come from the catalogue on the storage: only a folder of the job folder
        // is ever removed.
        if (!isSingleName(name)) {
            LogRefused(name, m_remoteJobFile);
            continue;
        }
        if (!m_destination.Holds())
            return;
        const QString folder = CombinePath(m_jobFolder, name);
        if (m_job.FileOperation(atRemoveRemoteNotEmptyFolder, QString(), folder,
                                m_job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times,
                                false) == orSuccess)
            continue;
        // After an interrupted run the storage may be in any state; say nothing then.
        if (beforeRun && m_previousCancelled)
            continue;
        LogError(T(QStringLiteral("Unable to remove the directory. Please remove it manually: ")) +
                 QLatin1Char(' ') + folder);
    }
}

void TBackupRun::StartListingAhead() {
    m_filter = std::make_unique<TFolderFilter>(m_job);
    // The tree of the first folder source is read while the catalogue is fetched and read.
    for (const QString& line : m_job.Settings.Sources.List) {
        m_aheadFolder = FolderOfSource(line);
        if (!m_aheadFolder.isEmpty()) {
            m_aheadLister = StartListing(m_fs, *m_filter, m_aheadFolder);
            return;
        }
    }
}

void TBackupRun::BackupSources() {
    m_scanner = std::make_unique<TSourceScanner>(m_job, m_kind, m_setFolder, m_lists, *m_filter,
                                                 m_remoteJobFile, m_destination);
    if (m_mirrorUnsettled)
        m_scanner->CheckMirrorCopies();
    // A set folder made by this run holds nothing yet; a mirror's files are overwritten.
    m_job.CopyTargetsAreNew = m_setFolder != m_jobFolder;
    struct TReset {
        std::atomic<bool>& flag;
        ~TReset() { flag = false; }
    } reset{m_job.CopyTargetsAreNew};
    const QStringList sources = m_job.Settings.Sources.List;
    // The count reads its own copies of the settings; the last run's lists stay as they are
    // until the walk has ended, and the count with it.
    const std::unique_ptr<TCountAhead> count = std::make_unique<TCountAhead>(
        m_job, [this, sources, settings = m_job.Settings.Sources](const std::atomic<bool>& stop,
                                                                  int64_t& files, int64_t& bytes) {
            return CountSourcesToCopy(sources, settings, m_kind, m_lists, *m_filter, stop, files,
                                      bytes);
        });
    m_scanner->BeforeFirstCopy([&count] { count->Start(); });
    // However the walk ends, the scanner forgets the count before the count goes.
    struct TForget {
        TSourceScanner& scanner;
        ~TForget() { scanner.BeforeFirstCopy(nullptr); }
    } forget{*m_scanner};
    for (const QString& line : sources) {
        if (Cancelling())
            return;
        try {
            BackupSource(line);
        } catch (const TPathError& e) {
            // A source the storage cannot name never ends the run.
            LogError(ExceptionText(e) + QLatin1Char(' ') + line);
        }
    }
    if (!Cancelling())
        count->Finish();
}

void TBackupRun::BackupSource(const QString& line) {
    if (const QString folder = FolderOfSource(line); !folder.isEmpty()) {
        LogSeparator();
        if (m_fs.directoryExists(ExtendedLengthPath(folder, true))) {
            LogTimed(T(QStringLiteral("Starting the directory backup:")) + QLatin1Char(' ') +
                     folder);
            const std::unique_ptr<TFolderLister> lister =
                m_aheadLister && folder == m_aheadFolder ? std::move(m_aheadLister)
                                                         : StartListing(m_fs, *m_filter, folder);
            m_scanner->BackupFolderSource(folder, *lister);
        } else {
            // A drive not plugged in or a folder renamed: its copies are kept, not deleted.
            LogError(T(QStringLiteral("The source does not exist:")) + QLatin1Char(' ') + folder);
            m_scanner->SourceMissing(folder, true);
        }
    } else {
        LogSeparator();
        if (m_fs.fileExists(ExtendedLengthPath(line, false))) {
            LogTimed(T(QStringLiteral("Starting the file backup:")) + QLatin1Char(' ') + line);
            m_scanner->BackupFileSource(line);
        } else {
            LogError(T(QStringLiteral("The source does not exist:")) + QLatin1Char(' ') + line);
            m_scanner->SourceMissing(line, false);
        }
    }
}

void TBackupRun::WriteLocalList(const QString& name, const QStringList& lines) {
    WriteLocalList(name, [&lines](TTextFileWriter& out) {
        for (const QString& line : lines)
            out.Line(line);
    });
}

void TBackupRun::WriteLocalList(const QString& name,
                                const std::function<void(TTextFileWriter&)>& lines) {
    const QString path = CombinePath(m_tempJobFolder, name);
    if (WriteListFile(path, lines).failed())
        throw TRunError(T(QStringLiteral("Unable to write the file:")) + QLatin1Char(' ') + path);
}

void TBackupRun::SaveCatalogue() {
    const TJob_FilesAndFolders::TBackupSettings& backup = m_job.Settings.Backup;
    const int retry = m_job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times;
    if (m_kind == TRunKind::Incremental) {
        m_sizeOfIncrements += m_job.CurrentBackupSize;
    } else {
        m_sizeOfIncrements = 0;
        m_sizeOfLastFullBackup = m_job.CurrentBackupSize;
    }
    const TRunCatalogue catalogue{
        m_mainBackupList,
        m_lists.CurrentFiles,
        m_lists.CurrentFileTimesMs,
        [this](qint64 lastWriteMs) -> const QString& { return m_scanner->TimeText(lastWriteMs); },
        m_lists.CurrentDirs.Lines(),
        m_sizeOfLastFullBackup,
        m_sizeOfIncrements};
    // Nothing of the catalogue goes to a destination that is no longer the run's.
    if (!m_destination.Holds())
        return;
    if (!m_job.SaveRemoteJobFile(m_workingCopy, catalogue))
        throw TRunError(T(QStringLiteral("Unable to write the file:")) + QLatin1Char(' ') +
                        m_workingCopy);
    WriteLocalList(kCopiedFilesFile, [this](TTextFileWriter& out) {
        for (const int32_t index : m_lists.CopiedFiles)
            out.Line(m_lists.CurrentFiles.utf8At(index));
    });
    WriteLocalList(kCreatedDirsFile, m_lists.CreatedDirs);
    WriteLocalList(kRemovedFilesFile, m_lists.RemovedFiles);
    WriteLocalList(kRemovedDirsFile, m_lists.RemovedDirs);

    if (backup.BackupType != btSync)
        WriteLocalList(kSetHashesFile, [this](TTextFileWriter& out) {
            TSetHashesWriter hashes(out);
            for (std::size_t i = 0; i < m_lists.CopiedFiles.size(); ++i)
                if (const std::optional<TStoredHash>& stored = m_lists.CopiedHashes[i])
                    hashes.Add(m_lists.CurrentFiles.utf8At(m_lists.CopiedFiles[i]), *stored);
            hashes.Seal();
        });

    if (!Cancelling() && backup.BackupType != btSync) {
        if (!m_job.JobOptions.Logging.DontLogCopyingInternalFiles) {
            LogSeparator();
            LogTimed(T(QStringLiteral("Copying the database files.")));
        }
        // The sums go first: a set that holds its lists holds their sums.
        if (WriteSetListSums(m_tempJobFolder, true).failed())
            throw TRunError(T(QStringLiteral("Unable to write the file:")) + QLatin1Char(' ') +
                            CombinePath(m_tempJobFolder, kSetListSumsFile));
        for (const QString& name : {kSetListSumsFile, kSetHashesFile, kRemovedDirsFile,
                                    kCopiedFilesFile, kCreatedDirsFile, kRemovedFilesFile}) {
            if (!m_destination.Holds() ||
                m_job.FileOperation(atCopyFromLocalToRemoteFile, CombinePath(m_tempJobFolder, name),
                                    CombinePath(m_setFolder, name), retry, true) != orSuccess) {
                Cancel();
                break;
            }
        }
    }
    // The catalogue may name the set as complete only once its files are on the disk.
    if (!Cancelling()) {
        const SystemError flushed = m_fs.flushFileSystem(ExtendedLengthPath(m_jobFolder, true));
        if (flushed.failed()) {
            LogError(flushed.text);
            Cancel();
        }
    }
    if (!Cancelling() && m_destination.Holds() &&
        !StoreRemoteJobFile(m_job, m_jobFolder, m_workingCopy, m_currentCatalogueDamaged, retry))
        Cancel();
    if (!Cancelling() && m_destination.Holds())
        m_job.FileOperation(atRemoveRemoteFile, QString(), CombinePath(m_jobFolder, kStartFlagFile),
                            0, false);
    if (!Cancelling() && !backup.RemoveOldBackupsBeforeStartingNewBackup)
        RemoveOldSets(false);
}

void TBackupRun::Finish() {
    TJobResult& result = m_job.LastJobResult;
    m_job.CurrentFileOperationProgress = 0;
    m_job.CurrentFileOperationPath.Clear();
    LogSeparator();

    QString closing;
    if (Cancelling()) {
        closing = TimedLine(T(QStringLiteral("Backup is cancelled.")));
        AddEvent(Format(T(QStringLiteral("\"%s\" backup is cancelled.")), {m_job.stJobName}));
        m_job.AddEventtoBackupHistory(T(QStringLiteral("Backup is cancelled.")), false);
        result.Cancelled = true;
    } else {
        const int64_t processed = m_job.CurrentBackupFilesProcessed;
        QString sizePart;
        if (processed > 0)
            sizePart = QLatin1Char(' ') + T(QStringLiteral("Total size of the files:")) +
                       QLatin1Char(' ') +
                       SizeText(m_job.CurrentBackupSize, Platform::current().language->locale());
        QString message;
        QString history;
        if (result.ErrorsCount > 0) {
            message =
                QStringLiteral("Backup job \"%s\" is finished with errors. Files copied: %s.");
            history = QStringLiteral("Backup job is finished with errors.");
        } else if (result.WarningsCount > 0) {
            message =
                QStringLiteral("Backup job \"%s\" is finished with warnings. Files copied: %s.");
            history = QStringLiteral("Backup job is finished with warnings.");
        } else {
            message = QStringLiteral("Backup job \"%s\" is finished. Files copied: %s.");
            history = QStringLiteral("Backup job is finished.");
        }
        message = Format(T(message), {m_job.stJobName, QString::number(processed)});
        closing = TimedLine(message) + sizePart;
        AddEvent(message + sizePart);
        m_job.AddEventtoBackupHistory(T(history), false);
    }
    Log(closing);
    LogTimed(T(QStringLiteral("Removing the temporary files.")));

    m_job.DeleteTempFiles();
    m_job.DisconnectFromStorage();
    SaveRunLog(m_job);
    result.EndTime = Now();
    if (!AppFlags().Quitting)
        m_job.SaveLocalJobFile(LocalJobFilePath(m_job.stJobName));
}

} // namespace zembra
