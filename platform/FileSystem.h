#pragma once

#include "platform/PathDialect.h"
#include "platform/SystemError.h"

#include <QString>

namespace zembra {

// File and folder primitives on Windows-dialect paths. The host implementation maps each path
// through the drive table; a path that no drive maps fails with "path not found".
class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    virtual bool directoryExists(const QString& path) const = 0;
    virtual bool fileExists(const QString& path) const = 0;
    // Creates one folder; its parent must exist (CreateDirectoryW).
    virtual SystemError createDirectory(const QString& path) = 0;
    virtual SystemError deleteFile(const QString& path) = 0;
    // Reads a whole file. `opened` tells "cannot be opened" from a failure once open.
    virtual SystemError readWholeFile(const QString& path, QByteArray& content,
                                      bool* opened = nullptr) const = 0;
    // Gives the file `path` the content `bytes`: written to a new file beside it, flushed to the
    // disk, then renamed over the old one. A failure at any step leaves the old file as it was
    // and no new file behind.
    virtual SystemError replaceFileContent(const QString& path, const QByteArray& bytes) = 0;
};

class HostFileSystem final : public IFileSystem {
public:
    // `drives` must outlive this object (the Platform owns both).
    explicit HostFileSystem(const DriveTable& drives) : m_drives(drives) {}

    bool directoryExists(const QString& path) const override;
    bool fileExists(const QString& path) const override;
    SystemError createDirectory(const QString& path) override;
    SystemError deleteFile(const QString& path) override;
    SystemError readWholeFile(const QString& path, QByteArray& content,
                              bool* opened = nullptr) const override;
    SystemError replaceFileContent(const QString& path, const QByteArray& bytes) override;

private:
    const DriveTable& m_drives;
};

} // namespace zembra
