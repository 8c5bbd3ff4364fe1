#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace zembra {

struct TLanguageOptions {
    QString LanguageOfInterface;
    int32_t iLanguage = 0;           // 0: English, texts are not translated
    QList<QStringList> Translations; // row 0 the English keys, row k language k
};

struct TGeneralOptions {
    bool RunProgramAtLogon = false;
    bool BlockSleepModeifJobIsScheduled = false;
    bool ProtectConfigurationbyPassword = false;
    QString strProtectConfiguration_Password;
    int32_t ProcessPriority = 0; // 0 idle, 1 normal, 2 high, 3 realtime
    QString PathForTempFiles;
};

struct TLoggingOptions {
    int32_t MaxNumberOfLogsForEachJob = 0;
    int32_t MaxNumberOfLinesInHistory = 0;
    int32_t MaxNumberOfLinesInEventsLog = 0;
    bool DontLogCopyingInternalFiles = false;
    QString PathForLogFiles;
};

struct TProcessingOptions {
    bool RunOnlyOneJobAtATime = false;
    int32_t IfDestinationNotAvailable_Retry_Times = 0;
    int32_t IfDestinationNotAvailable_Wait_Sec = 0;
    int32_t IfDestinationNotAvailable_Then = 0; // 0 cancel the job, 1 pause it
    bool PreventOtherAppsFromWritingDuringZipping = false;
    bool RemovePreviousBackupIfCancelled = false;
    bool DontUseBufferingForCopyOperations = false;
    bool SkipHiddenSystemFiles = false;
    bool SkipLockedFiles = false;
};

// The options record. Qt's containers are values, so copying a record copies every list and
// every text: a job's copy never changes when the global one does.
struct TOptions {
    TLanguageOptions Language;
    TGeneralOptions General;
    TLoggingOptions Logging;
    TProcessingOptions Processing;
    QStringList ExcludedDirs;
};

} // namespace zembra
