/*
 * Carries out the job-list commands behind their dialogs: checking names, and creating, renaming,
 * removing, importing and reordering jobs in a TJobCatalogue. A command that takes a name runs
 * CheckJobName first, then the busy guard, then does its work under a THourglass, and ends by
 * saving the catalogue and adding an event or showing an error dialog. The catalogue's job vector
 * owns the jobs. Commands that add a job keep a reference taken before the owning pointer is moved
 * in, and removal erases the owning entry only after the local job file is deleted. Questions and
 * the elevated restart come from the caller through TRemoveHooks.
 */
#include "core/uJobCommands.h"

#include "base/uAppFlags.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "base/uUserInterface.h"
#include "core/uJobRows.h"
#include "core/uScheduler.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uFileOperations.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

#include <algorithm>

namespace zembra {

namespace {

// Nine characters, tested in their unmapped form so that a mapped host character counts as the one
// it stands for; ForbiddenTitleCharactersText shows this same string to the user.
const QString kForbiddenTitleCharacters = QStringLiteral("<>:\"/\\|?*");

// A name from a host file name holds a character the dialect cannot in its mapped form
// (U+F000 and the character): it stands for that character.
QChar Unmapped(QChar c) {
    // Example: U+F02A comes back as U+002A, while U+F080 and any value below U+F000 pass through
    // unchanged.
    return c.unicode() >= 0xF000 && c.unicode() < 0xF080 ? QChar(c.unicode() - 0xF000) : c;
}

// The hourglass while a command works on the disk or the storage.
class THourglass {
public:
    // RAII pair: the constructor shows the hourglass and the destructor hides it, so every return
    // from a scope holding one also hides it; copying is deleted so that one show is never matched
    // by two hides.
    THourglass() { UserInterface().ShowHourglass(true); }
    ~THourglass() { UserInterface().ShowHourglass(false); }
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;
};

void ErrorDialog(const QString& text) {
    TranslatedMessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

QString ImportFailedText() {
    return Translate(QStringLiteral("Unable to open the job file from the backup storage."));
}

// The backups of `job` on the storage, by its kind.
bool RemoveBackups(TJob& job) {
    // The static cast relies on Kind() matching the dynamic type; every kind other than DriveImage
    // is treated as files-and-folders.
    if (job.Kind() == TJobKind::DriveImage)
        return static_cast<TJob_DriveImage&>(job).Remove();
    return static_cast<TJob_FilesAndFolders&>(job).Remove();
}

void ReportBackupsRemoval(bool removed) {
    // Success only logs an event; failure interrupts with an error dialog, because the folder is
    // left on the storage.
    if (removed)
        AddEvent(Translate(QStringLiteral(
            "The backup folder has been removed successfully on the storage device.")));
    else
        ErrorDialog(Translate(QStringLiteral("Unable to remove the backup folder.")) +
                    QStringLiteral("\r\n\r\n") +
                    Translate(QStringLiteral(
                        "Make sure the storage device is connected. Then remove it manually")));
}

// Deletes the local job file and takes the job out of the list. Logs and history stay.
TRemoveResult RemoveJobRecord(TJobCatalogue& catalogue, TJob& job) {
    // The local job file is deleted first: if that fails, the job stays in the list and nothing
    // else changes.
    if (DeleteLocalJobFile(job.stJobName).failed()) {
        AddEvent(Translate(QStringLiteral("Error: unable to remove the file:")) +
                 LocalJobFilePath(job.stJobName));
        return TRemoveResult::RecordKept;
    }
    auto& jobs = catalogue.Jobs();
    // Erases the owning unique_ptr by identity rather than by name, so `job` is destroyed here and
    // the caller must not use it afterwards.
    jobs.erase(std::find_if(jobs.begin(), jobs.end(),
                            [&job](const auto& held) { return held.get() == &job; }));
    // A failed list save still gives Removed, because the job file is already gone; only the event
    // text differs.
    if (catalogue.Save())
        AddEvent(Translate(QStringLiteral("Job is removed.")));
    else
        AddEvent(SaveListFailedText());
    return TRemoveResult::Removed;
}

} // namespace

QString ForbiddenTitleCharactersText() {
    return Translate(QStringLiteral("The following symbols are not allowed in the title:")) +
           QStringLiteral("\r\n\r\n") + kForbiddenTitleCharacters;
}

QString DuplicateJobNameText(const QString& entered) {
    return Format(
        Translate(QStringLiteral("Job \"%s\" already exists. Please specify another name.")),
        {entered});
}

TNameCheck CheckJobName(const QString& entered, const TJobCatalogue& catalogue,
                        const TJob* renaming) {
    // Trimming: "  Daily " is checked and returned as "Daily". A blank entry gives Ignore with no
    // message, so the caller does nothing.
    const QString name = entered.trimmed();
    if (name.isEmpty())
        return {TNameVerdict::Ignore, name, {}};
    // This test runs on the untrimmed text and the others run on the trimmed name; the order of
    // the tests decides which message appears when a name breaks several rules.
    if (std::any_of(entered.cbegin(), entered.cend(),
                    [](QChar c) { return kForbiddenTitleCharacters.contains(Unmapped(c)); }))
        return {TNameVerdict::Forbidden, name, ForbiddenTitleCharactersText()};
    // Any character below U+0020 after unmapping, such as a tab, makes the name Unusable.
    if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return Unmapped(c) < u' '; }))
        return {TNameVerdict::Unusable, name,
                Translate(QStringLiteral("A job name cannot hold any of < > : \" / \\ | ? * or a "
                                         "control character."))};
    // The name names files and folders: beyond the nine characters, nothing that cannot.
    if (const QString problem = JobNameProblem(name); !problem.isEmpty())
        return {TNameVerdict::Unusable, name, Translate(problem)};
    // Only an exact, case-sensitive match with the job's own name is Unchanged. Renaming "Daily"
    // to "DAILY" goes on to the loop below, which finds the job itself and returns Duplicate.
    if (renaming && name == renaming->stJobName)
        return {TNameVerdict::Unchanged, name, {}};
    // Compares in lower case, so "daily" collides with an existing "Daily"; the message quotes the
    // text as entered, untrimmed.
    const QString lower = name.toLower();
    for (const auto& job : catalogue.Jobs())
        if (job->stJobName.toLower() == lower)
            return {TNameVerdict::Duplicate, name, DuplicateJobNameText(entered)};
    return {TNameVerdict::Accept, name, {}};
}

