#pragma once
// The host's file primitives under HostFileSystem, its copy and the SMB copies: descriptors,
// paths of any length, tree removal. They work on host paths as the bytes the system calls take;
// nothing above platform/ uses them.

#include "platform/SystemError.h"

#include <QByteArray>

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zembra::hostfs {

// Owns a descriptor and closes it when it goes out of scope.
class ScopedFd {
public:
    explicit ScopedFd(int fd = -1) : m_fd(fd) {}
    ~ScopedFd() { reset(); }
    ScopedFd(ScopedFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    ScopedFd& operator=(ScopedFd&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and says whether the close succeeded: a file system may report a failed write
    // only here (NFS, FUSE).
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd = -1;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A host path as a folder descriptor and a path relative to it that the system calls take: a
// path longer than they take whole (PATH_MAX, 4,096 bytes) is reached in steps, each opening a
// folder below the last, as a deep tree on the host may need.
class AtPath {
public:
    explicit AtPath(const QByteArray& path);
    // The folder the name is relative to (AT_FDCWD for a path short enough).
    int dir() const;
    const char* name() const { return m_name.constData(); }
    // The errno value of a step that failed (its calls then fail alike), or 0.
    int error() const { return m_error; }

private:
    ScopedFd m_dir;
    QByteArray m_name;
    int m_error = 0;
};

// Runs `call` on the path's folder and name, or fails as the step that could not be made.
template <typename Call>
int onPath(const QByteArray& path, Call call) {
    const AtPath at(path);
    if (at.error() != 0) {
        errno = at.error();
        return -1;
    }
    return call(at.dir(), at.name());
}

// The system calls on a host path of any length; each returns as its call does (-1 with errno).
int openAt(const QByteArray& path, int flags, mode_t mode = 0);
int statAt(const QByteArray& path, struct stat& st, int flags = 0);
int mkdirAt(const QByteArray& path, mode_t mode);
int unlinkAt(const QByteArray& path, int flags = 0);
int chmodAt(const QByteArray& path, mode_t mode);
int renameAt(const QByteArray& from, const QByteArray& to, unsigned int flags = 0);

// "." and "..", which listings leave out.
inline bool isDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Writes all of `size` bytes: 0, or the errno value (a write that makes no progress means the
// disk is full: ENOSPC).
int writeAll(int fd, const char* data, qint64 size);

// Removes `path` (a file, a link or a folder with its content), going on past failures and
// returning the first. `force` first makes every folder it descends into writable, so read-only
// folders give up their entries too.
SystemError removeHostTree(const QByteArray& path, bool force);

} // namespace zembra::hostfs
