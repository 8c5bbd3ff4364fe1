/*
 * Sends each file operation to one of two file systems chosen by path: the SMB client's when the
 * path begins with two backslashes and the locator finds a share for it, the host's otherwise.
 * Most methods only forward through pick. Copies and moves whose ends lie on different sides go
 * through end(), which describes each end as a located share or a host path, and then through
 * copyAcross. The mapper and locator are kept here as well so the router can consult them itself
 * after handing them to the two file systems.
 */
#include "platform/RoutedFileSystem.h"

#include "platform/HostNames.h"

namespace zembra {

// m_toHost and m_locate are copied before toHost and locate are moved only because they are
// declared before m_host and m_smb; declaring them after would copy from moved-from values.
RoutedFileSystem::RoutedFileSystem(HostPathMapper toHost, SmbLocator locate)
    : m_toHost(toHost), m_locate(locate), m_host(std::move(toHost)), m_smb(std::move(locate)) {}

bool RoutedFileSystem::onShare(const QString& path) const {
    // Only a UNC path can lie on a share; the rest need no look-up.
    return path.startsWith(QLatin1String("\\\\")) && m_locate(path);
}

const IFileSystem& RoutedFileSystem::pick(const QString& path) const {
    // The cast gives both branches of the conditional the same base type, which the two unrelated
    // file system classes would not have on their own.
    return onShare(path) ? static_cast<const IFileSystem&>(m_smb) : m_host;
}

IFileSystem& RoutedFileSystem::pick(const QString& path) {
    return onShare(path) ? static_cast<IFileSystem&>(m_smb) : m_host;
}

// A UNC path is looked up as a share first; only when no share is found is the path mapped to the
// host and turned into the host's dialect. A path that is neither located nor mapped gives an end
// with no share and an empty hostPath, which callers report as PathNotFound.
CopyEnd RoutedFileSystem::end(const QString& path) const {
    CopyEnd end;
    if (path.startsWith(QLatin1String("\\\\")))
        end.smb = m_locate(path);
    if (!end.smb) {
        // An empty result from the mapper means the path has no host location, e.g. a UNC path
        // whose share the table does not list.
        const QString host = m_toHost(path);
        if (!host.isEmpty())
            end.hostPath = dialectToHost(host);
    }
    return end;
}

bool RoutedFileSystem::directoryExists(const QString& path) const {
    return pick(path).directoryExists(path);
}

bool RoutedFileSystem::fileExists(const QString& path) const {
    return pick(path).fileExists(path);
}

uint32_t RoutedFileSystem::attributes(const QString& path) const {
    return pick(path).attributes(path);
}

SystemError RoutedFileSystem::setAttributes(const QString& path, uint32_t attributes) {
    return pick(path).setAttributes(path, attributes);
}

bool RoutedFileSystem::entryInfo(const QString& path, DirectoryEntry& entry) const {
    return pick(path).entryInfo(path, entry);
}

SystemError
RoutedFileSystem::listDirectory(const QString& path,
                                const std::function<void(const DirectoryEntry&)>& visit) const {
    return pick(path).listDirectory(path, visit);
}

void RoutedFileSystem::prefetch(const QString& path) const {
    pick(path).prefetch(path);
}

SystemError RoutedFileSystem::createDirectory(const QString& path) {
    return pick(path).createDirectory(path);
}

SystemError RoutedFileSystem::createDirectoryTree(const QString& path) {
    return pick(path).createDirectoryTree(path);
}

SystemError RoutedFileSystem::removeDirectory(const QString& path) {
    return pick(path).removeDirectory(path);
}

SystemError RoutedFileSystem::removeDirectoryTree(const QString& path) {
    return pick(path).removeDirectoryTree(path);
}

SystemError RoutedFileSystem::forceDelete(const QString& path) {
    return pick(path).forceDelete(path);
}

SystemError RoutedFileSystem::deleteFile(const QString& path) {
    return pick(path).deleteFile(path);
}

SystemError RoutedFileSystem::moveFile(const QString& from, const QString& to) {
    const bool fromShare = onShare(from);
    const bool toShare = onShare(to);
    // Both ends on a share, or both on the host: the side holding them moves the file itself.
    if (fromShare == toShare)
        return fromShare ? m_smb.moveFile(from, to) : m_host.moveFile(from, to);
    const CopyEnd source = end(from);
    const CopyEnd target = end(to);
    // Each end must resolve to a share or a host path before anything is copied.
    if (!source.smb && source.hostPath.isEmpty())
        return systemError(WinError::PathNotFound);
    if (!target.smb && target.hostPath.isEmpty())
        return systemError(WinError::PathNotFound);
    // Between the host and a share a move is a copy that may not replace anything, then the
    // removal of the source.
    if (SystemError error = copyAcross(source, target, CopyOptions{}, false); error.failed())
        return error;
    // The source is deleted only after the copy succeeded, through whichever side holds it; if
    // this deletion fails, the file is left at both ends.
    return pick(from).deleteFile(from);
}

SystemError RoutedFileSystem::moveDirectory(const QString& from, const QString& to) {
    const bool fromShare = onShare(from);
    // A directory is never moved between the host and a share; only a move within one side is
    // passed on.
    if (fromShare != onShare(to))
        return systemError(WinError::NotSupported);
    return fromShare ? m_smb.moveDirectory(from, to) : m_host.moveDirectory(from, to);
}

SystemError RoutedFileSystem::copyFile(const QString& from, const QString& to,
                                       const CopyOptions& options) {
    const CopyEnd source = end(from);
    const CopyEnd target = end(to);
    // With neither end on a share the host copies by itself from the paths as given.
    if (!source.smb && !target.smb)
        return m_host.copyFile(from, to, options);
    if (!source.smb && source.hostPath.isEmpty()) {
        SystemError error = systemError(WinError::PathNotFound);
        // Only a missing source is marked as the source's error; a missing target leaves
        // sourceSide unset.
        error.sourceSide = true;
        return error;
    }
    if (!target.smb && target.hostPath.isEmpty())
        return systemError(WinError::PathNotFound);
    return copyAcross(source, target, options, true);
}

SystemError RoutedFileSystem::readWholeFile(const QString& path, QByteArray& content,
                                            bool* opened) const {
    return pick(path).readWholeFile(path, content, opened);
}

std::unique_ptr<IPieceReader>
RoutedFileSystem::readInPieces(const QString& path, SystemError& error, bool* opened) const {
    return pick(path).readInPieces(path, error, opened);
}

SystemError RoutedFileSystem::replaceFileContent(const QString& path, const QByteArray& bytes) {
    return pick(path).replaceFileContent(path, bytes);
}

std::unique_ptr<IReplacementWriter> RoutedFileSystem::replaceFileWriter(const QString& path) {
    return pick(path).replaceFileWriter(path);
}

SystemError RoutedFileSystem::flushFileSystem(const QString& path) {
    return pick(path).flushFileSystem(path);
}

} // namespace zembra
