#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace zembra {
class SmbSession;
}

namespace zembra::wbadmin {

// Whether `name` names one entry of a folder: not empty, not "." or "..", no separator of the
// host or of a share, no zero byte. Every name an operation below takes must be one; a name
// listed on the target that is not one is never handed out.
bool isSingleName(std::string_view name);

// A file of the target while the tool writes it. Failures are errno values.
class TargetFile {
public:
    virtual ~TargetFile() = default;
    // Writes all of `data`; 0 or an errno.
    virtual int write(const char* data, size_t size) = 0;
    // Puts what was written on the storage and closes the file; 0 or an errno. Nothing may be
    // written after it.
    virtual int finish() = 0;
};

// A folder of the target held by the tool: a host folder held open (names resolved from its
// handle without following links) or a folder on a share reached by the SMB client. Names are
// host bytes; failures are errno values.
class TargetFolder {
public:
    enum class Kind { Folder, File, Other };
    struct Entry {
        std::string name;
        Kind kind = Kind::Other;
    };

    virtual ~TargetFolder() = default;
    // For messages: the host path, or the share path in the Windows form.
    virtual const QString& path() const = 0;
    // The message form of an entry of this folder.
    virtual QString pathOf(const std::string& name) const = 0;

    virtual std::vector<Entry> list(int* err) = 0;
    // A folder below this one; a link on the host is refused. Null with the errno in `err`.
    virtual std::unique_ptr<TargetFolder> openFolder(const std::string& name, int* err) = 0;
    // A new private folder; EEXIST when the name is taken.
    virtual int makeFolder(const std::string& name) = 0;
    // A new private file, never an existing one. Null with the errno in `err`.
    virtual std::unique_ptr<TargetFile> createFile(const std::string& name, int* err) = 0;
    // The first bytes of a file, at most `size`; -1 when it cannot be read.
    virtual ptrdiff_t readStart(const std::string& name, char* data, size_t size) = 0;
    // The entry itself goes, never what a link of that name points to.
    virtual int removeFile(const std::string& name) = 0;
    virtual int removeFolder(const std::string& name) = 0;
    // Within this folder.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Puts the folder's entries on the storage.
    virtual int sync() = 0;

    // Whether the storage has advisory locks on folders (a host file system does, a share
    // does not).
    virtual bool hasLocks() const = 0;
    // Takes the exclusive lock on this folder for as long as the object lives: 0, EWOULDBLOCK
    // when someone else holds it, or another errno.
    virtual int tryLock() = 0;
    // The bytes still free for this user; nothing when the storage does not say.
    virtual std::optional<uint64_t> freeBytes() = 0;
    // The device and inode of a host folder, so that an image can leave the target out.
    virtual bool hostIdentity(dev_t* device, ino_t* inode) const = 0;
};

// The host folder `hostPath` (the user's choice: a link to it is followed). Null with the errno
// in `err`.
std::unique_ptr<TargetFolder> openHostFolder(const QString& hostPath, int* err);

// The folder `url` on the share of `session`, shown as `shownPath`. Null with the errno in
// `err` (ENOTDIR when it is a file).
std::unique_ptr<TargetFolder> openShareFolder(std::shared_ptr<SmbSession> session,
                                              const QByteArray& url, const QString& shownPath,
                                              int* err);

} // namespace zembra::wbadmin
