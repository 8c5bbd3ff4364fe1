#pragma once

// What the commands of zembra-cli share: output, finding and locking a job, paths, the storage
// connection, and running a job to its end with the progress bar.
#include "app/cli/Commands.h"
#include "core/uJobCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "platform/JobRunLock.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>

namespace zembra::cli {

// Ctrl-C and SIGTERM. A command blocks them in every thread and takes them with
// WaitForStopSignal, so that the work is never interrupted in the middle of a step.
sigset_t StopSignals();
// Waits up to `ms` for a stop signal; true when one came.
bool WaitForStopSignal(const sigset_t& set, int ms);

// A message in the interface language, its "%s" markers filled with `args` in order.
QString Tr(const QString& text, std::initializer_list<QString> args = {});

void Out(const QString& line);
void Err(const QString& line);
// The events log has no window here: its lines go to standard error. True when there were any.
bool PrintPendingEvents();

QString Quoted(const QString& name);
QString HostPath(const QString& windowsPath);
// A source as the jobs list keeps it, as a host path: a folder source ("C:\\home\\ann\\*")
// reads "/home/ann/*".
QString HostSourcePath(const QString& source);
QString DateTimeOf(TDateTime value);
// A path as the program keeps it: the program's own paths as they are, host paths (absolute or
// relative to the working folder) through the drive table. Empty when no drive holds it.
QString ProgramPath(const QString& argument);

// The job of that exact name, or nothing after a message.
TJob* FindJob(TJobCatalogue& catalogue, const QString& name);
// The same for a files-and-folders job whose settings could be read.
TJob_FilesAndFolders* FindFilesJob(TJobCatalogue& catalogue, const QString& name);
// The job's run lock, or nothing after a message: another process runs the job.
std::unique_ptr<JobRunLock> LockJob(const QString& name);

// Connects a job to its destination: the job folder, or an empty text after a message.
QString ConnectJob(TJob_FilesAndFolders& job);
// Where a command keeps its local copy of the job's catalogue: a name of its own, so that a
// run of the job in another process keeps its working files.
QString WorkingCopyOf(const TJob& job);
void RemoveWorkingCopy(const TJob& job);
bool IsMirror(const QStringList& mainBackupList);
// "mirror", "full copies, keeps 10 full copies" ...
QString BackupTypeText(const TJob_FilesAndFolders& job);
// The options a job sets for itself: "skip hidden and system files: yes, retries: 3" ...
QString OwnOptionsText(const TJobOwnOptions& own);

// Runs `start` (which hands the job to a worker or leaves it idle) and waits until the job is
// idle again, drawing the progress bar and turning Ctrl-C into the job's Cancel. Then prints
// `closing` of the finished log and where the log was saved; gives the exit status.
int RunToTheEnd(TJob& job, const std::function<void()>& start,
                const std::function<QString(const TJob&)>& closing);

// The commands: each takes the arguments after its name.
int ListCommand(TJobCatalogue& catalogue, const QStringList& args);
int LogCommand(TJobCatalogue& catalogue, const QStringList& args);
int BackupCommand(TJobCatalogue& catalogue, const QStringList& args);
int NewCommand(TJobCatalogue& catalogue, const QStringList& args);
int PointsCommand(TJobCatalogue& catalogue, const QStringList& args);
int RestoreCommand(TJobCatalogue& catalogue, const QStringList& args);
int CheckCommand(TJobCatalogue& catalogue, const QStringList& args);
int VersionsCommand(TJobCatalogue& catalogue, const QStringList& args);
int SchedulerCommand(TJobCatalogue& catalogue, const QStringList& args);
int RenameCommand(TJobCatalogue& catalogue, const QStringList& args);
int RemoveCommand(TJobCatalogue& catalogue, const QStringList& args);
int ImportCommand(TJobCatalogue& catalogue, const QStringList& args);
int DuplicateCommand(TJobCatalogue& catalogue, const QStringList& args);
int MoveCommand(TJobCatalogue& catalogue, const QStringList& args);

} // namespace zembra::cli
