#include "tools/wbadmin/DriveImage.h"

#include "tools/wbadmin/Console.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <linux/magic.h>
#include <memory>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace zembra::wbadmin {

namespace {

constexpr size_t kChunk = 1 << 20;

// Kernel and virtual file systems: their contents are not files of the drive.
bool isPseudoFileSystem(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case SECURITYFS_MAGIC:
    case TRACEFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case NSFS_MAGIC:
    case HUGETLBFS_MAGIC:
    case BINFMTFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case 0x19800202: // mqueue
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
        return true;
    default:
        return false;
    }
}

// Walks a drive's folder depth-first in name order without following links. Each folder is
// visited before its contents, as an archive lists them.
class Walker {
public:
    struct Item {
        int parentFd;
        const char* name;
        const std::string& relPath;
        const struct stat& st;
        int dirFd; // a folder's own handle, -1 for other entries or when it cannot be opened
    };
    using Visit = std::function<bool(const Item&)>; // false stops the walk
    using Unreadable = std::function<void(const std::string&, int)>;

    Walker(const ImageSettings& settings, const std::atomic<bool>& stop, Visit visit,
           Unreadable unreadable)
        : m_settings(settings), m_stop(stop), m_visit(std::move(visit)),
          m_unreadable(std::move(unreadable)) {}

    // False when the walk was stopped.
    bool walk(int rootFd) {
        struct stat st {};
        if (::fstat(rootFd, &st) != 0)
            return true;
        std::string rel;
        return walkFolder(rootFd, st.st_dev, rel);
    }

private:
    bool skipped(const struct stat& st) const {
        return std::any_of(
            m_settings.skipFolders.begin(), m_settings.skipFolders.end(),
            [&st](const auto& f) { return f.first == st.st_dev && f.second == st.st_ino; });
    }

    bool walkFolder(int fd, dev_t dev, std::string& rel) {
        std::vector<std::string> names;
        {
            const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            DIR* dir = dup >= 0 ? ::fdopendir(dup) : nullptr;
            if (!dir) {
                const int err = errno;
                if (dup >= 0)
                    ::close(dup);
                m_unreadable(rel, err);
                return true;
            }
            // The copy shares its position with `fd`, which an earlier walk may have moved.
            ::rewinddir(dir);
            errno = 0;
            while (const dirent* e = ::readdir(dir)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.emplace_back(e->d_name);
                errno = 0;
            }
            const int err = errno;
            ::closedir(dir);
            if (err != 0)
                m_unreadable(rel, err);
        }
        std::sort(names.begin(), names.end());

        const size_t base = rel.size();
        for (const std::string& name : names) {
            if (m_stop.load(std::memory_order_relaxed))
                return false;
            rel.resize(base);
            rel += name;
            struct stat st {};
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) // gone since the listing: nothing to keep
                    m_unreadable(rel, errno);
                continue;
            }
            if (S_ISSOCK(st.st_mode)) // a socket is no file: tar formats cannot hold one
                continue;
            if (!S_ISDIR(st.st_mode)) {
                if (!m_visit(Item{fd, name.c_str(), rel, st, -1}))
                    return false;
                continue;
            }
            const int child =
                ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int openErr = errno;
            const bool descend =
                child >= 0 && !skipped(st) && (st.st_dev == dev || !isPseudoFileSystem(child));
            const bool go = m_visit(Item{fd, name.c_str(), rel, st, child});
            if (go && child < 0 && openErr != ENOENT)
                m_unreadable(rel, openErr);
            if (go && descend) {
                rel += '/';
                const bool more = walkFolder(child, st.st_dev, rel);
                ::close(child);
                if (!more)
                    return false;
                continue;
            }
            if (child >= 0)
                ::close(child);
            if (!go)
                return false;
        }
        rel.resize(base);
        return true;
    }

    const ImageSettings& m_settings;
    const std::atomic<bool>& m_stop;
    Visit m_visit;
    Unreadable m_unreadable;
};

// The archive's output: a file the tool made on the target, written in full with each call;
// the errno of a failure is kept so that a full disk can be told from other faults.
struct Sink {
    TargetFile* file = nullptr;
    int err = 0;
};

