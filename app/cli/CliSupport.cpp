/*
 * Helpers that zembra-cli's commands share. Every write is flushed, so standard output and
 * standard error keep the order they were written in. A command finds its job
 * (FindJob/FindFilesJob), takes the job's run lock, and calls ConnectJob with a per-process
 * working copy. It must then disconnect and call RemoveWorkingCopy itself. RunToTheEnd blocks the
 * stop signals, starts the job, polls for a signal and for the job going idle, and redraws a
 * one-line progress bar on standard output. Before the bar's pending events go to standard error
 * it clears the bar, and at the end it prints the closing line, the log path and the exit status.
 */
#include "app/cli/CliSupport.h"

#include "app/cli/ProgressLine.h"
#include "base/uDateTime.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "core/uJobRows.h"
#include "engine/uCatalogue.h"
#include "jobs/uJobLogs.h"
#include "platform/FileSystem.h"
#include "platform/HostNames.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/SystemLanguage.h"
#include "settings/uTranslation.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace zembra::cli {

namespace {

// Flushing after each write keeps a progress redraw, or a stdout line followed by a stderr line,
// in the order it was written.
void Write(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A single terminal line redrawn in place with "\r". m_drawn records whether a line is on screen,
// so Clear does nothing after a Clear or before the first Draw. When disabled (output not a
// terminal), Draw does nothing, so nothing is ever drawn.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : m_enabled(enabled) {}

    void Draw(const TJob& job) {
        if (!m_enabled)
            return;
        // Counters, expected totals and the running time come from the job's current run. The
        // percent and the seconds left are derived from them by RunPercent and SecondsLeft.
        const TRunCounters run = RunCountersOf(job);
        ProgressState state;
        state.Path = HostPath(job.CurrentFileOperationPath.Text());
        state.Files = run.FilesDone;
        state.Bytes = run.BytesDone;
        state.FilesTotal = run.ExpectedFiles;
        state.BytesTotal = run.ExpectedBytes;
        state.Percent =
            RunPercent(run.FilesDone, run.ExpectedFiles, run.BytesDone, run.ExpectedBytes);
        state.SecondsLeft = SecondsLeft(run.BytesDone, run.ExpectedBytes, run.SecondsRunning);
        // One column short of the width: a line that fills the last column wraps on some
        // terminals, and the redraw would then start on the wrong line.
        m_width = std::max(TerminalWidth() - 1, 20);
        Write(stdout, QLatin1Char('\r') + ProgressLine(state, m_width));
        m_drawn = true;
    }

    void Clear() {
        if (!m_drawn)
            return;
        // Clears with the width of the last draw, so a line drawn at one terminal width is blanked
        // fully even if the width changed since.
        Write(stdout, QLatin1Char('\r') + QString(m_width, QLatin1Char(' ')) + QLatin1Char('\r'));
        m_drawn = false;
    }

private:
    bool m_enabled = false;
    bool m_drawn = false;
    // The width of the last drawn line, which is what Clear must blank.
    int m_width = 0;
};

// Whether an event line ("13 Dec 2026 17:48:00: text") already says a run's closing line
// ("17:48:00: text", or the text alone).
bool SaidByAnEvent(const QString& closingLine, const QStringList& events) {
    // The closing line's leading "hh:mm:ss: " is removed, and an event counts as saying it when
    // the event ends with ": " plus the remaining text. An empty remainder returns false, because
    // a bare ": " tail would match unrelated events.
    static const QRegularExpression time(QStringLiteral("^\\d{2}:\\d{2}:\\d{2}: "));
    QString text = closingLine;
    text.remove(time);
    if (text.isEmpty())
        return false;
    const QString tail = QStringLiteral(": ") + text;
    return std::any_of(events.begin(), events.end(),
                       [&tail](const QString& event) { return event.endsWith(tail); });
}

} // namespace

// Only SIGINT (Ctrl-C) and SIGTERM, in a fresh empty set.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

