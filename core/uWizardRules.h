#pragma once

#include "base/uUserInterface.h"
#include "core/uWizardControls.h"

#include <QString>

namespace zembra {

// The checks the job wizards make before they move to the next page or save, on the records
// of their controls. Each gives the first message to show, translated, or none.

// What a check asks the wizard to do.
struct TWizardCheck {
    QString Message; // empty: nothing to say
    TMsgDlgType Kind = TMsgDlgType::mtWarning;
    bool Proceed = true;         // false: the page stays
    bool ShowListViewer = false; // the source list is shown after the message

    bool Passed() const { return Message.isEmpty() && Proceed; }
};

// The extension list, edited in place (blanks removed, lower case, one leading and one
// trailing ";" removed) and judged: empty when it passes, else the message.
QString CheckExtensionList(QString& extensions);

// Two selected entries with the same name (folders among folders, files among files, letter
// case aside): the later path, CR LF and the earlier one; empty when there is no clash.
QString GetDuplicatedNamesOfFoldersOrFiles(const QStringList& entries);

// "Next" on each page of the files-and-folders wizard. The sources check may clean the
// extension list in the controls.
TWizardCheck CheckSourcesPage(TFilesWizardControls& controls);
TWizardCheck CheckDestinationPage(const TFilesWizardControls& controls);
// "Save": the scheduler page of either wizard.
TWizardCheck CheckSchedulePage(const TScheduleControls& schedule);

// "Next" on each page of the drive-image wizard.
TWizardCheck CheckDriveSourcesPage(const TDriveImageWizardControls& controls);
TWizardCheck CheckDriveDestinationPage(const TDriveImageWizardControls& controls);

// A network destination tried as a run will reach it: the share connected with the user name
// and password, the folder looked for, the connection closed again. Takes as long as the
// server needs to answer (the SMB client's time-out at most): call it off the window's thread.
struct TShareCheck {
    enum TOutcome {
        Reached,
        Refused,  // the server answered no: the password, the user, the share, other credentials
        NoFolder, // the share is there, the folder is not
        NoAnswer, // the server cannot be reached now (off, asleep, no network)
    };
    TOutcome Outcome = Reached;
    // The connection's own words (its error text), or the folder that is missing. Nothing here
    // is translated: the check runs off the window's thread, which alone reads the table.
    QString Message;
};
TShareCheck CheckShareDestination(const QString& path, const QString& user,
                                  const QString& password);
// What the wizard shows for a share check that failed (the page stays, or for a server that
// does not answer, the user may keep the destination).
TWizardCheck ShareCheckMessage(const TShareCheck& check);

// The system drive a drive image always takes along ("C:"), and how the wizards and the command
// line name the drives of an image: "D: and the system drive C: (12.3 GB in use)", or "C: (the
// system drive, 12.3 GB in use)" when it is chosen itself. The size is left out when the volume
// cannot be read.
QString SystemDrive();
QString DriveImageDrivesText(const QStringList& drives);

} // namespace zembra
