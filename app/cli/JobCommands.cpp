// zembra-cli rename, remove, import, duplicate and move: the window's job commands, through the
// same functions, with the arguments in place of the questions.
#include "app/cli/CliSupport.h"

#include "base/uAppFlags.h"
#include "core/uJobCommands.h"
#include "core/uWizardControls.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>
#include <utility>

namespace zembra::cli {

namespace {

// The job and its run lock, so that no other process runs it while it changes; nothing after a
// message.
struct TLockedJob {
    // The job found in the catalogue, or null when FindJob or LockJob failed; callers take null as
    // the sign that the command is refused.
    TJob* Job = nullptr;
    // The lock lasts as long as the returned value. The commands keep that value in a local, so it
    // is held until they return.
    std::unique_ptr<JobRunLock> Lock;
};
// The job is looked up first and is locked by the given name only once it exists. Either failure
// gives an empty value whose Job is null.
TLockedJob LockedJob(TJobCatalogue& catalogue, const QString& name) {
    TJob* job = FindJob(catalogue, name);
    if (!job)
        return {};
    std::unique_ptr<JobRunLock> lock = LockJob(name);
    if (!lock)
        return {};
    return {job, std::move(lock)};
}

// A Yes/No question on the terminal; anything but y or yes is No.
bool AskOnTerminal(const QString& question) {
    std::cout << question.toStdString() << " [y/N] " << std::flush;
    std::string answer;
    // End of input or a read error counts as No, so a closed or empty standard input never
    // confirms a question.
    if (!std::getline(std::cin, answer))
        return false;
    // The answer is trimmed and lowercased before the comparison, so " Yes " and "Y" both confirm.
    const QString text = QString::fromStdString(answer).trimmed().toLower();
    return text == QLatin1String("y") || text == QLatin1String("yes");
}

} // namespace

// Takes exactly the old and the new name. The run lock is held across RenameJob, so no other
// process starts a run of the job while it is renamed.
int RenameCommand(TJobCatalogue& catalogue, const QStringList& args) {
    if (args.size() != 2) {
        Err(Tr(QStringLiteral("Usage: %s"),
               {QStringLiteral("zembra-cli rename \"Job\" \"New name\"")}));
        return kNotStarted;
    }
    const TLockedJob locked = LockedJob(catalogue, args[0]);
    if (!locked.Job)
        return kNotStarted;
    switch (RenameJob(catalogue, *locked.Job, args[1], false)) {
    case TRenameResult::Renamed:
        // The message prints the stored name after the rename, not args[1], so it shows the name
        // as RenameJob kept it.
        Out(Tr(QStringLiteral("Renamed %s to %s."),
               {Quoted(args[0]), Quoted(locked.Job->stJobName)}));
        return kFinished;
    case TRenameResult::Ignored:
        Out(Tr(QStringLiteral("Nothing to rename: the name is the same.")));
        // Ignored with a blank new name is a refused request and gives kNotStarted. With the same
        // name it is a finished no-op and gives kFinished.
        return args[1].trimmed().isEmpty() ? kNotStarted : kFinished;
    case TRenameResult::Failed:
        return kFinishedWithProblems;
    // Refused and Busy fall through to kNotStarted below.
    case TRenameResult::Refused:
    case TRenameResult::Busy:
        break;
    }
    return kNotStarted;
}

int RemoveCommand(TJobCatalogue& catalogue, const QStringList& args) {
    QString name;
    bool withBackups = false;
    bool yes = false;
    // Flags may come before or after the name. A second name or an unknown "--" option clears the
    // name, which then fails the usage check.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--with-backups"))
            withBackups = true;
        else if (arg == QLatin1String("--yes"))
            yes = true;
        else if (name.isNull() && !arg.startsWith(QLatin1String("--")))
            name = arg;
        else
            name = QString(); // a second name or an unknown option
    }
    // The count check refuses a job name that appears more than once among the arguments.
    if (name.isEmpty() || args.count(name) != 1) {
        Err(Tr(QStringLiteral("Usage: %s"),
               {QStringLiteral("zembra-cli remove \"Job\" [--with-backups] [--yes]")}));
        return kNotStarted;
    }
    // Without --yes, the first question must be answered on a terminal. With piped or redirected
    // input nobody can answer, so nothing is removed.
    if (!yes && !::isatty(STDIN_FILENO)) {
        Err(Tr(QStringLiteral("Not removed: nobody to confirm it here; pass --yes.")));
        return kNotStarted;
    }
    const TLockedJob locked = LockedJob(catalogue, name);
    if (!locked.Job)
        return kNotStarted;
    // No window to hand a drive image over to: its removal runs here, and the imaging tool asks
    // for its own rights.
    AppFlags().Elevated = true;
    bool firstQuestion = true;
    TRemoveHooks hooks;
    // RemoveJob may call this twice. For example, remove "A" --yes answers the record's question
    // yes and the backups' question no, because --with-backups was not given.
    hooks.Confirm = [&](const QString& question) {
        // The first question is the record's; the second, the backups', is the option.
        if (!std::exchange(firstQuestion, false))
            return withBackups;
        return yes || AskOnTerminal(question);
    };
    switch (RemoveJob(catalogue, *locked.Job, hooks)) {
    case TRemoveResult::Removed:
        Out(Tr(QStringLiteral("Removed %s."), {Quoted(name)}));
        return kFinished;
    // The record is gone but the backups are still on the storage, so this counts as finished with
    // problems.
    case TRemoveResult::BackupsKept:
        Out(Tr(QStringLiteral("Removed %s; its backups are still on the storage."),
               {Quoted(name)}));
        return kFinishedWithProblems;
    case TRemoveResult::NotConfirmed:
        Out(Tr(QStringLiteral("Not removed.")));
        return kNotStarted;
    case TRemoveResult::RecordKept:
        return kFinishedWithProblems;
    // Busy, Restarting and NoSuchJob all end as not started.
    case TRemoveResult::Busy:
    case TRemoveResult::Restarting:
    case TRemoveResult::NoSuchJob:
        break;
    }
    return kNotStarted;
}