bool WaitForStopSignal(const sigset_t& set, int ms) {
    // The wait is split into seconds and nanoseconds: 1500 ms gives {1, 500000000}. sigtimedwait
    // returns the signal number, which is positive, when a signal is taken, and -1 on timeout. A
    // taken signal is consumed, so it does not end the process.
    const timespec timeout{ms / 1000, long(ms % 1000) * 1000000L};
    return sigtimedwait(&set, nullptr, &timeout) > 0;
}

// Format fills the "%s" markers of the translated text in order.
QString Tr(const QString& text, std::initializer_list<QString> args) {
    // Without arguments the text is left as it is: a "%" in it is not a marker.
    return args.size() == 0 ? Translate(text) : Format(Translate(text), args);
}

void Out(const QString& line) {
    Write(stdout, line + QLatin1Char('\n'));
}

void Err(const QString& line) {
    Write(stderr, line + QLatin1Char('\n'));
}

bool PrintPendingEvents() {
    const QStringList events = EventsLog().TakePending();
    for (const QString& line : events)
        Err(line);
    // The lines are taken from the events log, so a second call prints only newer events.
    return !events.isEmpty();
}

QString Quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// The first job whose name is exactly equal, case included. When none matches, the message is
// printed here, so callers just stop.
TJob* FindJob(TJobCatalogue& catalogue, const QString& name) {
    for (const auto& job : catalogue.Jobs())
        if (job->stJobName == name)
            return job.get();
    Err(Tr(QStringLiteral("There is no job named %s."), {Quoted(name)}));
    return nullptr;
}

QString HostPath(const QString& windowsPath) {
    // When the platform cannot map the program's path to the host, the program's own path is shown
    // rather than an empty text.
    const QString host = Platform::current().toHost(windowsPath);
    return host.isEmpty() ? windowsPath : host;
}

QString HostSourcePath(const QString& source) {
    if (source.endsWith(QLatin1String("\\*")))
        return HostPath(source.chopped(2)) + QStringLiteral("/*");
    return HostPath(source);
}

QString DateTimeOf(TDateTime value) {
    return DateTimeText(FromTDateTime(value), Platform::current().language->locale());
}

QString ProgramPath(const QString& argument) {
    // A share path ("\\server\...") or a path with a drive letter is already the program's own and
    // is kept. Anything else is a host path: made absolute against the working folder, cleaned,
    // encoded with the file-name encoding, then mapped to the program's form.
    if (argument.startsWith(QLatin1String("\\\\")) || !driveLetterOf(argument).isNull())
        return argument;
    // A host name may hold characters the program's paths cannot: they are mapped as the
    // names of a walk are.
    return Platform::current().toWindows(hostToDialect(
        QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(argument)))));
}

TJob_FilesAndFolders* FindFilesJob(TJobCatalogue& catalogue, const QString& name) {
    TJob* found = FindJob(catalogue, name);
    if (!found)
        return nullptr;
    // Checked in this order: the name must exist, the settings must have been read, and the job
    // must be files-and-folders. Each failure prints its own message and gives null.
    if (found->SettingsDamaged) {
        Err(SettingsDamagedMessage(*found));
        return nullptr;
    }
    if (found->Kind() != TJobKind::FilesAndFolders) {
        Err(Tr(QStringLiteral("The job %s is a drive-image job: zembra-cli runs files-and-folders "
                              "jobs only."),
               {Quoted(name)}));
        return nullptr;
    }
    return static_cast<TJob_FilesAndFolders*>(found);
}

std::unique_ptr<JobRunLock> LockJob(const QString& name) {
    QString lockError;
    std::unique_ptr<JobRunLock> lock = JobRunLock::tryLock(name, &lockError);
    // An empty lock error means the lock is held by another process. Any other error text is shown
    // as it came.
    if (!lock)
        Err(lockError.isEmpty()
                ? Tr(QStringLiteral("The job %s is running in another Zembra Backup process."),
                     {Quoted(name)})
                : Tr(QStringLiteral("The run lock of the job %s cannot be taken: %s"),
                     {Quoted(name), lockError}));
    return lock;
}

