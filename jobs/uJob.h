#pragma once

#include "base/uDateTime.h"
#include "jobs/uJobOwnOptions.h"
#include "jobs/uRunLog.h"
#include "platform/FileHash.h"
#include "platform/SystemError.h"
#include "settings/uOptionsTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zembra {

class TNetworkPathConnection;
class TBinaryReader;
class TBinaryWriter;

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

// orERROR_Refused: the destination (or, in a restore, the target folder) refused this one file
// or folder - its name, its size, its access - while it is still there; not retried.
enum TOperationResult : uint8_t {
    orSuccess,
    orERROR_LocalAccess,
    orERROR_RemoteAccess,
    orERROR_Refused
};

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
    TRunLog Log;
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
// A fixed array that is never reallocated, behind a lock held only for the copy of 260
// characters, so a reader always gets one whole path.
class TCurrentFileOperationPath {
public:
    static constexpr int kWrittenLength = 256;
    static constexpr int kCapacity = 260;

    // Keeps the first 256 characters; the rest of the array becomes zero.
    void Set(const QString& path);
    void Clear() { Set(QString()); }
    QString Text() const;

private:
    mutable std::mutex m_lock;
    std::array<char16_t, kCapacity> m_chars{};
};

enum class TJobKind : uint8_t { FilesAndFolders, DriveImage };

// What connecting to the destination gives: the job folder, or the error text that says why
// there is none.
struct TStorageConnection {
    QString JobFolder;
    QString Error; // begins with the translated "ERROR:"

    bool Connected() const { return Error.isEmpty() && !JobFolder.isEmpty(); }
    // The job folder, or the error.
    const QString& Text() const { return Connected() ? JobFolder : Error; }
};

// The remote job file of a job folder: beside it, with ".bmj".
QString RemoteJobFilePath(const QString& jobFolder);

// One backup task. The main thread and the job's worker share it without a lock; the fields
// they both touch are atomics.
class TJob {
public:
    explicit TJob(const QString& JobName); // Create
    virtual ~TJob();                       // Destroy
    TJob(const TJob&) = delete;
    TJob& operator=(const TJob&) = delete;

    virtual TJobKind Kind() const = 0;

    // Copies the process-wide options into JobOptions (a deep copy), then the job's own options
    // over them.
    void OptionsToJobOptions();
    // Cancels a waiting, running or paused job; anything else is left alone.
    void Cancel();
    // Pauses a running job that can be paused.
    void Pause();
    // Translates a job text through the job's own copy of the translation table.
    QString TranslateText(const QString& text) const;

    // The local job file: settings, schedule, last result, history and log names. Saving
    // reports a failure in the events log; loading reports "Code: 1" (damaged) or "Code: 2"
    // (cannot be opened) and returns false, keeping what was read and setting SettingsDamaged.
    // Saving a job whose settings are damaged first keeps the damaged file aside (".damaged"
    // and the time) and writes nothing when that fails.
    bool SaveLocalJobFile(const QString& path);
    bool LoadLocalJobFile(const QString& path);
    // The parser behind LoadLocalJobFile, on plain content; throws TReadError on damage.
    void ReadLocalJobFile(const QByteArray& plain);
    // The plain content SaveLocalJobFile scrambles and writes.
    QByteArray LocalJobFileContent() const;

    // The job's own options follow its local job file: SaveLocalJobFile writes them beside it
    // (and removes a file of them that no longer applies), LoadLocalJobFile reads them.
    // A file of them that is damaged or hostile is ignored with an event (the program's
    // options apply) and kept aside, never written over, at the next save.
    void LoadOwnOptions(const QString& jobFilePath);
    bool SaveOwnOptions(const QString& jobFilePath);
    // After the local job file was moved to the job's new name (a rename), the own options
    // follow it: written beside the new file, and the file beside the old name removed once no
    // job file is there. Nothing when the job was not renamed. False after an event when the
    // new file cannot be written.
    bool OwnOptionsFollowName();

    // The kind word of the job files: 1 files-and-folders, 2 drive-image.
    int32_t KindWord() const { return Kind() == TJobKind::FilesAndFolders ? 1 : 2; }

    // Connects to the destination: the job folder, or the error (logged in the run log, and
    // counted).
    TStorageConnection ConnectToStorage();
    // The local working copy of the remote job file, in the temporary folder.
    QString WorkingCopyPath() const;
    void DisconnectFromStorage();

    // Every change on the destination and every copy between the computer and the destination:
    // publishes kind, path and progress, logs, retries after a wait, honours the cancel flag.
    TOperationResult FileOperation(TFileOperationType csOperationType, const QString& csstrLocal,
                                   const QString& csstrRemote, int RetryCount, bool LogError);
    // Removes the job's temporary subfolder and its working copy of the remote job file.
    void DeleteTempFiles();

