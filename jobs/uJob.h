#pragma once

#include "core/uDateTime.h"
#include "settings/uOptionsTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace zembra {

class TNetworkPathConnection;

enum TJobOperation : uint8_t { joBackup, joReadRestorePoints, joRestore, joRename, joRemove };

enum TJobStatus : uint8_t { jsNone, jsWaiting, jsRunning, jsCancelling, jsPaused };

enum TDestinationType : uint8_t { dtExternalDevice, dtNetwork };

enum TFileOperationType : uint8_t {
    atCopyFromLocalToRemoteFile,
    atCopyFromLocalToRemoteFileThroughTempFolder,
    atCopyFromRemoteToLocalFile,
    atRemoveRemoteFile,
    atRemoveRemoteEmptyFolder,
    atRemoveRemoteNotEmptyFolder,
    atCreateRemoteFolder,
    atRenameRemoteFolder,
    atRenameRemoteFile,
    atNone_WaitingForReconnection,
    atNone
};

enum TOperationResult : uint8_t { orSuccess, orERROR_LocalAccess, orERROR_RemoteAccess };

enum TBackupType : uint8_t { btSync, btFull, btInc };

enum TFilterType : uint8_t { ftNoFilters, ftIncludeOnly, ftExclude };

enum TSchedulingType : uint8_t { stDisabled, stDaysOfWeek, stDaysOfMonth };

// A Boolean array indexed from `Low` to `High`, as the day sets are (1 = Monday, 1st of month).
template <int Low, int High>
class TBoolRange {
public:
    static constexpr int kLow = Low;
    static constexpr int kHigh = High;
    bool& operator[](int i) { return m_values.at(size_t(i - Low)); }
    bool operator[](int i) const { return m_values.at(size_t(i - Low)); }
    friend bool operator==(const TBoolRange&, const TBoolRange&) = default;

private:
    std::array<bool, High - Low + 1> m_values{};
};

struct TJobResult {
    TDateTime StartTime = 0;
    TDateTime EndTime = 0; // 0 while a run goes on and before the first run ends
    QStringList Log;
    bool Cancelled = false;
    int32_t ErrorsCount = 0;
    int32_t WarningsCount = 0;
};

struct TSchedulingSettings {
    TSchedulingType SchedulingType = stDisabled;
    TBoolRange<1, 7> DaysOfWeek;   // 1 = Monday ... 7 = Sunday
    TBoolRange<1, 31> DaysOfMonth; // day of the month
    QStringList TimeTable;         // "hh:mm:ss", ascending
    TDateTime LastModificationDateTime = 0;
    bool RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = false;
    bool ShutdownPCInTheEnd = false;
};

// The path of the file being worked on, written by the worker while the main thread draws it.
// Characters are stored one by one in a fixed array (never reallocated) under a sequence
// counter, so a reader gets a whole path or retries, and never touches freed memory.
class TCurrentFileOperationPath {
public:
    static constexpr int kWrittenLength = 256;
    static constexpr int kCapacity = 260;

    // Keeps the first 256 characters; the rest of the array becomes zero.
    void Set(const QString& path);
    void Clear() { Set(QString()); }
    QString Text() const;

private:
    std::atomic<uint32_t> m_sequence{0};
    std::array<std::atomic<char16_t>, kCapacity> m_chars{};
};

enum class TJobKind : uint8_t { FilesAndFolders, DriveImage };

// One backup task. The main thread and the job's worker share it without a lock; the fields
// they both touch are atomics.
class TJob {
public:
    explicit TJob(const QString& JobName); // Create
    virtual ~TJob();                       // Destroy
    TJob(const TJob&) = delete;
    TJob& operator=(const TJob&) = delete;

    virtual TJobKind Kind() const = 0;

    // Copies the process-wide options into JobOptions (a deep copy).
    void OptionsToJobOptions();
    // Cancels a waiting, running or paused job; anything else is left alone.
    void Cancel();
    // Pauses a running job that can be paused.
    void Pause();
    // Translates a job text through the job's own copy of the translation table.
    QString TranslateText(const QString& text) const;

    QString stJobName;
    std::atomic<TJobOperation> JobOperation{joBackup};
    std::atomic<TJobStatus> JobStatus{jsNone};
    TCurrentFileOperationPath CurrentFileOperationPath;
    std::atomic<int64_t> CurrentBackupFilesProcessed{0};
    std::unique_ptr<TNetworkPathConnection> NetworkConnection;
    bool NewSubfolderIsCreatedForEachBackup = false;
    bool CanPause = true;
    TJobResult LastJobResult;
    QStringList BackupHistory;
    QStringList LogList; // saved log names without ".txt", oldest first
    TSchedulingSettings SchedulingSettings;
    TDestinationType DestinationType = dtExternalDevice;
    QString DestinationPath;
    QString Destination_NetworkUsername;
    QString Destination_NetworkPassword;
    TOptions JobOptions;
    // Zero is False, any other value True; Cancel sets all bits. The copy routine polls it.
    std::atomic<int32_t> CancelCurrentFileOperation{0};
    std::atomic<TFileOperationType> CurrentFileOperationType{atNone};
    std::atomic<int32_t> CurrentFileOperationProgress{0};
    std::atomic<int64_t> CurrentBackupSize{0};
};

// Copies selected files and folders as a mirror, full copies or full and incremental copies.
class TJob_FilesAndFolders : public TJob {
public:
    struct TSourceSettings {
        QStringList List; // full paths of source files and folders
        TFilterType FilterType = ftNoFilters;
        QString Extensions;
    };
    struct TBackupSettings {
        TBackupType BackupType = btInc;
        int32_t PerformFullBackup_EveryCopies = 5;
        int32_t NumberFullCopiesToKeep = 10;
        bool RemoveOldBackupsBeforeStartingNewBackup = false;
    };
    struct TSpecificSettings {
        TSourceSettings Sources;
        TBackupSettings Backup;
    };

    explicit TJob_FilesAndFolders(const QString& JobName);
    TJobKind Kind() const override { return TJobKind::FilesAndFolders; }

    TSpecificSettings Settings;
};

// Has the system imaging tool image whole drives.
class TJob_DriveImage : public TJob {
public:
    struct TSpecificSettings {
        QStringList SourceDrivesList;
        bool AutocleanOldBackups = false;
        QString NumberOfBackupVersionsToKeep = QStringLiteral("3");
    };

    explicit TJob_DriveImage(const QString& JobName);
    TJobKind Kind() const override { return TJobKind::DriveImage; }

    TSpecificSettings Settings;
};

} // namespace zembra