// Accept, Ignore and Unchanged carry no message, so only refusals show a dialog. Ignore and
// Unchanged also return false, so callers sort them out before calling this.
bool NameAccepted(const TNameCheck& check) {
    if (!check.Message.isEmpty())
        ErrorDialog(check.Message);
    return check.Verdict == TNameVerdict::Accept;
}

bool JobCommandBusy(const TJob& job, bool tickBusy) {
    // Any status other than jsNone (waiting, running, paused, cancelling) counts as busy, and so
    // does a running scheduler tick.
    return tickBusy || job.JobStatus.load() != jsNone;
}

QString SaveListFailedText() {
    return Translate(QStringLiteral("Error: unable to save the jobs list:")) + JobsListFilePath();
}

std::unique_ptr<TJob> CreateJob(bool driveImage, const QString& name) {
    if (driveImage)
        return std::make_unique<TJob_DriveImage>(name);
    return std::make_unique<TJob_FilesAndFolders>(name);
}

TJob& AddNewJob(TJobCatalogue& catalogue, std::unique_ptr<TJob> job, const QString& entered) {
    // The reference is taken before the move because `job` is empty afterwards; from here on the
    // catalogue's vector owns the job.
    TJob& added = *job;
    catalogue.Jobs().push_back(std::move(job));
    // NoteJobFileSaved runs only when the local file was written, but the list is saved either
    // way.
    if (added.SaveLocalJobFile(LocalJobFilePath(added.stJobName)))
        catalogue.NoteJobFileSaved(added);
    catalogue.Save();
    AddEvent(Format(Translate(QStringLiteral("Created new job: \"%s\".")), {entered}));
    return added;
}

QString DuplicateProposal(const TJob& job) {
    // Example: "Daily" gives "Daily (Duplicated)" in English.
    return job.stJobName + QStringLiteral(" (") + Translate(QStringLiteral("Duplicated")) +
           QLatin1Char(')');
}

QString JobRunningText() {
    return Translate(QStringLiteral("Job is currently running.")) + QLatin1Char('\n') +
           BusyMessageText();
}

