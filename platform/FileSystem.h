#pragma once

#include "platform/FileHash.h"
#include "platform/SystemError.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zembra {

// File attributes with the Windows bit values. On the host: read-only is a missing owner write
// bit, hidden a name that begins with "."; system and archive do not exist and read as clear.
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400; // a symbolic link
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// What a symbolic link leads to. The entry itself describes the target; a dangling link is
// described as a file of 0 bytes.
enum class LinkKind : uint8_t { None, ToFolder, ToFile, Dangling };

// One file or folder as a listing or a look-up gives it.
struct DirectoryEntry {
    QString name;            // the last path component
    uint32_t attributes = 0; // FILE_ATTRIBUTE_* bits (FILE_ATTRIBUTE_REPARSE_POINT for a link)
    qint64 size = 0;         // bytes; 0 for a folder
    qint64 lastWriteMs = 0;  // last-write time, milliseconds since 1970-01-01 UTC
    // Which file this is on its file system, so that a walk can tell a folder it has seen.
    uint64_t device = 0;
    uint64_t inode = 0;
    LinkKind link = LinkKind::None;

    bool isDirectory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool isLink() const { return link != LinkKind::None; }
};

// How a copy runs: the cancel flag is polled between chunks (non-zero stops the copy), the
// progress is reported after each chunk, and without buffering the copy keeps the system's
// file cache clear of the data it moves.
struct CopyOptions {
    const std::atomic<int32_t>* cancel = nullptr;
    bool noBuffering = false;
    std::function<void(qint64 transferred, qint64 total)> progress;
    // Called once the source is open and readable, before the target is touched, with the
    // source's size.
    std::function<void(qint64 size)> sourceOpened;
    // The target cannot be there yet (it goes into a folder this run made, which the storage
    // marks unfinished until the run ends): it is written in place, without the copy aside and
    // the rename. Should it be there after all, the copy goes aside as usual.
    bool targetIsNew = false;
    // Fed every byte the copy moves, in order (the kernel's copy is then given up for a read
    // and a write through this process); asked to accept the bytes before the target is put
    // in place.
    FileHasher* hash = nullptr;
};

// File and folder primitives on Windows-dialect paths (the stand-ins for the Win32 calls the
// program is written against). The host implementation maps each path through the platform's
// drive and share tables; a path that maps nowhere fails with "path not found" (3).
// A file written piece by piece that takes the place of the old one only at `commit`: written
// to a new file beside it, flushed, then renamed over it. Dropped without a commit, it leaves
// the old file as it was and no new file behind.
class IReplacementWriter {
public:
    virtual ~IReplacementWriter() = default;
    virtual SystemError write(QByteArrayView bytes) = 0;
    virtual SystemError commit() = 0;
};

// A file read in pieces where the reader wants them, so that a large one is not held whole.
class IPieceReader {
public:
    virtual ~IPieceReader() = default;
    virtual qint64 size() const = 0;
    // Appends up to `n` bytes from `offset` to `into`; fewer only at the end of the file.
    virtual SystemError readAt(qint64 offset, qsizetype n, QByteArray& into) = 0;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    virtual bool directoryExists(const QString& path) const = 0;
    virtual bool fileExists(const QString& path) const = 0;
    // INVALID_FILE_ATTRIBUTES when nothing is there.
    virtual uint32_t attributes(const QString& path) const = 0;
    // Sets read-only or clears it (the only attribute the host can hold); a missing path fails.
    virtual SystemError setAttributes(const QString& path, uint32_t attributes) = 0;
    // Attributes, size and last-write time of one file or folder; false when it is not there.
    virtual bool entryInfo(const QString& path, DirectoryEntry& entry) const = 0;
    // Lists a folder in one pass, without "." and "..", in no particular order.
    virtual SystemError
    listDirectory(const QString& path,
                  const std::function<void(const DirectoryEntry&)>& visit) const = 0;
    // Whether listDirectory may run on several threads at once, beside the other operations.
    virtual bool listsConcurrently() const { return false; }
    // Asks for a regular file's content to be read into memory ahead of its use, from any
    // thread: only a hint, which may do nothing. Never opens anything but a regular file.
    virtual void prefetch(const QString&) const {}

