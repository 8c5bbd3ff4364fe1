/*
 * Builds the drive list that both drive controls show from the platform's letter-to-folder
 * mappings, asking QStorageInfo about each folder's volume, and formats the free-space text.
 */
#include "ui/shell/uDrives.h"

#include "base/uFormat.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

#include <QDir>
#include <QLocale>
#include <QStorageInfo>

#include <algorithm>

namespace zembra {

namespace {

bool IsMediaFolder(const QString& hostRoot) {
    // The prefix includes the slash, so "/mnt/usb" counts as removable but "/mnt" itself does not.
    for (const char* parent : {"/media/", "/run/media/", "/mnt/"})
        if (hostRoot.startsWith(QLatin1String(parent)))
            return true;
    return false;
}

} // namespace

QList<TDriveInfo> ListDrives() {
    QList<DriveMapping> mappings = Platform::current().drives.drives();
    std::sort(mappings.begin(), mappings.end(),
              [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
    QList<TDriveInfo> drives;
    for (const DriveMapping& mapping : mappings) {
        TDriveInfo drive;
        drive.Path = QString(mapping.letter) + QStringLiteral(":\\");
        drive.HostRoot = mapping.hostRoot;
        drive.Removable = IsMediaFolder(mapping.hostRoot);
        const QStorageInfo storage(mapping.hostRoot);
        // A drive that fails any of these keeps FreeBytes and TotalBytes at -1, which
        // DriveSpaceText turns into empty text.
        drive.Ready = storage.isValid() && storage.isReady() && QDir(mapping.hostRoot).exists();
        if (drive.Ready) {
            drive.FreeBytes = storage.bytesAvailable();
            drive.TotalBytes = storage.bytesTotal();
        }
        // A volume name when it has one; the root file system has none worth showing.
        drive.Label = storage.name();
        // "/" gets the translated word "Computer", and any other folder its last name, so
        // "/srv/data" shows as "data".
        if (drive.Label.isEmpty())
            drive.Label = mapping.hostRoot == QLatin1String("/")
                              ? Translate(QStringLiteral("Computer"))
                              : QDir(mapping.hostRoot).dirName();
        drives << drive;
    }
    return drives;
}

QString DriveSpaceText(const TDriveInfo& drive) {
    // One decimal in 1024-based units, so 13207024435 free bytes show as "12.3 GB".
    if (!drive.Ready || drive.TotalBytes < 0)
        return {};
    const QLocale locale;
    return Format(
        Translate(QStringLiteral("%s free of %s")),
        {locale.formattedDataSize(drive.FreeBytes, 1, QLocale::DataSizeTraditionalFormat),
         locale.formattedDataSize(drive.TotalBytes, 1, QLocale::DataSizeTraditionalFormat)});
}

} // namespace zembra
