#pragma once

#include "jobs/uJob.h"

#include <QString>
#include <QStringList>

namespace zembra::cli {

// The exit statuses of zembra-cli.
enum ExitStatus : int {
    kFinished = 0,             // the run finished without errors or warnings; other commands: done
    kFinishedWithProblems = 1, // the run finished with warnings or errors
    kCancelled = 2,            // the run was cancelled (Ctrl-C, or the run itself gave up)
    kNotStarted = 3,           // bad arguments, no such job, the job busy elsewhere ...
};

// What `new` asks for, before any path is converted or checked.
struct NewJobRequest {
    QString Name;
    QStringList Sources;
    QStringList Images; // drives to image: a drive-image job
    bool KeepGiven = false;
    QString Destination;
    TBackupType BackupType = btInc;
    int32_t NumberFullCopiesToKeep = 10;
    int32_t PerformFullBackup_EveryCopies = 5;
    // The schedule: start times ("hh:mm:ss", ascending) on the days given (every day when
    // none are), with or without catching up a missed start.
    QStringList Times;
    QList<int> Weekdays;  // 1 = Monday ... 7 = Sunday
    QList<int> MonthDays; // 1 ... 31
    bool CatchUp = false;
    QString User; // the user name of a share destination; the password comes on standard input
    // The extension filter: 1 include only, 2 exclude (the wizard's filter choice), with its list.
    int FilterType = 0;
    QString Extensions;
    // A destination folder on a drive that is not there yet is made (else refused).
    bool CreateDestination = false;
    // The job's own options, as the wizard's controls hold them: the choices 0 "as in the
    // program's options", 1 yes, 2 no; the numbers -1 for "as in the program's options".
    int SkipHiddenSystemFiles = 0;
    int SkipLockedFiles = 0;
    int RetryTimes = -1;
    int RetryWaitSec = -1;
    // When it starts by itself beyond its timetable, and when it waits or warns: only those
    // fields of the job's own options are set.
    TJobOwnOptions Conditions;
};

// Reads the arguments after "new". False with `error` for anything missing or malformed.
bool ParseNewJob(const QStringList& args, NewJobRequest& request, QString& error);

// The whole program: start-up, one command, the exit status. `args` excludes the program name.
int Run(const QStringList& args);

} // namespace zembra::cli