    // Creates one folder; its parent must exist (CreateDirectoryW).
    virtual SystemError createDirectory(const QString& path) = 0;
    // Creates a folder with every missing parent; an existing folder is success.
    virtual SystemError createDirectoryTree(const QString& path) = 0;
    // Removes an empty folder.
    virtual SystemError removeDirectory(const QString& path) = 0;
    // Removes a folder with everything in it, going on past failures; the first failure is
    // returned.
    virtual SystemError removeDirectoryTree(const QString& path) = 0;
    // The shell's permanent deletion: a file, or a folder whatever it holds, read-only
    // entries included.
    virtual SystemError forceDelete(const QString& path) = 0;
    virtual SystemError deleteFile(const QString& path) = 0;
    // Moves a file; fails (183) when `to` exists. Across file systems: copy, then delete.
    virtual SystemError moveFile(const QString& from, const QString& to) = 0;
    // Moves a folder with its content, creating the parents of `to`; fails (183) when `to`
    // exists.
    virtual SystemError moveDirectory(const QString& from, const QString& to) = 0;
    // Copies a file over `to` (created or overwritten). The data goes to a temporary name beside
    // `to` that replaces it only when complete, so a failed or cancelled copy leaves the old
    // `to` intact and no partial file. Last-write time and mode are kept. A source that another
    // process holds a lock on fails with 33; a cancelled copy with 1235. A failure to open or
    // read the source is marked SystemError::sourceSide.
    virtual SystemError copyFile(const QString& from, const QString& to,
                                 const CopyOptions& options) = 0;

    // Reads a whole file. `opened` tells "cannot be opened" from a failure once open.
    virtual SystemError readWholeFile(const QString& path, QByteArray& content,
                                      bool* opened = nullptr) const = 0;
    // Opens a file to read in pieces; nothing, with `error`, when it cannot be read. By default
    // the file is read whole and served from memory.
    virtual std::unique_ptr<IPieceReader> readInPieces(const QString& path, SystemError& error,
                                                       bool* opened = nullptr) const;
    // Gives the file `path` the content `bytes`: written to a new file beside it, flushed to the
    // disk, then renamed over the old one. A failure at any step leaves the old file as it was
    // and no new file behind.
    virtual SystemError replaceFileContent(const QString& path, const QByteArray& bytes) = 0;
    // The same, written as it comes: a large file need not be held whole. By default the pieces
    // are gathered and handed to replaceFileContent at the commit.
    virtual std::unique_ptr<IReplacementWriter> replaceFileWriter(const QString& path);
    // Flushes everything written to the file system that holds `path` to its disk.
    virtual SystemError flushFileSystem(const QString& path) = 0;
};

// Maps a Windows-dialect path to the host; empty when nothing maps it.
using HostPathMapper = std::function<QString(const QString& windowsPath)>;

class HostFileSystem final : public IFileSystem {
public:
    explicit HostFileSystem(HostPathMapper toHost) : m_toHost(std::move(toHost)) {}

    bool directoryExists(const QString& path) const override;
    bool fileExists(const QString& path) const override;
    uint32_t attributes(const QString& path) const override;
    SystemError setAttributes(const QString& path, uint32_t attributes) override;
    bool entryInfo(const QString& path, DirectoryEntry& entry) const override;
    SystemError
    listDirectory(const QString& path,
                  const std::function<void(const DirectoryEntry&)>& visit) const override;
    bool listsConcurrently() const override { return true; }
    void prefetch(const QString& path) const override;
    SystemError createDirectory(const QString& path) override;
    SystemError createDirectoryTree(const QString& path) override;
    SystemError removeDirectory(const QString& path) override;
    SystemError removeDirectoryTree(const QString& path) override;
    SystemError forceDelete(const QString& path) override;
    SystemError deleteFile(const QString& path) override;
    SystemError moveFile(const QString& from, const QString& to) override;
    SystemError moveDirectory(const QString& from, const QString& to) override;
    SystemError copyFile(const QString& from, const QString& to,
                         const CopyOptions& options) override;
    SystemError readWholeFile(const QString& path, QByteArray& content,
                              bool* opened = nullptr) const override;
    std::unique_ptr<IPieceReader> readInPieces(const QString& path, SystemError& error,
                                               bool* opened = nullptr) const override;
    SystemError replaceFileContent(const QString& path, const QByteArray& bytes) override;
    std::unique_ptr<IReplacementWriter> replaceFileWriter(const QString& path) override;
    SystemError flushFileSystem(const QString& path) override;

private:
    HostPathMapper m_toHost;
};

} // namespace zembra
