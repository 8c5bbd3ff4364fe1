#include "app/cli/Commands.h"

#include "app/cli/ProgressLine.h"
#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "base/uDateTime.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "base/uTextFile.h"
#include "base/uUserInterface.h"
#include "core/uJobCatalogue.h"
#include "core/uStartup.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uRestore.h"
#include "engine/uStorageCatalogue.h"
#include "jobs/uFileOperations.h"
#include "jobs/uJobLogs.h"
#include "platform/HostNames.h"
#include "platform/JobRunLock.h"
#include "platform/Platform.h"
#include "settings/translation.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace zembra::cli {

namespace {

void Write(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void Out(const QString& line) {
    Write(stdout, line + QLatin1Char('\n'));
}

void Err(const QString& line) {
    Write(stderr, line + QLatin1Char('\n'));
}

// The events log has no window here: its lines go to standard error. True when there were any.
bool PrintPendingEvents() {
    const QStringList events = EventsLog().TakePending();
    for (const QString& line : events)
        Err(line);
    return !events.isEmpty();
}

const QString& Usage() {
    static const QString text = QStringLiteral(
        "Usage:\n"
        "  zembra-cli list                  the jobs, their destinations and last results\n"
        "  zembra-cli backup \"Job\"          runs a files-and-folders job to its end\n"
        "  zembra-cli log \"Job\"             prints the newest run log of a job\n"
        "  zembra-cli points \"Job\"          lists the restore points of a job, numbered from 1\n"
        "  zembra-cli restore \"Job\" --to FOLDER [--point N|NAME]\n"
        "                                   restores a job's backup into FOLDER: the restore\n"
        "                                   point numbered N or named NAME, else the newest\n"
        "  zembra-cli check \"Job\" [--repair]\n"
        "                                   checks a job's backup on the storage: the catalogue,\n"
        "                                   every set and its lists; --repair rebuilds the\n"
        "                                   catalogue from the sets\n"
        "  zembra-cli new \"Job\" --source PATH [--source PATH ...] --to FOLDER\n"
        "             [--type sync|full|inc] [--keep N] [--full-every N]\n"
        "                                   creates a files-and-folders job\n"
        "\n"
        "PATH and FOLDER are host paths (/home/ann/Documents) or the program's own paths\n"
        "(C:\\home\\ann\\Documents, \\\\server\\share\\folder).\n"
        "Ctrl-C cancels a running backup or restore. Exit status: 0 finished, 1 finished\n"
        "with warnings or errors, 2 cancelled, 3 could not start.");
    return text;
}

QString Quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

TJob* FindJob(TJobCatalogue& catalogue, const QString& name) {
    for (const auto& job : catalogue.Jobs())
        if (job->stJobName == name)
            return job.get();
    Err(QStringLiteral("There is no job named %1.").arg(Quoted(name)));
    return nullptr;
}

QString HostPath(const QString& windowsPath) {
    const QString host = Platform::current().toHost(windowsPath);
    return host.isEmpty() ? windowsPath : host;
}

QString DateTimeOf(TDateTime value) {
    return DateTimeText(FromTDateTime(value), Platform::current().language->locale());
}

QString BackupTypeText(const TJob_FilesAndFolders& job) {
    const auto& b = job.Settings.Backup;
    QString keep = b.NumberFullCopiesToKeep > 0
                       ? QStringLiteral("keeps %1 full copies").arg(b.NumberFullCopiesToKeep)
                       : QStringLiteral("keeps every copy");
    switch (b.BackupType) {
    case btSync:
        return QStringLiteral("mirror");
    case btFull:
        return QStringLiteral("full copies, ") + keep;
    case btInc:
        return QStringLiteral("incremental, a full copy after %1 incremental ones, ")
                   .arg(b.PerformFullBackup_EveryCopies) +
               keep;
    }
    return {};
}

QString LastResultText(const TJob& job) {
    const TJobResult& r = job.LastJobResult;
    if (r.StartTime == 0)
        return QStringLiteral("never run");
    QString text = QStringLiteral("started ") + DateTimeOf(r.StartTime);
    if (r.EndTime != 0)
        text += QStringLiteral(", ended ") + DateTimeOf(r.EndTime);
    if (r.Cancelled)
        text += QStringLiteral(", cancelled");
    return text +
           QStringLiteral(", %1 errors, %2 warnings").arg(r.ErrorsCount).arg(r.WarningsCount);
}

int ListCommand(TJobCatalogue& catalogue) {
    if (catalogue.Jobs().empty())
        Out(QStringLiteral("There are no jobs."));
    for (const auto& job : catalogue.Jobs()) {
        Out(job->stJobName);
        if (job->Kind() == TJobKind::FilesAndFolders) {
            const auto& ff = static_cast<const TJob_FilesAndFolders&>(*job);
            Out(QStringLiteral("    kind:        files and folders"));
            Out(QStringLiteral("    backup type: ") + BackupTypeText(ff));
            for (const QString& source : ff.Settings.Sources.List)
                Out(QStringLiteral("    source:      ") + source);
        } else {
            const auto& image = static_cast<const TJob_DriveImage&>(*job);
            Out(QStringLiteral("    kind:        drive image"));
            Out(QStringLiteral("    drives:      ") +
                image.Settings.SourceDrivesList.join(QStringLiteral(", ")));
        }
        Out(QStringLiteral("    destination: ") + job->DestinationPath);
        Out(QStringLiteral("    last run:    ") + LastResultText(*job));
    }
    return kFinished;
}

int LogCommand(TJobCatalogue& catalogue, const QString& name) {
    TJob* job = FindJob(catalogue, name);
    if (!job)
        return kNotStarted;
    if (job->LogList.isEmpty()) {
        Err(QStringLiteral("The job %1 has no run log yet.").arg(Quoted(name)));
        return kNotStarted;
    }
    // The log folder comes from the options, as it does for the run that wrote the log.
    job->OptionsToJobOptions();
    const QString path = JoinPath(JobLogFolder(*job), job->LogList.last() + QStringLiteral(".txt"));
    QByteArray content;
    if (Platform::current().fileSystem->readWholeFile(path, content).failed()) {
        Err(QStringLiteral("The newest run log of the job %1 cannot be read: %2")
                .arg(Quoted(name), HostPath(path)));
        return kNotStarted;
    }
    for (const QString& line : TextFileLines(content))
        Out(line);
    return kFinished;
}

// ---- backup

// The line of the log that tells how the run ended: the one after the last separator, which
// the run writes just before it; a run that could not connect has no separator and ends with it.
QString ClosingLine(const TJob& job) {
    const TRunLog& log = job.LastJobResult.Log;
    const QString separator(29, QLatin1Char('-'));
    const qsizetype last = log.lastIndexOf(separator);
    if (last >= 0 && last + 1 < log.size())
        return log[last + 1];
    return log.isEmpty() ? QString() : log.last();
}

// Ctrl-C and SIGTERM are blocked in every thread and taken by the main loop with sigtimedwait:
// the worker's copies are never interrupted, and the cancel happens on the main thread as the
// desktop program's Cancel command does it.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Waits up to `ms` for a stop signal; true when one came.
bool WaitForStopSignal(const sigset_t& set, int ms) {
    const timespec timeout{ms / 1000, long(ms % 1000) * 1000000L};
    return sigtimedwait(&set, nullptr, &timeout) > 0;
}

class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : m_enabled(enabled) {}

    void Draw(const TJob& job) {
        if (!m_enabled)
            return;
        const ProgressState state{
            job.CurrentFileOperationProgress.load(), job.CurrentFileOperationPath.Text(),
            job.CurrentBackupFilesProcessed.load(), job.CurrentBackupSize.load()};
        // One column short of the width: a line that fills the last column wraps on some
        // terminals, and the redraw would then start on the wrong line.
        m_width = std::max(TerminalWidth() - 1, 20);
        Write(stdout, QLatin1Char('\r') + ProgressLine(state, m_width));
        m_drawn = true;
    }

    void Clear() {
        if (!m_drawn)
            return;
        Write(stdout, QLatin1Char('\r') + QString(m_width, QLatin1Char(' ')) + QLatin1Char('\r'));
        m_drawn = false;
    }

private:
    bool m_enabled = false;
    bool m_drawn = false;
    int m_width = 0;
};

// The files-and-folders job named `name`, or nothing after a message.
TJob_FilesAndFolders* FindFilesJob(TJobCatalogue& catalogue, const QString& name) {
    TJob* found = FindJob(catalogue, name);
    if (!found)
        return nullptr;
    if (found->SettingsDamaged) {
        Err(SettingsDamagedMessage(*found));
        return nullptr;
    }
    if (found->Kind() != TJobKind::FilesAndFolders) {
        Err(QStringLiteral("The job %1 is a drive-image job: zembra-cli runs files-and-folders "
                           "jobs only.")
                .arg(Quoted(name)));
        return nullptr;
    }
    return static_cast<TJob_FilesAndFolders*>(found);
}

// The job's run lock, or nothing after a message: another process runs the job.
std::unique_ptr<JobRunLock> LockJob(const QString& name) {
    QString lockError;
    std::unique_ptr<JobRunLock> lock = JobRunLock::tryLock(name, &lockError);
    if (!lock)
        Err(lockError.isEmpty()
                ? QStringLiteral("The job %1 is running in another Zembra Backup process.")
                      .arg(Quoted(name))
                : QStringLiteral("The run lock of the job %1 cannot be taken: %2")
                      .arg(Quoted(name), lockError));
    return lock;
}

// Runs `start` (which hands the job to a worker or leaves it idle) and waits until the job is
// idle again, drawing the progress bar and turning Ctrl-C into the job's Cancel. Then prints
// `closing` of the finished log and where the log was saved; gives the exit status.
int RunToTheEnd(TJob& job, const std::function<void()>& start,
                const std::function<QString(const TJob&)>& closing) {
    const sigset_t stopSignals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const qsizetype logsBefore = job.LogList.size();
    const QString newestLogBefore = logsBefore > 0 ? job.LogList.last() : QString();

    ProgressBar bar(::isatty(STDOUT_FILENO) == 1);
    start();
    // The end of the run is noticed within a short tick (a short run would otherwise wait
    // for most of a redraw); the bar and the events are redrawn at a calmer pace.
    constexpr int kTickMs = 10;
    constexpr int kTicksPerDraw = 10;
    for (int tick = 0; job.JobStatus.load() != jsNone; ++tick) {
        if (WaitForStopSignal(stopSignals, kTickMs))
            job.Cancel();
        if (tick % kTicksPerDraw != 0)
            continue;
        const QStringList events = EventsLog().TakePending();
        if (!events.isEmpty()) {
            bar.Clear();
            for (const QString& line : events)
                Err(line);
        }
        bar.Draw(job);
    }
    job.WaitForWorker();
    bar.Clear();
    PrintPendingEvents();

    // The worker has ended: its log and results are ours to read now.
    Out(closing(job));
    const bool logSaved = !job.LogList.isEmpty() && (job.LogList.size() != logsBefore ||
                                                     job.LogList.last() != newestLogBefore);
    if (logSaved)
        Out(QStringLiteral("Run log: ") +
            HostPath(JoinPath(JobLogFolder(job), job.LogList.last() + QStringLiteral(".txt"))));
    else
        Out(QStringLiteral("The run log could not be saved."));

    const TJobResult& result = job.LastJobResult;
    if (result.Cancelled)
        return kCancelled;
    return result.ErrorsCount > 0 || result.WarningsCount > 0 ? kFinishedWithProblems : kFinished;
}

int BackupCommand(TJobCatalogue& catalogue, const QString& name) {
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, name);
    if (!job)
        return kNotStarted;
    const std::unique_ptr<JobRunLock> lock = LockJob(name);
    if (!lock)
        return kNotStarted;
    Out(QStringLiteral("Backing up %1 to %2").arg(Quoted(name), job->DestinationPath));
    const int status = RunToTheEnd(
        *job,
        [job] {
            job->JobStatus = jsWaiting;
            job->Backup();
        },
        ClosingLine);
    Out(QStringLiteral("Backup folder: ") + HostPath(JoinPath(job->DestinationPath, name)));
    return status;
}

