#include "platform/FileSystem.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace zembra {

namespace {

bool statHost(const QString& host, struct stat& st) {
    return !host.isEmpty() && ::stat(QFile::encodeName(host).constData(), &st) == 0;
}

} // namespace

bool HostFileSystem::directoryExists(const QString& path) const {
    struct stat st {};
    return statHost(m_drives.toHost(path), st) && S_ISDIR(st.st_mode);
}

bool HostFileSystem::fileExists(const QString& path) const {
    struct stat st {};
    return statHost(m_drives.toHost(path), st) && !S_ISDIR(st.st_mode);
}

SystemError HostFileSystem::createDirectory(const QString& path) {
    const QString host = m_drives.toHost(path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    if (::mkdir(QFile::encodeName(host).constData(), 0777) != 0) {
        SystemError error = systemErrorFromErrno(errno);
        // Windows says "path not found" when the parent is missing.
        if (error.code == WinError::FileNotFound)
            error.code = WinError::PathNotFound;
        return error;
    }
    return {};
}

} // namespace zembra