    // Waits until the worker thread of the last run, restore or image has ended (it has set
    // JobStatus to jsNone as its last act). Destroying a job waits too.
    void WaitForWorker();

    // Whether a scheduled start lies later today or on one of the next `DaysCount` days.
    bool IsScheduledXDaysFromNow(int DaysCount) const;
    // The latest scheduled moment strictly before now within today and the 100 days before;
    // 0 when there is none. Moments are wall-clock times of the local day, so a moment the
    // clocks skip is due at the first moment after it, and one they repeat is one moment.
    TDateTime GetDateTimeOfNearestPastTask() const;

    // Renames the job to `newname`, already checked as a job name: on the destination (when a
    // run has ended, so something of it may be there) the job folder and the job file beside
    // it, then the log folder and the local job file. True exactly when the local job file has
    // the new name, and then stJobName is `newname`. A destination that cannot be renamed whole
    // is left as it was: a folder renamed before its job file failed is renamed back.
    bool ChangeName(const QString& newname);

    // The counters of a new run: nothing done, no expected total.
    void ResetRunCounters();
    // Publishes the expected total (files first, bytes last).
    void SetExpectedTotal(int64_t files, int64_t bytes);

    // Run log and history (the job's log folder, the history lines).
    void AddEventtoBackupHistory(const QString& strEvent, bool AppendToLastString);
    void RemoveOldLogs();

    QString stJobName;
    std::atomic<TJobOperation> JobOperation{joBackup};
    std::atomic<TJobStatus> JobStatus{jsNone};
    TCurrentFileOperationPath CurrentFileOperationPath;
    std::atomic<int64_t> CurrentBackupFilesProcessed{0};
    std::unique_ptr<TNetworkPathConnection> NetworkConnection;
    bool NewSubfolderIsCreatedForEachBackup = false;
    bool CanPause = true;
    // The local job file could not be read fully; the job does not run until its settings are
    // saved again.
    bool SettingsDamaged = false;
    // What is wrong with the local job file, when SettingsDamaged: its path and the damage.
    QString SettingsDamage;
    // The local job file does not tell the job's kind: the job stands in for it, listed and
    // never run.
    bool KindUnknown = false;
    TJobResult LastJobResult;
    QStringList BackupHistory;
    QStringList LogList; // saved log names without ".txt", oldest first
    TSchedulingSettings SchedulingSettings;
    TDestinationType DestinationType = dtExternalDevice;
    QString DestinationPath;
    QString Destination_NetworkUsername;
    QString Destination_NetworkPassword;
    TOptions JobOptions;
    // What the job sets for itself of the options; applied by OptionsToJobOptions.
    TJobOwnOptions OwnOptions;
    // Zero is False, any other value True; Cancel sets all bits. The copy routine polls it.
    std::atomic<int32_t> CancelCurrentFileOperation{0};
    std::atomic<TFileOperationType> CurrentFileOperationType{atNone};
    std::atomic<int32_t> CurrentFileOperationProgress{0};
    std::atomic<int64_t> CurrentBackupSize{0};
    // The bytes of the run's files (sources backed up, files restored) copied so far, counted as
    // they move: the run's progress. CurrentBackupSize is the run's size, which also counts the
    // catalogue files and each file whole before its copy.
    std::atomic<int64_t> CurrentBytesCopied{0};
    // What the whole run is expected to copy, counted ahead of the copy; -1 until known. The
    // bytes are written last and read first, so a reader that sees them sees the files too.
    std::atomic<int64_t> ExpectedFilesTotal{-1};
    std::atomic<int64_t> ExpectedBytesTotal{-1};
    // When the counters were last reset: the start of the run they count.
    std::atomic<TDateTime> CountersSince{0};
    // Copies from the destination count in CurrentBackupFilesProcessed and CurrentBytesCopied
    // (a restore's files); a run's fetches of its own catalogue and lists do not.
    std::atomic<bool> CountCopiesFromDestination{false};
    // The run copies into a set folder it made itself: copies to the destination are written in
    // place (the start flag marks the set unfinished until the run ends) and no target is
    // looked at first.
    std::atomic<bool> CopyTargetsAreNew{false};
    // The hash the next copy of one of the run's own files feeds (a source to its set, a stored
    // file to the restore folder); set on the run's thread around that one copy only.
    FileHasher* CopyHash = nullptr;
    // Sets CopyHash for the life of one copy, whichever way the copy ends (a path the storage
    // cannot name throws past it).
    class TCopyHashScope {
    public:
        TCopyHashScope(TJob& job, FileHasher* hash) : m_job(job) { m_job.CopyHash = hash; }
        ~TCopyHashScope() { m_job.CopyHash = nullptr; }
        TCopyHashScope(const TCopyHashScope&) = delete;
        TCopyHashScope& operator=(const TCopyHashScope&) = delete;