// ---- new

// A path as the program keeps it: the program's own paths as they are, host paths (absolute or
// relative to the working folder) through the drive table. Empty when no drive holds it.
QString ProgramPath(const QString& argument) {
    if (argument.startsWith(QLatin1String("\\\\")) || !driveLetterOf(argument).isNull())
        return argument;
    // A host name may hold characters the program's paths cannot: they are mapped as the
    // names of a walk are.
    return Platform::current().toWindows(hostToDialect(
        QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(argument)))));
}

// A source line: a folder is kept as its path followed by "\*", a file as its path.
bool SourceLine(const QString& argument, QString& line, QString& error) {
    QString path = ProgramPath(argument);
    const IFileSystem& fs = *Platform::current().fileSystem;
    if (!path.isEmpty() && fs.directoryExists(path)) {
        while (path.endsWith(QLatin1Char('\\')))
            path.chop(1);
        line = path + QStringLiteral("\\*");
        return true;
    }
    if (!path.isEmpty() && fs.fileExists(path)) {
        line = path;
        return true;
    }
    error = QStringLiteral("The source does not exist: ") + argument;
    return false;
}

int NewCommand(TJobCatalogue& catalogue, const QStringList& args) {
    NewJobRequest request;
    QString error;
    if (!ParseNewJob(args, request, error)) {
        Err(error);
        Err(QStringLiteral("Run zembra-cli --help for the usage."));
        return kNotStarted;
    }
    for (const auto& job : catalogue.Jobs()) {
        if (job->stJobName.compare(request.Name, Qt::CaseInsensitive) == 0) {
            Err(QStringLiteral("A job named %1 already exists.").arg(Quoted(job->stJobName)));
            return kNotStarted;
        }
    }
    // A job file the list does not name (damaged, say) is never written over.
    if (Platform::current().fileSystem->fileExists(LocalJobFilePath(request.Name))) {
        Err(QStringLiteral("A job file named %1 exists already: ").arg(Quoted(request.Name)) +
            HostPath(LocalJobFilePath(request.Name)));
        return kNotStarted;
    }
    auto job = std::make_unique<TJob_FilesAndFolders>(request.Name);
    for (const QString& source : request.Sources) {
        QString line;
        if (!SourceLine(source, line, error)) {
            Err(error);
            return kNotStarted;
        }
        job->Settings.Sources.List << line;
    }
    job->DestinationPath = ProgramPath(request.Destination);
    if (job->DestinationPath.isEmpty()) {
        Err(QStringLiteral("No drive holds the destination: ") + request.Destination);
        return kNotStarted;
    }
    job->DestinationType =
        job->DestinationPath.startsWith(QLatin1String("\\\\")) ? dtNetwork : dtExternalDevice;
    job->Settings.Backup.BackupType = request.BackupType;
    job->Settings.Backup.NumberFullCopiesToKeep = request.NumberFullCopiesToKeep;
    job->Settings.Backup.PerformFullBackup_EveryCopies = request.PerformFullBackup_EveryCopies;

    if (!job->SaveLocalJobFile(LocalJobFilePath(request.Name))) {
        Err(QStringLiteral("The job file cannot be written: ") +
            HostPath(LocalJobFilePath(request.Name)));
        return kNotStarted;
    }
    catalogue.Jobs().push_back(std::move(job));
    if (!catalogue.Save()) {
        Err(QStringLiteral("The jobs list cannot be written: ") + HostPath(JobsListFilePath()));
        return kNotStarted;
    }
    const auto& created = static_cast<const TJob_FilesAndFolders&>(*catalogue.Jobs().back());
    Out(QStringLiteral("Created the job %1: %2, to %3")
            .arg(Quoted(request.Name), BackupTypeText(created), created.DestinationPath));
    return kFinished;
}