QString ConnectJob(TJob_FilesAndFolders& job) {
    // The job's options are refreshed before connecting. On failure the job is disconnected here,
    // so a half-made connection is not left for the caller.
    job.OptionsToJobOptions();
    const TStorageConnection connection = job.ConnectToStorage();
    if (connection.Connected())
        return connection.JobFolder;
    Err(Tr(QStringLiteral("The backup storage cannot be reached: %s"), {connection.Error}));
    job.DisconnectFromStorage();
    return {};
}

QString WorkingCopyOf(const TJob& job) {
    // The file is named after the job name and this process id, for example "Job.cli-1234.bmj" in
    // the temporary folder. A run of the job in another process therefore never shares it.
    return CombinePath(job.JobOptions.General.PathForTempFiles,
                       QStringLiteral("%1.cli-%2.bmj").arg(job.stJobName).arg(::getpid()));
}

void RemoveWorkingCopy(const TJob& job) {
    const QString copy = ExtendedLengthPath(WorkingCopyOf(job), false);
    // The ".previous" file kept beside the working copy is deleted too.
    Platform::current().fileSystem->deleteFile(copy);
    Platform::current().fileSystem->deleteFile(copy + QStringLiteral(".previous"));
}

QString BackupTypeText(const TJob_FilesAndFolders& job) {
    const auto& b = job.Settings.Backup;
    // A count of zero or less means no limit on kept copies.
    const QString keep = b.NumberFullCopiesToKeep > 0
                             ? Tr(QStringLiteral("keeps %s full copies"),
                                  {QString::number(b.NumberFullCopiesToKeep)})
                             : Tr(QStringLiteral("keeps every copy"));
    switch (b.BackupType) {
    case btSync:
        return Tr(QStringLiteral("mirror"));
    case btFull:
        return Tr(QStringLiteral("full copies, %s"), {keep});
    case btInc:
        return Tr(QStringLiteral("incremental, a full copy after %s incremental ones, %s"),
                  {QString::number(b.PerformFullBackup_EveryCopies), keep});
    }
    // A backup type outside the three cases gives an empty text.
    return {};
}

QString OwnOptionsText(const TJobOwnOptions& own) {
    // Each option appears only when the job sets it itself. An unset option is left out, and the
    // program's options apply to it. The battery and metered-network options are listed only when
    // set to true, and the minimum charge only together with the battery option.
    QStringList parts;
    const auto yesNo = [](bool value) {
        return value ? Tr(QStringLiteral("yes")) : Tr(QStringLiteral("no"));
    };
    if (own.SkipHiddenSystemFiles)
        parts << Tr(QStringLiteral("skip hidden and system files: %s"),
                    {yesNo(*own.SkipHiddenSystemFiles)});
    if (own.SkipLockedFiles)
        parts << Tr(QStringLiteral("skip locked files: %s"), {yesNo(*own.SkipLockedFiles)});
    if (own.IfDestinationNotAvailable_Retry_Times)
        parts << Tr(QStringLiteral("retries: %s"),
                    {QString::number(*own.IfDestinationNotAvailable_Retry_Times)});
    if (own.IfDestinationNotAvailable_Wait_Sec)
        parts << Tr(QStringLiteral("delay between attempts: %s seconds"),
                    {QString::number(*own.IfDestinationNotAvailable_Wait_Sec)});
    if (own.RunWhenDestinationAppears)
        parts << Tr(QStringLiteral("starts when the destination appears: %s"),
                    {OnConnectPeriodWord(*own.RunWhenDestinationAppears)});
    if (own.NotOnBattery.value_or(false))
        parts << (own.MinBatteryCharge ? Tr(QStringLiteral("not on battery below %s percent"),
                                            {QString::number(*own.MinBatteryCharge)})
                                       : Tr(QStringLiteral("not on battery")));
    if (own.NotOnMeteredNetwork.value_or(false))
        parts << Tr(QStringLiteral("not on a metered network"));
    if (own.OverdueDays)
        parts << Tr(QStringLiteral("overdue after %s days"), {QString::number(*own.OverdueDays)});
    return parts.join(QStringLiteral(", "));
}

