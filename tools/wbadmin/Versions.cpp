#include "tools/wbadmin/Versions.h"

#include "tools/wbadmin/RunLock.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace zembra::wbadmin {

namespace {

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int openFolderAt(int parentFd, const char* name) {
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in a folder held open; the handle stays open.
std::vector<std::string> namesIn(int fd) {
    std::vector<std::string> names;
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = dup >= 0 ? ::fdopendir(dup) : nullptr;
    if (!dir) {
        if (dup >= 0)
            ::close(dup);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return names;
}

bool hasManifest(int versionFd) {
    const int fd = ::openat(versionFd, kManifestName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[64] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    const size_t magic = std::strlen(kManifestMagic);
    return n > ssize_t(magic) && std::memcmp(buf, kManifestMagic, magic) == 0 && buf[magic] == '\n';
}

bool tryLock(int fd, int* err) {
    int r = 0;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    *err = r == 0 ? 0 : errno;
    return r == 0;
}

QString text(const std::string& s) {
    return QFile::decodeName(QByteArray::fromStdString(s));
}

} // namespace

bool isVersionName(std::string_view n) {
    // "Backup yyyy-mm-dd hhmmss"
    return n.size() == 24 && n.substr(0, 7) == "Backup " && allDigits(n.substr(7, 4)) &&
           n[11] == '-' && allDigits(n.substr(12, 2)) && n[14] == '-' &&
           allDigits(n.substr(15, 2)) && n[17] == ' ' && allDigits(n.substr(18, 6));
}

std::string versionNameFor(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("'Backup 'yyyy-MM-dd HHmmss")).toStdString();
}

bool isImageFileName(std::string_view n) {
    if (n == kManifestName || n == std::string(kManifestName) + ".partial")
        return true;
    const bool letter = !n.empty() && n[0] >= 'A' && n[0] <= 'Z';
    return letter && (n.substr(1) == ".tar" || n.substr(1) == ".tar.zst");
}

std::string machineFolderName() {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return "Zembra";
    const std::string name(host);
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       std::none_of(name.begin(), name.end(), [](char c) {
                           return c == '/' || c == '\\' || (unsigned char)c < 0x20;
                       });
    return plain ? name : "Zembra";
}

std::unique_ptr<ImageStore> ImageStore::open(const QString& targetRoot, bool create, int* err,
                                             QString* which) {
    // The target folder itself is the user's choice and may be a link; nothing below it is.
    *which = targetRoot;
    int fd = ::open(QFile::encodeName(targetRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return nullptr;
    }
    QString path = targetRoot;
    for (const std::string& level : {std::string(kImageRootName), machineFolderName()}) {
        path += QLatin1Char('/') + text(level);
        *which = path;
        if (create && ::mkdirat(fd, level.c_str(), 0700) != 0 && errno != EEXIST) {
            *err = errno;
            ::close(fd);
            return nullptr;
        }
        const int next = openFolderAt(fd, level.c_str());
        *err = errno;
        ::close(fd);
        if (next < 0)
            return nullptr;
        fd = next;
    }
    *err = 0;
    return std::unique_ptr<ImageStore>(new ImageStore(fd, path));
}

ImageStore::~ImageStore() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<ImageStore::Version> ImageStore::versions() const {
    std::vector<Version> out;
    for (std::string& name : namesIn(m_fd)) {
        struct stat st {};
        if (!isVersionName(name) || ::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode))
            continue;
        const int vfd = openFolderAt(m_fd, name.c_str());
        const bool complete = vfd >= 0 && hasManifest(vfd);
        if (vfd >= 0)
            ::close(vfd);
        out.push_back({std::move(name), complete});
    }
    std::sort(out.begin(), out.end(),
              [](const Version& a, const Version& b) { return a.name > b.name; });
    return out;
}

std::unique_ptr<VersionWriter> VersionWriter::create(ImageStore& store, int* err) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const std::string name = versionNameFor(now);
        if (::mkdirat(store.fd(), name.c_str(), 0700) != 0) {
            *err = errno;
            if (*err != EEXIST)
                return nullptr;
            // Names go by the second: a run in the same second as the last one takes the next.
            const long ms = 1000 - now.time().msec() + 5;
            const timespec wait{0, ms * 1000000L};
            ::nanosleep(&wait, nullptr);
            continue;
        }
        const int fd = openFolderAt(store.fd(), name.c_str());
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *err = errno;
            if (fd >= 0)
                ::close(fd);
            ::unlinkat(store.fd(), name.c_str(), AT_REMOVEDIR);
            return nullptr;
        }
        *err = 0;
        return std::unique_ptr<VersionWriter>(new VersionWriter(store.fd(), fd, name));
    }
    return nullptr;
}

