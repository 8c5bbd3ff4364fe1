/*
 * Resolves each KnownFolder to a cleaned absolute host path from XDG environment variables,
 * user-dirs.dirs and the install layout. An environment value that is empty or relative is
 * replaced by its fallback, and HOME from the environment is preferred over Qt's own home lookup.
 * The environment is read anew on every call.
 */
#include "platform/KnownFolders.h"

#include "platform/InstallLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace zembra {

namespace {

QString env(const char* name) {
    return QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(name));
}

QString home() {
    const QString h = env("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

// XDG_CONFIG_HOME="cfg" is relative, so the fallback ~/.config is used instead.
QString cleanAbsolute(const QString& path, const QString& fallback) {
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(fallback);
    return QDir::cleanPath(path);
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line such as XDG_DOCUMENTS_DIR="$HOME/Documents".
QString xdgDocumentsDir(const QString& configHome) {
    QFile file(configHome + QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The capture runs from the first quote to the last one on the line; escapes inside the value
    // are not decoded.
    static const QRegularExpression line(QStringLiteral("^\\s*XDG_DOCUMENTS_DIR\\s*=\\s*\"(.*)\""));
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        const auto match = line.match(text);
        if (!match.hasMatch())
            continue;
        QString value = match.captured(1);
        // Only $HOME is expanded: "$HOME/Documents" becomes the home path plus "/Documents". A
        // value left relative gives an empty result, so the caller falls back.
        value.replace(QStringLiteral("$HOME"), home());
        // Only the first matching line counts.
        return value.startsWith(QLatin1Char('/')) ? value : QString();
    }
    return {};
}

} // namespace

QString HostKnownFolders::hostPath(KnownFolder folder) const {
    const QString configHome =
        cleanAbsolute(env("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    switch (folder) {
    case KnownFolder::AppData:
        return configHome;
    case KnownFolder::CommonAppData:
        return cleanAbsolute(env("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    case KnownFolder::Documents: {
        // As xdg-user-dir does: without a documents folder, documents go to the home folder.
        const QString configured = xdgDocumentsDir(configHome);
        if (!configured.isEmpty())
            return cleanAbsolute(configured, home());
        const QString usual = home() + QStringLiteral("/Documents");
        return QFileInfo(usual).isDir() ? QDir::cleanPath(usual) : QDir::cleanPath(home());
    }
    case KnownFolder::Temp:
        return cleanAbsolute(env("TMPDIR"), QStringLiteral("/tmp"));
    case KnownFolder::Program:
        return RunningProgramFolder();
    case KnownFolder::ProgramData:
        return RunningInstallLayout().data;
    case KnownFolder::Helpers:
        return RunningInstallLayout().helpers;
    }
    // Reached only for a value outside the enum's listed cases.
    return {};
}

} // namespace zembra