bool IsMirror(const QStringList& mainBackupList) {
    // The kind is read from the marker in the first entry. An empty list passes an empty text to
    // KindOfMarker.
    return KindOfMarker(mainBackupList.value(0)) == btSync;
}

int RunToTheEnd(TJob& job, const std::function<void()>& start,
                const std::function<QString(const TJob&)>& closing) {
    const sigset_t stopSignals = StopSignals();
    // Blocked before start() creates any worker thread. Threads inherit this mask, so the stop
    // signals are taken only by WaitForStopSignal below and never interrupt the work.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The log list before the run, kept so a newly saved log can be recognised afterwards.
    const qsizetype logsBefore = job.LogList.size();
    const QString newestLogBefore = logsBefore > 0 ? job.LogList.last() : QString();

    ProgressBar bar(::isatty(STDOUT_FILENO) == 1);
    // Both streams must be terminals to leave out a closing line an event already showed.
    // Redirected output always gets it.
    const bool bothOnTerminal = ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
    QStringList printed;
    start();
    // The end of the run is noticed within a short tick (a short run would otherwise wait
    // for most of a redraw); the bar and the events are redrawn at a calmer pace.
    constexpr int kTickMs = 10;
    constexpr int kTicksPerDraw = 10;
    // Ends once the job is back at jsNone; the start lambdas set jsWaiting before Backup for this
    // loop. Each tick waits up to 10 ms for a signal. A signal cancels the job, but the loop keeps
    // going until the job is idle. Tick 0 draws at once, and then every tenth tick, about every
    // 100 ms.
    for (int tick = 0; job.JobStatus.load() != jsNone; ++tick) {
        if (WaitForStopSignal(stopSignals, kTickMs))
            job.Cancel();
        if (tick % kTicksPerDraw != 0)
            continue;
        const QStringList events = EventsLog().TakePending();
        if (!events.isEmpty()) {
            // The bar shares the terminal with standard error, so it is cleared before event lines
            // are written and redrawn after them.
            bar.Clear();
            for (const QString& line : events)
                Err(line);
            printed << events;
        }
        bar.Draw(job);
    }
    // The job is idle, but its worker is waited for before its log and results are read.
    job.WaitForWorker();
    // The counts as the run ended, so that even a run shorter than a redraw shows them.
    bar.Draw(job);
    bar.Clear();
    const QStringList last = EventsLog().TakePending();
    for (const QString& line : last)
        Err(line);
    printed << last;

    // The worker has ended: its log and results are ours to read now. On a terminal that shows
    // both streams the closing line is left out when the run's last event already said it.
    const QString closingLine = closing(job);
    if (!(bothOnTerminal && SaidByAnEvent(closingLine, printed)))
        Out(closingLine);
    // A new log is seen either as a changed count or as a changed newest name. The name check
    // covers a run that adds a log while the oldest is dropped, leaving the count unchanged.
    const bool logSaved = !job.LogList.isEmpty() && (job.LogList.size() != logsBefore ||
                                                     job.LogList.last() != newestLogBefore);
    if (logSaved)
        Out(Tr(
            QStringLiteral("Run log: %s"),
            {HostPath(JoinPath(JobLogFolder(job), job.LogList.last() + QStringLiteral(".txt")))}));
    else
        Out(Tr(QStringLiteral("The run log could not be saved.")));

    const TJobResult& result = job.LastJobResult;
    // Cancelling wins over errors and warnings; either of those gives "finished with problems".
    if (result.Cancelled)
        return kCancelled;
    return result.ErrorsCount > 0 || result.WarningsCount > 0 ? kFinishedWithProblems : kFinished;
}

} // namespace zembra::cli