    private:
        TJob& m_job;
    };
    // A backup run makes every folder inside one that is there already (the destination, the
    // job folder, the set): each is made alone, so that a destination unmounted under its mount
    // point (the parents gone) is never filled again from its root.
    std::atomic<bool> FoldersHaveTheirParents{false};

protected:
    // Runs `body` on a new worker thread, after the previous worker (if any) has ended.
    void StartWorker(std::function<void()> body);
    // The main-thread start of a backup of either kind: the job running, its result reset, the
    // options copied. False, with the job idle and the run ended cancelled, when its settings
    // could not be read: settings read only in part would back up the wrong things to the
    // wrong place, and the damaged job file stays as it is.
    bool BeginBackup();
    // The first steps of removing a job's backups, for either kind: refused for a job whose
    // settings could not be read; then the options copied and the storage connected, with the
    // failure in the events log.
    TStorageConnection ConnectForRemoval();
    // The settings and schedule at the end of a remote job file: a job opened from the storage
    // starts unscheduled, its days and times kept.
    void ReadRemoteSettings(TBinaryReader& in);

    virtual void WriteSettingsBlock(TBinaryWriter& out) const = 0;
    // Reads the kind's settings block, appending to its lists.
    virtual void ReadSettingsBlock(TBinaryReader& in) = 0;
    // What loading derives from the stored settings.
    virtual void AfterSettingsLoaded() = 0;
    void WriteScheduleBlock(TBinaryWriter& out) const;
    void ReadScheduleBlock(TBinaryReader& in);
    // The fields of a file of this job: header, `middle` blocks, settings, schedule.
    template <typename Middle>
    void WriteJobFileFields(TBinaryWriter& out, Middle&& middle) const;
    // Those fields as the plain content of a file.
    template <typename Middle>
    QByteArray BuildJobFile(Middle&& middle) const;
    // Those fields scrambled into the file `path` as they are made, never held whole (a
    // catalogue of many files is tens of megabytes). False when it cannot be written.
    template <typename Middle>
    bool WriteJobFile(const QString& path, Middle&& middle) const;

private:
    // The times of day of the timetable; an entry that is not a time is reported once in the
    // events log and left out.
    QList<QTime> TimetableTimes() const;
    // Whether `day` is a scheduled day; `disabledDays`: what a disabled schedule answers.
    bool IsScheduledDay(const QDate& day, bool disabledDays) const;

    std::thread m_worker;
    mutable QStringList m_reportedTimetableEntries;
    // Where the own options were last read from or written to (empty before either), and
    // whether that file was damaged. A run's save writes them on the worker thread while the
    // catalogue's save may look at them on the main thread.
    QString OwnOptionsFile() const;
    void SetOwnOptionsFile(const QString& path);
    mutable std::mutex m_ownOptionsLock;
    QString m_ownOptionsFile;
    std::atomic<bool> m_ownOptionsDamaged{false};
};

// The timetable entry text of a time of day: "hh:mm:ss" on a 24-hour clock.
QString TimetableEntryText(const QTime& time);
// The time of day of a timetable entry; false for a text not of the form "hh:mm:ss" with
// digits in range (a damaged job file), which is then never a start time.
bool ParseTimetableEntry(const QString& text, QTime& time);

// The local job file of a job: the application directory, the name, ".kwd".
QString LocalJobFilePath(const QString& jobName);

// A drive (E:\Backups) or share (\\nas\backup) path whose every name below its root is a
// single name: a folder joined to it stays where it says.
bool IsRootedPath(const QString& path);

// The local job file's moves, the one way every command renames or deletes it (whatever lies
// beside the file for the job goes with it). Renaming fails when `newName`'s file exists.
SystemError RenameLocalJobFile(const QString& oldName, const QString& newName);
// Deleting a file that is not there is success.
SystemError DeleteLocalJobFile(const QString& jobName);

// Why a job whose settings are damaged does not run: the user opens it and saves it again;
// followed by what is wrong with its file.
QString SettingsDamagedMessage(const TJob& job);
// The text of SettingsDamage: the file's path and what is wrong with it.
QString JobFileDamageText(const QString& path, const QString& damage);

// A remote job file that is there but cannot be opened or read to its end.
class TJobFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zembra
