#pragma once

#include <QList>
#include <QString>

namespace zembra {

// One drive of the drive table as the drive controls show it.
struct TDriveInfo {
    QString Path;     // "C:\"
    QString HostRoot; // the host folder the letter stands for
    QString Label;    // the volume's name, else the folder's name
    qint64 FreeBytes = -1;
    qint64 TotalBytes = -1;
    bool Ready = false;     // a mounted file system is there
    bool Removable = false; // mounted media (under /media, /run/media or /mnt)
};

// The drives of the drive table, in letter order, with what the system says of each volume.
QList<TDriveInfo> ListDrives();
// "12.3 GB free of 32.0 GB", or empty when the volume cannot be read.
QString DriveSpaceText(const TDriveInfo& drive);

} // namespace zembra
