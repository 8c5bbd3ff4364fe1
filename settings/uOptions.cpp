/*
 * Keeps the process-wide options and their file. LoadOptions reads the scrambled "options.kwo"
 * through ReadScrambledFile and parses it with ReadOptions. SaveOptions serializes Options with
 * WriteOptions and writes it through WriteScrambledFile. SetDefaultOptions fills every field when
 * no file could be used. A damaged-file flag is set by LoadOptions and cleared by a successful
 * SaveOptions, so the save after a bad load keeps the unreadable file aside. The start-at-logon
 * option is backed by an XDG autostart desktop entry, which SetAutorun writes or removes and
 * AutorunEnabled reads.
 */
#include "settings/uOptions.h"

#include "base/uAppInfo.h"
#include "base/uBinaryStream.h"
#include "base/uEventsLog.h"
#include "base/uTextFile.h"
#include "platform/DesktopServices.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/SystemLanguage.h"
#include "settings/uEncryptor.h"
#include "settings/uTranslation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zembra {

TOptions Options;

namespace {

// Written as the first field of every file. ReadOptions compares the version it reads with the
// version at which each field was added, so raising this number means adding a gate there for each
// new field.
constexpr int32_t kOptionsVersion = 8;

// Main thread only, as Options is.
bool g_optionsFileDamaged = false;

} // namespace

bool OptionsFileDamaged() {
    return g_optionsFileDamaged;
}

QString OptionsFilePath() {
    return JoinPath(ApplicationDirectory(), QStringLiteral("options.kwo"));
}

// Reads the fields in exactly the order WriteOptions writes them; a field that an older file lacks
// is not read but gets a fixed value. Example, a version 5 file: BlockSleepModeifJobIsScheduled
// and RemovePreviousBackupIfCancelled become true and IfDestinationNotAvailable_Then becomes 0,
// while SkipLockedFiles and the excluded list are read. Below version 5, ExcludedDirs is left as
// it was in `o`.
void ReadOptions(const QByteArray& plain, TOptions& o) {
    TBinaryReader in(plain);
    const int32_t version = in.Int32();
    o.Language.LanguageOfInterface = in.Text();
    o.General.RunProgramAtLogon = in.Bool();
    o.General.ProtectConfigurationbyPassword = in.Bool();
    o.General.BlockSleepModeifJobIsScheduled = version >= 8 ? in.Bool() : true;
    o.General.strProtectConfiguration_Password = in.Text();
    o.General.ProcessPriority = in.Int32();
    o.General.PathForTempFiles = in.Text();
    o.Logging.MaxNumberOfLogsForEachJob = in.Int32();
    o.Logging.MaxNumberOfLinesInHistory = in.Int32();
    o.Logging.MaxNumberOfLinesInEventsLog = in.Int32();
    o.Logging.DontLogCopyingInternalFiles = in.Bool();
    o.Logging.PathForLogFiles = in.Text();
    o.Processing.RunOnlyOneJobAtATime = in.Bool();
    o.Processing.IfDestinationNotAvailable_Retry_Times = in.Int32();
    o.Processing.IfDestinationNotAvailable_Wait_Sec = in.Int32();
    o.Processing.IfDestinationNotAvailable_Then = version >= 6 ? in.Int32() : 0;
    o.Processing.RemovePreviousBackupIfCancelled = version >= 7 ? in.Bool() : true;
    o.Processing.PreventOtherAppsFromWritingDuringZipping = in.Bool();
    o.Processing.DontUseBufferingForCopyOperations = in.Bool();
    o.Processing.SkipHiddenSystemFiles = in.Bool();
    o.Processing.SkipLockedFiles = version >= 3 ? in.Bool() : false;
    if (version >= 5)
        in.AppendList(o.ExcludedDirs);
}

bool LoadOptions() {
    const QString path = OptionsFilePath();
    // Cleared first, so a flag from an earlier load does not survive a good read or a missing
    // file.
    g_optionsFileDamaged = false;
    // A missing file is not damage: the flag stays false and no event is logged.
    if (!Platform::current().fileSystem->fileExists(path))
        return false;
    const TScrambledRead file = ReadScrambledFile(path);
    // A file there that cannot be opened is still marked damaged, so a later save keeps it aside
    // instead of writing over it.
    if (!file.Opened) {
        g_optionsFileDamaged = true;
        AddEvent(Translate(QStringLiteral("Error loading options. Code: 2")));
        return false;
    }
    try {
        // A read that did not end Ok is turned into a TReadError, so it shares the Code 1 path
        // with a parse that fails.
        if (!file.Ok)
            throw TReadError("unreadable");
        ReadOptions(file.Plain, Options);
    } catch (const TReadError&) {
        g_optionsFileDamaged = true;
        AddEvent(Translate(QStringLiteral("Error loading options. Code: 1")));
        return false;
    }
    return true;
}

