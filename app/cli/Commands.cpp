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

// One command of the usage: its synopsis (never translated: it is what one types) and what it
// does, a whole sentence for the translators, wrapped to the description column here.
struct TUsageEntry {
    // Plain Latin-1 text that may hold "\n" to continue on further lines, each indented by the
    // caller's own spaces.
    const char* Synopsis;
    QString Description;
};

// Descriptions start at column 35 of an 80-column line, so each description line is wrapped to 45
// characters.
constexpr int kUsageColumn = 35;
constexpr int kUsageWidth = 80;

// Words wrapped into lines of at most `width` characters (a longer word gets a line of its own).
QStringList Wrapped(const QString& text, int width) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A line that is still empty takes any word, so a word longer than the width still gets a
        // line of its own, and no empty line is ever added.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// Built at each call, so the messages follow the language loaded by then.
QString Usage() {
    const TUsageEntry entries[] = {
        {"zembra-cli list", Tr(QStringLiteral("the jobs, their destinations and last results"))},
        {"zembra-cli backup \"Job\"", Tr(QStringLiteral("runs a job to its end"))},
        {"zembra-cli log \"Job\"", Tr(QStringLiteral("prints the newest run log of a job"))},
        {"zembra-cli points \"Job\"",
         Tr(QStringLiteral("lists the restore points of a job, numbered from 1"))},
        {"zembra-cli restore \"Job\" --to FOLDER [--point N|NAME] [--only PATTERN ...]\n"
         "           [--skip-damaged]",
         Tr(QStringLiteral("restores a job's backup into FOLDER: the restore point numbered N or "
                           "named NAME, else the newest; every file is checked against its hash "
                           "(--skip-damaged: a damaged file is left out, not written)"))},
        {"zembra-cli versions \"Job\" PATTERN",
         Tr(QStringLiteral("every version of the files PATTERN matches (* and ?)"))},
        {"zembra-cli check \"Job\" [--repair] [--verify-data [--sample PERCENT]]",
         Tr(QStringLiteral("checks a job's backup on the storage: the catalogue, every set and its "
                           "lists; --repair rebuilds the catalogue from the sets; --verify-data "
                           "reads every stored file back against its hash (--sample: a random "
                           "share of them)"))},
        {"zembra-cli new \"Job\" --source PATH [--source PATH ...] --to FOLDER\n"
         "           [--type sync|full|inc] [--keep N] [--full-every N] [--user NAME]\n"
         "           [--at HH:MM[:SS] ...] [--days mon,tue,...|1,15,...] [--catch-up]\n"
         "           [--include-ext txt;doc|--exclude-ext tmp] [--create]\n"
         "           [--skip-hidden-system yes|no] [--skip-locked yes|no]\n"
         "           [--retries N] [--retry-wait SECONDS]",
         Tr(QStringLiteral("creates a files-and-folders job (--user: the user name of a share; the "
                           "password is read from the standard input; --create: make a missing "
                           "destination folder; the last four: the job's own options, else the "
                           "program's options apply)"))},
        {"zembra-cli new \"Job\" --image DRIVE [--image DRIVE ...] --to DRIVE|SHARE [--keep N]\n"
         "           [--user NAME]",
         Tr(QStringLiteral(
             "creates a drive-image job (--keep: versions kept); the image also takes "
             "the system drive C:")) +
             QLatin1Char('\n') +
             Tr(QStringLiteral("--at: start times, every day or on --days; --catch-up: a start "
                               "missed while off runs later"))},
        {"           [--on-connect every|daily|weekly] [--not-on-battery [--min-charge PERCENT]]\n"
         "           [--not-metered] [--overdue-days N]",
         Tr(QStringLiteral("either kind: start when the destination becomes reachable, at most "
                           "once a day or week; scheduled starts wait on battery (below the "
                           "charge) or, to a share, on a metered network; a warning once a day "
                           "when no run has finished for N days"))},
        {"zembra-cli scheduler",
         Tr(QStringLiteral("starts the jobs by their schedules, in the foreground without windows, "
                           "until SIGTERM"))},
        {"zembra-cli rename \"Job\" \"New\"",
         Tr(QStringLiteral("renames a job, its backups and logs with it"))},
        {"zembra-cli remove \"Job\" [--with-backups] [--yes]",
         Tr(QStringLiteral("removes a job (asks on a terminal; --yes for scripts); --with-backups: "
                           "its folder and job file on the storage too"))},
        {"zembra-cli import FILE.bmj",
         Tr(QStringLiteral("adds the job of a job file from the storage"))},
        {"zembra-cli duplicate \"Job\" \"New\"",
         Tr(QStringLiteral("a new files-and-folders job with the same settings"))},
        {"zembra-cli move \"Job\" up|down", Tr(QStringLiteral("moves a job in the list"))},
        {"zembra-cli --version", Tr(QStringLiteral("the program's version"))},
        {"zembra-cli -v COMMAND ...",
         Tr(QStringLiteral("also prints the start-up's routine events"))},
    };
    QStringList lines{Tr(QStringLiteral("Usage:"))};
    const QString indent(kUsageColumn, QLatin1Char(' '));
    for (const TUsageEntry& entry : entries) {
        // Each synopsis line is indented by two spaces. Continuation lines carry their own extra
        // indent in the text.
        QStringList synopsis = QString::fromLatin1(entry.Synopsis).split(QLatin1Char('\n'));
        for (QString& line : synopsis)
            line.prepend(QStringLiteral("  "));
        QStringList description;
        // A description may hold several paragraphs split at "\n". Each is wrapped on its own to
        // the 45-character column.
        for (const QString& paragraph : entry.Description.split(QLatin1Char('\n')))
            description << Wrapped(paragraph, kUsageWidth - kUsageColumn);
        // The description starts beside the synopsis when there is room, else below it.
        if (synopsis.last().size() < kUsageColumn - 1 && !description.isEmpty())
            synopsis.last() = synopsis.last().leftJustified(kUsageColumn, QLatin1Char(' ')) +
                              description.takeFirst();
        lines << synopsis;
        for (const QString& line : description)
            lines << indent + line;
    }
    // After a blank line, the two closing notes use the full 80 columns.
    lines << QString();
    for (const QString& paragraph :
         {Tr(QStringLiteral("PATH and FOLDER are host paths (/home/ann/Documents) or the "
                            "program's own paths (C:\\home\\ann\\Documents, "
                            "\\\\server\\share\\folder).")),
          Tr(QStringLiteral("Ctrl-C cancels a running backup or restore. Exit status: 0 finished, "
                            "1 finished with warnings or errors, 2 cancelled, 3 could not "
                            "start."))})
        lines << Wrapped(paragraph, kUsageWidth);
    return lines.join(QLatin1Char('\n'));
}

