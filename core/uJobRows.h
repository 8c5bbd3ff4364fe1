#pragma once

#include "jobs/uJob.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace zembra {

// What one row of the job list shows, read from a job once per tick. A plain copy: the worker
// may change the job meanwhile, the texts are made from one consistent reading.
struct TJobRowState {
    QString Name;
    TJobStatus Status = jsNone;
    TFileOperationType OperationType = atNone;
    QString OperationPath;
    int Progress = 0;
    QString DestinationPath;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    bool Cancelled = false;
    int ErrorsCount = 0;
    int WarningsCount = 0;
    // Another process (zembra-cli, an elevated instance) holds the job's run lock.
    bool RunningElsewhere = false;
    // The whole run so far.
    int64_t FilesDone = 0;
    int64_t BytesDone = 0;
    // What the whole run is expected to copy; -1 while unknown.
    int64_t ExpectedFiles = -1;
    int64_t ExpectedBytes = -1;
    // Seconds the run has been going (0 when unknown).
    int64_t SecondsRunning = 0;
    // Days since the last run ended, when that is more than the job allows; else 0.
    int OverdueDays = 0;
    friend bool operator==(const TJobRowState&, const TJobRowState&) = default;
};

// The counters of a job's current or last run, read once each.
struct TRunCounters {
    int64_t FilesDone = 0;
    int64_t BytesDone = 0;
    int64_t ExpectedFiles = -1;
    int64_t ExpectedBytes = -1;
    int64_t SecondsRunning = 0;
};
TRunCounters RunCountersOf(const TJob& job);

// Reads the job's fields (the atomics once each) into a row state.
TJobRowState JobRowStateOf(const TJob& job, bool runningElsewhere);

// The colour of the last-result column: the text colour of the row, or a result colour.
enum class TRowTint : uint8_t { Normal, Cancelled, Warnings, Finished };
// 0xRRGGBB of a result colour; 0 for Normal (the row's own text colour).
uint32_t TintRgb(TRowTint tint);

// The four cells of a row, the last one's colour and the row's tooltip, all translated.
struct TJobRowTexts {
    std::array<QString, 4> Cells;
    TRowTint Tint = TRowTint::Normal;
    QString ToolTip;
    friend bool operator==(const TJobRowTexts&, const TJobRowTexts&) = default;
};

TJobRowTexts JobRowTexts(const TJobRowState& row, const QLocale& locale);

// Column 1: the operation of a running or paused job, else "Backup to" the destination (shown
// as it is: a share keeps its two leading backslashes).
QString OperationCellText(const TJobRowState& row);
// Column 2: "Ready", "Waiting", "Running", "Cancelling", "Paused".
QString StatusCellText(TJobStatus status);
// The last component of a Windows-dialect path.
QString LastPathComponent(const QString& path);

// The whole run so far, for the row's tooltip and the status bar: files and bytes done (of the
// expected total when there is one), the speed, and the time left once it can be told.
QString RunProgressText(const TJobRowState& row, const QLocale& locale);

// The time left from the bytes rate so far, in seconds; nothing while the estimate would be a
// guess: no total, too little of the run behind it, or the total reached already.
std::optional<int64_t> SecondsLeft(int64_t bytesDone, int64_t bytesTotal, int64_t secondsRunning);
// "Less than a minute left", "About 12 min left", "About 2 h 5 min left".
QString TimeLeftText(int64_t seconds);
// The whole run's share done in percent (0..100): by bytes, by files when nothing is to be
// copied but empty files; nothing without a total.
std::optional<int> RunPercent(int64_t filesDone, int64_t filesTotal, int64_t bytesDone,
                              int64_t bytesTotal);

// Which context menu the list offers.
enum class TContextMenuKind : uint8_t { None, IdleJob, ActiveJob };

// Which commands are offered for the selection, recomputed at the end of every tick.
struct TCommandStates {
    // A row is selected and its job is idle: the toolbar's Backup, Restore, Remove, Settings,
    // Rename, History, Log and its arrow, the idle menu's items and the Edit menu.
    bool IdleSelection = false;
    // The Run menu.
    bool Backup = false;
    bool Restore = false;
    bool Pause = false;
    bool Cancel = false;
    // Pause's place holds Resume (a paused job).
    bool PauseIsResume = false;
    TContextMenuKind ContextMenu = TContextMenuKind::None;
    friend bool operator==(const TCommandStates&, const TCommandStates&) = default;
};

// `selected`: the selected job's status, nothing when no row is selected. A cancelling job
// keeps the previous states of the Run menu and the context menu.
TCommandStates CommandStates(std::optional<TJobStatus> selected, const TCommandStates& previous);

// What a command does when asked: act, nothing (no row selected), or the busy message.
enum class TGuard : uint8_t { Act, Nothing, Busy };
// Backup and Restore: an idle job and no tick running.
TGuard IdleJobTickGuard(std::optional<TJobStatus> selected, bool tickBusy);
// Pause, Resume and Cancel: no tick running.
TGuard TickGuard(std::optional<TJobStatus> selected, bool tickBusy);
// History, Log and the recent logs: an idle job.
TGuard IdleJobGuard(std::optional<TJobStatus> selected);

// "Unable to complete the action at the moment. Please try again in several seconds."
QString BusyMessageText();
// The plain message: the application title as caption, an OK button.
void ShowPlainMessage(const QString& text);

// The recent-logs menu: the newest 30 log names, oldest first, every ";" shown as ":".
QStringList RecentLogCaptions(const QStringList& logList);
// The log name of a caption: every ":" back to ";".
QString LogEntryOfCaption(const QString& caption);
// A run log's file: the log folder, the job name, the log name and ".txt".
QString JobLogFilePath(const QString& logFolder, const QString& jobName, const QString& entry);

// A status bar count: the translated `caption`, ": " and the number.
QString StatusCountText(const QString& caption, int count);
// The maker's web address, shown in the status bar and the About box.
inline const QString kMakerWebAddress = QStringLiteral("zembra-backup.example.org");

} // namespace zembra
