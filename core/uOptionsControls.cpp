/*
 * Maps the options record to the dialog's plain control values and back, holds the rules the
 * dialog's OK must pass, and applies an accepted dialog. ApplyOptionsDialog writes the controls
 * into the global Options through ControlsToOptions. It then calls the platform only for the two
 * settings that act at once, autorun and process priority, and saves the file.
 */
#include "core/uOptionsControls.h"

#include "base/uFormat.h"
#include "core/uJobDialogRules.h"
#include "core/uStartup.h"
#include "settings/uOptions.h"
#include "settings/uTranslation.h"

namespace zembra {

TOptionsControls OptionsToControls(const TOptions& o) {
    TOptionsControls c;
    c.chRunAtLogon = o.General.RunProgramAtLogon;
    c.chProtectConfiguration = o.General.ProtectConfigurationbyPassword;
    c.Password = o.General.strProtectConfiguration_Password;
    c.chBlockSleepMode = o.General.BlockSleepModeifJobIsScheduled;
    c.cbProcessPriority = o.General.ProcessPriority;
    c.edTempPath = o.General.PathForTempFiles;
    c.sedLogsToKeep = o.Logging.MaxNumberOfLogsForEachJob;
    c.sedHistoryLines = o.Logging.MaxNumberOfLinesInHistory;
    c.sedEventsLogLines = o.Logging.MaxNumberOfLinesInEventsLog;
    c.chDontLogInternalFiles = o.Logging.DontLogCopyingInternalFiles;
    c.edLogPath = o.Logging.PathForLogFiles;
    c.chRunOnlyOneJob = o.Processing.RunOnlyOneJobAtATime;
    c.sedRetryTimes = o.Processing.IfDestinationNotAvailable_Retry_Times;
    c.sedWaitSec = o.Processing.IfDestinationNotAvailable_Wait_Sec;
    c.cbThen = o.Processing.IfDestinationNotAvailable_Then;
    c.chPreventWritingDuringZipping = o.Processing.PreventOtherAppsFromWritingDuringZipping;
    c.chRemovePreviousBackup = o.Processing.RemovePreviousBackupIfCancelled;
    c.chNoBuffering = o.Processing.DontUseBufferingForCopyOperations;
    c.chSkipHiddenSystemFiles = o.Processing.SkipHiddenSystemFiles;
    c.chSkipLockedFiles = o.Processing.SkipLockedFiles;
    // MemoLines reverses this join: ["a","b"] becomes "a\nb" and comes back as ["a","b"], and an
    // empty list becomes an empty text that comes back as an empty list.
    c.memoExcludedDirs = o.ExcludedDirs.join(QLatin1Char('\n'));
    return c;
}

void ControlsToOptions(const TOptionsControls& c, TOptions& o) {
    o.General.RunProgramAtLogon = c.chRunAtLogon;
    o.General.ProtectConfigurationbyPassword = c.chProtectConfiguration;
    o.General.strProtectConfiguration_Password = c.Password;
    o.General.BlockSleepModeifJobIsScheduled = c.chBlockSleepMode;
    o.General.ProcessPriority = c.cbProcessPriority;
    o.General.PathForTempFiles = c.edTempPath;
    o.Logging.MaxNumberOfLogsForEachJob = c.sedLogsToKeep;
    o.Logging.MaxNumberOfLinesInHistory = c.sedHistoryLines;
    o.Logging.MaxNumberOfLinesInEventsLog = c.sedEventsLogLines;
    o.Logging.DontLogCopyingInternalFiles = c.chDontLogInternalFiles;
    o.Logging.PathForLogFiles = c.edLogPath;
    o.Processing.RunOnlyOneJobAtATime = c.chRunOnlyOneJob;
    o.Processing.IfDestinationNotAvailable_Retry_Times = c.sedRetryTimes;
    o.Processing.IfDestinationNotAvailable_Wait_Sec = c.sedWaitSec;
    o.Processing.IfDestinationNotAvailable_Then = c.cbThen;
    o.Processing.PreventOtherAppsFromWritingDuringZipping = c.chPreventWritingDuringZipping;
    o.Processing.RemovePreviousBackupIfCancelled = c.chRemovePreviousBackup;
    o.Processing.DontUseBufferingForCopyOperations = c.chNoBuffering;
    o.Processing.SkipHiddenSystemFiles = c.chSkipHiddenSystemFiles;
    o.Processing.SkipLockedFiles = c.chSkipLockedFiles;
    o.ExcludedDirs = MemoLines(c.memoExcludedDirs);
}

// An empty text yields no entry at all. Without that check, split would return one empty string.
QStringList MemoLines(const QString& text) {
    if (text.isEmpty())
        return {};
    QString plain = text;
    // CR LF is folded to LF before splitting, so "a\r\nb" gives ["a","b"] rather than ["a\r","b"].
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = plain.split(QLatin1Char('\n'));
    // Only one trailing empty entry is dropped: "a\nb\n" gives ["a","b"], but "a\n\n" gives
    // ["a",""].
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString PasswordStateText(const QString& password) {
    return Translate(password.isEmpty() ? QStringLiteral("Password is not set")
                                        : QStringLiteral("Password is set"));
}

// The checks run in a fixed order and the first failure's message is returned, so a user with
// several faults sees them one OK at a time.
QString CheckOptions(const TOptionsControls& c) {
    if (c.chProtectConfiguration && c.Password.isEmpty())
        return Translate(QStringLiteral("Please specify a password for configuration protection."));
    // The empty test comes first, so the file system is looked up only for a non-empty path.
    if (c.edTempPath.isEmpty() || !IsExistingFolder(c.edTempPath))
        return Translate(QStringLiteral("Please choose a correct path for the temporary files."));
    if (c.edLogPath.isEmpty() || !IsExistingFolder(c.edLogPath))
        return Translate(QStringLiteral("Please choose a correct path for the log files."));
    // Only this comparison trims, so " C:\Temp" and "C:\Temp" count as the same path here. The
    // comparison is case-sensitive, so "C:\Temp" and "C:\temp" pass.
    if (c.edTempPath.trimmed() == c.edLogPath.trimmed())
        return Translate(
            QStringLiteral("Unable to set the same path for temporary files and log files."));
    return {};
}

// With these arguments the pattern's "*%s" becomes "*.bmj" and "*.%s" becomes "*.kwl".
QString InternalFilesCaption() {
    return Format(
        Translate(QStringLiteral("Do not log copying of the internal database files (*%s, *.%s)")),
        {QStringLiteral(".bmj"), QStringLiteral("kwl")});
}

void ApplyOptionsDialog(const TOptionsControls& accepted) {
    // The old values are read before ControlsToOptions overwrites them. They decide whether the
    // platform must be called at all, and they are the value autorun falls back to.
    const bool runAtLogon = Options.General.RunProgramAtLogon;
    const int priority = Options.General.ProcessPriority;
    ControlsToOptions(accepted, Options);
    // The stand-in for the Run key is the desktop's autostart entry: its place is what the user
    // must be able to write.
    if (Options.General.RunProgramAtLogon != runAtLogon &&
        !SetAutorun(Options.General.RunProgramAtLogon)) {
        // Restoring the old flag keeps the saved options in line with the autostart entry that is
        // still in place.
        Options.General.RunProgramAtLogon = runAtLogon;
        TranslatedMessageDlg(
            Translate(QStringLiteral(
                "Unable to change the autorun option. Make sure you have the rights to "
                "create/remove the keys in the following branch of the Windows Registry:")) +
                QStringLiteral("\r\n\r\n") + AutorunEntryHostPath(),
            TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    }
    if (Options.General.ProcessPriority != priority)
        SetProcessPriority(Options.General.ProcessPriority);
    // The options are saved in every case, including after a refused autorun change, which is
    // saved with its old value.
    SaveOptions();
}

} // namespace zembra
