/*
 * Host implementation of part of IFileSystem. Each Windows-dialect path goes through m_toHost, an
 * empty result failing with path not found, and is encoded to bytes for the POSIX calls, whose
 * errno becomes a SystemError. Reads go in 1 MiB chunks. replaceFileContent writes a sibling
 * temporary, flushes it, renames it over the target, then flushes the folder.
 */
#include "platform/FileSystem.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra {

namespace {

// An empty host path means nothing is there, without calling stat; stat follows links, so a link
// to a folder counts as a folder.
bool statHost(const QString& host, struct stat& st) {
    return !host.isEmpty() && ::stat(QFile::encodeName(host).constData(), &st) == 0;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Partial writes advance the pointer until every byte is written; a write of 0 bytes is reported
// as ENOSPC so the loop cannot spin.
SystemError writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return systemErrorFromErrno(n < 0 ? errno : ENOSPC);
        data += n;
        size -= n;
    }
    return {};
}

} // namespace

bool HostFileSystem::directoryExists(const QString& path) const {
    struct stat st {};
    return statHost(m_toHost(path), st) && S_ISDIR(st.st_mode);
}

bool HostFileSystem::fileExists(const QString& path) const {
    struct stat st {};
    // True for anything that is not a folder, devices and pipes included.
    return statHost(m_toHost(path), st) && !S_ISDIR(st.st_mode);
}

SystemError HostFileSystem::createDirectory(const QString& path) {
    const QString host = m_toHost(path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    // The 0777 mode is narrowed by the process umask.
    if (::mkdir(QFile::encodeName(host).constData(), 0777) != 0) {
        SystemError error = systemErrorFromErrno(errno);
        // Windows says "path not found" when the parent is missing.
        if (error.code == WinError::FileNotFound)
            error.code = WinError::PathNotFound;
        return error;
    }
    return {};
}

SystemError HostFileSystem::deleteFile(const QString& path) {
    const QString host = m_toHost(path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    if (::unlink(QFile::encodeName(host).constData()) != 0)
        return systemErrorFromErrno(errno);
    return {};
}

SystemError HostFileSystem::readWholeFile(const QString& path, QByteArray& content,
                                          bool* opened) const {
    if (opened)
        *opened = false;
    content.clear();
    const QString host = m_toHost(path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    Fd file{::open(QFile::encodeName(host).constData(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return systemErrorFromErrno(errno);
    if (opened)
        *opened = true;
    // The buffer grows by 1 MiB before each read and is cut back to what arrived: a 2.5 MiB file
    // takes reads of 1, 1 and 0.5 MiB, and a read of 0 ends it.
    constexpr qsizetype kChunk = 1048576;
    for (;;) {
        const qsizetype at = content.size();
        content.resize(at + kChunk);
        const ssize_t n = ::read(file.fd, content.data() + at, size_t(kChunk));
        if (n < 0 && errno == EINTR) {
            // Dropping the grown space before retrying keeps content holding only bytes actually
            // read.
            content.resize(at);
            continue;
        }
        if (n < 0) {
            const int err = errno;
            // Cleared on failure, so a caller never sees part of the file.
            content.clear();
            return systemErrorFromErrno(err);
        }
        content.resize(at + n);
        if (n == 0)
            return {};
    }
}

SystemError HostFileSystem::replaceFileContent(const QString& path, const QByteArray& bytes) {
    const QString host = m_toHost(path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    const QByteArray target = QFile::encodeName(host);
    // The temporary sits in the target's folder, so the rename stays on one file system; O_TRUNC
    // discards a leftover from an earlier failed attempt.
    const QByteArray temp = target + ".zembra-new";
    SystemError error;
    {
        Fd file{::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
        if (file.fd < 0)
            return systemErrorFromErrno(errno);
        error = writeAll(file.fd, bytes.constData(), bytes.size());
        // Flushing before the rename means the target's name never points at unflushed data.
        if (!error.failed() && ::fsync(file.fd) != 0)
            error = systemErrorFromErrno(errno);
    }
    if (!error.failed() && ::rename(temp.constData(), target.constData()) != 0)
        error = systemErrorFromErrno(errno);
    if (error.failed()) {
        ::unlink(temp.constData());
        return error;
    }
    // The rename itself reaches the disk with the folder's entry.
    const qsizetype slash = target.lastIndexOf('/');
    // For "/a/b" the folder is "/a"; for "/x" the slash sits at 0 and "/" is used. A folder that
    // cannot be opened or flushed still leaves the call successful.
    Fd folder{::open(slash > 0 ? target.left(slash).constData() : "/",
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd >= 0)
        ::fsync(folder.fd);
    return {};
}

} // namespace zembra
