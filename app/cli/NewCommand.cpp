// zembra-cli new.
#include "app/cli/CliSupport.h"

#include "core/uWizardRules.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uDestination.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace zembra::cli {

namespace {

// A source line: a folder is kept as its path followed by "\*", a file as its path.
bool SourceLine(const QString& argument, QString& line, QString& error) {
    // An empty program path means no drive holds the argument, so it is reported as a source that
    // does not exist.
    QString path = ProgramPath(argument);
    const IFileSystem& fs = *Platform::current().fileSystem;
    if (!path.isEmpty() && fs.directoryExists(path)) {
        // Trailing backslashes are dropped before "\*" is added, so "D:\Docs\" becomes "D:\Docs\*"
        // and not "D:\Docs\\*".
        while (path.endsWith(QLatin1Char('\\')))
            path.chop(1);
        line = path + QStringLiteral("\\*");
        return true;
    }
    // A file is kept as its plain path, with no wildcard.
    if (!path.isEmpty() && fs.fileExists(path)) {
        line = path;
        return true;
    }
    error = Tr(QStringLiteral("The source does not exist: %s"), {argument});
    return false;
}

// Accepts a whole number of at least `minimum`, with no upper bound. It serves --keep (from 0) and
// --full-every (from 1). `value` is left untouched on failure.
bool ParseCount(const QString& text, int minimum, int32_t& value) {
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (!ok || parsed < minimum)
        return false;
    value = parsed;
    return true;
}

// Plain digits within `minimum` ... `maximum`.
bool ParseRange(const QString& text, int minimum, int maximum, int& value) {
    bool ok = false;
    const int parsed = text.toInt(&ok);
    // QString::toInt accepts a leading "+", so the extra check keeps out "+5". Negative numbers
    // fail the range check.
    if (!ok || parsed < minimum || parsed > maximum || text.startsWith(QLatin1Char('+')))
        return false;
    value = parsed;
    return true;
}

// "yes" or "no" as the wizard's choice: 1 yes, 2 no.
bool ParseYesNo(const QString& text, int& choice) {
    // Case and surrounding blanks are ignored, so " YES " gives 1.
    const QString word = text.trimmed().toLower();
    if (word != QLatin1String("yes") && word != QLatin1String("no"))
        return false;
    choice = word == QLatin1String("yes") ? 1 : 2;
    return true;
}

// "10:00", "7:30" or "18:00:00" as a timetable entry.
bool ParseTime(const QString& text, QString& entry) {
    // The format with seconds is tried first, then the one without. "H" allows a one-digit hour,
    // so "7:30" is accepted.
    for (const char* format : {"H:mm:ss", "H:mm"}) {
        const QTime time = QTime::fromString(text, QString::fromLatin1(format));
        if (time.isValid()) {
            // The entry is built from the parsed time, so "10:00" and "10:00:00" yield the same
            // entry. The duplicate check in ParseNewJob therefore sees them as one time.
            entry = TimetableEntryText(time);
            return true;
        }
    }
    return false;
}

// "mon,wed,fri" or "1,15,31".
bool ParseDays(const QString& text, NewJobRequest& request) {
    static const QStringList kWeekdays = {
        QStringLiteral("mon"), QStringLiteral("tue"), QStringLiteral("wed"), QStringLiteral("thu"),
        QStringLiteral("fri"), QStringLiteral("sat"), QStringLiteral("sun")};
    // Each comma-separated part must be a weekday or a month day; any other part fails the whole
    // list.
    for (const QString& part : text.split(QLatin1Char(','))) {
        // Only the first three letters are looked up, so "Monday" and "mon" both give Monday. The
        // size check below rules out a short part such as "mo".
        const qsizetype weekday = kWeekdays.indexOf(part.trimmed().toLower().left(3));
        bool number = false;
        const int day = part.trimmed().toInt(&number);
        // A weekday's position 0 ... 6 is stored as 1 ... 7, so "fri" becomes 5.
        if (weekday >= 0 && part.trimmed().size() >= 3)
            request.Weekdays << int(weekday) + 1;
        else if (number && day >= 1 && day <= 31)
            request.MonthDays << day;
        else
            return false;
    }
    // Days accumulate across several --days options, so "--days mon --days 15" also fails here as
    // a mix of both kinds.
    return request.Weekdays.isEmpty() || request.MonthDays.isEmpty();
}

// The schedule of the request, as a job editor saves it.
void ApplySchedule(const NewJobRequest& request, TJob& job) {
    // Without start times, the job keeps its default schedule. ParseNewJob has already refused
    // --days or --catch-up given without --at.
    if (request.Times.isEmpty())
        return;
    TSchedulingSettings& schedule = job.SchedulingSettings;
    schedule.TimeTable = request.Times;
    schedule.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = request.CatchUp;
    // The schedule is stamped with the current time.
    schedule.LastModificationDateTime = Now();
    // Month days take precedence here. ParseDays guarantees that no weekdays were given alongside
    // them.
    if (!request.MonthDays.isEmpty()) {
        schedule.SchedulingType = stDaysOfMonth;
        for (int day : request.MonthDays)
            schedule.DaysOfMonth[day] = true;
        return;
    }
    schedule.SchedulingType = stDaysOfWeek;
    // No --days means all seven days, so "--at 18:00" on its own schedules the job every day at
    // 18:00.
    for (int day = 1; day <= 7; ++day)
        schedule.DaysOfWeek[day] = request.Weekdays.isEmpty() || request.Weekdays.contains(day);
}

// The password of a share, read from the standard input (one line) so that it never shows in
// the process list or the shell's history; without echo on a terminal.
QString ReadPassword(const QString& user) {
    // The prompt and the echo change apply only to a terminal. Piped input is read as one line,
    // with no prompt.
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    // The prompt goes to standard error. The prompt and the echo change both depend on the
    // terminal's attributes being read successfully.
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        std::fputs(qPrintable(Tr(QStringLiteral("Password of %s:"), {user}) + QLatin1Char(' ')),
                   stderr);
        std::fflush(stderr);
        termios quiet = saved;
        // Only ECHO is cleared. Line editing stays on, so the user still ends the password with
        // Enter.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    // Input is read up to the first newline or the end of input. An empty input yields an empty
    // password.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        line.append(char(c));
    // The saved attributes are put back, and a newline is printed because the user's Enter was not
    // echoed.
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    // A line that ended in "\r\n" loses its carriage return as well.
    if (line.endsWith('\r'))
        line.chop(1);
    QString password = QString::fromLocal8Bit(line);
    // The byte copy is overwritten once the QString holds the password.
    line.fill('\0');
    return password;
}

} // namespace

