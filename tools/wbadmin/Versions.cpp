#include "tools/wbadmin/Versions.h"

#include "tools/wbadmin/Console.h"
#include "tools/wbadmin/RunLock.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <time.h>
#include <unistd.h>

namespace zembra::wbadmin {

namespace {

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool hasManifest(TargetFolder& version) {
    char buf[64] = {};
    const ptrdiff_t n = version.readStart(kManifestName, buf, sizeof buf - 1);
    const size_t magic = std::strlen(kManifestMagic);
    return n > ptrdiff_t(magic) && std::memcmp(buf, kManifestMagic, magic) == 0 &&
           buf[magic] == '\n';
}

QString text(const std::string& s) {
    return QFile::decodeName(QByteArray::fromStdString(s));
}

// Whether "delete backup" must leave the version `v` in `folder` because a backup may be
// writing it.
bool beingWritten(TargetFolder& folder, const ImageStore::Version& v) {
    if (folder.hasLocks()) {
        // A running backup holds its unfinished version locked. Where the file system has no
        // such locks, an unfinished version is left while a backup of this user runs.
        const int lockErr = folder.tryLock();
        return lockErr != 0 && (lockErr == EWOULDBLOCK || (!v.complete && !RunLock::isFree()));
    }
    // A share has no such locks, and nothing writes a complete version. Only this computer's
    // backups write below its folder, and the run lock serialises those of this user: while it
    // is held, an unfinished version is left. Otherwise a writer may still be another user of
    // this computer (or a run under another run lock). It holds its partial manifest open, and
    // the server refuses to delete a file that someone holds open (a sharing violation), so the
    // attempt tells; when it succeeds, nobody was writing and the version goes anyway. Only a
    // writer in the moment between making its folder and its manifest is not seen: its next
    // step then fails and it ends with an error, leaving nothing that looks complete.
    if (v.complete)
        return false;
    if (!RunLock::isFree())
        return true;
    return folder.removeFile(kPartialManifestName) == EBUSY;
}

} // namespace

bool isVersionName(std::string_view n) {
    // "Backup yyyy-mm-dd hhmmss"
    return n.size() == 24 && n.substr(0, 7) == "Backup " && allDigits(n.substr(7, 4)) &&
           n[11] == '-' && allDigits(n.substr(12, 2)) && n[14] == '-' &&
           allDigits(n.substr(15, 2)) && n[17] == ' ' && allDigits(n.substr(18, 6));
}

std::string versionNameFor(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("'Backup 'yyyy-MM-dd HHmmss")).toStdString();
}

bool isImageFileName(std::string_view n) {
    if (n == kManifestName || n == kPartialManifestName)
        return true;
    const bool letter = !n.empty() && n[0] >= 'A' && n[0] <= 'Z';
    return letter && (n.substr(1) == ".tar" || n.substr(1) == ".tar.zst");
}

std::string machineFolderName() {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return "Zembra";
    const std::string name(host);
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       std::none_of(name.begin(), name.end(), [](char c) {
                           return c == '/' || c == '\\' || (unsigned char)c < 0x20;
                       });
    return plain ? name : "Zembra";
}

std::unique_ptr<ImageStore> ImageStore::open(std::unique_ptr<TargetFolder> target, bool create,
                                             int* err, QString* which) {
    // The target folder itself is the user's choice; nothing below it is followed as a link.
    std::unique_ptr<TargetFolder> folder = std::move(target);
    for (const std::string& level : {std::string(kImageRootName), machineFolderName()}) {
        *which = folder->pathOf(level);
        if (create) {
            const int made = folder->makeFolder(level);
            if (made != 0 && made != EEXIST) {
                *err = made;
                return nullptr;
            }
        }
        folder = folder->openFolder(level, err);
        if (!folder)
            return nullptr;
    }
    *err = 0;
    return std::unique_ptr<ImageStore>(new ImageStore(std::move(folder)));
}

std::vector<ImageStore::Version> ImageStore::versions() const {
    std::vector<Version> out;
    int err = 0;
    for (TargetFolder::Entry& e : m_folder->list(&err)) {
        if (!isVersionName(e.name) || e.kind != TargetFolder::Kind::Folder)
            continue;
        int openErr = 0;
        const std::unique_ptr<TargetFolder> version = m_folder->openFolder(e.name, &openErr);
        const bool complete = version && hasManifest(*version);
        out.push_back({std::move(e.name), complete});
    }
    std::sort(out.begin(), out.end(),
              [](const Version& a, const Version& b) { return a.name > b.name; });
    return out;
}

