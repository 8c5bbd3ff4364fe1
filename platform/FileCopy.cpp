// The copy primitive: the host's stand-in for CopyFileExW, and the folder copy that moves across
// file systems fall back on.
#include "platform/FileCopy.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace zembra::hostfs {

namespace {

// Large enough that the kernel copies at full speed, small enough that a cancel request and the
// progress display are never far behind.
constexpr qint64 kChunk = qint64(8) << 20;
// The read/write fallback reads small files in one go without reserving a whole chunk.
constexpr qint64 kMinBuffer = qint64(64) << 10;
// A hashed copy reads pieces that stay in the processor's cache from the read to the hash.
constexpr qint64 kHashedPiece = qint64(512) << 10;

// Errors of fchmod and futimens on file systems that cannot hold a mode or a time (FAT, some
// network shares): the data counts more than what such a target cannot keep anyway.
bool metadataUnsupported(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS;
}

bool cancelled(const CopyOptions& options) {
    return options.cancel && options.cancel->load(std::memory_order_relaxed) != 0;
}

// Another process holds the file with an exclusive flock() or an fcntl write lock (OFD or
// classic): a writer is busy with it, and a copy would catch it half written.
bool lockedByAnother(int fd) {
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    // Kernels without OFD locks answer EINVAL: nothing more can be learned, so it is not locked.
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

} // namespace

SystemError sourceError(SystemError error) {
    error.sourceSide = true;
    return error;
}

SystemError openSource(const QByteArray& from, ScopedFd& src, struct stat& st) {
    // O_NONBLOCK: a named pipe must not hang the copy; it changes nothing for regular files.
    src.reset(openAt(from, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!src.valid())
        return sourceError(systemErrorFromErrno(errno));
    if (::fstat(src.get(), &st) != 0)
        return sourceError(systemErrorFromErrno(errno));
    if (S_ISDIR(st.st_mode))
        return sourceError(systemErrorFromErrno(EISDIR));
    if (!S_ISREG(st.st_mode))
        return sourceError(systemError(WinError::AccessDenied));
    if (lockedByAnother(src.get()))
        return sourceError(systemError(WinError::LockViolation));
    return {};
}

QByteArray partPathFor(const QByteArray& to) {
    const qsizetype nameStart = to.lastIndexOf('/') + 1;
    const qsizetype suffix = qsizetype(sizeof(kPartSuffix)) - 1;
    qsizetype nameLength = to.size() - nameStart;
    if (nameLength + suffix > NAME_MAX) {
        nameLength = NAME_MAX - suffix;
        while (nameLength > 0 && (uchar(to.at(nameStart + nameLength)) & 0xC0) == 0x80)
            --nameLength;
    }
    return to.left(nameStart + nameLength) + kPartSuffix;
}

SystemError openPart(const QByteArray& part, ScopedFd& dst) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
    dst.reset(openAt(part, kFlags, 0600));
    // A leftover of an interrupted copy (read-only, perhaps) is ours to replace.
    if (!dst.valid() && errno == EEXIST && unlinkAt(part) == 0)
        dst.reset(openAt(part, kFlags, 0600));
    if (dst.valid())
        return {};
    return openPartError(errno);
}

SystemError openPartError(int err) {
    SystemError error = systemErrorFromErrno(err);
    // The target's folder is missing: Windows says "path not found".
    if (error.code == WinError::FileNotFound)
        error.code = WinError::PathNotFound;
    return error;
}

namespace {

// One copy in progress: the two descriptors, the fallback buffer and where it stands.
class CopyLoop {
public:
    CopyLoop(int src, int dst, qint64 total, const CopyOptions& options)
        : m_src(src), m_dst(dst), m_total(total), m_options(options),
          // A hash needs the bytes in this process: the kernel's copy never shows them.
          m_kernelCopy(total > 0 && !options.hash) {}