// Always writes kOptionsVersion, so every field that ReadOptions gates by version is present in a
// file written here.
QByteArray WriteOptions(const TOptions& o) {
    TBinaryWriter out;
    out.Int32(kOptionsVersion);
    out.Text(o.Language.LanguageOfInterface);
    out.Bool(o.General.RunProgramAtLogon);
    out.Bool(o.General.ProtectConfigurationbyPassword);
    out.Bool(o.General.BlockSleepModeifJobIsScheduled);
    out.Text(o.General.strProtectConfiguration_Password);
    out.Int32(o.General.ProcessPriority);
    out.Text(o.General.PathForTempFiles);
    out.Int32(o.Logging.MaxNumberOfLogsForEachJob);
    out.Int32(o.Logging.MaxNumberOfLinesInHistory);
    out.Int32(o.Logging.MaxNumberOfLinesInEventsLog);
    out.Bool(o.Logging.DontLogCopyingInternalFiles);
    out.Text(o.Logging.PathForLogFiles);
    out.Bool(o.Processing.RunOnlyOneJobAtATime);
    out.Int32(o.Processing.IfDestinationNotAvailable_Retry_Times);
    out.Int32(o.Processing.IfDestinationNotAvailable_Wait_Sec);
    out.Int32(o.Processing.IfDestinationNotAvailable_Then);
    // The file keeps these two in the other order than the record.
    out.Bool(o.Processing.RemovePreviousBackupIfCancelled);
    out.Bool(o.Processing.PreventOtherAppsFromWritingDuringZipping);
    out.Bool(o.Processing.DontUseBufferingForCopyOperations);
    out.Bool(o.Processing.SkipHiddenSystemFiles);
    out.Bool(o.Processing.SkipLockedFiles);
    out.List(o.ExcludedDirs);
    return out.Bytes();
}

bool SaveOptions() {
    const QString path = OptionsFilePath();
    // The settings it still holds may be recovered by hand; it is never written over.
    if (g_optionsFileDamaged && !KeepDamagedFileAsideBeforeSave(path, Translate))
        return false;
    // A failed write returns false with the damaged flag still set.
    if (WriteScrambledFile(path, WriteOptions(Options)).failed())
        return false;
    // Cleared only after the new file is written, so the next save does not move a good file
    // aside.
    g_optionsFileDamaged = false;
    return true;
}

QString DefaultLanguageCode() {
    // Uses the Defaults table, which unlike the interface table gives "ro" and "ru".
    return LanguageCodeOf(Platform::current().language->primaryLanguage(),
                          TLanguageCodeTable::Defaults);
}

// Example: for "%TEMP%\cache", close is 5 and name is "TEMP". "%TEMP%" is replaced by the value
// without regard to case, and the whole line is lower-cased. A line with no second '%', an empty
// name as in "%%x", or a variable that is unset or empty comes back unchanged and not lower-cased.
QString ExpandExcludedDirectoryLine(const QString& line) {
    if (line.isEmpty())
        return line;
    const qsizetype close = line.indexOf(QLatin1Char('%'), 1);
    const QString name = close < 0 ? QString() : line.mid(1, close - 1);
    if (name.isEmpty())
        return line;
    QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
    // Variables of this host hold host paths; the list holds Windows-dialect paths.
    if (value.startsWith(QLatin1Char('/'))) {
        const QString windows = Platform::current().toWindows(value);
        // When toWindows gives nothing, the host path is used as it is.
        if (!windows.isEmpty())
            value = windows;
    }
    if (value.isEmpty())
        return line;
    QString expanded = line;
    expanded.replace(QLatin1Char('%') + name + QLatin1Char('%'), value, Qt::CaseInsensitive);
    return expanded.toLower();
}