// Options may appear in any order around the job name. Each value option consumes the next
// argument, even if that argument starts with "--". The rules that combine options are checked
// after the loop, once every option is known.
bool ParseNewJob(const QStringList& args, NewJobRequest& request, QString& error) {
    bool haveName = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Any argument not starting with "--" is the job name; a second such argument is an error.
        if (!arg.startsWith(QLatin1String("--"))) {
            if (haveName) {
                error = Tr(QStringLiteral("Unexpected argument: %s"), {arg});
                return false;
            }
            request.Name = arg;
            haveName = true;
            continue;
        }
        // These four flags take no value; every other option must be followed by one.
        if (arg == QLatin1String("--catch-up")) {
            request.CatchUp = true;
            continue;
        }
        if (arg == QLatin1String("--create")) {
            request.CreateDestination = true;
            continue;
        }
        if (arg == QLatin1String("--not-on-battery")) {
            request.Conditions.NotOnBattery = true;
            continue;
        }
        if (arg == QLatin1String("--not-metered")) {
            request.Conditions.NotOnMeteredNetwork = true;
            continue;
        }
        // An unknown option given last is reported as needing a value, not as unknown, because
        // this check runs before the option is matched.
        if (i + 1 >= args.size()) {
            error = Tr(QStringLiteral("%s needs a value."), {arg});
            return false;
        }
        const QString value = args[++i];
        if (arg == QLatin1String("--source")) {
            request.Sources << value;
        } else if (arg == QLatin1String("--image")) {
            // Accepts forms such as "C:" or "C:\". driveLetterOf must find a drive letter, and a
            // third character must be a backslash. Both forms are stored as their first two
            // characters, uppercased, for example "C:".
            if (driveLetterOf(value).isNull() || value.size() > 3 ||
                (value.size() == 3 && value[2] != QLatin1Char('\\'))) {
                error = Tr(QStringLiteral("--image takes a drive such as C:, not: %s"), {value});
                return false;
            }
            request.Images << value.left(2).toUpper();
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
                error = Tr(QStringLiteral("--type is sync, full or inc, not: %s"), {value});
                return false;
            }
        } else if (arg == QLatin1String("--keep")) {
            // KeepGiven is set before the number is checked; a bad number stops the parse anyway.
            request.KeepGiven = true;
            // A value of 0 means every copy is kept.
            if (!ParseCount(value, 0, request.NumberFullCopiesToKeep)) {
                error = Tr(QStringLiteral("--keep needs a number from 0 (keep every copy): %s"),
                           {value});
                return false;
            }
        } else if (arg == QLatin1String("--user")) {
            request.User = value;
        } else if (arg == QLatin1String("--full-every")) {
            if (!ParseCount(value, 1, request.PerformFullBackup_EveryCopies)) {
                error = Tr(QStringLiteral("--full-every needs a number from 1: %s"), {value});
                return false;
            }
        } else if (arg == QLatin1String("--at")) {
            QString entry;
            if (!ParseTime(value, entry)) {
                error = Tr(QStringLiteral("--at takes a time of day such as 18:30: %s"), {value});
                return false;
            }
            // Times are compared after conversion, so the same time written two ways is still
            // caught.
            if (request.Times.contains(entry)) {
                error = Tr(QStringLiteral("The start time %s is given twice."), {entry});
                return false;
            }
            request.Times << entry;
        } else if (arg == QLatin1String("--days")) {
            if (!ParseDays(value, request)) {
                error =
                    Tr(QStringLiteral("--days takes weekdays (mon,tue,...) or days of the month "
                                      "(1,15,...), not both: %s"),
                       {value});
                return false;
            }
        } else if (arg == QLatin1String("--include-ext") || arg == QLatin1String("--exclude-ext")) {
            // Only one filter may be given, so a second --include-ext or --exclude-ext is refused.
            if (request.FilterType != 0) {
                error = Tr(QStringLiteral("Give --include-ext or --exclude-ext, once."));
                return false;
            }
            request.FilterType = arg == QLatin1String("--include-ext") ? 1 : 2;
            // The wizard's rule: the list is cleaned (blanks, case, one ";" at either end),
            // then judged.
            request.Extensions = value;
            // CheckExtensionList works on request.Extensions itself, so the cleaned list is the
            // one stored. A non-empty result is the problem text.
            if (const QString problem = CheckExtensionList(request.Extensions);
                !problem.isEmpty()) {
                // The problem text's line breaks become spaces, so the error message fits on one
                // line.
                error = arg + QStringLiteral(": ") +
                        QString(problem)
                            .replace(QStringLiteral("\r\n\r\n"), QStringLiteral(" "))
                            .replace(QStringLiteral("\r\n"), QStringLiteral(" "));
                return false;
            }
        } else if (arg == QLatin1String("--skip-hidden-system") ||
                   arg == QLatin1String("--skip-locked")) {
            // One parser serves both options, and the choice lands in the field that the option
            // names.
            if (!ParseYesNo(value, arg == QLatin1String("--skip-locked")
                                       ? request.SkipLockedFiles
                                       : request.SkipHiddenSystemFiles)) {
                error = Tr(QStringLiteral("%s takes yes or no, not: %s"), {arg, value});
                return false;
            }
        } else if (arg == QLatin1String("--retries")) {
            if (!ParseRange(value, 0, kMaxOwnRetryTimes, request.RetryTimes)) {
                error = Tr(QStringLiteral("--retries needs a number from 0 to %s: %s"),
                           {QString::number(kMaxOwnRetryTimes), value});
                return false;
            }
        } else if (arg == QLatin1String("--retry-wait")) {
            if (!ParseRange(value, 0, kMaxOwnRetryWaitSec, request.RetryWaitSec)) {
                error =
                    Tr(QStringLiteral("--retry-wait needs a number of seconds from 0 to %s: %s"),
                       {QString::number(kMaxOwnRetryWaitSec), value});
                return false;
            }
        } else if (arg == QLatin1String("--on-connect")) {
            // A result that tests false means the word was not recognised, and the option is
            // refused.
            request.Conditions.RunWhenDestinationAppears = OnConnectPeriodOfWord(value);
            if (!request.Conditions.RunWhenDestinationAppears) {
                error =
                    Tr(QStringLiteral("--on-connect is every, daily or weekly, not: %s"), {value});
                return false;
            }
        } else if (arg == QLatin1String("--min-charge")) {
            int charge = 0;
            if (!ParseRange(value, 0, 100, charge)) {
                error = Tr(QStringLiteral("--min-charge needs a percentage from 0 to 100: %s"),
                           {value});
                return false;
            }
            request.Conditions.MinBatteryCharge = charge;
        } else if (arg == QLatin1String("--overdue-days")) {
            int days = 0;
            if (!ParseRange(value, 1, kMaxOverdueDays, days)) {
                error = Tr(QStringLiteral("--overdue-days needs a number of days from 1 to %s: %s"),
                           {QString::number(kMaxOverdueDays), value});
                return false;
            }
            request.Conditions.OverdueDays = days;
        } else {
            error = Tr(QStringLiteral("Unknown option: %s"), {arg});
            return false;
        }
    }
    // A minimum charge is accepted only together with --not-on-battery.
    if (request.Conditions.MinBatteryCharge && !request.Conditions.NotOnBattery) {
        error = Tr(QStringLiteral("--min-charge goes with --not-on-battery."));
        return false;
    }
    // The editors keep the timetable in ascending order; so does this.
    std::sort(request.Times.begin(), request.Times.end());
    // --days and --catch-up only shape a schedule that has start times.
    if (request.Times.isEmpty() &&
        (request.CatchUp || !request.Weekdays.isEmpty() || !request.MonthDays.isEmpty())) {
        error = Tr(QStringLiteral("--days and --catch-up need at least one start time (--at)."));
        return false;
    }
    // A name that was never given reaches this check as an empty string.
    if (const QString problem = JobNameProblem(request.Name); !problem.isEmpty()) {
        error = problem;
        return false;
    }
    // Equal emptiness means both lists are empty or both are filled. Both cases are refused, each
    // with its own message.
    if (request.Sources.isEmpty() == request.Images.isEmpty()) {
        error = request.Sources.isEmpty()
                    ? Tr(QStringLiteral("The job needs at least one --source (or --image)."))
                    : Tr(QStringLiteral("A job backs up either --source or --image, not both."));
        return false;
    }
    if (request.Destination.isEmpty()) {
        error = Tr(QStringLiteral("The job needs a destination folder (--to)."));
        return false;
    }
    if (request.FilterType != 0 && !request.Images.isEmpty()) {
        error = Tr(QStringLiteral("--include-ext and --exclude-ext are for --source jobs."));
        return false;
    }
    // A drive-image job takes none of the files-only options, so any non-default choice or number
    // is refused.
    if (!request.Images.isEmpty() &&
        (request.SkipHiddenSystemFiles != 0 || request.SkipLockedFiles != 0 ||
         request.RetryTimes >= 0 || request.RetryWaitSec >= 0)) {
        error = Tr(QStringLiteral("--skip-hidden-system, --skip-locked, --retries and --retry-wait "
                                  "are for --source jobs."));
        return false;
    }
    return true;
}