// ---- points and restore

// Where a command keeps its local copy of the job's catalogue: a name of its own, so that a
// run of the job in another process keeps its working files.
QString WorkingCopyOf(const TJob& job) {
    return CombinePath(job.JobOptions.General.PathForTempFiles,
                       QStringLiteral("%1.cli-%2.bmj").arg(job.stJobName).arg(::getpid()));
}

void RemoveWorkingCopy(const TJob& job) {
    const QString copy = ExtendedLengthPath(WorkingCopyOf(job), false);
    Platform::current().fileSystem->deleteFile(copy);
    Platform::current().fileSystem->deleteFile(copy + QStringLiteral(".previous"));
}

// Reads the restore points from the storage, read-only: the set list of the remote job file
// there. False after a message when the storage or the file cannot be read.
bool ReadRestorePoints(TJob_FilesAndFolders& job, QStringList& mainBackupList) {
    job.OptionsToJobOptions();
    const QString jobFolder = job.ConnectToStorage();
    if (jobFolder.isEmpty() || jobFolder.startsWith(job.TranslateText(QStringLiteral("ERROR:")))) {
        Err(QStringLiteral("The backup storage cannot be reached: ") + jobFolder);
        job.DisconnectFromStorage();
        return false;
    }
    const TStorageCatalogue read = ReadStorageCatalogue(job, jobFolder, WorkingCopyOf(job));
    job.DisconnectFromStorage();
    RemoveWorkingCopy(job);
    for (const QString& warning : read.Warnings)
        Err(job.TranslateText(QStringLiteral("WARNING:")) + QLatin1Char(' ') + warning);
    if (!read.Error.isEmpty()) {
        Err(read.Error);
        return false;
    }
    mainBackupList = read.Catalogue.MainBackupList;
    return true;
}