int ImportCommand(TJobCatalogue& catalogue, const QStringList& args) {
    // ProgramPath gives an empty string when no drive holds the path. That case is refused before
    // ImportJobFile is called.
    const QString path = ProgramPath(args.first());
    if (path.isEmpty()) {
        Err(Tr(QStringLiteral("No drive holds %s."), {args.first()}));
        return kNotStarted;
    }
    switch (ImportJobFile(catalogue, path)) {
    case TImportResult::Imported:
        // A successful import appends the job, so the catalogue's last entry is the imported one.
        Out(Tr(QStringLiteral("Imported %s."), {Quoted(catalogue.Jobs().back()->stJobName)}));
        return kFinished;
    case TImportResult::Failed:
        return kFinishedWithProblems;
    case TImportResult::Refused:
    case TImportResult::Ignored:
        break;
    }
    return kNotStarted;
}

int DuplicateCommand(TJobCatalogue& catalogue, const QStringList& args) {
    if (args.size() != 2) {
        Err(Tr(QStringLiteral("Usage: %s"),
               {QStringLiteral("zembra-cli duplicate \"Job\" \"New name\"")}));
        return kNotStarted;
    }
    const TJob* source = FindJob(catalogue, args[0]);
    if (!source)
        return kNotStarted;
    // Drive-image jobs are refused, because the wizard round trip below only handles
    // files-and-folders controls.
    if (source->Kind() != TJobKind::FilesAndFolders) {
        Err(Tr(QStringLiteral("Only a files-and-folders job can be duplicated.")));
        return kNotStarted;
    }
    const TNameCheck check = CheckJobName(args[1], catalogue);
    if (check.Verdict == TNameVerdict::Ignore) {
        Err(Tr(QStringLiteral("The job needs a name.")));
        return kNotStarted;
    }
    // Any other refusal from the name check ends here as not started.
    if (!NameAccepted(check))
        return kNotStarted;
    // What the wizard copies when it is filled from the job and saved unchanged.
    TFilesWizardControls controls;
    // The controls are cleared first so that no field keeps a value from before JobToControls
    // fills them.
    ClearControls(controls);
    JobToControls(static_cast<const TJob_FilesAndFolders&>(*source), controls);
    // The copy takes check.Name, the name as the check returned it, not the raw argument.
    auto copy = std::make_unique<TJob_FilesAndFolders>(check.Name);
    ControlsToJob(controls, *copy);
    AddNewJob(catalogue, std::move(copy), args[1]);
    Out(Tr(QStringLiteral("Created %s from %s."), {Quoted(check.Name), Quoted(args[0])}));
    return kFinished;
}

int MoveCommand(TJobCatalogue& catalogue, const QStringList& args) {
    const QString direction = args.value(1);
    if (args.size() != 2 ||
        (direction != QLatin1String("up") && direction != QLatin1String("down"))) {
        Err(Tr(QStringLiteral("Usage: %s"), {QStringLiteral("zembra-cli move \"Job\" up|down")}));
        return kNotStarted;
    }
    const TJob* job = FindJob(catalogue, args[0]);
    if (!job)
        return kNotStarted;
    int index = 0;
    // FindJob returned a job of this catalogue, so this scan stops at that job's position.
    while (catalogue.Jobs()[size_t(index)].get() != job)
        ++index;
    // MoveJob returns the job's new zero-based index, or a negative value when the job is already
    // at that end of the list.
    const int moved = MoveJob(catalogue, index, direction == QLatin1String("up") ? -1 : 1);
    if (moved < 0) {
        Out(direction == QLatin1String("up")
                ? Tr(QStringLiteral("%s is already the first job."), {Quoted(args[0])})
                : Tr(QStringLiteral("%s is already the last job."), {Quoted(args[0])}));
        return kFinished;
    }
    // For example, the third of five jobs moved up gets index 1 and is reported as number 2 of 5.
    Out(Tr(QStringLiteral("%s is now number %s of %s."),
           {Quoted(args[0]), QString::number(moved + 1), QString::number(catalogue.Count())}));
    return kFinished;
}

} // namespace zembra::cli
