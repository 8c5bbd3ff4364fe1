#include "base/uAppInfo.h"

#include "platform/KnownFolders.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

namespace zembra {

QString ApplicationDirectory() {
    return JoinPath(Platform::current().knownFolder(KnownFolder::AppData), kAppTitle);
}

QString CommonApplicationDirectory() {
    return JoinPath(Platform::current().knownFolder(KnownFolder::CommonAppData), kAppTitle);
}

QString ProgramDirectory() {
    return Platform::current().knownFolder(KnownFolder::Program);
}

QString TemporaryFolderName() {
    QString name = kAppTitle;
    name.remove(QLatin1Char(' '));
    return name + QStringLiteral("Tmp");
}

} // namespace zembra
