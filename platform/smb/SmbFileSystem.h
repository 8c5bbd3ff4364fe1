#pragma once

#include "platform/FileSystem.h"
#include "platform/smb/SmbClient.h"

#include <functional>

namespace zembra {

// Finds the share session and URL of a Windows-dialect path; empty for a path the SMB client
// does not serve.
using SmbLocator = std::function<SmbTarget(const QString& windowsPath)>;

// One end of a copy: a file on a share, or else a host file (its path as the system calls take
// it).
struct CopyEnd {
    QByteArray hostPath;
    SmbTarget smb;
};

// A server on Linux answers "not found" for a path below its share longer than it takes on its
// own disk, although the folders on the way are there: such an answer for `url` is turned into
// the host's "file name too long" (one path the destination cannot take, not a share that is
// gone). Any other answer comes back as it is.
SystemError beyondShareReach(const SmbTarget& target, const QByteArray& url, SystemError error);

// Copies a file of which at least one end lies on a share, as IFileSystem::copyFile does: the
// data goes to a part file beside the target that takes its place only when complete, the
// last-write time and the read-only attribute come along. `replace` false fails with 183 when
// the target exists.
SystemError copyAcross(const CopyEnd& from, const CopyEnd& to, const CopyOptions& options,
                       bool replace);

// The file and folder primitives on shares that the SMB client reaches, with the semantics of
// IFileSystem. Every path given must be one that `locate` serves.
class SmbFileSystem final : public IFileSystem {
public:
    explicit SmbFileSystem(SmbLocator locate) : m_locate(std::move(locate)) {}

    bool directoryExists(const QString& path) const override;
    bool fileExists(const QString& path) const override;
    uint32_t attributes(const QString& path) const override;
    SystemError setAttributes(const QString& path, uint32_t attributes) override;
    bool entryInfo(const QString& path, DirectoryEntry& entry) const override;
    SystemError
    listDirectory(const QString& path,
                  const std::function<void(const DirectoryEntry&)>& visit) const override;
    bool listsConcurrently() const override { return true; }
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
    SystemError replaceFileContent(const QString& path, const QByteArray& bytes) override;
    SystemError flushFileSystem(const QString& path) override;

private:
    SmbTarget locate(const QString& path) const;
    // What the share says of `path`; false when it is not there or cannot be asked.
    bool statOf(const QString& path, struct stat& st) const;
    SmbLocator m_locate;
};

} // namespace zembra
