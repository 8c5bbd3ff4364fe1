#include "base/uAppInfo.h"

#include "platform/KnownFolders.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

#include <QFile>

namespace zembra {

QString ApplicationDirectory() {
    return JoinPath(Platform::current().knownFolder(KnownFolder::AppData), kAppTitle);
}

QString CommonApplicationDirectory() {
    return JoinPath(Platform::current().knownFolder(KnownFolder::CommonAppData), kAppTitle);
}

// The program's own files are read by their host path: a drive table that maps C: elsewhere
// (ZEMBRA_DRIVES) would leave an installed program's folder without a drive letter.
bool ReadProgramDataFile(const QString& name, QByteArray& content) {
    QFile file(Platform::current().knownFolders->hostPath(KnownFolder::ProgramData) +
               QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QString TemporaryFolderName() {
    QString name = kAppTitle;
    name.remove(QLatin1Char(' '));
    return name + QStringLiteral("Tmp");
}

} // namespace zembra
