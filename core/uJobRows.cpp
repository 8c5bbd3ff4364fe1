/*
 * Turns a job's live, atomically published fields into display state and text for the job list,
 * and derives the commands and guards the current selection allows. JobRowStateOf copies a job
 * into a TJobRowState, reading run counters only while the job works and last-result fields only
 * while it is idle or waiting. JobRowTexts and RunProgressText then render that copy for a locale
 * without reading the job again. The remaining helpers estimate time left and percentage, map
 * statuses to cell text, and convert log list entries to captions and paths.
 */
#include "core/uJobRows.h"

#include "base/uAppInfo.h"
#include "base/uFormat.h"
#include "core/uStartConditions.h"
#include "platform/Clock.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

#include <algorithm>
#include <cmath>

namespace zembra {

TRunCounters RunCountersOf(const TJob& job) {
    TRunCounters counters;
    counters.FilesDone = job.CurrentBackupFilesProcessed.load();
    counters.BytesDone = job.CurrentBytesCopied.load();
    // The bytes are published last: once they are there, so are the files.
    if (const int64_t bytes = job.ExpectedBytesTotal.load(); bytes >= 0) {
        // A negative ExpectedBytesTotal means no totals are published yet; both expected fields
        // then keep their values from default construction.
        counters.ExpectedBytes = bytes;
        counters.ExpectedFiles = job.ExpectedFilesTotal.load();
    }
    if (const TDateTime since = job.CountersSince.load(); since > 0)
        counters.SecondsRunning = std::max<int64_t>(0, std::llround((Now() - since) * 86400.0));
    return counters;
}

TJobRowState JobRowStateOf(const TJob& job, bool runningElsewhere) {
    TJobRowState row;
    row.Name = job.stJobName;
    row.Status = job.JobStatus.load();
    row.OperationType = job.CurrentFileOperationType.load();
    row.Progress = job.CurrentFileOperationProgress.load();
    row.DestinationPath = job.DestinationPath;
    // A run in another process is shown only when this process sees the job idle.
    row.RunningElsewhere = runningElsewhere && row.Status == jsNone;
    // Paused counts as busy, so a paused job still shows its path and counters.
    const bool busy = row.Status == jsRunning || row.Status == jsPaused;
    // The path only matters while the job works; reading it takes the worker's lock.
    if (busy && row.OperationType != atNone_WaitingForReconnection)
        row.OperationPath = job.CurrentFileOperationPath.Text();
    // A cancelling job still shows its counters, but not the current path.
    if (busy || row.Status == jsCancelling) {
        const TRunCounters counters = RunCountersOf(job);
        row.FilesDone = counters.FilesDone;
        row.BytesDone = counters.BytesDone;
        row.ExpectedFiles = counters.ExpectedFiles;
        row.ExpectedBytes = counters.ExpectedBytes;
        row.SecondsRunning = counters.SecondsRunning;
    }
    // The result belongs to the worker while it runs; it was reset when the run began.
    if (row.Status == jsNone || row.Status == jsWaiting) {
        row.StartTime = job.LastJobResult.StartTime;
        row.EndTime = job.LastJobResult.EndTime;
        row.Cancelled = job.LastJobResult.Cancelled;
        row.ErrorsCount = job.LastJobResult.ErrorsCount;
        row.WarningsCount = job.LastJobResult.WarningsCount;
        // Overdue days are measured against the platform clock, and only for idle or waiting jobs.
        row.OverdueDays = OverdueDaysOf(job, Platform::current().clock->now());
    }
    return row;
}

uint32_t TintRgb(TRowTint tint) {
    switch (tint) {
    case TRowTint::Cancelled:
        return 0xFF0000;
    case TRowTint::Warnings:
        return 0xAD8028; // (173, 128, 40)
    case TRowTint::Finished:
        return 0x008000;
    case TRowTint::Normal:
        break;
    }
    // Normal gives 0, and so does any value outside the enum.
    return 0;
}

QString LastPathComponent(const QString& path) {
    // Splits only at backslashes: "D:\Data\a.txt" gives "a.txt", and a path without one is
    // returned whole.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString OperationCellText(const TJobRowState& row) {
    // Checked first, so it wins over the local status.
    if (row.RunningElsewhere)
        return Translate(QStringLiteral("Running in another Zembra Backup process"));
    // Waiting, cancelling and idle rows all show the destination instead of a file.
    if (row.Status != jsRunning && row.Status != jsPaused)
        return Format(Translate(QStringLiteral("Backup to %s")), {row.DestinationPath});
    // Example: copying "D:\Data\a.txt" reads "Copying a.txt", with only the verb translated.
    const auto verb = [&row](const char* word) {
        return Translate(QString::fromLatin1(word)) + QLatin1Char(' ') +
               LastPathComponent(row.OperationPath);
    };
    switch (row.OperationType) {
    case atCopyFromLocalToRemoteFile:
    case atCopyFromLocalToRemoteFileThroughTempFolder:
    case atCopyFromRemoteToLocalFile:
        return verb("Copying");
    case atRemoveRemoteFile:
    case atRemoveRemoteEmptyFolder:
    case atRemoveRemoteNotEmptyFolder:
        return verb("Removing");
    case atCreateRemoteFolder:
        return verb("Creating");
    case atRenameRemoteFolder:
    case atRenameRemoteFile:
        return verb("Renaming");
    case atNone_WaitingForReconnection:
        return Translate(
            QStringLiteral("Make sure the storage device is connected. Then resume the job."));
    case atNone:
        break;
    }
    // A drive image puts its tool's progress text here, whole.
    return row.OperationPath;
}

QString StatusCellText(TJobStatus status) {
    switch (status) {
    case jsNone:
        return Translate(QStringLiteral("Ready"));
    case jsWaiting:
        return Translate(QStringLiteral("Waiting"));
    case jsRunning:
        return Translate(QStringLiteral("Running"));
    case jsCancelling:
        return Translate(QStringLiteral("Cancelling"));
    case jsPaused:
        return Translate(QStringLiteral("Paused"));
    }
    return {};
}

namespace {

QString EndText(const TJobRowState& row, const QLocale& locale) {
    return DateTimeText(FromTDateTime(row.EndTime), locale);
}

QString SizeOf(int64_t bytes, const QLocale& locale) {
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

TJobRowTexts JobRowTexts(const TJobRowState& row, const QLocale& locale) {
    TJobRowTexts texts;
    // Cells in column order: name, operation, status and last result.
    texts.Cells[0] = row.Name;
    texts.Cells[1] = OperationCellText(row);
    // A job running in another process shows as Running although it is idle here.
    texts.Cells[2] = row.RunningElsewhere ? StatusCellText(jsRunning) : StatusCellText(row.Status);
    QString& last = texts.Cells[3];
    switch (row.Status) {
    case jsRunning:
    case jsPaused:
        // 0 and 100 read as "In progress..." instead of a number; 37 reads as "37%".
        last = row.Progress == 0 || row.Progress == 100
                   ? Translate(QStringLiteral("In progress..."))
                   : QString::number(row.Progress) + QLatin1Char('%');
        texts.ToolTip = RunProgressText(row, locale);
        break;
    // Cancelling leaves the last cell empty but still gives the progress tooltip.
    case jsCancelling:
        texts.ToolTip = RunProgressText(row, locale);
        break;
    case jsWaiting:
        break;
    case jsNone:
        if (row.RunningElsewhere) {
            last = Translate(QStringLiteral("In progress..."));
            break;
        }
        // Both times zero means the job has never run. Otherwise the first match among cancelled,
        // errors, warnings and finished sets the text and tint, and errors and warnings share one
        // tint.
        if (row.StartTime == 0 && row.EndTime == 0) {
            last = Translate(QStringLiteral("Never started"));
        } else if (row.Cancelled) {
            last = Format(Translate(QStringLiteral("Cancelled on %s")), {EndText(row, locale)});
            texts.Tint = TRowTint::Cancelled;
        } else if (row.ErrorsCount > 0) {
            last = Format(Translate(QStringLiteral("Finished with errors on %s")),
                          {EndText(row, locale)});
            texts.Tint = TRowTint::Warnings;
        } else if (row.WarningsCount > 0) {
            last = Format(Translate(QStringLiteral("Finished with warnings on %s")),
                          {EndText(row, locale)});
            texts.Tint = TRowTint::Warnings;
        } else {
            last = Format(Translate(QStringLiteral("Finished on %s")), {EndText(row, locale)});
            texts.Tint = TRowTint::Finished;
        }
        // The overdue text is appended to any result, including "Never started", and overrides the
        // tint with Warnings.
        if (row.OverdueDays > 0) {
            // Marked in the cell itself, so that a screen reader says it with the result.
            const QString overdue = Format(Translate(QStringLiteral("Overdue: no run for %s days")),
                                           {QString::number(row.OverdueDays)});
            last += QStringLiteral(" - ") + overdue;
            texts.ToolTip = overdue;
            texts.Tint = TRowTint::Warnings;
        }
        break;
    }
    return texts;
}

std::optional<int64_t> SecondsLeft(int64_t bytesDone, int64_t bytesTotal, int64_t secondsRunning) {
    // A rate over the first seconds, or over the first hundredth of a long run, says little
    // about the rest; after a minute it is the best there is.
    constexpr int64_t kFirstSeconds = 10;
    constexpr int64_t kSettledSeconds = 60;
    // No estimate without a positive total, some bytes done, the run unfinished and at least ten
    // seconds elapsed.
    if (bytesTotal <= 0 || bytesDone <= 0 || bytesDone >= bytesTotal ||
        secondsRunning < kFirstSeconds)
        return std::nullopt;
    // Example: 50 of 10,000 bytes after 30 s is under a hundredth and under a minute, so no
    // estimate; after 60 s the rate is used.
    if (bytesDone < bytesTotal / 100 && secondsRunning < kSettledSeconds)
        return std::nullopt;
    // Remaining bytes at the average rate so far, rounded up: 800 MB left after 200 MB in 40 s
    // gives 160 s.
    const double left = double(bytesTotal - bytesDone) * double(secondsRunning) / double(bytesDone);
    return int64_t(std::ceil(left));
}

QString TimeLeftText(int64_t seconds) {
    if (seconds < 60)
        return Translate(QStringLiteral("Less than a minute left"));
    // Rounded up to whole minutes: 61 s gives 2 min, and 3600 s gives 60 min, shown as 1 h 0 min.
    const int64_t minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return Format(Translate(QStringLiteral("About %s min left")), {QString::number(minutes)});
    return Format(Translate(QStringLiteral("About %s h %s min left")),
                  {QString::number(minutes / 60), QString::number(minutes % 60)});
}

std::optional<int> RunPercent(int64_t filesDone, int64_t filesTotal, int64_t bytesDone,
                              int64_t bytesTotal) {
    // A negative total means that total is not known yet.
    if (filesTotal < 0 || bytesTotal < 0)
        return std::nullopt;
    const auto share = [](int64_t done, int64_t total) {
        // Clamps done into 0..total before scaling, so 150 of 100 gives 100 and a negative count
        // gives 0; both calls below pass a positive total.
        return int(std::clamp<int64_t>(done, 0, total) * 100 / total);
    };
    // Bytes take precedence; files are used only when there are no bytes to copy.
    if (bytesTotal > 0)
        return share(bytesDone, bytesTotal);
    if (filesTotal > 0)
        return share(filesDone, filesTotal);
    return 100; // nothing to copy
}

QString RunProgressText(const TJobRowState& row, const QLocale& locale) {
    // Totals are shown only when both are known, that is, non-negative.
    const bool total = row.ExpectedFiles >= 0 && row.ExpectedBytes >= 0;
    QString text =
        total ? Format(Translate(QStringLiteral("Files: %s of %s, copied: %s of %s")),
                       {locale.toString(qlonglong(row.FilesDone)),
                        locale.toString(qlonglong(row.ExpectedFiles)),
                        SizeOf(row.BytesDone, locale), SizeOf(row.ExpectedBytes, locale)})
              : Format(Translate(QStringLiteral("Files: %s, copied: %s")),
                       {locale.toString(qlonglong(row.FilesDone)), SizeOf(row.BytesDone, locale)});
    // Average rate over the whole run, in whole bytes per second.
    if (row.SecondsRunning > 0 && row.BytesDone > 0)
        text += QLatin1String(", ") + Format(Translate(QStringLiteral("%s per second")),
                                             {SizeOf(row.BytesDone / row.SecondsRunning, locale)});
    // Without totals, -1 is passed; SecondsLeft refuses it, so no time left is added.
    if (const auto left =
            SecondsLeft(row.BytesDone, total ? row.ExpectedBytes : -1, row.SecondsRunning))
        text += QLatin1String(", ") + TimeLeftText(*left);
    return text;
}

TCommandStates CommandStates(std::optional<TJobStatus> selected, const TCommandStates& previous) {
    TCommandStates states;
    // Set first so that it is right even when the cancelling case replaces the rest.
    states.IdleSelection = selected && *selected == jsNone;
    if (!selected)
        return states;
    switch (*selected) {
    case jsNone:
        states.Backup = states.Restore = true;
        states.ContextMenu = TContextMenuKind::IdleJob;
        break;
    // Waiting, running and paused all offer Pause and Cancel; only paused turns Pause into Resume.
    case jsWaiting:
    case jsRunning:
    case jsPaused:
        states.Pause = states.Cancel = true;
        states.PauseIsResume = *selected == jsPaused;
        states.ContextMenu = TContextMenuKind::ActiveJob;
        break;
    case jsCancelling: {
        // It is on its way out: what was offered stays until it has ended.
        const bool idle = states.IdleSelection;
        // Copies the previous states, then restores IdleSelection, which is false here because the
        // job is not idle.
        states = previous;
        states.IdleSelection = idle;
        break;
    }
    }
    return states;
}

TGuard IdleJobTickGuard(std::optional<TJobStatus> selected, bool tickBusy) {
    if (!selected)
        return TGuard::Nothing;
    // Act only for an idle job with no tick running; any other status, or a running tick, gives
    // Busy.
    return *selected == jsNone && !tickBusy ? TGuard::Act : TGuard::Busy;
}

TGuard TickGuard(std::optional<TJobStatus> selected, bool tickBusy) {
    if (!selected)
        return TGuard::Nothing;
    // Ignores the job's status: only a running tick makes it Busy.
    return tickBusy ? TGuard::Busy : TGuard::Act;
}

TGuard IdleJobGuard(std::optional<TJobStatus> selected) {
    if (!selected)
        return TGuard::Nothing;
    // Ignores ticks: only the status decides.
    return *selected == jsNone ? TGuard::Act : TGuard::Busy;
}

QString BusyMessageText() {
    return Translate(QStringLiteral(
        "Unable to complete the action at the moment. Please try again in several seconds."));
}

void ShowPlainMessage(const QString& text) {
    TMessageDialogRequest request;
    request.Text = text;
    // A custom dialog kind, with the app title as caption and one translated OK button.
    request.Kind = TMsgDlgType::mtCustom;
    request.Caption = kAppTitle;
    request.Buttons = {{TMsgDlgBtn::mbOK, Translate(QStringLiteral("OK"))}};
    UserInterface().MessageDialog(request);
}

QStringList RecentLogCaptions(const QStringList& logList) {
    constexpr qsizetype kMost = 30;
    QStringList captions;
    // Keeps at most the last 30 entries in their order: with 45 entries, indices 15 to 44.
    // Semicolons become colons in the captions.
    for (qsizetype i = std::max<qsizetype>(0, logList.size() - kMost); i < logList.size(); ++i)
        captions << QString(logList[i]).replace(QLatin1Char(';'), QLatin1Char(':'));
    return captions;
}

QString LogEntryOfCaption(const QString& caption) {
    // Maps a caption back to its entry by turning every colon into a semicolon.
    return QString(caption).replace(QLatin1Char(':'), QLatin1Char(';'));
}

QString JobLogFilePath(const QString& logFolder, const QString& jobName, const QString& entry) {
    // Example: folder "Logs", job "Daily" and entry "e" give Logs, Daily, e.txt joined by
    // JoinPath.
    return JoinPath(JoinPath(logFolder, jobName), entry + QStringLiteral(".txt"));
}

QString StatusCountText(const QString& caption, int count) {
    // Only the caption is translated; the count follows ": " as a plain number.
    return Translate(caption) + QStringLiteral(": ") + QString::number(count);
}

} // namespace zembra