    SystemError run() {
        // A copy asked for after the cancel request does not start, as the system's does not.
        if (cancelled(m_options))
            return systemError(WinError::RequestAborted);
        if (m_options.noBuffering)
            ::posix_fadvise(m_src, 0, 0, POSIX_FADV_SEQUENTIAL);
        if (m_options.hash)
            m_options.hash->start();
        // A size of 0 may also be a file whose content the system makes up on reading (/proc):
        // such a file is read to its end.
        while (m_total == 0 || m_done < m_total) {
            const qint64 want = m_total == 0 ? kChunk : std::min(kChunk, m_total - m_done);
            qint64 moved = 0;
            if (SystemError error = transfer(want, moved); error.failed())
                return error;
            if (moved == 0)
                break; // the file shrank while it was copied
            if (m_options.noBuffering)
                dropCached(m_done, moved);
            m_done += moved;
            if (m_options.progress)
                m_options.progress(m_done, std::max(m_total, m_done));
            if (cancelled(m_options))
                return systemError(WinError::RequestAborted);
        }
        if (m_done == 0 && m_options.progress)
            m_options.progress(0, 0);
        return {};
    }

private:
    SystemError transfer(qint64 want, qint64& moved) {
        if (m_kernelCopy) {
            ssize_t n = 0;
            do
                n = ::copy_file_range(m_src, nullptr, m_dst, nullptr, size_t(want), 0);
            while (n < 0 && errno == EINTR);
            if (n > 0) {
                moved = n;
                return {};
            }
            // Unsupported here, an early end that only a plain read can confirm, or a failure
            // that does not say which of the two files failed: the file offsets have moved
            // along, so the plain loop carries on where this one stopped and tells the sides
            // apart.
            m_kernelCopy = false;
        }
        if (!m_options.hash)
            return readWrite(want, moved);
        // Hashed, a chunk goes in pieces the cache holds; the progress and the cancel request
        // still come chunk by chunk.
        moved = 0;
        while (moved < want) {
            qint64 piece = 0;
            if (SystemError error = readWrite(want - moved, piece); error.failed())
                return error;
            if (piece == 0)
                break;
            moved += piece;
        }
        return {};
    }

    SystemError readWrite(qint64 want, qint64& moved) {
        if (!m_buffer) {
            m_bufferSize = std::clamp(m_total, kMinBuffer, m_options.hash ? kHashedPiece : kChunk);
            m_buffer = std::make_unique_for_overwrite<char[]>(size_t(m_bufferSize));
        }
        ssize_t n = 0;
        do
            n = ::read(m_src, m_buffer.get(), size_t(std::min(want, m_bufferSize)));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int err = errno;
            SystemError error = systemErrorFromErrno(err);
            if (err == EIO)
                error.code = WinError::ReadFault; // the host's EIO says "write fault" otherwise
            return sourceError(error);
        }
        if (const int err = writeAll(m_dst, m_buffer.get(), n); err != 0)
            return systemErrorFromErrno(err);
        if (m_options.hash)
            m_options.hash->add(m_buffer.get(), size_t(n));
        moved = n;
        return {};
    }

    // Keeps the moved range out of the page cache. Dirty pages are not dropped, so the written
    // range is put on the disk first.
    void dropCached(qint64 at, qint64 length) const {
        ::posix_fadvise(m_src, at, length, POSIX_FADV_DONTNEED);
        ::sync_file_range(m_dst, at, length,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(m_dst, at, length, POSIX_FADV_DONTNEED);
    }

    const int m_src;
    const int m_dst;
    const qint64 m_total;
    const CopyOptions& m_options;
    bool m_kernelCopy = true;
    qint64 m_done = 0;
    std::unique_ptr<char[]> m_buffer;
    qint64 m_bufferSize = 0;
};

SystemError keepModeAndTimes(int dst, const struct stat& source) {
    if (::fchmod(dst, source.st_mode & 07777) != 0 && !metadataUnsupported(errno))
        return systemErrorFromErrno(errno);
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(dst, times) != 0 && !metadataUnsupported(errno))
        return systemErrorFromErrno(errno);
    return {};
}

} // namespace

SystemError acceptedBytes(const CopyOptions& options) {
    if (options.hash && options.hash->accept && !options.hash->accept(*options.hash))
        return sourceError(systemError(WinError::Crc));
    return {};
}

namespace {

SystemError putInPlace(const QByteArray& part, const QByteArray& to, ExistingTarget existing) {
    if (existing == ExistingTarget::Replace) {
        if (renameAt(part, to) != 0)
            return systemErrorFromErrno(errno);
        return {};
    }
    if (const int err = renameNoReplace(part, to); err != 0)
        return systemErrorFromErrno(err);
    return {};
}

SystemError copyEntry(const QByteArray& from, const QByteArray& to);

SystemError copyFolderContent(const QByteArray& from, const QByteArray& to) {
    const int fd = openAt(from, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DirHandle dir(fd >= 0 ? ::fdopendir(fd) : nullptr);
    if (!dir) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        return systemErrorFromErrno(err);
    }
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir.get());
        if (!d)
            return errno != 0 ? systemErrorFromErrno(errno) : SystemError{};
        if (isDotEntry(d->d_name))
            continue;
        const QByteArray name(d->d_name);
        if (SystemError error = copyEntry(from + '/' + name, to + '/' + name); error.failed())
            return error;
    }
}

