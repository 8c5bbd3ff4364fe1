/*
 * Implements the hostfs primitives: AtPath turns a path of any length into an opened folder plus a
 * short name, each *At wrapper passes those to the matching *at system call, and removeHostTree
 * walks a tree depth-first through folder descriptors, removing links rather than following them.
 */
#include "platform/HostFiles.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

namespace zembra::hostfs {

// Each step cuts the path at the last slash within its first kWhole bytes and opens that prefix
// relative to the previous folder, which the new one then replaces; a 6,000-byte path needs one
// step, and its remaining part then fits.
AtPath::AtPath(const QByteArray& path) : m_name(path) {
    constexpr qsizetype kWhole = PATH_MAX - 1; // and its NUL
    while (m_name.size() > kWhole) {
        const qsizetype slash = m_name.lastIndexOf('/', kWhole - 1);
        if (slash < 0) {
            m_error = ENAMETOOLONG; // one name longer than any path
            return;
        }
        const QByteArray step = slash == 0 ? QByteArray("/") : m_name.left(slash);
        // O_PATH opens the folder only as a base for later lookups, without needing read
        // permission on it.
        const int fd = ::openat(dir(), step.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            m_error = errno;
            return;
        }
        m_dir.reset(fd);
        m_name = m_name.mid(slash + 1);
    }
    if (m_name.isEmpty())
        m_name = ".";
}

int AtPath::dir() const {
    return m_dir.valid() ? m_dir.get() : AT_FDCWD;
}

int openAt(const QByteArray& path, int flags, mode_t mode) {
    return onPath(path,
                  [&](int dir, const char* name) { return ::openat(dir, name, flags, mode); });
}

int statAt(const QByteArray& path, struct stat& st, int flags) {
    return onPath(path,
                  [&](int dir, const char* name) { return ::fstatat(dir, name, &st, flags); });
}

int mkdirAt(const QByteArray& path, mode_t mode) {
    return onPath(path, [&](int dir, const char* name) { return ::mkdirat(dir, name, mode); });
}

int unlinkAt(const QByteArray& path, int flags) {
    return onPath(path, [&](int dir, const char* name) { return ::unlinkat(dir, name, flags); });
}

int chmodAt(const QByteArray& path, mode_t mode) {
    return onPath(path, [&](int dir, const char* name) { return ::fchmodat(dir, name, mode, 0); });
}

int renameAt(const QByteArray& from, const QByteArray& to, unsigned int flags) {
    const AtPath source(from);
    const AtPath target(to);
    if (source.error() != 0 || target.error() != 0) {
        // Each side is resolved on its own; if both fail, the source's error is reported.
        errno = source.error() != 0 ? source.error() : target.error();
        return -1;
    }
    return ::renameat2(source.dir(), source.name(), target.dir(), target.name(), flags);
}

int writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        data += n;
        size -= n;
    }
    return 0;
}

namespace {

// The removal of a tree: whether read-only folders are opened up, and the first failure.
struct TreeRemoval {
    bool force = false;
    SystemError first;

    void fail(int err) {
        // Only the first failure is kept, and later ones are dropped.
        if (!first.failed())
            first = systemErrorFromErrno(err);
    }
};

void removeEntryAt(int parentFd, const char* name, unsigned char type, TreeRemoval& removal);

// Removes everything inside the folder open on `fd` (taken over and closed here).
void emptyFolder(int fd, TreeRemoval& removal) {
    DirHandle dir(::fdopendir(fd));
    if (!dir) {
        removal.fail(errno);
        ::close(fd);
        return;
    }
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir.get());
        if (!d) {
            if (errno != 0)
                removal.fail(errno);
            return;
        }
        if (!isDotEntry(d->d_name))
            removeEntryAt(::dirfd(dir.get()), d->d_name, d->d_type, removal);
    }
}

// Removes one entry of the folder `parentFd`. Links are removed, never followed.
void removeEntryAt(int parentFd, const char* name, unsigned char type, TreeRemoval& removal) {
    // Types known not to be folders are unlinked without a stat; DT_UNKNOWN, from file systems
    // that report no type, falls through to lstat.
    if (type != DT_DIR && type != DT_UNKNOWN) {
        if (::unlinkat(parentFd, name, 0) != 0)
            removal.fail(errno);
        return;
    }
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        removal.fail(errno);
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name, 0) != 0)
            removal.fail(errno);
        return;
    }
    // Without the write bit a folder keeps its entries, without the others it cannot be listed.
    if (removal.force && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, 0);
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        removal.fail(errno);
    else
        emptyFolder(fd, removal);
    // The folder is removed even after failures inside it; that removal then fails too, but only
    // the first error is kept.
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0)
        removal.fail(errno);
}

} // namespace

SystemError removeHostTree(const QByteArray& path, bool force) {
    TreeRemoval removal{force, {}};
    const AtPath at(path);
    if (at.error() != 0)
        return systemErrorFromErrno(at.error());
    // The top entry goes in as DT_UNKNOWN so it is checked with lstat, which means a link at the
    // top is unlinked, not followed.
    removeEntryAt(at.dir(), at.name(), DT_UNKNOWN, removal);
    return removal.first;
}

} // namespace zembra::hostfs
