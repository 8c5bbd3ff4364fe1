#pragma once

#include "core/uJobCatalogue.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The job commands without their windows: the name checks, and each command's steps after its
// questions, for the main window and zembra-cli alike. Messages go through the user interface.
namespace zembra {

// The error of a name holding one of the nine characters a title cannot hold.
QString ForbiddenTitleCharactersText();
// Format("Job \"%s\" already exists. Please specify another name.", entered).
QString DuplicateJobNameText(const QString& entered);

// What a name entered for a job gives.
enum class TNameVerdict : uint8_t {
    Accept,    // Name is the trimmed text
    Ignore,    // blank: nothing happens, nothing is said
    Forbidden, // one of < > : " / \ | ? *
    Unusable,  // a control character, or only dots and blanks: it cannot name a file
    Unchanged, // a rename to the job's own name, exactly
    Duplicate, // a job of that name in any letter case
};
struct TNameCheck {
    TNameVerdict Verdict = TNameVerdict::Ignore;
    QString Name;    // the trimmed text
    QString Message; // the error dialog's text, translated, for the refusals
    friend bool operator==(const TNameCheck&, const TNameCheck&) = default;
};
// The checks New, Duplicate, Rename and Import share, in their order. `renaming`: the job being
// renamed (it counts as a duplicate unless the name is exactly its own).
TNameCheck CheckJobName(const QString& entered, const TJobCatalogue& catalogue,
                        const TJob* renaming = nullptr);
// Shows a refusal's message as an error dialog; true for Accept.
bool NameAccepted(const TNameCheck& check);

// Rename and Remove act on an idle job while no scheduler tick runs.
bool JobCommandBusy(const TJob& job, bool tickBusy);

// The jobs list could not be saved: "Error: unable to save the jobs list:" and its path.
QString SaveListFailedText();

// New and Duplicate: a job of the kind, named.
std::unique_ptr<TJob> CreateJob(bool driveImage, const QString& name);
// Appends the job filled by its wizard, saves its local job file and the jobs list, and adds
// the event Format("Created new job: \"%s\".", entered). Gives the job.
TJob& AddNewJob(TJobCatalogue& catalogue, std::unique_ptr<TJob> job, const QString& entered);
// The name Duplicate proposes: the name, " (", the translated "Duplicated", ")".
QString DuplicateProposal(const TJob& job);
// The warning Properties shows when the job started while its wizard was open.
QString JobRunningText();

// Rename from the entered text on: the checks, the busy guard, the rename (hourglass), the list
// saved and the event, or the error dialog.
enum class TRenameResult : uint8_t { Ignored, Refused, Busy, Renamed, Failed };
TRenameResult RenameJob(TJobCatalogue& catalogue, TJob& job, const QString& entered, bool tickBusy);

// What Remove asks and needs from the one who runs it.
struct TRemoveHooks {
    // A scheduler tick is running.
    std::function<bool()> TickBusy = [] { return false; };
    // A Yes/No question; true for Yes.
    std::function<bool(const QString&)> Confirm;
    // Restarts the program elevated with "/remove" and the name; true when it started (the
    // quitting flag is then set and the window closes).
    std::function<bool(const TJob&)> RestartElevated = [](const TJob&) { return false; };
};
enum class TRemoveResult : uint8_t {
    NotConfirmed, // No to the first question
    Busy,         // the busy message was shown
    Removed,      // the record is gone (the backups too when asked)
    BackupsKept,  // the record is gone; its backups, asked for, could not be removed
    RecordKept,   // the local job file could not be deleted
    Restarting,   // an elevated instance finishes it
    NoSuchJob,    // the start switch named no job
};
// The whole Remove command on `job` of `catalogue`.
TRemoveResult RemoveJob(TJobCatalogue& catalogue, TJob& job, const TRemoveHooks& hooks);
// The start switch "/remove": the first job of exactly that name, with its backups, asking
// nothing. Nothing happens when no job has that name.
TRemoveResult RemoveJobAtStart(TJobCatalogue& catalogue, const QString& name);

// Import of a job file (Windows dialect, or an absolute host path).
enum class TImportResult : uint8_t { Refused, Failed, Imported, Ignored };
// The job name a job file gives: its file name without the last four characters.
QString JobNameOfFile(const QString& path);
TImportResult ImportJobFile(TJobCatalogue& catalogue, const QString& path);

// Which job commands the selection offers (New and Import always are). `selected`: the
// selected job's status, nothing when no row is selected; `index` of `count` rows.
struct TJobCommandStates {
    bool Properties = false; // any selected job (a busy one says so)
    bool Duplicate = false;  // a selected files-and-folders job: a drive image is not duplicated
    bool Rename = false;     // an idle selected job
    bool Remove = false;     // an idle selected job
    bool MoveUp = false;     // a selected job below the first
    bool MoveDown = false;   // a selected job above the last
    friend bool operator==(const TJobCommandStates&, const TJobCommandStates&) = default;
};
TJobCommandStates JobCommandStates(std::optional<TJobStatus> selected, bool driveImage, int index,
                                   int count);

// Move Up (-1) and Move Down (+1): the job's new index, or -1 when it does not move.
int MoveJob(TJobCatalogue& catalogue, int index, int delta);

} // namespace zembra
