#pragma once

#include <QString>

namespace zembra {

// Creates the folders the program needs at start-up, with their events and error dialogs:
// the application and common application directories (a failure sets the quitting flag) and
// the temporary and log folders of the options (a failure is reported and start-up goes on).
void CreateApplicationDirectories();
void CreateWorkingFolders();

// Creates one folder (its parent must exist) when it is missing. On success adds
// `createdEvent` and the path; on failure adds `errorEvent` and the path and shows the error
// dialog. Returns false on failure.
bool CreateStartupFolder(const QString& path, const QString& createdEvent,
                         const QString& errorEvent);

} // namespace zembra