SystemError copyLink(const QByteArray& from, const QByteArray& to, qint64 size) {
    QByteArray target(std::max<qint64>(size, PATH_MAX) + 1, Qt::Uninitialized);
    const ssize_t n = onPath(from, [&](int dir, const char* name) {
        return int(::readlinkat(dir, name, target.data(), size_t(target.size())));
    });
    if (n < 0)
        return systemErrorFromErrno(errno);
    target.truncate(n);
    if (onPath(to, [&](int dir, const char* name) {
            return ::symlinkat(target.constData(), dir, name);
        }) != 0)
        return systemErrorFromErrno(errno);
    return {};
}

// Fills the new folder `to`, then gives it the mode and the times of `from`.
SystemError fillFolderCopy(const QByteArray& from, const QByteArray& to, const struct stat& st) {
    if (SystemError error = copyFolderContent(from, to); error.failed())
        return error;
    // The times last: every entry made inside changed them.
    if (chmodAt(to, st.st_mode & 07777) != 0 && !metadataUnsupported(errno))
        return systemErrorFromErrno(errno);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (onPath(to, [&](int dir, const char* name) { return ::utimensat(dir, name, times, 0); }) !=
            0 &&
        !metadataUnsupported(errno))
        return systemErrorFromErrno(errno);
    return {};
}

// Writable for us while it fills; its own mode comes last.
int makeFolder(const QByteArray& path) {
    return mkdirAt(path, 0700) == 0 ? 0 : errno;
}

SystemError copyEntry(const QByteArray& from, const QByteArray& to) {
    struct stat st {};
    if (statAt(from, st, AT_SYMLINK_NOFOLLOW) != 0)
        return systemErrorFromErrno(errno);
    if (S_ISDIR(st.st_mode)) {
        if (const int err = makeFolder(to); err != 0)
            return systemErrorFromErrno(err);
        return fillFolderCopy(from, to, st);
    }
    if (S_ISREG(st.st_mode))
        return copyHostFile(from, to, CopyOptions{}, ExistingTarget::Fail);
    if (S_ISLNK(st.st_mode))
        return copyLink(from, to, st.st_size);
    return systemError(WinError::NotSupported);
}

} // namespace

int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (renameAt(from, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // A file system without the flag (some network and FUSE ones): look, then rename.
    struct stat st {};
    if (statAt(to, st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return renameAt(from, to) == 0 ? 0 : errno;
}

SystemError copyHostFile(const QByteArray& from, const QByteArray& to, const CopyOptions& options,
                         ExistingTarget existing) {
    ScopedFd src;
    struct stat st {};
    if (SystemError error = openSource(from, src, st); error.failed())
        return error;
    if (options.sourceOpened)
        options.sourceOpened(st.st_size);
    // The file written: the target itself when it cannot be there yet, else a part file beside
    // it that takes its place when complete.
    QByteArray written;
    ScopedFd dst;
    if (options.targetIsNew) {
        dst.reset(openAt(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
        if (dst.valid())
            written = to;
        else if (errno != EEXIST)
            return openPartError(errno);
    }
    if (!dst.valid()) {
        written = partPathFor(to);
        if (SystemError error = openPart(written, dst); error.failed())
            return error;
    }
    SystemError error = CopyLoop(src.get(), dst.get(), st.st_size, options).run();
    if (!error.failed())
        error = acceptedBytes(options);
    if (!error.failed())
        error = keepModeAndTimes(dst.get(), st);
    if (!error.failed() && !dst.close())
        error = systemErrorFromErrno(errno);
    if (!error.failed() && written != to)
        error = putInPlace(written, to, existing);
    // No partial file stays under either name.
    if (error.failed()) {
        dst.reset();
        unlinkAt(written);
    }
    return error;
}

SystemError copyHostTree(const QByteArray& from, const QByteArray& to) {
    struct stat st {};
    if (statAt(from, st) != 0)
        return systemErrorFromErrno(errno);
    if (!S_ISDIR(st.st_mode))
        return systemErrorFromErrno(ENOTDIR);
    if (const int err = makeFolder(to); err != 0)
        return systemErrorFromErrno(err);
    SystemError error = fillFolderCopy(from, to, st);
    if (error.failed())
        removeHostTree(to, true);
    return error;
}

} // namespace zembra::hostfs
