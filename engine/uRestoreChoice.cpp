// The main-thread half of a restore: the output folder, the restore points read from the
// storage and the point chosen. Its steps hand the job to RestoreInThread or leave it idle.
#include "base/uAppFlags.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "base/uUserInterface.h"
#include "engine/uCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uPointTree.h"
#include "engine/uRestore.h"
#include "engine/uStorageCatalogue.h"
#include "jobs/uJobLogs.h"
#include "platform/FileSystem.h"
#include "platform/HostNames.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

#include <optional>
#include <utility>

namespace zembra {

namespace {

void ErrorDialog(const QString& text) {
    TranslatedMessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

class TRestoreChoice {
public:
    explicit TRestoreChoice(TJob_FilesAndFolders& job)
        : m_job(job), m_ui(UserInterface()), m_fs(*Platform::current().fileSystem) {}

    // True when the worker is to restore what was chosen; otherwise the job is idle.
    bool Execute();

    QString OutPath;
    QString ZipPassword;
    int ListIndex = -1;

private:
    QString T(const char16_t* text) const { return m_job.TranslateText(QString::fromUtf16(text)); }
    void Log(const QString& text) { m_job.LastJobResult.Log.append(TimedLine(text)); }
    // Logged, counted and shown.
    void LogError(const QString& text);
    bool Cancelling() const { return m_job.JobStatus == jsCancelling; }
    void Cancel() { m_job.JobStatus = jsCancelling; }

    bool ChooseOutputFolder();
    void ResetResult();
    // Reads the restore points from the storage; false when the restore has ended already.
    bool ReadPoints();
    void ChoosePoint();
    void EndCancelled();

    TJob_FilesAndFolders& m_job;
    IUserInterface& m_ui;
    IFileSystem& m_fs;
    TRemoteCatalogue m_catalogue;
    bool m_startFlag = false;
    // What the user checked in the window, when only part of the point is restored.
    QStringList m_checked;
};

void TRestoreChoice::LogError(const QString& text) {
    Log(T(u"ERROR:") + QLatin1Char(' ') + text);
    ++m_job.LastJobResult.ErrorsCount;
    ErrorDialog(text);
}

bool TRestoreChoice::Execute() {
    if (m_job.SettingsDamaged) {
        // Which storage to read and which job folder to use are not known for sure.
        AddEvent(SettingsDamagedMessage(m_job));
        ErrorDialog(SettingsDamagedMessage(m_job));
        return false;
    }
    m_job.JobStatus = jsRunning;
    m_job.JobOperation = joReadRestorePoints;
    m_job.CurrentFileOperationType = atNone;
    m_job.CurrentFileOperationPath.Clear();
    m_job.OptionsToJobOptions();
    // Opened on a path (the file managers' action), the window comes first: the user may only
    // look at the versions of a file, and the output folder is asked once a restore is chosen.
    const bool folderLater = !m_job.RestoreStartPath.isEmpty();
    if (!folderLater && !ChooseOutputFolder()) {
        m_job.JobStatus = jsNone;
        return false;
    }
    m_ui.ShowRestorePointsLoading();
    ResetResult();
    try {
        if (!ReadPoints())
            return false;
        if (!Cancelling())
            ChoosePoint();
        if (folderLater && !Cancelling() && !ChooseOutputFolder())
            Cancel();
    } catch (const std::exception& e) {
        // Nothing escapes to the window: the failure is reported and the restore ends cancelled.
        m_ui.CloseRestorePoints();
        m_job.DisconnectFromStorage();
        Cancel();
        LogError(ExceptionText(e));
    }
    if (!Cancelling())
        return true;
    EndCancelled();
    return false;
}

bool TRestoreChoice::ChooseOutputFolder() {
    const std::optional<QString> chosen =
        m_ui.ChooseFolder(T(u"Choose an output directory"), T(u"Choose an output directory"));
    if (!chosen || chosen->isEmpty() || !m_fs.directoryExists(ExtendedLengthPath(*chosen, true)))
        return false;
    OutPath = *chosen;
    return true;
}

void TRestoreChoice::ResetResult() {
    TJobResult& result = m_job.LastJobResult;
    result.Cancelled = false;
    result.ErrorsCount = 0;
    result.WarningsCount = 0;
    result.Log.clear();
}

bool TRestoreChoice::ReadPoints() {
    const TStorageConnection connection = m_job.ConnectToStorage();
    if (!connection.Connected()) {
        m_ui.CloseRestorePoints();
        m_job.JobStatus = jsNone;
        ErrorDialog(T(u"Unable to connect to the backup storage.") + QStringLiteral("\r\n") +
                    connection.Error);
        return false;
    }
    const QString tempJobFolder =
        CombinePath(m_job.JobOptions.General.PathForTempFiles, m_job.stJobName);
    if (!m_fs.directoryExists(ExtendedLengthPath(tempJobFolder, true)))
        m_fs.createDirectory(ExtendedLengthPath(tempJobFolder, true));
    Log(T(u"Reading the list of restore points."));
    // The remote job file, else its previous version, else the catalogue rebuilt from the sets:
    // one damaged file never makes the restore points unreachable.
    TStorageCatalogue read =
        ReadStorageCatalogue(m_job, connection.JobFolder, m_job.WorkingCopyPath());
    const bool fetched = read.Source != TStorageCatalogue::None || !read.Error.isEmpty();
    m_startFlag = fetched && m_job.FileOperation(atCopyFromRemoteToLocalFile,
                                                 CombinePath(tempJobFolder, kStartFlagFile),
                                                 CombinePath(connection.JobFolder, kStartFlagFile),
                                                 0, false) == orSuccess;
    m_job.DisconnectFromStorage();
    m_job.CurrentFileOperationType = atNone;
    m_job.CurrentFileOperationPath.Clear();
    m_ui.CloseRestorePoints();

    if (!fetched) {
        ErrorDialog(Format(T(u"Unable to copy the job file \"%s\" from the backup directory."),
                           {m_job.stJobName + QStringLiteral(".bmj")}));
        m_job.DeleteTempFiles();
        m_job.JobStatus = jsNone;
        return false;
    }
    for (const QString& warning : std::as_const(read.Warnings)) {
        Log(T(u"WARNING:") + QLatin1Char(' ') + warning);
        ++m_job.LastJobResult.WarningsCount;
    }
    if (!read.Error.isEmpty()) {
        Cancel();
        LogError(read.Error);
    }
    m_catalogue = std::move(read.Catalogue);
    return true;
}

void TRestoreChoice::ChoosePoint() {
    const QStringList& sets = m_catalogue.MainBackupList;
    m_job.Settings.Backup.BackupType = KindOfMarker(sets.isEmpty() ? QString() : sets.first());
    m_job.NewSubfolderIsCreatedForEachBackup = m_job.Settings.Backup.BackupType != btSync;
    if (m_job.Settings.Backup.BackupType == btSync) {
        if (m_startFlag) {
            Cancel();
            LogError(LastBackupCancelledMessage(m_job));
        }
        return;
    }
    const QStringList points = RestorePointsOf(sets);
    Log(T(u"Choosing the restore point."));
    std::optional<int> chosen;
    {
        // The window may browse what each point holds; it reads the storage while it is open.
        TRestoreBrowser browser(m_job, m_catalogue);
        browser.StartPath = std::exchange(m_job.RestoreStartPath, QString());
        const std::optional<TRestoreSelection> selection =
            m_ui.ChooseRestoreSelection(points, browser);
        if (selection) {
            chosen = selection->Point;
            if (selection->Only)
                m_job.RestoreOnly = *selection->Only;
            m_checked = selection->Only.value_or(QStringList());
        }
    }
    if (!chosen) {
        Cancel();
        return;
    }
    if (*chosen < 0 || *chosen >= points.size()) {
        Cancel();
        LogError(T(u"The chosen restore point is not in the list of backups."));
        return;
    }
    ListIndex = *chosen;
    const QString& line = points[ListIndex];
    Log(T(u"Chosen restore point:") + QLatin1Char(' ') + line);
    if (!m_checked.isEmpty())
        Log(T(u"Only what was checked:") + QLatin1Char(' ') +
            dialectToShown(m_checked.join(QStringLiteral("; "))));
    if (line.contains(QLatin1String("(ZIP ,")) || line.contains(QLatin1String("(ZIPs ,")))
        ZipPassword = m_ui.InputQuery(T(u"Enter the Password"),
                                      Format(T(u"Password for ZIP archives of backup %s:"),
                                             {m_job.stJobName}),
                                      QString())
                          .value_or(QString());
}

void TRestoreChoice::EndCancelled() {
    m_job.JobStatus = jsNone;
    m_job.DeleteTempFiles();
    Log(T(u"Restore is cancelled."));
    AddEvent(Format(T(u"\"%s\" restore is cancelled."), {m_job.stJobName}));
    m_job.AddEventtoBackupHistory(T(u"Restore is cancelled."), false);
    m_job.LastJobResult.Cancelled = true;
    m_job.LastJobResult.EndTime = Now();
    if (!AppFlags().Quitting)
        m_job.SaveLocalJobFile(LocalJobFilePath(m_job.stJobName));
}

} // namespace

void TJob_FilesAndFolders::Restore() {
    TRestoreChoice choice(*this);
    if (!choice.Execute())
        return;
    StartWorker([this, out = choice.OutPath, zip = choice.ZipPassword, index = choice.ListIndex] {
        RestoreInThread(out, zip, index);
    });
}

} // namespace zembra
