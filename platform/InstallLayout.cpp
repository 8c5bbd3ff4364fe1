#include "platform/InstallLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zembra {

namespace {

// The installed folders relative to bin/ and to the helpers' folder, from the build's
// install directories (so a prefix moved as a whole still finds them).
constexpr const char* kHelpersFromBin = ZEMBRA_HELPERS_FROM_BIN;
constexpr const char* kDataFromBin = ZEMBRA_DATA_FROM_BIN;
constexpr const char* kDataFromHelpers = ZEMBRA_DATA_FROM_HELPERS;

QString existingFolder(const QString& base, const char* relative) {
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(relative));
    return QFileInfo(path).isDir() ? path : QString();
}

} // namespace

InstallLayout InstallLayoutFrom(const QString& programFolder) {
    const QString own = QDir::cleanPath(programFolder);
    InstallLayout layout{own, own};
    // A helper finds the data from its own folder; it starts the other helpers beside it.
    const QString helpers = existingFolder(own, kHelpersFromBin);
    QString data = existingFolder(own, kDataFromBin);
    if (data.isEmpty() && helpers.isEmpty())
        data = existingFolder(own, kDataFromHelpers);
    if (!helpers.isEmpty())
        layout.helpers = helpers;
    if (!data.isEmpty())
        layout.data = data;
    return layout;
}

QString RunningProgramFolder() {
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

const InstallLayout& RunningInstallLayout() {
    static const InstallLayout layout = InstallLayoutFrom(RunningProgramFolder());
    return layout;
}

} // namespace zembra