TRenameResult RenameJob(TJobCatalogue& catalogue, TJob& job, const QString& entered,
                        bool tickBusy) {
    // Passing `job` lets its own exact name count as Unchanged; Ignore and Unchanged end the
    // command silently, before any dialog.
    const TNameCheck check = CheckJobName(entered, catalogue, &job);
    if (check.Verdict == TNameVerdict::Ignore || check.Verdict == TNameVerdict::Unchanged)
        return TRenameResult::Ignored;
    if (!NameAccepted(check))
        return TRenameResult::Refused;
    // A tick may have started the job while the question was open.
    if (JobCommandBusy(job, tickBusy)) {
        ShowPlainMessage(BusyMessageText());
        return TRenameResult::Busy;
    }
    // Copied before ChangeName replaces stJobName, so the event can name both the old and the new
    // name.
    const QString oldName = job.stJobName;
    bool renamed = false;
    {
        // Scoped so that the hourglass is hidden before any dialog below appears.
        const THourglass hourglass;
        renamed = job.ChangeName(check.Name);
    }
    if (!renamed) {
        ErrorDialog(Translate(QStringLiteral(
            "Unable to rename the job. Please learn last error messages in the Events log.")));
        return TRenameResult::Failed;
    }
    // The job file is noted and the list saved only after a successful rename.
    catalogue.NoteJobFileSaved(job);
    catalogue.Save();
    AddEvent(Format(Translate(QStringLiteral("Job \"%s\" is renamed to \"%s\".")),
                    {oldName, check.Name}));
    return TRenameResult::Renamed;
}

TRemoveResult RemoveJob(TJobCatalogue& catalogue, TJob& job, const TRemoveHooks& hooks) {
    // The first Yes/No question; No ends the command with nothing changed.
    if (!hooks.Confirm(Format(Translate(QStringLiteral("Remove the record for backup job %s?")),
                              {job.stJobName})))
        return TRemoveResult::NotConfirmed;
    // Checked after the first question, because a tick may start the job while the question is
    // open.
    if (JobCommandBusy(job, hooks.TickBusy())) {
        ShowPlainMessage(BusyMessageText());
        return TRemoveResult::Busy;
    }
    // A second Yes asks to delete the backups as well; No removes only the record.
    if (hooks.Confirm(Translate(QStringLiteral(
            "Do you want also to remove the backup folder with all its contents?")))) {
        bool removed = false;
        {
            const THourglass hourglass;
            // Files-and-folders backups are removed in place, and so is any job's backup when the
            // process is already elevated; a drive image in a process that is not elevated needs
            // the restart below.
            if (job.Kind() == TJobKind::FilesAndFolders || AppFlags().Elevated) {
                removed = RemoveBackups(job);
            } else if (!AnyJobActive(catalogue) && hooks.RestartElevated(job)) {
                // The elevated instance removes the job at its first show.
                AppFlags().Quitting = true;
                // The restart is tried only when no job of the catalogue is active, and returning
                // here leaves the record for the elevated instance. When the restart is not tried
                // or fails, `removed` stays false, the record alone is removed below, and the
                // result is BackupsKept.
                return TRemoveResult::Restarting;
            }
        }
        ReportBackupsRemoval(removed);
        const TRemoveResult record = RemoveJobRecord(catalogue, job);
        // Example: backups failed and the record went, giving BackupsKept; a kept record stays
        // RecordKept whatever happened to the backups.
        return record == TRemoveResult::Removed && !removed ? TRemoveResult::BackupsKept : record;
    }
    return RemoveJobRecord(catalogue, job);
}

TRemoveResult RemoveJobAtStart(TJobCatalogue& catalogue, const QString& name) {
    // Exact, case-sensitive match; the first job with that name is taken.
    const auto& jobs = catalogue.Jobs();
    const auto found = std::find_if(jobs.begin(), jobs.end(),
                                    [&name](const auto& job) { return job->stJobName == name; });
    if (found == jobs.end())
        return TRemoveResult::NoSuchJob;
    TJob& job = **found;
    bool removed = false;
    {
        const THourglass hourglass;
        // Asks no question and checks no kind: backups of either kind are removed directly.
        removed = RemoveBackups(job);
    }
    ReportBackupsRemoval(removed);
    const TRemoveResult record = RemoveJobRecord(catalogue, job);
    return record == TRemoveResult::Removed && !removed ? TRemoveResult::BackupsKept : record;
}

QString JobNameOfFile(const QString& path) {
    // Looks for both separators, so either dialect works; with neither present, lastIndexOf gives
    // -1 and the whole path is the file name.
    const qsizetype slash =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    const QString file = path.mid(slash + 1);
    // Drops the last four characters without checking them: "C:\Jobs\Daily.bmj" gives "Daily", and
    // a file name of four or fewer characters gives an empty name.
    return file.left(std::max<qsizetype>(0, file.size() - 4));
}

