// zembra-cli: the table of commands and the start-up they share.
#include "app/cli/Commands.h"

#include "app/cli/CliSupport.h"
#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "base/uEventsLog.h"
#include "core/uStartup.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

#include <algorithm>
#include <array>

namespace zembra::cli {

namespace {

const QString& Usage() {
    static const QString text = QStringLiteral(
        "Usage:\n"
        "  zembra-cli list                  the jobs, their destinations and last results\n"
        "  zembra-cli backup \"Job\"          runs a job to its end\n"
        "  zembra-cli log \"Job\"             prints the newest run log of a job\n"
        "  zembra-cli points \"Job\"          lists the restore points of a job, numbered from 1\n"
        "  zembra-cli restore \"Job\" --to FOLDER [--point N|NAME] [--only PATTERN ...]\n"
        "                                   restores a job's backup into FOLDER: the restore\n"
        "                                   point numbered N or named NAME, else the newest\n"
        "  zembra-cli versions \"Job\" PATTERN  every version of the files PATTERN matches (* and "
        "?)\n"
        "  zembra-cli check \"Job\" [--repair]\n"
        "                                   checks a job's backup on the storage: the catalogue,\n"
        "                                   every set and its lists; --repair rebuilds the\n"
        "                                   catalogue from the sets\n"
        "  zembra-cli new \"Job\" --source PATH [--source PATH ...] --to FOLDER\n"
        "             [--type sync|full|inc] [--keep N] [--full-every N] [--user NAME]\n"
        "             [--at HH:MM[:SS] ...] [--days mon,tue,...|1,15,...] [--catch-up]\n"
        "             [--include-ext txt;doc|--exclude-ext tmp] [--create]\n"
        "             [--skip-hidden-system yes|no] [--skip-locked yes|no]\n"
        "             [--retries N] [--retry-wait SECONDS]\n"
        "                                   creates a files-and-folders job (--user: the user\n"
        "                                   name of a share; the password is read from the\n"
        "                                   standard input; --create: make a missing\n"
        "                                   destination folder; the last four: the job's own\n"
        "                                   options, else the program's options apply)\n"
        "  zembra-cli new \"Job\" --image DRIVE [--image DRIVE ...] --to DRIVE|SHARE [--keep N]\n"
        "             [--user NAME]\n"
        "                                   creates a drive-image job (--keep: versions kept);\n"
        "                                   the image also takes the system drive C:\n"
        "                                   --at: start times, every day or on --days;\n"
        "                                   --catch-up: a start missed while off runs later\n"
        "  zembra-cli scheduler             starts the jobs by their schedules, in the\n"
        "                                   foreground without windows, until SIGTERM\n"
        "  zembra-cli rename \"Job\" \"New\"    renames a job, its backups and logs with it\n"
        "  zembra-cli remove \"Job\" [--with-backups] [--yes]\n"
        "                                   removes a job (asks on a terminal; --yes for\n"
        "                                   scripts); --with-backups: its folder and job file\n"
        "                                   on the storage too\n"
        "  zembra-cli import FILE.bmj       adds the job of a job file from the storage\n"
        "  zembra-cli duplicate \"Job\" \"New\" a new files-and-folders job with the same "
        "settings\n"
        "  zembra-cli move \"Job\" up|down    moves a job in the list\n"
        "  zembra-cli --version             the program's version\n"
        "  zembra-cli -v COMMAND ...        also prints the start-up's routine events\n"
        "\n"
        "PATH and FOLDER are host paths (/home/ann/Documents) or the program's own paths\n"
        "(C:\\home\\ann\\Documents, \\\\server\\share\\folder).\n"
        "Ctrl-C cancels a running backup or restore. Exit status: 0 finished, 1 finished\n"
        "with warnings or errors, 2 cancelled, 3 could not start.");
    return text;
}

// How many arguments follow a command's name.
enum class TArguments : uint8_t { None, JobName, Several };

struct TCommand {
    QLatin1StringView Name;
    TArguments Arguments;
    int (*Handler)(TJobCatalogue& catalogue, const QStringList& args);
};

const std::array<TCommand, 14> kCommands = {{
    {QLatin1StringView("list"), TArguments::None, ListCommand},
    {QLatin1StringView("backup"), TArguments::JobName, BackupCommand},
    {QLatin1StringView("log"), TArguments::JobName, LogCommand},
    {QLatin1StringView("points"), TArguments::JobName, PointsCommand},
    {QLatin1StringView("restore"), TArguments::Several, RestoreCommand},
    {QLatin1StringView("check"), TArguments::Several, CheckCommand},
    {QLatin1StringView("versions"), TArguments::Several, VersionsCommand},
    {QLatin1StringView("new"), TArguments::Several, NewCommand},
    {QLatin1StringView("scheduler"), TArguments::None, SchedulerCommand},
    {QLatin1StringView("rename"), TArguments::Several, RenameCommand},
    {QLatin1StringView("remove"), TArguments::Several, RemoveCommand},
    {QLatin1StringView("import"), TArguments::JobName, ImportCommand},
    {QLatin1StringView("duplicate"), TArguments::Several, DuplicateCommand},
    {QLatin1StringView("move"), TArguments::Several, MoveCommand},
}};

const TCommand* FindCommand(const QString& name) {
    for (const TCommand& command : kCommands)
        if (name == command.Name)
            return &command;
    return nullptr;
}

bool ArgumentsFit(const TCommand& command, qsizetype count) {
    switch (command.Arguments) {
    case TArguments::None:
        return count == 0;
    case TArguments::JobName:
        return count == 1;
    case TArguments::Several:
        return true;
    }
    return false;
}

} // namespace

namespace {

// The start-up's routine events (folders made, jobs loaded) are for -v; its faults always show.
void PrintStartupEvents(bool verbose) {
    static const char* const kRoutine[] = {
        "Backup jobs are loaded.", "Application directory is created:",
        "Temporary directory is created:", "Log directory is created:"};
    for (const QString& line : EventsLog().TakePending()) {
        const bool routine =
            std::any_of(std::begin(kRoutine), std::end(kRoutine), [&line](const char* text) {
                return line.contains(Translate(QLatin1String(text)));
            });
        if (verbose || !routine)
            Err(line);
    }
}

} // namespace

int Run(const QStringList& arguments) {
    QStringList args = arguments;
    const bool verbose = !args.isEmpty() && (args.first() == QLatin1String("-v") ||
                                             args.first() == QLatin1String("--verbose"));
    if (verbose)
        args.removeFirst();
    const QString name = args.value(0);
    if (args.isEmpty() || name == QLatin1String("--help") || name == QLatin1String("-h") ||
        name == QLatin1String("help")) {
        Out(Usage());
        return args.isEmpty() ? kNotStarted : kFinished;
    }
    if (name == QLatin1String("--version")) {
        Out(QStringLiteral("zembra-cli (") + kAppTitle + QStringLiteral(") ") + kAppVersion);
        return kFinished;
    }
    const TCommand* command = FindCommand(name);
    if (!command || !ArgumentsFit(*command, args.size() - 1)) {
        Err(command ? QStringLiteral("Wrong arguments for %1.").arg(name)
                    : QStringLiteral("Unknown command: ") + name);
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
        PrintStartupEvents(true);
        return kNotStarted;
    }
    TJobCatalogue catalogue;
    // The start-at-logon entry belongs to the desktop program; the command line leaves it be.
    LoadSettingsAndJobs(catalogue, false);
    PrintStartupEvents(verbose);
    const int status = command->Handler(catalogue, args.mid(1));
    PrintPendingEvents();
    return status;
}

} // namespace zembra::cli
