// The file-system primitives on SMB shares, and the copies between a share and the host.
#include "platform/smb/SmbFileSystem.h"

#include "platform/PathDialect.h"

#include <QList>

#include <cerrno>
#include <climits>

namespace zembra {

namespace {

// The piece a whole-file read asks for at a time.
constexpr qint64 kChunk = qint64(4) << 20;

// A path the locator does not map to a share is answered as Windows' path-not-found, before any
// session is touched.
SystemError notServed() {
    return systemError(WinError::PathNotFound);
}

QString lastName(const QString& windowsPath) {
    QString path = windowsPath;
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return fileNameOf(path);
}

// libsmbclient reports the DOS read-only attribute as a missing owner write bit and hidden as
// the others' execute bit.
uint32_t attributesOf(const struct stat& st, const QString& name) {
    // A leading dot also counts as hidden. When no bit is set the result is FILE_ATTRIBUTE_NORMAL,
    // which Windows uses only on its own. Example: a writable file .x gives HIDDEN alone, and a
    // writable file x gives NORMAL.
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (name.startsWith(QLatin1Char('.')) || (st.st_mode & S_IXOTH) != 0)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

qint64 writeTimeMs(const struct stat& st) {
    // Sub-millisecond nanoseconds are dropped: 10 s and 2999999 ns give 10002 ms.
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

void fillEntry(const struct stat& st, const QString& name, DirectoryEntry& entry) {
    entry.name = name;
    entry.attributes = attributesOf(st, name);
    // Folders report size 0 whatever st_size the server gives, and share entries are never marked
    // as links.
    entry.size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    entry.lastWriteMs = writeTimeMs(st);
    entry.device = uint64_t(st.st_dev);
    entry.inode = uint64_t(st.st_ino);
    entry.link = LinkKind::None;
}

// The URL of the folder that holds `url`; empty at the share root.
QByteArray parentUrl(const SmbTarget& target) {
    const QByteArray& root = target.session->shareUrl();
    if (target.url.size() <= root.size())
        return {};
    return target.url.left(target.url.lastIndexOf('/'));
}

bool exists(const SmbTarget& target, const QByteArray& url) {
    struct stat st {};
    // Any stat failure, not only not-found, counts as absent.
    return !target.session->stat(url, st).failed();
}

SystemError makeTree(SmbSession& session, const QByteArray& url, const QByteArray& root) {
    SystemError error = session.makeDirectory(url);
    if (error.code == WinError::FileNotFound && url.size() > root.size()) {
        if (SystemError parent = makeTree(session, url.left(url.lastIndexOf('/')), root);
            parent.failed())
            return parent;
        error = session.makeDirectory(url);
    }
    // An existing entry, or any failure at or above the share root, is checked with stat: a folder
    // there counts as success, and anything else as EEXIST.
    if (error.code == WinError::AlreadyExists || (error.failed() && url.size() <= root.size())) {
        struct stat st {};
        if (!session.stat(url, st).failed())
            return S_ISDIR(st.st_mode) ? SystemError{} : systemErrorFromErrno(EEXIST);
    }
    // A missing folder on the way is PathNotFound in Windows' terms.
    if (error.code == WinError::FileNotFound)
        error.code = WinError::PathNotFound;
    return error;
}

// A Linux server resolves a path below its share as one string on its own disk, and answers
// "not found" for a path longer than that takes (PATH_MAX, less its share's own folder) although
// the folders on the way are there. Beyond this many bytes below the share, such an answer with
// the folders within reach there is the one path the destination cannot take ("file name too
// long", as Windows says), not a share or a folder that is gone.
constexpr qsizetype kServerReach = PATH_MAX - NAME_MAX - 1;

} // namespace

SystemError beyondShareReach(const SmbTarget& target, const QByteArray& url, SystemError error) {
    // Only not-found answers for URLs more than kServerReach bytes below the share are
    // reconsidered.
    if (error.code != WinError::FileNotFound && error.code != WinError::PathNotFound)
        return error;
    const qsizetype root = target.session->shareUrl().size();
    if (url.size() - root <= kServerReach)
        return error;
    // The last '/' within reach marks the deepest folder the server can still resolve. If that
    // folder exists, the length is blamed. Example: with a reach of 100 and a URL 150 bytes below
    // the share, the prefix up to the last slash in its first 100 bytes is stat'ed. A result at or
    // before root means no folder lies within reach.
    const qsizetype within = url.lastIndexOf('/', root + kServerReach);
    if (within <= root || !exists(target, url.left(within)))
        return error;
    SystemError tooLong = systemErrorFromErrno(ENAMETOOLONG);
    // Which end of a copy failed is carried over to the new error.
    tooLong.sourceSide = error.sourceSide;
    return tooLong;
}

namespace {

SystemError beyondReach(const SmbTarget& target, const QByteArray& url, SystemError error) {
    return beyondShareReach(target, url, std::move(error));
}

// Removes `url` with everything below it, going on past failures; `force` clears read-only
// attributes that stand in the way.
void removeTree(SmbSession& session, const QByteArray& url, bool isFolder, bool force,
                SystemError& first) {
    // Only the first failure is kept, so later ones do not hide it.
    const auto keep = [&first](const SystemError& error) {
        if (error.failed() && !first.failed())
            first = error;
    };
    if (!isFolder) {
        SystemError error = session.unlink(url);
        // With force only, a file that refuses deletion is made writable and tried once more; if
        // that setReadOnly fails, the access-denied error stands.
        if (error.code == WinError::AccessDenied && force &&
            !session.setReadOnly(url, false).failed())
            error = session.unlink(url);
        keep(error);
        return;
    }
    // Children are collected before any is removed, so nothing changes the folder while it is
    // being listed. A failed listing is kept, but removal of the folder is still tried.
    QList<std::pair<QByteArray, bool>> entries;
    keep(session.list(url, [&](const QString& name, const struct stat& st) {
        entries.append({smbUrlBelow(url, name), S_ISDIR(st.st_mode)});
    }));
    for (const auto& [child, folder] : std::as_const(entries))
        removeTree(session, child, folder, force, first);
    // The folder goes last. If a child survived, this fails too, and its error is kept only when
    // none came before.
    SystemError error = session.removeDirectory(url);
    if (error.code == WinError::AccessDenied && force && !session.setReadOnly(url, false).failed())
        error = session.removeDirectory(url);
    keep(error);
}

} // namespace

SmbTarget SmbFileSystem::locate(const QString& path) const {
    return m_locate(path);
}

bool SmbFileSystem::statOf(const QString& path, struct stat& st) const {
    const SmbTarget target = locate(path);
    return target && !target.session->stat(target.url, st).failed();
}

bool SmbFileSystem::directoryExists(const QString& path) const {
    struct stat st {};
    return statOf(path, st) && S_ISDIR(st.st_mode);
}

bool SmbFileSystem::fileExists(const QString& path) const {
    struct stat st {};
    return statOf(path, st) && !S_ISDIR(st.st_mode);
}

uint32_t SmbFileSystem::attributes(const QString& path) const {
    struct stat st {};
    // The name for the dot-prefixed hidden rule comes from the path given, not from the server.
    return statOf(path, st) ? attributesOf(st, lastName(path)) : INVALID_FILE_ATTRIBUTES;
}

SystemError SmbFileSystem::setAttributes(const QString& path, uint32_t attributes) {
    const SmbTarget target = locate(path);
    if (!target)
        return notServed();
    struct stat st {};
    if (SystemError error = target.session->stat(target.url, st); error.failed())
        return error;
    // Only the read-only bit is applied; hidden and other bits are ignored. No request goes out
    // when the share already shows the wanted state.
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly == ((st.st_mode & S_IWUSR) == 0))
        return {};
    return target.session->setReadOnly(target.url, readOnly);
}

bool SmbFileSystem::entryInfo(const QString& path, DirectoryEntry& entry) const {
    struct stat st {};
    if (!statOf(path, st))
        return false;
    fillEntry(st, lastName(path), entry);
    return true;
}

SystemError
SmbFileSystem::listDirectory(const QString& path,
                             const std::function<void(const DirectoryEntry&)>& visit) const {
    const SmbTarget target = locate(path);
    if (!target)
        return notServed();
    // One entry is refilled for each name, so visit must copy what it keeps beyond its own call.
    DirectoryEntry entry;
    return beyondReach(
        target, target.url,
        target.session->list(target.url, [&](const QString& name, const struct stat& st) {
            fillEntry(st, name, entry);
            visit(entry);
        }));
}

SystemError SmbFileSystem::createDirectory(const QString& path) {
    const SmbTarget target = locate(path);
    if (!target)
        return notServed();
    // Unlike createDirectoryTree, a missing parent is not made. FileNotFound becomes PathNotFound
    // before the length check, which accepts either code.
    SystemError error = target.session->makeDirectory(target.url);
    if (error.code == WinError::FileNotFound)
        error.code = WinError::PathNotFound;
    return beyondReach(target, target.url, error);
}

SystemError SmbFileSystem::createDirectoryTree(const QString& path) {
    const SmbTarget target = locate(path);
    if (!target)
        return notServed();
    return beyondReach(target, target.url,
                       makeTree(*target.session, target.url, target.session->shareUrl()));
}

SystemError SmbFileSystem::removeDirectory(const QString& path) {
    const SmbTarget target = locate(path);
    return target ? target.session->removeDirectory(target.url) : notServed();
}

SystemError SmbFileSystem::removeDirectoryTree(const QString& path) {
    const SmbTarget target = locate(path);
    if (!target)
        return notServed();
    struct stat st {};
    if (SystemError error = target.session->stat(target.url, st); error.failed())
        return error;
    // A file is refused with ENOTDIR. Removal runs without force, so read-only entries remain; the
    // rest is still tried and the first failure returned.
    if (!S_ISDIR(st.st_mode))
        return systemErrorFromErrno(ENOTDIR);
    SystemError first;
    removeTree(*target.session, target.url, true, false, first);
    return first;
}

SystemError SmbFileSystem::forceDelete(const QString& path) {
    const SmbTarget target = locate(path);
    if (!target)
        return notServed();
    struct stat st {};
    if (SystemError error = target.session->stat(target.url, st); error.failed())
        return error;
    SystemError first;
    // Files and folders alike, with force, so read-only entries are made writable before a second
    // try.
    removeTree(*target.session, target.url, S_ISDIR(st.st_mode), true, first);
    return first;
}

SystemError SmbFileSystem::deleteFile(const QString& path) {
    const SmbTarget target = locate(path);
    return target ? beyondReach(target, target.url, target.session->unlink(target.url))
                  : notServed();
}

SystemError SmbFileSystem::moveFile(const QString& from, const QString& to) {
    const SmbTarget source = locate(from);
    const SmbTarget target = locate(to);
    if (!source || !target)
        return notServed();
    // Two sessions cannot rename between them. The file is copied without replacing, and the
    // source is unlinked only after the copy succeeds; a failed unlink leaves both files.
    if (source.session != target.session) {
        SystemError error = copyAcross({{}, source}, {{}, target}, CopyOptions{}, false);
        return error.failed() ? error : source.session->unlink(source.url);
    }
    // The server's rename replaces an existing target; a move must not.
    if (exists(target, target.url))
        return systemErrorFromErrno(EEXIST);
    SystemError error = source.session->rename(source.url, target.url);
    // A not-found while the source still exists is put down to the target's folder and reported as
    // PathNotFound.
    if (error.code == WinError::FileNotFound && exists(source, source.url))
        error.code = WinError::PathNotFound;
    return error;
}

SystemError SmbFileSystem::moveDirectory(const QString& from, const QString& to) {
    const SmbTarget source = locate(from);
    const SmbTarget target = locate(to);
    if (!source || !target)
        return notServed();
    // Folders move only by rename within one session.
    if (source.session != target.session)
        return systemError(WinError::NotSupported);
    struct stat st {};
    // A missing source fails here, before any folder on the target side is made.
    if (SystemError error = source.session->stat(source.url, st); error.failed())
        return error;
    // Unlike moveFile, missing parent folders of the target are made first; parentUrl is empty
    // only when the target is the share root itself.
    if (const QByteArray parent = parentUrl(target); !parent.isEmpty())
        if (SystemError error = makeTree(*target.session, parent, target.session->shareUrl());
            error.failed())
            return error;
    if (exists(target, target.url))
        return systemErrorFromErrno(EEXIST);
    return source.session->rename(source.url, target.url);
}

SystemError SmbFileSystem::copyFile(const QString& from, const QString& to,
                                    const CopyOptions& options) {
    const SmbTarget source = locate(from);
    const SmbTarget target = locate(to);
    if (!source || !target) {
        SystemError error = notServed();
        // sourceSide tells the caller which end the locator did not serve.
        error.sourceSide = !source;
        return error;
    }
    return copyAcross({{}, source}, {{}, target}, options, true);
}

SystemError SmbFileSystem::readWholeFile(const QString& path, QByteArray& content,
                                         bool* opened) const {
    // opened separates a file that cannot be opened from one that fails while being read.
    if (opened)
        *opened = false;
    content.clear();
    const SmbTarget target = locate(path);
    if (!target)
        return notServed();
    SmbSession::File file;
    if (SystemError error = target.session->open(target.url, O_RDONLY, file); error.failed())
        return beyondReach(target, target.url, error);
    if (opened)
        *opened = true;
    for (;;) {
        const qsizetype at = content.size();
        // The buffer grows by kChunk before each read and is trimmed to what arrived; a read of 0
        // ends it. Example: if each read returns all it can, a 5 MiB file reads 4 MiB, then 1 MiB,
        // then 0, leaving 5 MiB.
        content.resize(at + kChunk);
        qint64 got = 0;
        if (SystemError error = file.read(content.data() + at, kChunk, got); error.failed()) {
            // Any read failure leaves content empty, never partly filled.
            content.clear();
            return error;
        }
        content.resize(at + got);
        if (got == 0)
            return {};
    }
}

SystemError SmbFileSystem::replaceFileContent(const QString& path, const QByteArray& bytes) {
    const SmbTarget target = locate(path);
    if (!target)
        return notServed();
    SmbSession& session = *target.session;
    // The bytes go to a sibling file that is then renamed over the target, so the target keeps its
    // old content until the new bytes are written and closed.
    const QByteArray temp = target.url + ".zembra-new";
    SmbSession::File file;
    if (SystemError error = session.open(temp, O_WRONLY | O_CREAT | O_TRUNC, file); error.failed())
        return beyondReach(target, temp, error);
    SystemError error = file.writeAll(bytes.constData(), bytes.size());
    // close runs even after a failed write, and its error counts only when the write succeeded.
    if (SystemError closed = file.close(); !error.failed())
        error = closed;
    if (!error.failed())
        error = session.rename(temp, target.url);
    // On any failure the temporary file is removed, and the result of that removal is ignored.
    if (error.failed())
        session.unlink(temp);
    return error;
}

SystemError SmbFileSystem::flushFileSystem(const QString& path) {
    // The server has the data once a file is closed; the client has no flush of a whole share.
    // What is left is the times the helper may still be setting, and that the share still
    // answers.
    const SmbTarget target = locate(path);
    if (!target)
        return notServed();
    // A late failure from the helper's pending work is reported first. Otherwise the share root,
    // with a trailing slash, is stat'ed, and that answer is returned.
    if (SystemError late = target.session->finishPending(); late.failed())
        return late;
    struct stat st {};
    return target.session->stat(target.session->shareUrl() + '/', st);
}

} // namespace zembra