la_ssize_t sinkWrite(struct archive* a, void* client, const void* buffer, size_t length) {
    auto* sink = static_cast<Sink*>(client);
    sink->err = sink->file->write(static_cast<const char*>(buffer), length);
    if (sink->err != 0) {
        archive_set_error(a, sink->err, "%s", std::strerror(sink->err));
        return -1;
    }
    return la_ssize_t(length);
}

class ImageWriter {
public:
    ImageWriter(const std::string& rootPath, TargetFile& archive, uint64_t totalBytes,
                const ImageSettings& settings, ImageEvents& events, const std::atomic<bool>& stop)
        : m_rootPath(rootPath), m_total(totalBytes), m_settings(settings), m_events(events),
          m_stop(stop), m_buffer(new char[kChunk]), m_zeros(new char[kChunk]()) {
        m_sink.file = &archive;
        // Entries' host paths are the root, "/" and the relative path.
        while (!m_rootPath.empty() && m_rootPath.back() == '/')
            m_rootPath.pop_back();
        ::clock_gettime(CLOCK_MONOTONIC, &m_started);
    }

    ~ImageWriter() {
        if (m_resolver)
            archive_entry_linkresolver_free(m_resolver);
        if (m_entry)
            archive_entry_free(m_entry);
        if (m_out)
            archive_write_free(m_out);
        if (m_disk)
            archive_read_free(m_disk);
    }

    ImageOutcome run(int rootFd) {
        if (!open())
            return failed();
        m_percent = 0;
        m_events.progress(0);
        Walker walker(
            m_settings, m_stop, [this](const Walker::Item& item) { return add(item); },
            [this](const std::string& rel, int err) { unreadable(rel, errnoText(err)); });
        const bool complete = walker.walk(rootFd);
        if (m_failed)
            return failed();
        if (!complete || m_stop.load())
            return {ImageStatus::Stopped, m_totals, {}};
        if (archive_write_close(m_out) != ARCHIVE_OK)
            return failed();
        if ((m_sink.err = m_sink.file->finish()) != 0)
            return failed();
        return {ImageStatus::Done, m_totals, {}};
    }

private:
    bool open() {
        m_disk = archive_read_disk_new();
        m_out = archive_write_new();
        m_entry = archive_entry_new();
        m_resolver = archive_entry_linkresolver_new();
        if (!m_disk || !m_out || !m_entry || !m_resolver)
            return false;
        archive_read_disk_set_standard_lookup(m_disk);
        archive_read_disk_set_symlink_physical(m_disk);
        // Holes are found here, and only in files that have fewer blocks than bytes: asking
        // every file costs more than the rest of its header.
        archive_read_disk_set_behavior(m_disk, ARCHIVE_READDISK_NO_SPARSE);
        archive_write_set_format_pax(m_out);
        archive_entry_linkresolver_set_strategy(m_resolver, archive_format(m_out));
        if (m_settings.compress) {
            if (archive_write_add_filter_zstd(m_out) != ARCHIVE_OK)
                return false;
            // Spread the compression over the cores when the library can; else one thread.
            const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
            archive_write_set_filter_option(m_out, "zstd", "threads",
                                            std::to_string(threads).c_str());
        } else {
            archive_write_add_filter_none(m_out);
        }
        // Writes of 16 KiB measured fastest into ext4: larger ones cost more in the kernel's
        // copy into the page cache, smaller ones more calls. A share's file gathers them into
        // larger requests itself.
        archive_write_set_bytes_per_block(m_out, 16 * 1024);
        archive_write_set_bytes_in_last_block(m_out, 1);
        return archive_write_open(m_out, &m_sink, nullptr, sinkWrite, nullptr) == ARCHIVE_OK;
    }

    ImageOutcome failed() {
        ImageOutcome out;
        out.totals = m_totals;
        out.status = m_sink.err == ENOSPC || m_sink.err == EDQUOT ? ImageStatus::NoSpace
                                                                  : ImageStatus::WriteFailed;
        const char* why = m_out ? archive_error_string(m_out) : nullptr;
        out.error = m_sink.err != 0 ? errnoText(m_sink.err)
                    : why           ? QString::fromLocal8Bit(why)
                                    : QStringLiteral("the archive cannot be written");
        return out;
    }

    void unreadable(const std::string& rel, const QString& why) {
        ++m_totals.unreadable;
        m_events.unreadable(rel, why);
    }