void SetDefaultOptions(TAutorunRole role) {
    const Platform& platform = Platform::current();
    Options.Language.LanguageOfInterface = DefaultLanguageCode();
    // The desktop program tries to write the entry and sets the option false if that fails, so the
    // option does not claim an entry that could not be written.
    if (role == TAutorunRole::WritesEntry) {
        Options.General.RunProgramAtLogon = true;
        if (!SetAutorun(true))
            Options.General.RunProgramAtLogon = false;
    } else {
        // Takes the entry's real state without changing anything on disk.
        Options.General.RunProgramAtLogon = AutorunEnabled();
    }
    Options.General.ProtectConfigurationbyPassword = false;
    Options.General.BlockSleepModeifJobIsScheduled = true;
    Options.General.strProtectConfiguration_Password.clear();
    Options.General.ProcessPriority = 1;
    Options.General.PathForTempFiles =
        JoinPath(platform.knownFolder(KnownFolder::Temp), TemporaryFolderName());
    Options.Logging.MaxNumberOfLogsForEachJob = 20;
    Options.Logging.MaxNumberOfLinesInHistory = 500;
    Options.Logging.MaxNumberOfLinesInEventsLog = 50;
    Options.Logging.DontLogCopyingInternalFiles = false;
    Options.Logging.PathForLogFiles =
        JoinPath(platform.knownFolder(KnownFolder::Documents), kAppTitle);
    Options.Processing.RunOnlyOneJobAtATime = false;
    Options.Processing.IfDestinationNotAvailable_Retry_Times = 5;
    Options.Processing.IfDestinationNotAvailable_Wait_Sec = 60;
    Options.Processing.IfDestinationNotAvailable_Then = 0;
    Options.Processing.RemovePreviousBackupIfCancelled = true;
    Options.Processing.PreventOtherAppsFromWritingDuringZipping = false;
    Options.Processing.DontUseBufferingForCopyOperations = false;
    Options.Processing.SkipHiddenSystemFiles = false;
    Options.Processing.SkipLockedFiles = false;

    // When the file cannot be read, ExcludedDirs keeps what it held; either way each line is then
    // expanded.
    QByteArray list;
    if (ReadProgramDataFile(QStringLiteral("excluded-directories.txt"), list))
        Options.ExcludedDirs = TextFileLines(list);
    for (QString& line : Options.ExcludedDirs)
        line = ExpandExcludedDirectoryLine(line);
}

QString AutorunEntryHostPath() {
    // Built on the host path of the AppData folder, so the result is a host path, not a
    // Windows-dialect one.
    return Platform::current().knownFolders->hostPath(KnownFolder::AppData) +
           QStringLiteral("/autostart/") + kAppTitle + QStringLiteral(".desktop");
}

// Example: the loop turns `a$b` into `a\$b`, doubling the backslashes gives `a\\$b`, and the
// result is `"a\\$b" /hide`. A `%` becomes `%%`.
QString AutorunExecValue(const QString& program) {
    // Inside double quotes these four are escaped with a backslash, then every backslash of the
    // value is doubled as in any string of the file; "%" starts a field code unless doubled.
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QStringLiteral("\" /hide");
}

bool AutorunEnabled() {
    QFile file(AutorunEntryHostPath());
    // No file and no access both read as disabled.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Lines are trimmed and compared without case; any one line switching the entry off decides,
    // whatever the other lines say.
    for (QString line : lines) {
        line = line.trimmed();
        if (line.compare(QStringLiteral("Hidden=true"), Qt::CaseInsensitive) == 0 ||
            line.compare(QStringLiteral("X-GNOME-Autostart-enabled=false"), Qt::CaseInsensitive) ==
                0)
            return false;
    }
    return true;
}

bool SetAutorun(bool enable) {
    const QString path = AutorunEntryHostPath();
    bool ok = true;
    if (enable) {
        const QString program = Platform::current().knownFolders->hostPath(KnownFolder::Program) +
                                QStringLiteral("/zembra-backup");
        // The autostart folder may not exist yet in a fresh home.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QSaveFile writes a temporary file and replaces the entry only on commit, so a failed
        // write leaves any previous entry whole.
        QSaveFile file(path);
        const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
                              kAppTitle + QStringLiteral("\nExec=") + AutorunExecValue(program) +
                              QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
        // The entry itself says X-GNOME-Autostart-enabled=true, so AutorunEnabled reads it as on.
        ok = file.open(QIODevice::WriteOnly) && file.write(entry.toUtf8()) >= 0 && file.commit();
    } else if (QFileInfo::exists(path)) {
        // Reached only when the entry exists; removing an absent entry counts as success.
        ok = QFile::remove(path);
    }
    if (!ok)
        AddEvent(
            Translate(QStringLiteral("Error writing to Registry. Make sure you have the rights.")));
    return ok;
}

} // namespace zembra