// Checks the arguments, builds a files-and-folders or drive-image job from them, and writes the
// job's file and then the jobs list. Each refusal prints a message and returns kNotStarted; a
// warning about the destination still ends in kFinished.
int NewCommand(TJobCatalogue& catalogue, const QStringList& args) {
    NewJobRequest request;
    QString error;
    if (!ParseNewJob(args, request, error)) {
        Err(error);
        Err(Tr(QStringLiteral("Run zembra-cli --help for the usage.")));
        return kNotStarted;
    }
    for (const auto& job : catalogue.Jobs()) {
        // Names are compared without regard to case, so "Home" is refused when "home" already
        // exists.
        if (job->stJobName.compare(request.Name, Qt::CaseInsensitive) == 0) {
            Err(Tr(QStringLiteral("A job named %s already exists."), {Quoted(job->stJobName)}));
            return kNotStarted;
        }
    }
    // A job file the list does not name (damaged, say) is never written over.
    if (Platform::current().fileSystem->fileExists(LocalJobFilePath(request.Name))) {
        Err(Tr(QStringLiteral("A job file named %s exists already: %s"),
               {Quoted(request.Name), HostPath(LocalJobFilePath(request.Name))}));
        return kNotStarted;
    }
    std::unique_ptr<TJob> job;
    if (request.Images.isEmpty()) {
        auto files = std::make_unique<TJob_FilesAndFolders>(request.Name);
        for (const QString& source : request.Sources) {
            QString line;
            // The first source that is neither an existing folder nor an existing file stops the
            // command.
            if (!SourceLine(source, line, error)) {
                Err(error);
                return kNotStarted;
            }
            files->Settings.Sources.List << line;
        }
        files->Settings.Backup.BackupType = request.BackupType;
        files->Settings.Backup.NumberFullCopiesToKeep = request.NumberFullCopiesToKeep;
        files->Settings.Backup.PerformFullBackup_EveryCopies =
            request.PerformFullBackup_EveryCopies;
        // The extension filter and the job's own options as the wizard sets them.
        TFilesWizardControls controls;
        // The job is filled into the wizard's controls, the request's choices overwrite those
        // controls, and ControlsToJob writes them back, so the wizard's own rules convert them.
        JobToControls(*files, controls);
        // FilterType uses the wizard's values: 0 for no filter, 1 for include only, 2 for exclude.
        controls.cmbFilterExt = request.FilterType;
        if (request.FilterType != 0)
            controls.edExtFilter = request.Extensions;
        controls.cmbSkipHiddenSystemFiles = request.SkipHiddenSystemFiles;
        controls.cmbSkipLockedFiles = request.SkipLockedFiles;
        controls.sedRetryTimes = request.RetryTimes;
        controls.sedRetryWaitSec = request.RetryWaitSec;
        ControlsToJob(controls, *files);
        job = std::move(files);
    } else {
        auto image = std::make_unique<TJob_DriveImage>(request.Name);
        image->Settings.SourceDrivesList = request.Images;
        // --keep: old image versions beyond that number are deleted after each good run.
        image->Settings.AutocleanOldBackups = request.KeepGiven;
        // Without --keep, NumberOfBackupVersionsToKeep keeps its default. The number is stored as
        // text.
        if (request.KeepGiven)
            image->Settings.NumberOfBackupVersionsToKeep =
                QString::number(request.NumberFullCopiesToKeep);
        job = std::move(image);
    }
    // The destination is converted only now, after the job is built. An empty result means no
    // drive holds the destination.
    job->DestinationPath = ProgramPath(request.Destination);
    if (job->DestinationPath.isEmpty()) {
        Err(Tr(QStringLiteral("No drive holds the destination: %s"), {request.Destination}));
        return kNotStarted;
    }
    // A path starting with a backslash, such as \\server\share, is a network destination; every
    // other path is on a drive.
    job->DestinationType =
        job->DestinationPath.startsWith(QLatin1String("\\")) ? dtNetwork : dtExternalDevice;
    // A destination folder on a drive must be there, as the wizard asks: a job whose folder is
    // missing would only be cancelled at every run.
    if (job->DestinationType == dtExternalDevice) {
        IFileSystem& fs = *Platform::current().fileSystem;
        // The existence check and the folder creation below both use the path that
        // ExtendedLengthPath returns.
        const QString folder = ExtendedLengthPath(job->DestinationPath, true);
        if (!fs.directoryExists(folder)) {
            if (!request.CreateDestination) {
                Err(Tr(QStringLiteral("The destination folder does not exist: %s (%s). Create it, "
                                      "or pass --create."),
                       {job->DestinationPath, HostPath(job->DestinationPath)}));
                return kNotStarted;
            }
            // If creation fails, the system error's text is shown beside the path.
            if (const SystemError e = fs.createDirectoryTree(folder); e.failed()) {
                Err(Tr(QStringLiteral("The destination folder cannot be created: %s (%s)"),
                       {HostPath(job->DestinationPath), e.text}));
                return kNotStarted;
            }
        }
    }
    ApplySchedule(request, *job);
    // This is checked after the destination type is known; --not-metered is accepted only for a
    // share.
    if (request.Conditions.NotOnMeteredNetwork && job->DestinationType != dtNetwork) {
        Err(Tr(
            QStringLiteral("--not-metered is for a destination on a share (\\\\server\\share).")));
        return kNotStarted;
    }
    // The options are copied field by field, so only the start and wait conditions come from the
    // request, and any other own options already on the job stay.
    TJobOwnOptions& own = job->OwnOptions;
    own.RunWhenDestinationAppears = request.Conditions.RunWhenDestinationAppears;
    own.NotOnBattery = request.Conditions.NotOnBattery;
    own.MinBatteryCharge = request.Conditions.MinBatteryCharge;
    own.NotOnMeteredNetwork = request.Conditions.NotOnMeteredNetwork;
    own.OverdueDays = request.Conditions.OverdueDays;
    // A blank or all-space --user is ignored, and no password is asked for.
    if (!request.User.trimmed().isEmpty()) {
        if (job->DestinationType != dtNetwork) {
            Err(Tr(QStringLiteral("--user is for a destination on a share (\\\\server\\share).")));
            return kNotStarted;
        }
        job->Destination_NetworkUsername = request.User;
        // The password is read only once the destination has proved to be a share, just before the
        // job is saved.
        job->Destination_NetworkPassword = ReadPassword(request.User);
    }

    // The job file is written before the jobs list names the job. If the file cannot be written,
    // the catalogue is left as it was.
    if (!job->SaveLocalJobFile(LocalJobFilePath(request.Name))) {
        Err(Tr(QStringLiteral("The job file cannot be written: %s"),
               {HostPath(LocalJobFilePath(request.Name))}));
        return kNotStarted;
    }
    // The catalogue takes ownership of the job; `created` below reads it back from the catalogue's
    // end.
    catalogue.Jobs().push_back(std::move(job));
    if (!catalogue.Save()) {
        Err(Tr(QStringLiteral("The jobs list cannot be written: %s"),
               {HostPath(JobsListFilePath())}));
        return kNotStarted;
    }
    const TJob& created = *catalogue.Jobs().back();
    // The summary shows the backup type for a files job, or the drives for an image job.
    const QString what =
        created.Kind() == TJobKind::FilesAndFolders
            ? BackupTypeText(static_cast<const TJob_FilesAndFolders&>(created))
            : Tr(QStringLiteral("drive image of %s"), {DriveImageDrivesText(request.Images)});
    Out(Tr(QStringLiteral("Created the job %s: %s, to %s"),
           {Quoted(request.Name), what, HostPath(created.DestinationPath)}));
    if (created.OwnOptions.Any())
        Out(Tr(QStringLiteral("Its own options: %s"), {OwnOptionsText(created.OwnOptions)}));
    // Only a files job has sources to compare with the destination.
    if (created.Kind() == TJobKind::FilesAndFolders) {
        // Allowed (a folder of one's home for backups of the home, say), but said: the walk
        // leaves the destination out, and the user may not expect that.
        const QString holder = SourceHoldingDestination(
            *Platform::current().fileSystem,
            static_cast<const TJob_FilesAndFolders&>(created).Settings.Sources.List,
            created.DestinationPath);
        // The warning is printed on standard error; the job is kept and the status stays
        // kFinished.
        if (!holder.isEmpty())
            Err(Tr(QStringLiteral("Warning: the destination lies inside the source %s; the backups "
                                  "leave the destination out."),
                   {HostPath(holder)}));
    }
    // The scheduled job starts only when a scheduler runs, and the message names both ways to run
    // one.
    if (!request.Times.isEmpty())
        Out(Tr(QStringLiteral("Scheduled at %s (the scheduler starts it: zembra-cli scheduler, or "
                              "the desktop program)"),
               {request.Times.join(QStringLiteral(", "))}));
    return kFinished;
}

} // namespace zembra::cli
