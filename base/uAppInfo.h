#pragma once

#include <QString>

namespace zembra {

// The application title names the per-user folders, the registry key and the autorun entry.
inline const QString kAppTitle = QStringLiteral("Zembra Backup");
inline const QString kAppVersion = QStringLiteral("2.5");
// The program's key under HKEY_CURRENT_USER.
inline const QString kRegistryKey = QStringLiteral("Software\\Zembra Backup");

// The per-user application directory: options, jobs list and local job files live here.
QString ApplicationDirectory();
// The all-users application directory; it is only created.
QString CommonApplicationDirectory();
// Reads `name` ("transl.dt", "excluded-directories.txt") from the program's data folder: the
// installed data folder, or the folder of the executable in a build. False when it cannot.
bool ReadProgramDataFile(const QString& name, QByteArray& content);
// The application title without blanks, then "Tmp": the default temporary folder's name.
QString TemporaryFolderName();

} // namespace zembra
