#pragma once

// Trees deeper than the host takes a path whole (PATH_MAX, 4,096 bytes), made and read one
// folder at a time, as nothing else in the tests can.

#include <QByteArray>
#include <QByteArrayList>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra::test {

// `count` folder names of `length` bytes each, told apart by their first letters.
inline QByteArrayList DeepFolderNames(int count, int length) {
    QByteArrayList names;
    for (int i = 0; i < count; ++i)
        names << QByteArray(1, char('a' + i % 26)) + QByteArray::number(i) +
                     QByteArray(length - 1 - QByteArray::number(i).size(), 'x');
    return names;
}

// The descriptor of `root`/`folders`..., made where missing when `make`; -1 when it fails.
inline int OpenDeepFolder(const QByteArray& root, const QByteArrayList& folders, bool make) {
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray& name : folders) {
        if (fd < 0)
            return -1;
        if (make)
            ::mkdirat(fd, name.constData(), 0755);
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

inline bool WriteDeepFile(const QByteArray& root, const QByteArrayList& folders,
                          const QByteArray& name, const QByteArray& content) {
    const int dir = OpenDeepFolder(root, folders, true);
    if (dir < 0)
        return false;
    const int fd = ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(dir);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return written;
}

// The file's content, or "<missing>".
inline QByteArray ReadDeepFile(const QByteArray& root, const QByteArrayList& folders,
                               const QByteArray& name) {
    const int dir = OpenDeepFolder(root, folders, false);
    const int fd = dir < 0 ? -1 : ::openat(dir, name.constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0)
        ::close(dir);
    if (fd < 0)
        return QByteArray("<missing>");
    QByteArray content;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, n);
    ::close(fd);
    return content;
}

// Removes `name` in the folder `parent` with everything below it, however deep.
inline void RemoveTreeAt(int parent, const char* name) {
    // A folder the test made read-only must be writable to empty it.
    ::fchmodat(parent, name, 0700, 0);
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        DIR* dir = ::fdopendir(fd);
        while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
            const QByteArray child(entry->d_name);
            if (child == "." || child == "..")
                continue;
            if (entry->d_type == DT_DIR)
                RemoveTreeAt(::dirfd(dir), entry->d_name);
            else
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        if (dir)
            ::closedir(dir);
        else
            ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes the folder `path`, however deep the tree below it and whatever bytes its names hold:
// the temporary folders of the tests cannot.
inline void RemoveDeepTree(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    const int parent = ::open(path.left(slash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    RemoveTreeAt(parent, path.mid(slash + 1).constData());
    ::close(parent);
}

} // namespace zembra::test