bool IsMirror(const QStringList& mainBackupList) {
    return KindOfMarker(mainBackupList.value(0)) == btSync;
}

int PointsCommand(TJobCatalogue& catalogue, const QString& name) {
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, name);
    if (!job)
        return kNotStarted;
    QStringList sets;
    if (!ReadRestorePoints(*job, sets))
        return kNotStarted;
    if (sets.isEmpty()) {
        Out(QStringLiteral("The job %1 has no backups yet.").arg(Quoted(name)));
        return kFinished;
    }
    if (IsMirror(sets)) {
        Out(QStringLiteral("The job %1 is a mirror: it has one restore point, the last completed "
                           "run.")
                .arg(Quoted(name)));
        return kFinished;
    }
    const QStringList points = RestorePointsOf(sets);
    if (points.isEmpty())
        Out(QStringLiteral("The job %1 has no backups yet.").arg(Quoted(name)));
    for (qsizetype i = 0; i < points.size(); ++i)
        Out(QStringLiteral("%1  %2").arg(i + 1, 3).arg(points[i]));
    return kFinished;
}

// ---- check

int CheckCommand(TJobCatalogue& catalogue, const QStringList& args) {
    QString name;
    bool repair = false;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--repair")) {
            repair = true;
        } else if (name.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            name = arg;
        } else {
            Err(QStringLiteral("Unexpected argument: ") + arg);
            return kNotStarted;
        }
    }
    if (name.isEmpty()) {
        Err(QStringLiteral("check needs a job."));
        return kNotStarted;
    }
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, name);
    if (!job)
        return kNotStarted;
    // A run of the job would change what is being checked.
    const std::unique_ptr<JobRunLock> lock = LockJob(name);
    if (!lock)
        return kNotStarted;
    job->OptionsToJobOptions();
    const QString jobFolder = job->ConnectToStorage();
    if (jobFolder.isEmpty() || jobFolder.startsWith(job->TranslateText(QStringLiteral("ERROR:")))) {
        Err(QStringLiteral("The backup storage cannot be reached: ") + jobFolder);
        job->DisconnectFromStorage();
        return kNotStarted;
    }
    const QString workingCopy = WorkingCopyOf(*job);
    const TStorageCheck check = CheckStorage(*job, jobFolder, workingCopy);
    Out(QStringLiteral("Checking %1 in %2").arg(Quoted(name), HostPath(jobFolder)));
    for (const QString& finding : check.Findings)
        Out(QStringLiteral("  ") + finding);
    int status = kFinished;
    if (check.Findings.isEmpty()) {
        const qsizetype points =
            std::max<qsizetype>(check.Read.Catalogue.MainBackupList.size() - 1,
                                IsMirror(check.Read.Catalogue.MainBackupList) ? 1 : 0);
        Out(check.Read.Source == TStorageCatalogue::None
                ? QStringLiteral("The job %1 has no backup yet.").arg(Quoted(name))
                : QStringLiteral("The backup is sound: %1 restore point(s).").arg(points));
    } else {
        status = kFinishedWithProblems;
        Out(QStringLiteral("%1 finding(s).").arg(check.Findings.size()));
        if (repair) {
            // A damaged previous version would only be read instead of the rebuilt catalogue.
            const QString previous = PreviousRemoteJobFile(jobFolder);
            if (check.Findings.contains(
                    job->TranslateText(QStringLiteral(
                        "The previous version of the backup catalogue is damaged:")) +
                    QLatin1Char(' ') + previous))
                KeepDamagedFileAside(ExtendedLengthPath(previous, false));
            const TRemoteCatalogue rebuilt = RebuildCatalogue(*job, jobFolder);
            const bool stored =
                job->SaveRemoteJobFile(workingCopy, rebuilt) &&
                StoreRemoteJobFile(*job, jobFolder, workingCopy, check.Read.CurrentDamaged, 0);
            if (stored)
                Out(QStringLiteral("The backup catalogue is rebuilt from the backup folder: %1 "
                                   "restore point(s). The next backup makes a full set.")
                        .arg(IsMirror(rebuilt.MainBackupList) ? 1
                                                              : rebuilt.MainBackupList.size() - 1));
            else
                Err(QStringLiteral("The rebuilt catalogue cannot be written: ") +
                    HostPath(jobFolder + QStringLiteral(".bmj")));
            if (!stored)
                status = kCancelled;
        } else {
            Out(QStringLiteral("zembra-cli check %1 --repair rebuilds the backup catalogue from "
                               "the backup folder.")
                    .arg(Quoted(name)));
        }
    }
    job->DisconnectFromStorage();
    RemoveWorkingCopy(*job);
    return status;
}

