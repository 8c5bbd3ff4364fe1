#include "base/uAppInfo.h"

#include "platform/Platform.h"

namespace zembra {

QString JoinPath(const QString& folder, const QString& name) {
    if (folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + QLatin1Char('\\') + name;
}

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