    bool add(const Walker::Item& item) {
        if (m_stop.load(std::memory_order_relaxed))
            return false;
        int fd = item.dirFd;
        bool ownFd = false;
        struct stat st = item.st;
        if (S_ISREG(st.st_mode)) {
            fd = openFile(item.parentFd, item.name);
            if (fd < 0) {
                if (errno != ENOENT)
                    unreadable(item.relPath, errnoText(errno));
                return true;
            }
            ownFd = true;
            // Between the listing and the opening the name may have been given to another
            // file: what was opened is what goes in.
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                return true;
            }
        }
        const bool go = addEntry(item.relPath, st, fd);
        if (ownFd)
            ::close(fd);
        return go;
    }

    static int openFile(int parentFd, const char* name) {
        // O_NOATIME keeps the image from touching every access time; only the owner (or root)
        // may ask for it.
        const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(parentFd, name, flags | O_NOATIME);
        if (fd < 0 && errno == EPERM)
            fd = ::openat(parentFd, name, flags);
        return fd;
    }

    bool addEntry(const std::string& rel, const struct stat& st, int fd) {
        archive_entry_clear(m_entry);
        archive_entry_copy_pathname(m_entry, rel.c_str());
        m_source.assign(m_rootPath).append("/").append(rel);
        archive_entry_copy_sourcepath(m_entry, m_source.c_str());
        if (archive_read_disk_entry_from_file(m_disk, m_entry, fd, &st) < ARCHIVE_WARN) {
            unreadable(rel, QString::fromLocal8Bit(archive_error_string(m_disk)));
            return true;
        }
        // The change time and the birth time cannot be set again on a restore.
        archive_entry_unset_ctime(m_entry);
        archive_entry_unset_birthtime(m_entry);
        if (S_ISREG(st.st_mode) && fd >= 0 && uint64_t(st.st_blocks) * 512 < uint64_t(st.st_size))
            addHoles(fd, st.st_size);
        struct archive_entry* entry = m_entry;
        struct archive_entry* spare = nullptr;
        archive_entry_linkify(m_resolver, &entry, &spare);
        const int r = archive_write_header(m_out, entry);
        if (r == ARCHIVE_FATAL) {
            m_failed = true;
            return false;
        }
        if (r == ARCHIVE_FAILED) { // this entry only: a kind of file the format cannot hold
            unreadable(rel, QString::fromLocal8Bit(archive_error_string(m_out)));
            return true;
        }
        ++m_totals.entries;
        const uint64_t doneAfter = m_done + (S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0);
        if (S_ISREG(st.st_mode) && archive_entry_size_is_set(entry) &&
            archive_entry_size(entry) > 0) {
            if (!copyData(rel, fd, entry))
                return false;
        }
        if (S_ISREG(st.st_mode))
            m_totals.bytes += uint64_t(st.st_size);
        // Hard links, holes and files that shrank count in full, so the total is reached.
        m_done = doneAfter;
        showProgress();
        return true;
    }

    // The data regions of a file with holes; a trailing hole is kept as an empty region at the
    // end so the size stays.
    void addHoles(int fd, off_t size) {
        std::vector<std::pair<off_t, off_t>> regions;
        off_t at = 0;
        while (at < size) {
            const off_t data = ::lseek(fd, at, SEEK_DATA);
            if (data < 0) {
                if (errno != ENXIO) // no hole support: the file is read whole
                    return;
                break;
            }
            off_t hole = ::lseek(fd, data, SEEK_HOLE);
            if (hole < 0)
                return;
            hole = std::min(hole, size);
            regions.emplace_back(data, hole - data);
            at = hole;
        }
        if (regions.size() == 1 && regions[0].first == 0 && regions[0].second == size)
            return;
        for (const auto& [off, len] : regions)
            archive_entry_sparse_add_entry(m_entry, off, len);
        if (regions.empty() || regions.back().first + regions.back().second < size)
            archive_entry_sparse_add_entry(m_entry, size, 0);
    }

    // The file's bytes, streamed in chunks. The holes of a sparse file are handed over as zeros
    // without reading them; the archive stores only the data around them.
    bool copyData(const std::string& rel, int fd, struct archive_entry* entry) {
        const int64_t size = archive_entry_size(entry);
        std::vector<std::pair<int64_t, int64_t>> regions;
        if (archive_entry_sparse_reset(entry) > 0) {
            la_int64_t off = 0;
            la_int64_t len = 0;
            while (archive_entry_sparse_next(entry, &off, &len) == ARCHIVE_OK)
                regions.emplace_back(off, len);
        } else {
            regions.emplace_back(0, size);
        }
        if (size > int64_t(kChunk))
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        int64_t pos = 0;
        for (auto [off, len] : regions) {
            off = std::clamp<int64_t>(off, pos, size);
            const int64_t end = std::clamp<int64_t>(off + len, off, size);
            if (!feedZeros(off - pos))
                return false;
            pos = off;
            while (pos < end) {
                const ssize_t n =
                    ::pread(fd, m_buffer.get(), size_t(std::min<int64_t>(kChunk, end - pos)), pos);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    // A read fault, or the file got shorter: the archive pads the entry.
                    if (n < 0)
                        unreadable(rel, errnoText(errno));
                    return true;
                }
                m_read += uint64_t(n);
                if (!feed(m_buffer.get(), size_t(n)))
                    return false;
                pos += n;
            }
        }
        return feedZeros(size - pos);
    }

    bool feedZeros(int64_t count) {
        while (count > 0) {
            const size_t n = size_t(std::min<int64_t>(count, kChunk));
            if (!feed(m_zeros.get(), n))
                return false;
            count -= int64_t(n);
        }
        return true;
    }

    bool feed(const char* data, size_t n) {
        if (archive_write_data(m_out, data, n) < 0) {
            m_failed = true;
            return false;
        }
        m_done += n;
        showProgress();
        throttle();
        return !m_stop.load(std::memory_order_relaxed);
    }

    void showProgress() {
        const int percent =
            m_total == 0
                ? 0
                : int(std::min<uint64_t>(99, m_done * 100 / std::max<uint64_t>(m_total, 1)));
        if (percent != m_percent) {
            m_percent = percent;
            m_events.progress(percent);
        }
    }

    // Sleeps while the run is ahead of the rate limit, in short steps so a stop is noticed.
    void throttle() {
        if (m_settings.maxBytesPerSecond == 0)
            return;
        for (;;) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const double elapsed = double(now.tv_sec - m_started.tv_sec) +
                                   double(now.tv_nsec - m_started.tv_nsec) / 1e9;
            const double due = double(m_read) / double(m_settings.maxBytesPerSecond);
            if (elapsed >= due || m_stop.load(std::memory_order_relaxed))
                return;
            const double wait = std::min(due - elapsed, 0.05);
            const timespec t{0, long(wait * 1e9)};
            ::nanosleep(&t, nullptr);
        }
    }

    std::string m_rootPath;
    std::string m_source;
    uint64_t m_total;
    uint64_t m_done = 0;
    uint64_t m_read = 0;
    int m_percent = -1;
    const ImageSettings& m_settings;
    ImageEvents& m_events;
    const std::atomic<bool>& m_stop;
    std::unique_ptr<char[]> m_buffer;
    std::unique_ptr<char[]> m_zeros;
    Sink m_sink;
    timespec m_started{};
    ImageTotals m_totals;
    bool m_failed = false;
    struct archive* m_disk = nullptr;
    struct archive* m_out = nullptr;
    struct archive_entry* m_entry = nullptr;
    struct archive_entry_linkresolver* m_resolver = nullptr;
};

} // namespace

bool zstdAvailable() {
    struct archive* a = archive_write_new();
    const bool ok = a && archive_write_add_filter_zstd(a) == ARCHIVE_OK;
    if (a)
        archive_write_free(a);
    return ok;
}

uint64_t measureDrive(int rootFd, const ImageSettings& settings, const std::atomic<bool>& stop) {
    uint64_t total = 0;
    Walker walker(
        settings, stop,
        [&total](const Walker::Item& item) {
            if (S_ISREG(item.st.st_mode))
                total += uint64_t(item.st.st_size);
            return true;
        },
        [](const std::string&, int) {});
    walker.walk(rootFd);
    return total;
}

ImageOutcome writeDriveImage(int rootFd, const std::string& rootPath, TargetFile& archive,
                             uint64_t totalBytes, const ImageSettings& settings,
                             ImageEvents& events, const std::atomic<bool>& stop) {
    ImageWriter writer(rootPath, archive, totalBytes, settings, events, stop);
    return writer.run(rootFd);
}

} // namespace zembra::wbadmin
