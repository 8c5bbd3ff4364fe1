#pragma once

// Host-side pieces that the two units of HostFileSystem share (FileSystem.cpp and FileCopy.cpp).
// They work on host paths as the bytes the system calls take; nothing above platform/ uses them.

#include "platform/FileSystem.h"

#include <QByteArray>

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

// The suffix of the name a copy writes to before it takes the target's place.
inline constexpr char kPartSuffix[] = ".zembra-part";

// Writes all of `size` bytes: 0, or the errno value (a write that makes no progress means the
// disk is full: ENOSPC).
int writeAll(int fd, const char* data, qint64 size);

// Marks a failure as one of the copy's source.
SystemError sourceError(SystemError error);
// Opens the regular file `from` for a copy: a folder, a device, or a file that another process
// holds a lock on fails (33 for the lock), marked as the source's failure.
SystemError openSource(const QByteArray& from, ScopedFd& src, struct stat& st);
// "<to>.zembra-part", its name shortened when the suffix would make it longer than a name may
// be (cut on a character boundary, so that the name stays valid UTF-8).
QByteArray partPathFor(const QByteArray& to);
// Creates the part file afresh (a leftover of an interrupted copy is replaced).
SystemError openPart(const QByteArray& part, ScopedFd& dst);
// The failure to create a copy's file (a missing folder is "path not found", as on Windows).
SystemError openPartError(int err);

// Renames `from` to `to` unless `to` exists (EEXIST then). Returns 0 or the errno value.
int renameNoReplace(const QByteArray& from, const QByteArray& to);

// Whether a copy may replace an existing target or must fail with 183 when there is one.
enum class ExistingTarget { Replace, Fail };

// Copies the regular file `from` to `to` through a temporary file beside `to` that takes its
// place only when complete (see IFileSystem::copyFile).
SystemError copyHostFile(const QByteArray& from, const QByteArray& to, const CopyOptions& options,
                         ExistingTarget existing);

// Copies the folder `from` with all its content to `to`, which must not exist yet (183). Symbolic
// links are copied as links; sockets, pipes and devices cannot be copied (50). A failure removes
// what was copied.
SystemError copyHostTree(const QByteArray& from, const QByteArray& to);

// Removes `path` (a file, a link or a folder with its content), going on past failures and
// returning the first. `force` first makes every folder it descends into writable, so read-only
// folders give up their entries too.
SystemError removeHostTree(const QByteArray& path, bool force);

} // namespace zembra::hostfs
