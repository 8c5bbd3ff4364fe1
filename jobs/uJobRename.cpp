// Renaming a job: its folder and job file on the destination, its log folder, its local job file.
#include "base/uAppInfo.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "base/uUserInterface.h"
#include "jobs/uFileOperations.h"
#include "jobs/uJob.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

namespace zembra {

namespace {

IFileSystem& Fs() {
    return *Platform::current().fileSystem;
}

// The previous version of a files-and-folders job's catalogue lies beside its job file; left
// under the old name it would be taken for the catalogue of a later job of that name.
QString PreviousJobFileOf(const QString& jobFolder) {
    return RemoteJobFilePath(jobFolder) + QStringLiteral(".previous");
}

void ShowPlainBox(const QString& text) {
    TMessageDialogRequest request;
    request.Text = text;
    request.Kind = TMsgDlgType::mtCustom;
    request.Caption = kAppTitle;
    request.Buttons = {{TMsgDlgBtn::mbOK, Translate(QStringLiteral("OK"))}};
    UserInterface().MessageDialog(request);
}

} // namespace

SystemError RenameLocalJobFile(const QString& oldName, const QString& newName) {
    return Fs().moveFile(LocalJobFilePath(oldName), LocalJobFilePath(newName));
}

SystemError DeleteLocalJobFile(const QString& jobName) {
    const QString path = LocalJobFilePath(jobName);
    if (!Fs().fileExists(path))
        return {};
    return Fs().deleteFile(path);
}

bool TJob::ChangeName(const QString& newname) {
    // Both names name files and folders; a name that is not a single name could reach beyond
    // the job's own folder.
    if (!isSingleName(newname) || !isSingleName(stJobName))
        return false;
    const QString oldname = stJobName;
    const bool connected = LastJobResult.EndTime != 0;
    // What has been renamed so far, undone in reverse when a later step fails: the job's
    // folder, its job files and its logs must keep matching names, or the job loses its
    // backups.
    struct TDone {
        bool Folder;
        QString From;
        QString To;
    };
    QList<TDone> done;
    const auto undoAll = [&] {
        for (qsizetype i = done.size() - 1; i >= 0; --i) {
            const TDone& step = done[i];
            const bool undone =
                FileOperation(step.Folder ? atRenameRemoteFolder : atRenameRemoteFile, step.To,
                              step.From, 0, false) == orSuccess;
            AddEvent(
                Format(TranslateText(undone ? QStringLiteral("The job is not renamed: \"%s\" is "
                                                             "renamed back.")
                                            : QStringLiteral("ERROR: Unable to rename \"%s\" back. "
                                                             "Rename it manually.")),
                       {undone ? step.To : step.From}));
        }
        done.clear();
    };
    bool result = true;
    if (connected) {
        JobStatus = jsRunning;
        JobOperation = joRename;
        OptionsToJobOptions();
        const TStorageConnection connection = ConnectToStorage();
        if (!connection.Connected()) {
            if (!connection.Error.isEmpty())
                AddEvent(connection.Error);
            JobStatus = jsNone;
            return false;
        }
        const QString oldFolder = connection.JobFolder;
        const QString newFolder =
            oldFolder.left(oldFolder.lastIndexOf(QLatin1Char('\\')) + 1) + newname;
        // A run that ended before it wrote anything (the destination was missing) left
        // nothing to rename; only what is there is renamed.
        const QList<TDone> steps = {
            {true, oldFolder, newFolder},
            {false, RemoteJobFilePath(oldFolder), RemoteJobFilePath(newFolder)},
            {false, PreviousJobFileOf(oldFolder), PreviousJobFileOf(newFolder)}};
        for (const TDone& step : steps) {
            const QString from = ExtendedLengthPath(step.From, step.Folder);
            if (step.Folder ? !Fs().directoryExists(from) : !Fs().fileExists(from))
                continue;
            if (FileOperation(step.Folder ? atRenameRemoteFolder : atRenameRemoteFile, step.To,
                              step.From, 0, false) != orSuccess) {
                result = false;
                undoAll();
                break;
            }
            done.push_back({step.Folder, step.To, step.From});
        }
    }
    if (result) {
        if (const SystemError error = DeleteLocalJobFile(newname); error.failed()) {
            result = false;
            ShowPlainBox(error.text);
            undoAll();
        }
    }
    if (result) {
        if (RenameLocalJobFile(oldname, newname).failed()) {
            result = false;
            AddEvent(Format(TranslateText(QStringLiteral(
                                "Unable to rename the file \"%s\" to \"%s\" in directory: %s")),
                            {oldname + QStringLiteral(".kwd"), newname + QStringLiteral(".kwd"),
                             ApplicationDirectory()}));
            undoAll();
        } else {
            stJobName = newname;
        }
    }
    // The log folder follows when it can; the job works without its old logs.
    if (result && connected) {
        const QString oldLogs = JoinPath(JobOptions.Logging.PathForLogFiles, oldname);
        if (Fs().directoryExists(oldLogs))
            Fs().moveDirectory(oldLogs, JoinPath(JobOptions.Logging.PathForLogFiles, newname));
    }
    if (connected) {
        DisconnectFromStorage();
        JobStatus = jsNone;
    }
    return result;
}

} // namespace zembra
