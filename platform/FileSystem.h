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
};

class HostFileSystem final : public IFileSystem {
public:
    // `drives` must outlive this object (the Platform owns both).
    explicit HostFileSystem(const DriveTable& drives) : m_drives(drives) {}

    bool directoryExists(const QString& path) const override;
    bool fileExists(const QString& path) const override;
    SystemError createDirectory(const QString& path) override;

private:
    const DriveTable& m_drives;
};

} // namespace zembra