TImportResult ImportJobFile(TJobCatalogue& catalogue, const QString& path) {
    // A path from the command line or a second start is the host's.
    const QString source =
        path.startsWith(QLatin1Char('/')) ? Platform::current().toWindows(path) : path;
    // An empty source, whether passed in that way or produced by the conversion, fails at once
    // with the open error.
    if (source.isEmpty()) {
        ErrorDialog(ImportFailedText());
        return TImportResult::Failed;
    }
    // A file name on this host may hold what a job name cannot: the rule of New applies.
    const QString entered = JobNameOfFile(source);
    const TNameCheck check = CheckJobName(entered, catalogue);
    // Unlike New, a blank name is not passed over silently: JobNameProblem's text is shown and the
    // import is Refused.
    if (check.Verdict == TNameVerdict::Ignore) {
        ErrorDialog(Translate(JobNameProblem(entered)));
        return TImportResult::Refused;
    }
    if (!NameAccepted(check))
        return TImportResult::Refused;
    const QString name = check.Name;

    // The hourglass stays up until the function returns, across the copy, the loading and the
    // error dialogs.
    const THourglass hourglass;
    // The temporary job is never listed. It only supplies the temp folder, the working-copy path
    // and the copy operation, and its temp files are deleted at the end on every path that gets
    // this far.
    TJob_FilesAndFolders temporary(name);
    temporary.OptionsToJobOptions();
    IFileSystem& fs = *Platform::current().fileSystem;
    // The configured temp path plus the job name; it is created when missing so the copy has a
    // target.
    const QString folder = CombinePath(temporary.JobOptions.General.PathForTempFiles, name);
    if (!fs.directoryExists(ExtendedLengthPath(folder, true)))
        fs.createDirectoryTree(ExtendedLengthPath(folder, true));
    const QString copy = temporary.WorkingCopyPath();
    TImportResult result = TImportResult::Failed;
    // Copies the source from the storage to the local working copy; any result other than
    // orSuccess shows the open error and keeps Failed.
    if (temporary.FileOperation(atCopyFromRemoteToLocalFile, copy, source, 0, true) != orSuccess) {
        ErrorDialog(ImportFailedText());
    } else {
        std::unique_ptr<TJob> job;
        bool loaded = false;
        try {
            // The probe's value picks the loader: 1 a files-and-folders job, 2 a drive image, 0 no
            // job file; any other value returns Ignored without a message.
            switch (ProbeJobKind(copy)) {
            case 1: {
                auto files = std::make_unique<TJob_FilesAndFolders>(name);
                TRemoteCatalogue remote;
                loaded = files->LoadRemoteJobFile(copy, true, remote);
                job = std::move(files);
                break;
            }
            case 2: {
                auto image = std::make_unique<TJob_DriveImage>(name);
                loaded = image->LoadRemoteJobFile(copy, true);
                job = std::move(image);
                break;
            }
            case 0:
                // Not a job file at all (or unreadable): said, rather than nothing at all.
                ErrorDialog(ImportFailedText());
                break;
            default:
                result = TImportResult::Ignored;
                break;
            }
        } catch (const std::exception&) {
            loaded = false;
        }
        // The same adding steps as AddNewJob, with an "open" event instead of "created".
        if (job && loaded) {
            AddEvent(Format(Translate(QStringLiteral("Job is open: \"%s\".")), {name}));
            TJob& added = *job;
            catalogue.Jobs().push_back(std::move(job));
            if (added.SaveLocalJobFile(LocalJobFilePath(name)))
                catalogue.NoteJobFileSaved(added);
            catalogue.Save();
            result = TImportResult::Imported;
        } else if (job) {
            ErrorDialog(ImportFailedText());
        }
    }
    temporary.DeleteTempFiles();
    return result;
}

TJobCommandStates JobCommandStates(std::optional<TJobStatus> selected, bool driveImage, int index,
                                   int count) {
    // No selection, or an index outside 0..count-1, turns every command off.
    if (!selected || index < 0 || index >= count)
        return {};
    const bool idle = *selected == jsNone;
    // Fields in struct order: Properties, Duplicate, Rename, Remove, MoveUp, MoveDown. Example:
    // the first of three idle files-and-folders rows gives all true except MoveUp.
    return {true, !driveImage, idle, idle, index > 0, index < count - 1};
}

int MoveJob(TJobCatalogue& catalogue, int index, int delta) {
    const int target = index + delta;
    // Both the index and its target must lie in the list: moving the last row down (index 4, delta
    // +1, count 5) returns -1 without saving.
    if (index < 0 || index >= catalogue.Count() || target < 0 || target >= catalogue.Count())
        return -1;
    // Swapping the two entries of the owning vector moves the job, and the list is saved in its
    // new order.
    std::swap(catalogue.Jobs()[size_t(index)], catalogue.Jobs()[size_t(target)]);
    catalogue.Save();
    return target;
}

} // namespace zembra
