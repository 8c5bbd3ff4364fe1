// The target on the host: folders held open, every name resolved from its folder's handle
// without following links, versions guarded by flock.
#include "tools/wbadmin/TargetFolder.h"

#include "platform/FileCopy.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zembra::wbadmin {

namespace {

// Resolves `name` relative to `parentFd`; O_NOFOLLOW makes a link in that name fail instead of
// opening its target, and O_DIRECTORY fails on anything but a folder.
int openFolderAt(int parentFd, const char* name) {
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

class HostFile final : public TargetFile {
public:
    explicit HostFile(int fd) : m_fd(fd) {}
    // finish sets m_fd to -1 after closing, so the descriptor is closed once, whichever path ends
    // the file.
    ~HostFile() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    int write(const char* data, size_t size) override {
        return hostfs::writeAll(m_fd, data, qint64(size));
    }

    // The close runs even when fsync fails, so the descriptor never stays open; the fsync error
    // wins, so EIO from fsync with a clean close returns EIO.
    int finish() override {
        const int synced = ::fsync(m_fd) == 0 ? 0 : errno;
        const int closed = ::close(m_fd) == 0 ? 0 : errno;
        m_fd = -1;
        return synced != 0 ? synced : closed;
    }

private:
    int m_fd = -1;
};

class HostFolder final : public TargetFolder {
public:
    HostFolder(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    // Built only from a descriptor that opened, so the close is unconditional; closing it also
    // ends the flock taken by tryLock, since list closes its duplicates before returning.
    ~HostFolder() override { ::close(m_fd); }
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    const QString& path() const override { return m_path; }
    QString pathOf(const std::string& name) const override {
        return m_path + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(name));
    }

    // Names failing isSingleName are skipped; a link is Other because fstatat does not follow it,
    // and so is an entry whose stat fails, such as one removed during the listing.
    std::vector<Entry> list(int* err) override {
        std::vector<Entry> entries;
        *err = 0;
        // fdopendir takes ownership of the descriptor it is given and closedir closes it, so it
        // gets a duplicate and m_fd stays open.
        const int dup = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        DIR* dir = dup >= 0 ? ::fdopendir(dup) : nullptr;
        if (!dir) {
            *err = errno;
            if (dup >= 0)
                ::close(dup);
            return entries;
        }
        // The copy shares its position with the folder's handle, which an earlier listing moved.
        ::rewinddir(dir);
        while (const dirent* e = ::readdir(dir)) {
            if (!isSingleName(e->d_name))
                continue;
            struct stat st {};
            Kind kind = Kind::Other;
            if (::fstatat(m_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                kind = S_ISDIR(st.st_mode)   ? Kind::Folder
                       : S_ISREG(st.st_mode) ? Kind::File
                                             : Kind::Other;
            entries.push_back({e->d_name, kind});
        }
        ::closedir(dir);
        return entries;
    }

    std::unique_ptr<TargetFolder> openFolder(const std::string& name, int* err) override {
        // The comma expression sets errno to EINVAL for a bad name, so the line below reports it
        // like an openat failure.
        const int fd = isSingleName(name) ? openFolderAt(m_fd, name.c_str()) : (errno = EINVAL, -1);
        *err = fd < 0 ? errno : 0;
        if (fd < 0)
            return nullptr;
        return std::make_unique<HostFolder>(fd, pathOf(name));
    }

    int makeFolder(const std::string& name) override {
        if (!isSingleName(name))
            return EINVAL;
        return ::mkdirat(m_fd, name.c_str(), 0700) == 0 ? 0 : errno;
    }

    std::unique_ptr<TargetFile> createFile(const std::string& name, int* err) override {
        // O_EXCL makes an existing name fail with EEXIST, a dangling link included, so an earlier
        // file is never truncated or reused.
        const int fd = isSingleName(name)
                           ? ::openat(m_fd, name.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                           : (errno = EINVAL, -1);
        *err = fd < 0 ? errno : 0;
        if (fd < 0)
            return nullptr;
        return std::make_unique<HostFile>(fd);
    }

    // One read call only: it may return fewer than `size` bytes of a longer file, and its -1
    // passes through on a read error.
    ptrdiff_t readStart(const std::string& name, char* data, size_t size) override {
        if (!isSingleName(name))
            return -1;
        const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return -1;
        const ssize_t n = ::read(fd, data, size);
        ::close(fd);
        return n;
    }

    int removeFile(const std::string& name) override {
        if (!isSingleName(name))
            return EINVAL;
        // unlinkat never follows a link: a link of that name goes, not its target.
        return ::unlinkat(m_fd, name.c_str(), 0) == 0 ? 0 : errno;
    }

    int removeFolder(const std::string& name) override {
        if (!isSingleName(name))
            return EINVAL;
        // AT_REMOVEDIR removes only an empty folder; one that still holds entries fails with
        // ENOTEMPTY or EEXIST, which deleteVersions reports as a folder holding files the backup
        // did not make.
        return ::unlinkat(m_fd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
    }

    int rename(const std::string& from, const std::string& to) override {
        if (!isSingleName(from) || !isSingleName(to))
            return EINVAL;
        return ::renameat(m_fd, from.c_str(), m_fd, to.c_str()) == 0 ? 0 : errno;
    }

    int sync() override { return ::fsync(m_fd) == 0 ? 0 : errno; }

    bool hasLocks() const override { return true; }

    int tryLock() override {
        int r = 0;
        do {
            // A non-blocking exclusive lock that belongs to this open descriptor; a signal
            // interrupting the call only repeats it, and a holder elsewhere gives EWOULDBLOCK.
            r = ::flock(m_fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        return r == 0 ? 0 : errno;
    }

    std::optional<uint64_t> freeBytes() override {
        struct statvfs fs {};
        if (::fstatvfs(m_fd, &fs) != 0)
            return std::nullopt;
        // f_bavail counts the blocks left to unprivileged users, in units of f_frsize: 1000 blocks
        // of 4096 bytes give 4096000 bytes.
        return uint64_t(fs.f_bavail) * fs.f_frsize;
    }

    bool hostIdentity(dev_t* device, ino_t* inode) const override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return false;
        *device = st.st_dev;
        *inode = st.st_ino;
        return true;
    }

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace

// The view's explicit length of 3 keeps the zero byte in the set of forbidden characters, which a
// plain literal would end at. Example: `a\b` and `..` are refused, `..a` is accepted.
bool isSingleName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::unique_ptr<TargetFolder> openHostFolder(const QString& hostPath, int* err) {
    const int fd =
        ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *err = fd < 0 ? errno : 0;
    if (fd < 0)
        return nullptr;
    return std::make_unique<HostFolder>(fd, hostPath);
}

} // namespace zembra::wbadmin