// Answers the restore's questions from the command line: the output folder, the chosen point;
// messages go to standard error; a ZIP password is not asked for (it is used for nothing).
class TCliRestoreInterface final : public IUserInterface {
public:
    TCliRestoreInterface(QString folder, int point) : m_folder(std::move(folder)), m_point(point) {}
    TModalResult MessageDialog(const TMessageDialogRequest& request) override {
        return m_console.MessageDialog(request);
    }
    std::optional<QString> ChooseFolder(const QString&, const QString&) override {
        return m_folder;
    }
    std::optional<QString> InputQuery(const QString&, const QString&) override { return QString(); }
    std::optional<int> ChooseRestorePoint(const QStringList&) override { return m_point; }

private:
    TConsoleUserInterface m_console;
    QString m_folder;
    int m_point = -1;
};

// The restore point `choice` names among `points`: a position from 1, or a name as shown (or
// as stored, with ";"); the newest without a choice. -1 after a message.
int PointIndex(const QStringList& points, const QString& choice) {
    if (choice.isEmpty())
        return int(points.size()) - 1;
    bool isNumber = false;
    const int number = choice.toInt(&isNumber);
    if (isNumber) {
        if (number >= 1 && number <= points.size())
            return number - 1;
        Err(QStringLiteral("There is no restore point %1: the job has %2.")
                .arg(choice)
                .arg(points.size()));
        return -1;
    }
    QString shown = choice;
    shown.replace(QLatin1Char(';'), QLatin1Char(':'));
    const qsizetype index = points.indexOf(shown);
    if (index < 0)
        Err(QStringLiteral("There is no restore point named %1. zembra-cli points lists them.")
                .arg(Quoted(choice)));
    return int(index);
}

