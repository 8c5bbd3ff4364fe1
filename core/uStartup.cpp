/*
 * Prepares the program's folders and settings at start-up: the base and application directories
 * with their events and error dialogs, then the options, the working folders and priority they
 * name, and the job catalogue. A failure with the application directories sets the quitting flag;
 * a failure with the working folders is only reported.
 */
#include "core/uStartup.h"

#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "base/uEventsLog.h"
#include "core/uJobCatalogue.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "platform/Platform.h"
#include "platform/ProcessControl.h"
#include "settings/uOptions.h"
#include "settings/uTranslation.h"

#include <QFile>

namespace zembra {

bool CreateStartupFolder(const QString& path, const QString& createdEvent,
                         const QString& errorEvent) {
    IFileSystem& fs = *Platform::current().fileSystem;
    // An existing folder is accepted without an event.
    if (fs.directoryExists(path))
        return true;
    // Only one level is created, so the parent must already exist.
    if (!fs.createDirectory(path).failed()) {
        AddEvent(Translate(createdEvent) + QLatin1Char(' ') + path);
        return true;
    }
    AddEvent(Translate(errorEvent) + QLatin1Char(' ') + path);
    TranslatedMessageDlg(
        Translate(errorEvent) + path + QStringLiteral("\r\n\r\n") +
            Translate(QStringLiteral(
                "Please make sure the directory is accessible, and restart the program.")),
        TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    return false;
}

void CreateApplicationDirectories() {
    const QString created = QStringLiteral("Application directory is created:");
    const QString failed = QStringLiteral("ERROR: Unable to create application directory:");
    // The folders they lie in (~/.config, ~/.local/share) are missing on a fresh account; the
    // desktop's rules say a program makes them when it needs them, readable by the user alone.
    Platform& platform = Platform::current();
    IFileSystem& fs = *platform.fileSystem;
    for (const KnownFolder base : {KnownFolder::AppData, KnownFolder::CommonAppData}) {
        const QString host = platform.knownFolders->hostPath(base);
        const QString folder = platform.knownFolder(base);
        if (folder.isEmpty()) {
            // No drive of the drive table reaches it: named as the host knows it, with the way
            // out.
            const QString path = host + QLatin1Char('/') + kAppTitle;
            AddEvent(Translate(failed) + QLatin1Char(' ') + path);
            TranslatedMessageDlg(
                Translate(failed) + QLatin1Char(' ') + path + QStringLiteral("\r\n\r\n") +
                    Translate(QStringLiteral("No drive of the drive table reaches this folder. "
                                             "Add a drive for it (ZEMBRA_DRIVES), and restart the "
                                             "program.")),
                TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
            // The first base folder that no drive reaches ends the work here: neither the other
            // base folder nor the application directories are tried.
            AppFlags().Quitting = true;
            return;
        }
        // The tree is made only when missing, and the permissions are set only after a successful
        // creation, never when it already existed.
        if (!fs.directoryExists(folder) && !fs.createDirectoryTree(folder).failed())
            QFile::setPermissions(host, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Both directories are tried even when the first fails, so each failure gets its own event and
    // dialog.
    if (!CreateStartupFolder(ApplicationDirectory(), created, failed))
        AppFlags().Quitting = true;
    if (!CreateStartupFolder(CommonApplicationDirectory(), created, failed))
        AppFlags().Quitting = true;
}

void CreateWorkingFolders() {
    // The results are dropped, so neither folder stops start-up.
    CreateStartupFolder(Options.General.PathForTempFiles,
                        QStringLiteral("Temporary directory is created:"),
                        QStringLiteral("ERROR: Unable to create temporary directory:"));
    CreateStartupFolder(Options.Logging.PathForLogFiles,
                        QStringLiteral("Log directory is created:"),
                        QStringLiteral("ERROR: Unable to create log directory:"));
}

void SetProcessPriority(int value) {
    // Indexed by the priority option: 2 gives nice -10; values outside 0 to 3 leave the priority
    // as it is.
    static constexpr int kNice[] = {19, 0, -10, -20};
    if (value >= 0 && value < int(std::size(kNice)))
        Platform::current().process->setNiceValue(kNice[value]);
}

void LoadSettingsAndJobs(TJobCatalogue& catalogue, bool desktopProgram) {
    // Options come first because the working folders and the priority are read from them; after a
    // failed load the defaults set the start-at-logon role.
    if (!LoadOptions())
        SetDefaultOptions(desktopProgram ? TAutorunRole::WritesEntry : TAutorunRole::ReadsEntry);
    CreateWorkingFolders();
    SetProcessPriority(Options.General.ProcessPriority);
    // The event is added only when the catalogue loads.
    if (catalogue.Load())
        AddEvent(Translate(QStringLiteral("Backup jobs are loaded.")));
}

} // namespace zembra
