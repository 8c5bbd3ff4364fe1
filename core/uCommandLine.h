#pragma once

#include "platform/SingleInstance.h"

#include <QStringList>

#include <optional>

namespace zembra {

// The command line of the desktop program: switches begin with "-" or "/" and are compared
// without regard to case at any position; the job name is always the second argument.
class TCommandLine {
public:
    TCommandLine() = default;
    // `arguments` without the program's own name.
    explicit TCommandLine(QStringList arguments) : m_args(std::move(arguments)) {}

    bool HasSwitch(const QString& name) const;
    QString FirstArgument() const { return m_args.value(0); }
    // The job name some switches act on (empty when there is none).
    QString JobName() const { return m_args.value(1); }
    // The first argument names a job file to import: its extension is exactly ".bmj".
    bool IsJobFileImport() const;
    // Any of backup, restore, remove or admin.
    bool RequestsElevation() const;

    const QStringList& Arguments() const { return m_args; }
    // The path after "--restore-versions" (also "-" or "/" and any letter case): the file or
    // folder whose earlier versions the restore window opens on. Empty when not given.
    QString RestoreVersionsPath() const;

private:
    QStringList m_args;
};

// True when `path` ends in exactly ".bmj" (the case counts).
bool HasJobFileExtension(const QString& path);

// The copy-data tag of a second start's "--restore-versions" path (a job file to import has 0).
inline constexpr quint64 kRestoreVersionsData = 0x5A52;

// What a second start sends to the running instance: the job file to import, the path to open
// the restore window on, or "show".
InstanceMessage SecondStartMessage(const TCommandLine& commandLine);

// The one command-line action run at the first showing of the main window.
enum class TStartAction { None, Restore, Backup, Remove, ImportJobFile, RestoreVersions };
TStartAction StartActionOf(const TCommandLine& commandLine);

class TJobCatalogue;
class TJob_FilesAndFolders;

// The files-and-folders job whose sources hold `hostPath` (a path as the host shows it, made
// absolute against the current folder), and the path's relative path in its backup; null when
// no job's sources hold it.
TJob_FilesAndFolders* JobHoldingPath(TJobCatalogue& catalogue, const QString& hostPath,
                                     QString& relativePath);

} // namespace zembra