// The closing line of a restore's log: the newest line that tells how it ended; empty when the
// restore ended before it began (the storage or its catalogue could not be read).
QString RestoreClosingLine(const TJob& job) {
    QStringList endings = {job.TranslateText(QStringLiteral("Restore is cancelled."))};
    for (const char* text :
         {"Restore job \"%s\" is finished.", "Restore job \"%s\" is finished with errors.",
          "Restore job \"%s\" is finished with warnings."})
        endings << Format(job.TranslateText(QString::fromUtf8(text)), {job.stJobName});
    const TRunLog& log = job.LastJobResult.Log;
    for (qsizetype i = log.size() - 1; i >= 0; --i)
        for (const QString& ending : endings)
            if (log[i].endsWith(ending))
                return log[i];
    return {};
}

int RestoreCommand(TJobCatalogue& catalogue, const QStringList& args) {
    QString name;
    QString to;
    QString point;
    bool havePoint = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--to") || arg == QLatin1String("--point")) {
            if (i + 1 >= args.size()) {
                Err(QStringLiteral("%1 needs a value.").arg(arg));
                return kNotStarted;
            }
            (arg == QLatin1String("--to") ? to : point) = args[++i];
            havePoint = havePoint || arg == QLatin1String("--point");
        } else if (name.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            name = arg;
        } else {
            Err(QStringLiteral("Unexpected argument: ") + arg);
            return kNotStarted;
        }
    }
    if (name.isEmpty() || to.isEmpty() || (havePoint && point.isEmpty())) {
        Err(QStringLiteral("restore needs a job and an output folder (--to)."));
        Err(QStringLiteral("Run zembra-cli --help for the usage."));
        return kNotStarted;
    }
    TJob_FilesAndFolders* job = FindFilesJob(catalogue, name);
    if (!job)
        return kNotStarted;
    const QString folder = ProgramPath(to);
    IFileSystem& fs = *Platform::current().fileSystem;
    if (folder.isEmpty() || (!fs.directoryExists(ExtendedLengthPath(folder, true)) &&
                             fs.createDirectoryTree(ExtendedLengthPath(folder, true)).failed())) {
        Err(QStringLiteral("The output folder cannot be created: ") + to);
        return kNotStarted;
    }
    const std::unique_ptr<JobRunLock> lock = LockJob(name);
    if (!lock)
        return kNotStarted;

    QStringList sets;
    if (!ReadRestorePoints(*job, sets))
        return kNotStarted;
    int index = -1;
    if (!IsMirror(sets)) {
        const QStringList points = RestorePointsOf(sets);
        if (points.isEmpty()) {
            Err(QStringLiteral("The job %1 has no backups to restore.").arg(Quoted(name)));
            return kNotStarted;
        }
        index = PointIndex(points, point);
        if (index < 0)
            return kNotStarted;
        Out(QStringLiteral("Restoring %1 (%2) to %3").arg(Quoted(name), points[index], folder));
    } else {
        Out(QStringLiteral("Restoring the mirror %1 to %2").arg(Quoted(name), folder));
    }
    auto previous = InstallUserInterface(std::make_unique<TCliRestoreInterface>(folder, index));
    bool began = true;
    int status = RunToTheEnd(
        *job, [job] { job->Restore(); },
        [&began](const TJob& ended) {
            const QString closing = RestoreClosingLine(ended);
            began = !closing.isEmpty();
            return began ? closing : QStringLiteral("The restore could not begin.");
        });
    InstallUserInterface(std::move(previous));
    if (!began)
        return kNotStarted;
    Out(QStringLiteral("Restored to: ") + HostPath(folder));
    return status;
}

