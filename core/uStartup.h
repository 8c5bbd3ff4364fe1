#pragma once

#include <QString>

namespace zembra {

// Creates the folders the program needs at start-up, with their events and error dialogs:
// the application and common application directories (a failure sets the quitting flag) and
// the temporary and log folders of the options (a failure is reported and start-up goes on).
void CreateApplicationDirectories();
void CreateWorkingFolders();

// Applies the option ProcessPriority: 0 idle, 1 normal, 2 high, 3 realtime.
void SetProcessPriority(int value);

// Start-up after the folders: the options (or their defaults), the temporary and log folders,
// the priority, and the job catalogue with its event.
// Only the desktop program writes the start-at-logon entry with the defaults.
class TJobCatalogue;
void LoadSettingsAndJobs(TJobCatalogue& catalogue, bool desktopProgram = true);

// Creates one folder (its parent must exist) when it is missing. On success adds
// `createdEvent` and the path; on failure adds `errorEvent` and the path and shows the error
// dialog. Returns false on failure.
bool CreateStartupFolder(const QString& path, const QString& createdEvent,
                         const QString& errorEvent);

} // namespace zembra