VersionWriter::~VersionWriter() {
    discard();
}

int VersionWriter::createFile(const std::string& name) {
    const int fd =
        ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        m_files.push_back(name);
    return fd;
}

int VersionWriter::commit(const std::string& manifest) {
    const std::string partial = std::string(kManifestName) + ".partial";
    const int fd = createFile(partial);
    if (fd < 0)
        return errno;
    size_t done = 0;
    while (done < manifest.size()) {
        const ssize_t n = ::write(fd, manifest.data() + done, manifest.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            return e;
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    ::close(fd);
    // From the rename on, the version is complete.
    if (::renameat(m_fd, partial.c_str(), m_fd, kManifestName) != 0)
        return errno;
    m_files.back() = kManifestName;
    m_done = true;
    ::fsync(m_fd);
    ::fsync(m_storeFd);
    ::close(m_fd);
    m_fd = -1;
    return 0;
}

void VersionWriter::discard() {
    if (m_done)
        return;
    m_done = true;
    for (auto it = m_files.rbegin(); it != m_files.rend(); ++it)
        ::unlinkat(m_fd, it->c_str(), 0);
    ::unlinkat(m_storeFd, m_name.c_str(), AT_REMOVEDIR);
    ::close(m_fd);
    m_fd = -1;
}

DeleteCounts deleteVersions(ImageStore& store, int keep,
                            const std::function<void(const QString&)>& say,
                            const std::function<void(const QString&)>& error) {
    DeleteCounts counts;
    int completeSeen = 0;
    for (const ImageStore::Version& v : store.versions()) {
        if (v.complete && completeSeen++ < keep) {
            ++counts.kept;
            continue;
        }
        const int vfd = openFolderAt(store.fd(), v.name.c_str());
        if (vfd < 0) {
            if (errno != ENOENT) {
                error(QStringLiteral("The backup version %1 cannot be opened: %2")
                          .arg(text(v.name), QString::fromLocal8Bit(std::strerror(errno))));
                ++counts.failed;
            }
            continue;
        }
        // A running backup holds its unfinished version locked. Where the file system has no
        // such locks, an unfinished version is left while a backup of this user runs.
        int lockErr = 0;
        if (!tryLock(vfd, &lockErr) &&
            (lockErr == EWOULDBLOCK || (!v.complete && !RunLock::isFree()))) {
            say(QStringLiteral("The backup version %1 is being written and is left.")
                    .arg(text(v.name)));
            ::close(vfd);
            ++counts.kept;
            continue;
        }
        say(QStringLiteral("Deleting the backup version %1%2...")
                .arg(text(v.name), v.complete ? QString() : QStringLiteral(" (unfinished)")));
        // The manifest goes first: an interrupted deletion leaves an unfinished version, never a
        // complete one with archives missing.
        std::vector<std::string> names = namesIn(vfd);
        std::stable_partition(names.begin(), names.end(),
                              [](const std::string& n) { return n == kManifestName; });
        bool ok = true;
        for (const std::string& name : names) {
            if (!isImageFileName(name))
                continue;
            // unlinkat never follows a link: a link of that name goes, not its target.
            if (::unlinkat(vfd, name.c_str(), 0) != 0 && errno != ENOENT) {
                error(QStringLiteral("%1/%2/%3 cannot be deleted: %4")
                          .arg(store.path(), text(v.name), text(name),
                               QString::fromLocal8Bit(std::strerror(errno))));
                ok = false;
            }
        }
        ::close(vfd);
        if (!ok) {
            ++counts.failed;
            continue;
        }
        if (::unlinkat(store.fd(), v.name.c_str(), AT_REMOVEDIR) != 0) {
            if (errno == ENOTEMPTY || errno == EEXIST) {
                say(QStringLiteral("The folder %1 holds files that the backup did not make; it "
                                   "is left with them.")
                        .arg(text(v.name)));
                ++counts.deleted;
            } else {
                error(QStringLiteral("%1/%2 cannot be deleted: %3")
                          .arg(store.path(), text(v.name),
                               QString::fromLocal8Bit(std::strerror(errno))));
                ++counts.failed;
            }
            continue;
        }
        ++counts.deleted;
    }
    return counts;
}

} // namespace zembra::wbadmin