bool ParseCount(const QString& text, int minimum, int32_t& value) {
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (!ok || parsed < minimum)
        return false;
    value = parsed;
    return true;
}

} // namespace

bool ParseNewJob(const QStringList& args, NewJobRequest& request, QString& error) {
    bool haveName = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith(QLatin1String("--"))) {
            if (haveName) {
                error = QStringLiteral("Unexpected argument: ") + arg;
                return false;
            }
            request.Name = arg;
            haveName = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = QStringLiteral("%1 needs a value.").arg(arg);
            return false;
        }
        const QString value = args[++i];
        if (arg == QLatin1String("--source")) {
            request.Sources << value;
        } else if (arg == QLatin1String("--to")) {
            request.Destination = value;
        } else if (arg == QLatin1String("--type")) {
            if (value == QLatin1String("sync"))
                request.BackupType = btSync;
            else if (value == QLatin1String("full"))
                request.BackupType = btFull;
            else if (value == QLatin1String("inc"))
                request.BackupType = btInc;
            else {
                error = QStringLiteral("--type is sync, full or inc, not: ") + value;
                return false;
            }
        } else if (arg == QLatin1String("--keep")) {
            if (!ParseCount(value, 0, request.NumberFullCopiesToKeep)) {
                error = QStringLiteral("--keep needs a number from 0 (keep every copy): ") + value;
                return false;
            }
        } else if (arg == QLatin1String("--full-every")) {
            if (!ParseCount(value, 1, request.PerformFullBackup_EveryCopies)) {
                error = QStringLiteral("--full-every needs a number from 1: ") + value;
                return false;
            }
        } else {
            error = QStringLiteral("Unknown option: ") + arg;
            return false;
        }
    }
    if (const QString problem = JobNameProblem(request.Name); !problem.isEmpty()) {
        error = problem;
        return false;
    }
    if (request.Sources.isEmpty()) {
        error = QStringLiteral("The job needs at least one --source.");
        return false;
    }
    if (request.Destination.isEmpty()) {
        error = QStringLiteral("The job needs a destination folder (--to).");
        return false;
    }
    return true;
}