std::unique_ptr<VersionWriter> VersionWriter::create(ImageStore& store, int* err) {
    TargetFolder& parent = store.folder();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const std::string name = versionNameFor(now);
        *err = parent.makeFolder(name);
        if (*err != 0) {
            if (*err != EEXIST)
                return nullptr;
            // Names go by the second: a run in the same second as the last one takes the next.
            const long ms = 1000 - now.time().msec() + 5;
            const timespec wait{0, ms * 1000000L};
            ::nanosleep(&wait, nullptr);
            continue;
        }
        std::unique_ptr<TargetFolder> folder = parent.openFolder(name, err);
        if (folder && folder->hasLocks())
            *err = folder->tryLock();
        if (!folder || *err != 0) {
            folder.reset();
            parent.removeFolder(name);
            return nullptr;
        }
        std::unique_ptr<VersionWriter> writer(new VersionWriter(parent, std::move(folder), name));
        writer->m_manifest = writer->createFile(kPartialManifestName, err);
        if (!writer->m_manifest)
            return nullptr; // the writer removes the folder as it goes
        return writer;
    }
    return nullptr;
}

VersionWriter::~VersionWriter() {
    discard();
}

std::unique_ptr<TargetFile> VersionWriter::createFile(const std::string& name, int* err) {
    std::unique_ptr<TargetFile> file = m_folder->createFile(name, err);
    if (file)
        m_files.push_back(name);
    return file;
}

int VersionWriter::commit(const std::string& manifest) {
    if (const int err = m_manifest->write(manifest.data(), manifest.size()); err != 0)
        return err;
    const int finished = m_manifest->finish();
    m_manifest.reset();
    if (finished != 0)
        return finished;
    // From the rename on, the version is complete.
    if (const int err = m_folder->rename(kPartialManifestName, kManifestName); err != 0)
        return err;
    for (std::string& f : m_files)
        if (f == kPartialManifestName)
            f = kManifestName;
    m_done = true;
    m_folder->sync();
    m_store.sync();
    m_folder.reset();
    return 0;
}

void VersionWriter::discard() {
    if (m_done)
        return;
    m_done = true;
    m_manifest.reset();
    for (auto it = m_files.rbegin(); it != m_files.rend(); ++it)
        m_folder->removeFile(*it);
    // The folder goes while it is still held, so that no deletion takes it half way.
    m_store.removeFolder(m_name);
    m_folder.reset();
}

DeleteCounts deleteVersions(ImageStore& store, int keep,
                            const std::function<void(const QString&)>& say,
                            const std::function<void(const QString&)>& error) {
    DeleteCounts counts;
    int completeSeen = 0;
    for (const ImageStore::Version& v : store.versions()) {
        if (v.complete && completeSeen++ < keep) {
            ++counts.kept;
            continue;
        }
        int err = 0;
        const std::unique_ptr<TargetFolder> folder = store.folder().openFolder(v.name, &err);
        if (!folder) {
            if (err != ENOENT) {
                error(QStringLiteral("The backup version %1 cannot be opened: %2")
                          .arg(text(v.name), errnoText(err)));
                ++counts.failed;
            }
            continue;
        }
        if (beingWritten(*folder, v)) {
            say(QStringLiteral("The backup version %1 is being written and is left.")
                    .arg(text(v.name)));
            ++counts.kept;
            continue;
        }
        say(QStringLiteral("Deleting the backup version %1%2...")
                .arg(text(v.name), v.complete ? QString() : QStringLiteral(" (unfinished)")));
        // The manifest goes first: an interrupted deletion leaves an unfinished version, never a
        // complete one with archives missing.
        std::vector<TargetFolder::Entry> entries = folder->list(&err);
        std::stable_partition(entries.begin(), entries.end(),
                              [](const TargetFolder::Entry& e) { return e.name == kManifestName; });
        bool ok = true;
        for (const TargetFolder::Entry& e : entries) {
            if (!isImageFileName(e.name))
                continue;
            if (const int removed = folder->removeFile(e.name); removed != 0 && removed != ENOENT) {
                error(QStringLiteral("%1 cannot be deleted: %2")
                          .arg(folder->pathOf(e.name), errnoText(removed)));
                ok = false;
            }
        }
        if (!ok) {
            ++counts.failed;
            continue;
        }
        const int removed = store.folder().removeFolder(v.name);
        if (removed == ENOTEMPTY || removed == EEXIST) {
            say(QStringLiteral("The folder %1 holds files that the backup did not make; it "
                               "is left with them.")
                    .arg(text(v.name)));
        } else if (removed != 0 && removed != ENOENT) {
            error(
                QStringLiteral("%1 cannot be deleted: %2").arg(folder->path(), errnoText(removed)));
            ++counts.failed;
            continue;
        }
        ++counts.deleted;
    }
    return counts;
}

} // namespace zembra::wbadmin
