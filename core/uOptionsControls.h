#pragma once

#include "settings/uOptionsTypes.h"

#include <QString>

namespace zembra {

// The options dialog's controls as plain values: the window fills itself from this record and
// gives it back, and the mapping and the rules of its OK button work on it without a window.
// Member names are the names of the controls they stand for.
struct TOptionsControls {
    // General
    bool chRunAtLogon = false;
    bool chProtectConfiguration = false;
    QString Password; // the form's own password field, changed by "Set Password"
    bool chBlockSleepMode = false;
    int cbProcessPriority = 1; // "Iddle", "Normal", "High", "Realtime"; hidden, passed through
    QString edTempPath;
    // Logging
    int sedLogsToKeep = 0;
    int sedHistoryLines = 0;
    int sedEventsLogLines = 0;
    bool chDontLogInternalFiles = false;
    QString edLogPath;
    // Backup
    bool chRunOnlyOneJob = false;
    int sedRetryTimes = 0;
    int sedWaitSec = 0;
    int cbThen = 0; // "Cancel the job", "Pause and wait for your action"
    bool chPreventWritingDuringZipping = false;
    bool chRemovePreviousBackup = false;
    bool chNoBuffering = false;
    bool chSkipHiddenSystemFiles = false;
    bool chSkipLockedFiles = false;
    // Exclusions: one folder per line
    QString memoExcludedDirs;

    friend bool operator==(const TOptionsControls&, const TOptionsControls&) = default;
};

TOptionsControls OptionsToControls(const TOptions& options);
// Takes every control back; the fields the dialog does not show (the language) stay.
void ControlsToOptions(const TOptionsControls& controls, TOptions& options);

// The lines of a multi-line edit as the list it stands for: no line for an empty text, none
// for the break that ends the last line, and CR LF read as one break.
QStringList MemoLines(const QString& text);

// "Password is set" or "Password is not set", translated.
QString PasswordStateText(const QString& password);

// The rules of OK, in order: empty when the dialog may close, else the translated message of
// the first rule that fails. Folders are looked up on the platform's file system.
QString CheckOptions(const TOptionsControls& controls);

// The caption of the check box for the internal files, translated.
QString InternalFilesCaption();

// The Options command after the dialog was accepted: takes the controls into Options, changes
// the start-at-logon entry and the process priority when they changed (a refused autorun
// change keeps the old value and says so), and saves the options file.
void ApplyOptionsDialog(const TOptionsControls& accepted);

} // namespace zembra