int Run(const QStringList& args) {
    const QString command = args.value(0);
    if (args.isEmpty() || command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        Out(Usage());
        return args.isEmpty() ? kNotStarted : kFinished;
    }
    const bool takesJob = command == QLatin1String("backup") || command == QLatin1String("log") ||
                          command == QLatin1String("points");
    const bool known = takesJob || command == QLatin1String("list") ||
                       command == QLatin1String("new") || command == QLatin1String("restore") ||
                       command == QLatin1String("check");
    if (!known || (takesJob && args.size() != 2) ||
        (command == QLatin1String("list") && args.size() != 1)) {
        Err(known ? QStringLiteral("Wrong arguments for %1.").arg(command)
                  : QStringLiteral("Unknown command: ") + command);
        Err(Usage());
        return kNotStarted;
    }

    // The start-up of the desktop program, without its windows and its single instance.
    QString warning;
    Platform::install(Platform::createHost(&warning));
    if (!warning.isEmpty())
        Err(warning);
    LoadTranslation();
    CreateApplicationDirectories();
    if (AppFlags().Quitting.load()) {
        PrintPendingEvents();
        return kNotStarted;
    }
    TJobCatalogue catalogue;
    LoadSettingsAndJobs(catalogue);
    PrintPendingEvents();

    int status = kNotStarted;
    if (command == QLatin1String("list"))
        status = ListCommand(catalogue);
    else if (command == QLatin1String("log"))
        status = LogCommand(catalogue, args[1]);
    else if (command == QLatin1String("backup"))
        status = BackupCommand(catalogue, args[1]);
    else if (command == QLatin1String("points"))
        status = PointsCommand(catalogue, args[1]);
    else if (command == QLatin1String("restore"))
        status = RestoreCommand(catalogue, args.mid(1));
    else if (command == QLatin1String("check"))
        status = CheckCommand(catalogue, args.mid(1));
    else
        status = NewCommand(catalogue, args.mid(1));
    PrintPendingEvents();
    return status;
}

} // namespace zembra::cli
