#pragma once

#include "platform/FileSystem.h"
#include "platform/smb/SmbFileSystem.h"

namespace zembra {

// The file system the program uses: a path on a share that the SMB client serves goes to the
// client, every other path to the host, so that the callers never know which of the two they
// talk to. A copy or a move between the two goes through the client's copy.
class RoutedFileSystem final : public IFileSystem {
public:
    RoutedFileSystem(HostPathMapper toHost, SmbLocator locate);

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
    bool onShare(const QString& path) const;
    const IFileSystem& pick(const QString& path) const;
    IFileSystem& pick(const QString& path);
    // The end of a copy for a path, on a share or on the host.
    CopyEnd end(const QString& path) const;

    HostPathMapper m_toHost;
    SmbLocator m_locate;
    HostFileSystem m_host;
    SmbFileSystem m_smb;
};

} // namespace zembra
