#pragma once

#include <QString>

namespace zembra {

// Where a program of Zembra Backup finds what it ships with: the helpers it starts (the imaging
// tool, zembra-smb-helper) and its data (the translations, the excluded folders). Installed,
// they lie in folders of their own beside bin/ (<prefix>/libexec/zembra-backup,
// <prefix>/share/zembra-backup, as the build configured them); in a build folder every product
// lies in one folder, and both are the program's own folder.
struct InstallLayout {
    QString helpers;
    QString data;
};

// The layout seen from `programFolder`, the folder of a running executable: a program in bin/
// and a helper in the helpers' folder both find the installed folders; a folder without them
// (the build folder) is its own layout. Only folders that exist are taken.
InstallLayout InstallLayoutFrom(const QString& programFolder);

// The folder of the running executable.
QString RunningProgramFolder();

// The layout of the running program, found once.
const InstallLayout& RunningInstallLayout();

} // namespace zembra
