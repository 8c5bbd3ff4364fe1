/*
 * Reads the desktop program's arguments: switches led by "-" or "/" and matched without regard to
 * case at any position, a job file to import as the first argument, and a "restore-versions"
 * switch followed by its path. StartActionOf and SecondStartMessage both give the restore-versions
 * path precedence over a job file import. JobHoldingPath maps a host path into the program's path
 * form and returns the first files-and-folders job whose sources hold it.
 */
#include "core/uCommandLine.h"

#include "core/uJobCatalogue.h"
#include "engine/uPointTree.h"
#include "platform/HostNames.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>

namespace zembra {

bool TCommandLine::HasSwitch(const QString& name) const {
    for (const QString& arg : m_args) {
        // Only one leading sign is stripped here, so "--backup" is compared as "-backup" and does
        // not match "backup"; a lone "-" is skipped.
        if (arg.size() < 2 || (arg[0] != QLatin1Char('-') && arg[0] != QLatin1Char('/')))
            continue;
        if (QStringView(arg).mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool HasJobFileExtension(const QString& path) {
    // The extension is what follows the last dot of the last path component.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype sep =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    // For "C:\a.b\job" the dot (3) lies before the separator (5), so there is no extension; with
    // neither present both are -1 and the test fails.
    return dot > sep && QStringView(path).mid(dot) == QLatin1String(".bmj");
}

bool TCommandLine::IsJobFileImport() const {
    return !m_args.isEmpty() && HasJobFileExtension(m_args.first());
}

bool TCommandLine::RequestsElevation() const {
    return HasSwitch(QStringLiteral("backup")) || HasSwitch(QStringLiteral("restore")) ||
           HasSwitch(QStringLiteral("remove")) || HasSwitch(QStringLiteral("admin"));
}

QString TCommandLine::RestoreVersionsPath() const {
    // The switch needs a following argument, so a trailing "--restore-versions" yields an empty
    // path.
    for (qsizetype i = 0; i + 1 < m_args.size(); ++i) {
        QStringView name(m_args[i]);
        // "--" is tested before "-" so that both forms strip all their signs.
        if (name.startsWith(QLatin1String("--")))
            name = name.mid(2);
        else if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('/')))
            name = name.mid(1);
        else
            continue;
        if (name.compare(QLatin1String("restore-versions"), Qt::CaseInsensitive) == 0)
            return m_args[i + 1];
    }
    return {};
}

InstanceMessage SecondStartMessage(const TCommandLine& commandLine) {
    const QString versionsPath = commandLine.RestoreVersionsPath();
    if (!versionsPath.isEmpty()) {
        // The running instance has its own current folder: the path goes absolute.
        InstanceMessage message = InstanceMessage::copyData(
            QDir::cleanPath(QDir::current().absoluteFilePath(versionsPath)));
        // The tag lets the receiver tell this path from a job file to import.
        message.dwData = kRestoreVersionsData;
        return message;
    }
    if (commandLine.IsJobFileImport())
        return InstanceMessage::copyData(commandLine.FirstArgument());
    return InstanceMessage::showWindow();
}

TStartAction StartActionOf(const TCommandLine& commandLine) {
    // Checked first: HasSwitch("restore") never matches "restore-versions", whose whole name must
    // compare equal.
    if (!commandLine.RestoreVersionsPath().isEmpty())
        return TStartAction::RestoreVersions;
    if (commandLine.HasSwitch(QStringLiteral("restore")))
        return TStartAction::Restore;
    if (commandLine.HasSwitch(QStringLiteral("backup")))
        return TStartAction::Backup;
    if (commandLine.HasSwitch(QStringLiteral("remove")))
        return TStartAction::Remove;
    if (commandLine.IsJobFileImport())
        return TStartAction::ImportJobFile;
    return TStartAction::None;
}

TJob_FilesAndFolders* JobHoldingPath(TJobCatalogue& catalogue, const QString& hostPath,
                                     QString& relativePath) {
    // A host name may hold characters the program's paths cannot: mapped as a walk maps them.
    const QString windowsPath = Platform::current().toWindows(hostToDialect(
        QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(hostPath)))));
    // When the mapping gives an empty path, no job is looked at.
    if (windowsPath.isEmpty())
        return nullptr;
    for (const auto& job : catalogue.Jobs()) {
        if (job->Kind() != TJobKind::FilesAndFolders)
            continue;
        auto& files = static_cast<TJob_FilesAndFolders&>(*job);
        const QString relative = RelativePathOfSource(files, windowsPath);
        // Catalogue order decides between overlapping sources; `relativePath` is left untouched
        // when null is returned.
        if (!relative.isEmpty()) {
            relativePath = relative;
            return &files;
        }
    }
    return nullptr;
}

} // namespace zembra