// How many arguments follow a command's name.
enum class TArguments : uint8_t { None, JobName, Several };

struct TCommand {
    QLatin1StringView Name;
    TArguments Arguments;
    int (*Handler)(TJobCatalogue& catalogue, const QStringList& args);
};

// Looked up in order by exact name. Each handler receives only the arguments after the name.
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

// An exact, case-sensitive match; null for an unknown name.
const TCommand* FindCommand(const QString& name) {
    for (const TCommand& command : kCommands)
        if (name == command.Name)
            return &command;
    return nullptr;
}

// None needs exactly zero arguments and JobName exactly one. Several accepts any count, even none:
// such commands report a missing job themselves, as check does with "check needs a job."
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
    // Matched as substrings of the translated text, so the routine lines are recognised in
    // whatever language was loaded.
    static const char* const kRoutine[] = {
        "Backup jobs are loaded.", "Application directory is created:",
        "Temporary directory is created:", "Log directory is created:"};
    for (const QString& line : EventsLog().TakePending()) {
        const bool routine =
            std::any_of(std::begin(kRoutine), std::end(kRoutine), [&line](const char* text) {
                return line.contains(Translate(QLatin1String(text)));
            });
        // A line that matches none of the routine texts is always printed, so start-up faults show
        // even without -v.
        if (verbose || !routine)
            Err(line);
    }
}

} // namespace

int Run(const QStringList& arguments) {
    // The start-up of the desktop program, without its windows and its single instance. The
    // language comes first, so that even the usage speaks it.
    QString warning;
    // The platform is installed first. A warning from creating it is printed but does not stop the
    // program.
    Platform::install(Platform::createHost(&warning));
    if (!warning.isEmpty())
        Err(warning);
    LoadTranslation();

    QStringList args = arguments;
    // "-v" is only recognised as the very first argument and is removed before the command name is
    // read.
    const bool verbose = !args.isEmpty() && (args.first() == QLatin1String("-v") ||
                                             args.first() == QLatin1String("--verbose"));
    if (verbose)
        args.removeFirst();
    const QString name = args.value(0);
    if (args.isEmpty() || name == QLatin1String("--help") || name == QLatin1String("-h") ||
        name == QLatin1String("help")) {
        Out(Usage());
        // No arguments at all prints the usage with the "could not start" status. Asking for help
        // prints it with "finished".
        return args.isEmpty() ? kNotStarted : kFinished;
    }
    // Help, version and the argument check all come before any folder is made or any job is
    // loaded, so they work even when the settings cannot be read.
    if (name == QLatin1String("--version")) {
        Out(QStringLiteral("zembra-cli (") + kAppTitle + QStringLiteral(") ") + kAppVersion);
        return kFinished;
    }
    const TCommand* command = FindCommand(name);
    // The count leaves out the command name itself.
    if (!command || !ArgumentsFit(*command, args.size() - 1)) {
        Err(command ? Tr(QStringLiteral("Wrong arguments for %s."), {name})
                    : Tr(QStringLiteral("Unknown command: %s"), {name}));
        Err(Usage());
        return kNotStarted;
    }

    CreateApplicationDirectories();
    // If start-up decided to quit while making the folders, every pending event is printed,
    // routine ones included, and no command runs.
    if (AppFlags().Quitting.load()) {
        PrintStartupEvents(true);
        return kNotStarted;
    }
    TJobCatalogue catalogue;
    // The start-at-logon entry belongs to the desktop program; the command line leaves it be.
    LoadSettingsAndJobs(catalogue, false);
    PrintStartupEvents(verbose);
    // Events the command left pending are printed after it returns, so none are lost at exit.
    const int status = command->Handler(catalogue, args.mid(1));
    PrintPendingEvents();
    return status;
}

} // namespace zembra::cli
