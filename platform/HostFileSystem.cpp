/*
 * Carries out the Windows-style file operations of HostFileSystem on the host's own files. Each
 * public method first maps its Windows path through m_toHost into host bytes and reports an
 * unmapped path as PathNotFound. It then runs the host calls through the hostfs helpers, which
 * reach paths of any length, and turns errno values into SystemError values. Listings and single
 * lookups share statFollowing and fillEntry, so links, dangling links, attributes and sizes look
 * alike either way. Whole-file reads, piecewise reads and content replacement each have an
 * in-memory default on IFileSystem and a host version here: the host version reads with pread, or
 * writes a temporary file that is renamed over the target at commit.
 */
#include "platform/FileSystem.h"

#include "platform/FileCopy.h"
#include "platform/HostNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra {

using hostfs::AtPath;
using hostfs::DirHandle;
using hostfs::ScopedFd;

namespace {

// The host path of a Windows path as the bytes the system calls take; empty when no drive or
// share maps it.
QByteArray hostBytes(const HostPathMapper& toHost, const QString& path) {
    const QString host = toHost(path);
    // An unmapped path yields an empty array, and every caller in this file tests for that before
    // making any system call.
    return host.isEmpty() ? QByteArray() : dialectToHost(host);
}

// What Windows says for a missing folder along the way, where the host says "no such file".
SystemError folderError(int err) {
    SystemError error = systemErrorFromErrno(err);
    // Only FileNotFound is remapped, and all other codes pass through unchanged: mkdir of "C:\a\b"
    // with "a" missing gives ENOENT, then FileNotFound, then PathNotFound.
    if (error.code == WinError::FileNotFound)
        error.code = WinError::PathNotFound;
    return error;
}

// Symbolic links are followed, as a program on the link's path sees the file it leads to. A link
// that leads nowhere is reported by the link itself, as a file of 0 bytes: it stays visible in
// listings, and copying it fails as a file that cannot be opened. `maybeLink`: the caller does
// not know that the entry is no link.
bool statFollowing(int dirFd, const char* path, struct stat& st, LinkKind& link,
                   bool maybeLink = true) {
    link = LinkKind::None;
    // With maybeLink, a first lstat answers a non-link in one call; without it, link stays None
    // after the single following stat.
    if (maybeLink) {
        if (::fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (!S_ISLNK(st.st_mode))
            return true;
    }
    if (::fstatat(dirFd, path, &st, 0) == 0) {
        if (maybeLink)
            link = S_ISDIR(st.st_mode) ? LinkKind::ToFolder : LinkKind::ToFile;
        return true;
    }
    // ENOENT means the target is missing and ELOOP means a cycle of links; any other error is a
    // plain failure.
    if (errno != ENOENT && errno != ELOOP)
        return false;
    // The name itself is checked again, so a link that vanished meanwhile fails instead of being
    // shown as dangling.
    if (::fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
        return false;
    // The link's own lstat data is kept, except for its size.
    st.st_size = 0;
    link = LinkKind::Dangling;
    return true;
}

// The last component of a Windows path ("" for a drive or share root, whose folder on the host
// may carry any name).
QString lastComponent(const QString& windowsPath) {
    qsizetype end = windowsPath.size();
    // Trailing separators are skipped first, so "C:\dir\" gives "dir", while "C:\" gives "C:" and
    // then "".
    while (end > 0 && (windowsPath.at(end - 1) == QLatin1Char('\\') ||
                       windowsPath.at(end - 1) == QLatin1Char('/')))
        --end;
    qsizetype start = end;
    while (start > 0 && windowsPath.at(start - 1) != QLatin1Char('\\') &&
           windowsPath.at(start - 1) != QLatin1Char('/'))
        --start;
    const QString name = windowsPath.mid(start, end - start);
    if (name.endsWith(QLatin1Char(':')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return {};
    return name;
}

uint32_t attributesOf(const struct stat& st, const QString& name) {
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner's write bit decides READONLY, and the group and other bits are ignored.
    if ((st.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (name.startsWith(QLatin1Char('.')))
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    // NORMAL appears only when no other bit is set: a 0644 file "a.txt" is NORMAL, and a folder
    // ".git" is DIRECTORY|HIDDEN.
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// A name from a listing. Most names are plain printable ASCII, which needs no decoder.
QString decodeEntryName(const char* name) {
    const std::size_t length = std::strlen(name);
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Bytes above ASCII, control bytes and the characters Windows forbids in names go through
        // hostToDialect; the rest are ASCII, for which Latin-1 decoding gives the same text.
        if (c >= 0x80 || c < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' ||
            c == '?' || c == '\\' || c == '|')
            return hostToDialect(name, qsizetype(length));
    }
    return QString::fromLatin1(name, qsizetype(length));
}

void fillEntry(const struct stat& st, QString name, LinkKind link, DirectoryEntry& entry) {
    entry.attributes = attributesOf(st, name);
    if (link != LinkKind::None)
        entry.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    entry.link = link;
    entry.device = uint64_t(st.st_dev);
    entry.inode = uint64_t(st.st_ino);
    entry.name = std::move(name);
    // Folders always report size 0, whatever st_size the host gives for them.
    entry.size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    // tv_nsec is never negative, so this rounds down for times before 1970 as well.
    entry.lastWriteMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// mkdir -p on a host path.
SystemError makeHostTree(QByteArray path) {
    // Trailing slashes are dropped, but "/" itself is kept.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (hostfs::mkdirAt(path, 0777) == 0)
        return {};
    int err = errno;
    // ENOENT means the parent is missing, so the parents are made recursively and the mkdir is
    // tried once more: for "/a/b/c" with only "/a" present, "/a/b" is made, then "c".
    if (err == ENOENT) {
        const qsizetype slash = path.lastIndexOf('/');
        // A relative path without a slash has no parent left to create.
        if (slash < 0)
            return folderError(err);
        if (SystemError error = makeHostTree(slash == 0 ? QByteArray("/") : path.left(slash));
            error.failed())
            return error;
        if (hostfs::mkdirAt(path, 0777) == 0)
            return {};
        err = errno;
    }
    struct stat st {};
    // EEXIST, including from a race on the retry, counts as success only if a folder (or a link to
    // one) is there; a file in the way reports EEXIST.
    if (err == EEXIST && hostfs::statAt(path, st) == 0)
        return S_ISDIR(st.st_mode) ? SystemError{} : systemErrorFromErrno(EEXIST);
    return folderError(err);
}

QByteArray hostParent(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    // "/a" and a name without any slash both give "/".
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// A failed rename: a missing source is "file not found", a missing target folder "path not
// found", as MoveFileW tells them apart.
SystemError renameError(int err, const QByteArray& from) {
    struct stat st {};
    // If the source still exists, the ENOENT must come from the target's folder, so it becomes
    // PathNotFound; otherwise it keeps the plain mapping.
    if (err == ENOENT && hostfs::statAt(from, st, AT_SYMLINK_NOFOLLOW) == 0)
        return folderError(err);
    return systemErrorFromErrno(err);
}

// The descriptor flushFileSystem syncs: the path itself, or its nearest parent that opens.
ScopedFd openNearest(QByteArray path, int& err) {
    for (;;) {
        // O_NONBLOCK and O_NOCTTY keep a FIFO or a terminal from blocking or taking control.
        ScopedFd fd(hostfs::openAt(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.valid())
            return fd;
        err = errno;
        // The walk stops at "/" or at a relative path, and err holds the errno of the last failed
        // open; "/mnt/x/new.txt" that does not exist yet falls back to "/mnt/x".
        if (path == "/" || !path.startsWith('/'))
            return fd;
        path = hostParent(path);
    }
}

SystemError writeAll(int fd, const char* data, qsizetype size) {
    const int err = hostfs::writeAll(fd, data, size);
    return err != 0 ? systemErrorFromErrno(err) : SystemError{};
}

} // namespace

bool HostFileSystem::directoryExists(const QString& path) const {
    const QByteArray host = hostBytes(m_toHost, path);
    struct stat st {};
    // statAt follows links, so a link to a folder counts as a folder and a dangling link counts as
    // nothing.
    return !host.isEmpty() && hostfs::statAt(host, st) == 0 && S_ISDIR(st.st_mode);
}

bool HostFileSystem::fileExists(const QString& path) const {
    const QByteArray host = hostBytes(m_toHost, path);
    struct stat st {};
    // Anything that is not a folder counts as a file, devices and FIFOs included.
    return !host.isEmpty() && hostfs::statAt(host, st) == 0 && !S_ISDIR(st.st_mode);
}

uint32_t HostFileSystem::attributes(const QString& path) const {
    const QByteArray host = hostBytes(m_toHost, path);
    struct stat st {};
    LinkKind link = LinkKind::None;
    if (host.isEmpty())
        return INVALID_FILE_ATTRIBUTES;
    const AtPath at(host);
    if (at.error() != 0 || !statFollowing(at.dir(), at.name(), st, link))
        return INVALID_FILE_ATTRIBUTES;
    // The name comes from the Windows path, so HIDDEN follows the name the program used, and a
    // drive root is never hidden.
    const uint32_t attributes = attributesOf(st, lastComponent(path));
    return link == LinkKind::None ? attributes : attributes | FILE_ATTRIBUTE_REPARSE_POINT;
}

SystemError HostFileSystem::setAttributes(const QString& path, uint32_t attributes) {
    const QByteArray host = hostBytes(m_toHost, path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    struct stat st {};
    if (hostfs::statAt(host, st) != 0)
        return systemErrorFromErrno(errno);
    // Only READONLY is acted on: setting it clears every write bit, and clearing it adds back only
    // the owner's; 0664 becomes 0444, and 0444 becomes 0644.
    const mode_t mode = st.st_mode & 07777;
    const mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) != 0
                              ? mode_t(mode & ~(S_IWUSR | S_IWGRP | S_IWOTH))
                              : mode_t(mode | S_IWUSR);
    // chmod is skipped when the mode would not change.
    if (wanted != mode && hostfs::chmodAt(host, wanted) != 0)
        return systemErrorFromErrno(errno);
    return {};
}

bool HostFileSystem::entryInfo(const QString& path, DirectoryEntry& entry) const {
    const QByteArray host = hostBytes(m_toHost, path);
    struct stat st {};
    LinkKind link = LinkKind::None;
    if (host.isEmpty())
        return false;
    const AtPath at(host);
    if (at.error() != 0 || !statFollowing(at.dir(), at.name(), st, link))
        return false;
    // Same as one listing entry, except the name is taken from the Windows path rather than
    // decoded from the host.
    fillEntry(st, lastComponent(path), link, entry);
    return true;
}

SystemError
HostFileSystem::listDirectory(const QString& path,
                              const std::function<void(const DirectoryEntry&)>& visit) const {
    const QByteArray host = hostBytes(m_toHost, path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    const int opened = hostfs::openAt(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success fdopendir takes over the descriptor, and DirHandle closes it; on failure it is
    // closed here instead.
    DirHandle dir(opened >= 0 ? ::fdopendir(opened) : nullptr);
    if (!dir) {
        const int err = errno;
        if (opened >= 0)
            ::close(opened);
        return folderError(err);
    }
    const int fd = ::dirfd(dir.get());
    DirectoryEntry entry;
    for (;;) {
        // errno is cleared so that a null from readdir can tell the end of the listing from an
        // error.
        errno = 0;
        const dirent* d = ::readdir(dir.get());
        if (!d)
            return errno != 0 ? systemErrorFromErrno(errno) : SystemError{};
        struct stat st {};
        LinkKind link = LinkKind::None;
        // An entry removed since readdir saw it is simply not there any more.
        if (hostfs::isDotEntry(d->d_name) ||
            !statFollowing(fd, d->d_name, st, link, d->d_type == DT_LNK || d->d_type == DT_UNKNOWN))
            continue;
        // One entry object is refilled for each name, so visit receives a reference that is valid
        // only during its call.
        fillEntry(st, decodeEntryName(d->d_name), link, entry);
        visit(entry);
    }
}

void HostFileSystem::prefetch(const QString& path) const {
    const QByteArray host = hostBytes(m_toHost, path);
    struct stat st {};
    // Opening a FIFO or a device could block or act on it: regular files only, never through
    // a link.
    if (host.isEmpty() || hostfs::statAt(host, st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return;
    // O_NOFOLLOW and the fstat below recheck the opened file, since the path may have changed
    // since the lstat.
    const int fd = hostfs::openAt(host, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

SystemError HostFileSystem::createDirectory(const QString& path) {
    const QByteArray host = hostBytes(m_toHost, path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    // Only one level is made; a missing parent reports PathNotFound through folderError.
    if (hostfs::mkdirAt(host, 0777) != 0)
        return folderError(errno);
    return {};
}

SystemError HostFileSystem::createDirectoryTree(const QString& path) {
    const QByteArray host = hostBytes(m_toHost, path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    return makeHostTree(host);
}

SystemError HostFileSystem::removeDirectory(const QString& path) {
    const QByteArray host = hostBytes(m_toHost, path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    // Only an empty folder can be removed this way.
    if (hostfs::unlinkAt(host, AT_REMOVEDIR) != 0)
        return systemErrorFromErrno(errno);
    return {};
}

SystemError HostFileSystem::removeDirectoryTree(const QString& path) {
    const QByteArray host = hostBytes(m_toHost, path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    struct stat st {};
    // lstat is used so that a link to a folder is refused with ENOTDIR instead of having its
    // target emptied.
    if (hostfs::statAt(host, st, AT_SYMLINK_NOFOLLOW) != 0)
        return systemErrorFromErrno(errno);
    if (!S_ISDIR(st.st_mode))
        return systemErrorFromErrno(ENOTDIR);
    // Without force, read-only folders inside the tree keep their entries, and that failure is
    // reported.
    return hostfs::removeHostTree(host, false);
}

SystemError HostFileSystem::forceDelete(const QString& path) {
    const QByteArray host = hostBytes(m_toHost, path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    // Any kind of entry is removed, and every folder is first opened up.
    return hostfs::removeHostTree(host, true);
}

SystemError HostFileSystem::deleteFile(const QString& path) {
    const QByteArray host = hostBytes(m_toHost, path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    if (hostfs::unlinkAt(host) != 0)
        return systemErrorFromErrno(errno);
    return {};
}

SystemError HostFileSystem::moveFile(const QString& from, const QString& to) {
    const QByteArray hostFrom = hostBytes(m_toHost, from);
    const QByteArray hostTo = hostBytes(m_toHost, to);
    if (hostFrom.isEmpty() || hostTo.isEmpty())
        return systemError(WinError::PathNotFound);
    // An existing target makes the rename fail instead of being replaced.
    const int err = hostfs::renameNoReplace(hostFrom, hostTo);
    if (err == 0)
        return {};
    // EXDEV means the source and target are on different file systems, so the move falls back to a
    // copy.
    if (err != EXDEV)
        return renameError(err, hostFrom);
    // Another file system: the copy may not replace a file that appears meanwhile either.
    SystemError error =
        hostfs::copyHostFile(hostFrom, hostTo, CopyOptions{}, hostfs::ExistingTarget::Fail);
    // The source is unlinked only after the copy succeeded; if that unlink fails, the copy stays
    // and the error is returned.
    if (!error.failed() && hostfs::unlinkAt(hostFrom) != 0)
        error = systemErrorFromErrno(errno);
    return error;
}

SystemError HostFileSystem::moveDirectory(const QString& from, const QString& to) {
    const QByteArray hostFrom = hostBytes(m_toHost, from);
    const QByteArray hostTo = hostBytes(m_toHost, to);
    if (hostFrom.isEmpty() || hostTo.isEmpty())
        return systemError(WinError::PathNotFound);
    struct stat st {};
    // The source is checked before any folder is made, so a missing source leaves no new folders
    // behind.
    if (hostfs::statAt(hostFrom, st, AT_SYMLINK_NOFOLLOW) != 0)
        return systemErrorFromErrno(errno);
    // Unlike moveFile, this creates the target's parent folders.
    if (SystemError error = makeHostTree(hostParent(hostTo)); error.failed())
        return error;
    const int err = hostfs::renameNoReplace(hostFrom, hostTo);
    if (err == 0)
        return {};
    if (err != EXDEV)
        return renameError(err, hostFrom);
    if (SystemError error = hostfs::copyHostTree(hostFrom, hostTo); error.failed())
        return error;
    // The content is safe at its new place; what cannot be removed here is reported.
    return hostfs::removeHostTree(hostFrom, true);
}

SystemError HostFileSystem::copyFile(const QString& from, const QString& to,
                                     const CopyOptions& options) {
    const QByteArray hostFrom = hostBytes(m_toHost, from);
    const QByteArray hostTo = hostBytes(m_toHost, to);
    if (hostFrom.isEmpty() || hostTo.isEmpty()) {
        SystemError error = systemError(WinError::PathNotFound);
        // sourceSide tells which path failed to map, and it is true when both failed.
        error.sourceSide = hostFrom.isEmpty();
        return error;
    }
    return hostfs::copyHostFile(hostFrom, hostTo, options, hostfs::ExistingTarget::Replace);
}

SystemError HostFileSystem::readWholeFile(const QString& path, QByteArray& content,
                                          bool* opened) const {
    // opened stays false until the open succeeds, which lets callers tell an open failure from a
    // read failure.
    if (opened)
        *opened = false;
    content.clear();
    const QByteArray host = hostBytes(m_toHost, path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    ScopedFd file(hostfs::openAt(host, O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return systemErrorFromErrno(errno);
    if (opened)
        *opened = true;
    constexpr qsizetype kChunk = 1048576;
    for (;;) {
        const qsizetype at = content.size();
        // The buffer grows by 1 MiB per read and is cut back to what arrived, repeating until a
        // read returns 0: 2.5 MiB could take reads of 1, 1 and 0.5 MiB, then a read of 0.
        content.resize(at + kChunk);
        const ssize_t n = ::read(file.get(), content.data() + at, size_t(kChunk));
        if (n < 0 && errno == EINTR) {
            content.resize(at);
            continue;
        }
        if (n < 0) {
            const int err = errno;
            // On a read error no partial content is returned.
            content.clear();
            return systemErrorFromErrno(err);
        }
        content.resize(at + n);
        if (n == 0)
            return {};
    }
}

namespace {

// Gathers the pieces and hands them to replaceFileContent at the commit.
class BufferedReplacement final : public IReplacementWriter {
public:
    BufferedReplacement(IFileSystem& fs, QString path) : m_fs(fs), m_path(std::move(path)) {}
    SystemError write(QByteArrayView bytes) override {
        m_bytes.append(bytes.data(), bytes.size());
        return {};
    }
    // The whole buffered content goes to replaceFileContent in one call, so nothing reaches the
    // file before commit.
    SystemError commit() override { return m_fs.replaceFileContent(m_path, m_bytes); }

private:
    IFileSystem& m_fs;
    QString m_path;
    QByteArray m_bytes;
};

// Writes into "<name>.zembra-new" beside the file and renames it over the file at the commit.
class HostReplacement final : public IReplacementWriter {
public:
    // A failure passed in means no temporary file is made, and every write and commit returns that
    // failure.
    HostReplacement(QByteArray target, SystemError opened)
        : m_target(std::move(target)), m_temp(m_target + ".zembra-new"), m_error(opened) {
        if (m_error.failed())
            return;
        // O_TRUNC overwrites any temporary file left over from an earlier run.
        m_file = ScopedFd(hostfs::openAt(m_temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!m_file.valid())
            m_error = systemErrorFromErrno(errno);
    }
    // An uncommitted temporary file is closed and removed; once committed, it has already become
    // the target.
    ~HostReplacement() override {
        if (!m_committed && m_file.valid()) {
            m_file.reset();
            hostfs::unlinkAt(m_temp);
        }
    }
    HostReplacement(const HostReplacement&) = delete;
    HostReplacement& operator=(const HostReplacement&) = delete;

    SystemError write(QByteArrayView bytes) override {
        // After the first failure, later writes are skipped and return that same error.
        if (!m_error.failed())
            m_error = writeAll(m_file.get(), bytes.data(), bytes.size());
        return m_error;
    }
    SystemError commit() override {
        // The data is flushed before the rename, so the target's name never points at content that
        // is not yet on disk.
        if (!m_error.failed() && ::fsync(m_file.get()) != 0)
            m_error = systemErrorFromErrno(errno);
        if (!m_error.failed() && hostfs::renameAt(m_temp, m_target) != 0)
            m_error = systemErrorFromErrno(errno);
        if (m_error.failed())
            return m_error;
        // The writer is marked committed before the descriptor is reset, so the destructor does
        // not unlink the renamed file.
        m_committed = true;
        m_file.reset();
        // The rename itself reaches the disk with the folder's entry.
        ScopedFd folder(hostfs::openAt(hostParent(m_target), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid())
            ::fsync(folder.get());
        return {};
    }

private:
    QByteArray m_target;
    QByteArray m_temp;
    SystemError m_error;
    ScopedFd m_file;
    bool m_committed = false;
};

} // namespace

namespace {

class MemoryPieces final : public IPieceReader {
public:
    explicit MemoryPieces(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 size() const override { return m_bytes.size(); }
    SystemError readAt(qint64 offset, qsizetype n, QByteArray& into) override {
        // An offset at or past the end appends nothing, and a tail is cut short: with size 10,
        // offset 8 and n 5, two bytes are appended.
        if (offset < m_bytes.size())
            into.append(QByteArrayView(m_bytes).sliced(
                offset, std::min<qint64>(n, m_bytes.size() - offset)));
        return {};
    }

private:
    QByteArray m_bytes;
};

class HostPieces final : public IPieceReader {
public:
    // The size is taken when the file is opened and is not updated if the file changes later.
    HostPieces(ScopedFd file, qint64 size) : m_file(std::move(file)), m_size(size) {}
    qint64 size() const override { return m_size; }
    SystemError readAt(qint64 offset, qsizetype n, QByteArray& into) override {
        const qsizetype start = into.size();
        // Pieces are appended to `into`, which grows by the bytes actually read; on an error it
        // returns to its old length.
        into.resize(start + n);
        qsizetype got = 0;
        while (got < n) {
            const ssize_t r = ::pread(m_file.get(), into.data() + start + got, size_t(n - got),
                                      off_t(offset + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                const int err = errno;
                into.resize(start);
                return systemErrorFromErrno(err);
            }
            // End of file stops the loop early, so a read near the end returns fewer than n bytes.
            if (r == 0)
                break;
            got += r;
        }
        into.resize(start + got);
        return {};
    }

private:
    ScopedFd m_file;
    qint64 m_size;
};

} // namespace

std::unique_ptr<IPieceReader> IFileSystem::readInPieces(const QString& path, SystemError& error,
                                                        bool* opened) const {
    QByteArray bytes;
    // The default reads the whole file once and then serves every piece from memory.
    error = readWholeFile(path, bytes, opened);
    if (error.failed())
        return nullptr;
    return std::make_unique<MemoryPieces>(std::move(bytes));
}

std::unique_ptr<IPieceReader> HostFileSystem::readInPieces(const QString& path, SystemError& error,
                                                           bool* opened) const {
    if (opened)
        *opened = false;
    const QByteArray host = hostBytes(m_toHost, path);
    if (host.isEmpty()) {
        error = systemError(WinError::PathNotFound);
        return nullptr;
    }
    ScopedFd file(hostfs::openAt(host, O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        error = systemErrorFromErrno(errno);
        return nullptr;
    }
    // opened is set before fstat, so a failed fstat still counts as the file having opened.
    if (opened)
        *opened = true;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        error = systemErrorFromErrno(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        // Only regular files can be read in pieces: a folder gives EISDIR, and anything else gives
        // EINVAL.
        error = systemErrorFromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return nullptr;
    }
    error = {};
    return std::make_unique<HostPieces>(std::move(file), qint64(st.st_size));
}

std::unique_ptr<IReplacementWriter> IFileSystem::replaceFileWriter(const QString& path) {
    return std::make_unique<BufferedReplacement>(*this, path);
}

std::unique_ptr<IReplacementWriter> HostFileSystem::replaceFileWriter(const QString& path) {
    const QByteArray target = hostBytes(m_toHost, path);
    // A writer is always returned; an unmapped path travels inside it as its error.
    return std::make_unique<HostReplacement>(
        target, target.isEmpty() ? systemError(WinError::PathNotFound) : SystemError{});
}

SystemError HostFileSystem::replaceFileContent(const QString& path, const QByteArray& bytes) {
    const std::unique_ptr<IReplacementWriter> writer = replaceFileWriter(path);
    const SystemError error = writer->write(bytes);
    // If the write fails, the writer is destroyed without a commit, and that removes its temporary
    // file.
    return error.failed() ? error : writer->commit();
}

SystemError HostFileSystem::flushFileSystem(const QString& path) {
    const QByteArray host = hostBytes(m_toHost, path);
    if (host.isEmpty())
        return systemError(WinError::PathNotFound);
    int err = 0;
    const ScopedFd fd = openNearest(host, err);
    if (!fd.valid())
        return systemErrorFromErrno(err);
    // syncfs flushes the whole file system holding the descriptor, so a parent folder serves just
    // as well for a path that does not exist yet.
    if (::syncfs(fd.get()) != 0)
        return systemErrorFromErrno(errno);
    return {};
}

} // namespace zembra
