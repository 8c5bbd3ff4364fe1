/*
 * Carries out the three verbs for the console. A backup takes the run lock, opens the target
 * folder (a drive's host folder, a share mapped to one, or a share reached through the SMB
 * client), opens each source drive's root, asks for confirmation, opens the image store and a new
 * version, writes one tar archive per drive and commits the version with a manifest listing them.
 * The process-wide stopRequested() flag is checked between steps and handed to the imaging calls;
 * a stop or failure discards the unfinished version. A ShareConnection keeps a share connected
 * until the command returns. Deleting opens the same target without the lock and removes old
 * versions, and stopping asks a running backup to end.
 */
#include "tools/wbadmin/Commands.h"

#include "platform/Platform.h"
#include "platform/Shares.h"
#include "tools/wbadmin/Console.h"
#include "tools/wbadmin/DriveImage.h"
#include "tools/wbadmin/RunLock.h"
#include "tools/wbadmin/TargetFolder.h"
#include "tools/wbadmin/Versions.h"

#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zembra::wbadmin {

namespace {

// Formats a letter as "(C:)", the form used in the plan, progress and summary lines.
QString volumeName(QChar letter) {
    return QStringLiteral("(%1:)").arg(letter);
}

void warn(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// "123", "64K", "10M", "1G" (binary multiples); nothing for anything else.
std::optional<uint64_t> parseRate(QString text) {
    text = text.trimmed().toUpper();
    uint64_t unit = 1;
    if (text.endsWith(QLatin1Char('K')) || text.endsWith(QLatin1Char('M')) ||
        text.endsWith(QLatin1Char('G'))) {
        unit = text.endsWith(QLatin1Char('K'))   ? 1ull << 10
               : text.endsWith(QLatin1Char('M')) ? 1ull << 20
                                                 : 1ull << 30;
        text.chop(1);
    }
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // The suffix test runs after upper-casing, so "64k" works. Values above UINT64_MAX >> 30 are
    // refused, so multiplying by the largest unit, 2^30, cannot overflow. Zero and a bare suffix
    // (empty number) are refused too. Example: "64K" gives 64 * 1024 = 65536.
    if (!ok || value == 0 || value > (UINT64_MAX >> 30))
        return std::nullopt;
    return uint64_t(value) * unit;
}

// Compression is switched off only by "none" or when zstdAvailable() reports false; any other
// unknown value just warns. A bad rate warns and leaves maxBytesPerSecond as it was.
ImageSettings settingsFromEnvironment() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ImageSettings settings;
    const QString compression =
        env.value(QStringLiteral("ZEMBRA_WBADMIN_COMPRESSION")).trimmed().toLower();
    if (compression == QLatin1String("none"))
        settings.compress = false;
    else if (!compression.isEmpty() && compression != QLatin1String("zstd"))
        warn(QStringLiteral("ZEMBRA_WBADMIN_COMPRESSION is \"none\" or \"zstd\"; zstd is used."));
    if (settings.compress && !zstdAvailable()) {
        printLine(QStringLiteral("zstd compression is not available here; the images are "
                                 "written uncompressed."));
        settings.compress = false;
    }
    const QString rate = env.value(QStringLiteral("ZEMBRA_WBADMIN_MAX_RATE"));
    if (!rate.isEmpty()) {
        if (const std::optional<uint64_t> r = parseRate(rate))
            settings.maxBytesPerSecond = *r;
        else
            warn(QStringLiteral("ZEMBRA_WBADMIN_MAX_RATE is a number of bytes (K, M or G may "
                                "follow); there is no limit."));
    }
    return settings;
}

// Holds the connection to a share for as long as the tool works on it.
class ShareConnection {
public:
    ShareConnection() = default;
    // The connection is cancelled only if hold() was called, so an object that was never used does
    // nothing. Callers declare it before the target folder and the store, so those are destroyed
    // first and the share is cancelled last.
    ~ShareConnection() {
        if (m_shares)
            m_shares->cancelConnection(m_name, true);
    }
    ShareConnection(const ShareConnection&) = delete;
    ShareConnection& operator=(const ShareConnection&) = delete;

    // Keeps a pointer, so the IShares object must outlive this connection.
    void hold(IShares& shares, const QString& name) {
        m_shares = &shares;
        m_name = name;
    }

private:
    IShares* m_shares = nullptr;
    QString m_name;
};

// The target folder: a host folder (a drive, or a share that the table maps to one) or a folder
// on a share that the SMB client reaches, with the credentials given. Null after an ERROR line.
std::unique_ptr<TargetFolder> openTarget(const Command& cmd, Platform& platform,
                                         ShareConnection& connection) {
    const BackupTarget& target = cmd.target;
    QString host;
    if (!target.isShare()) {
        host = platform.drives.hostRootOf(target.drive);
        if (host.isEmpty()) {
            printError(QStringLiteral("The backup storage location %1 is not a drive of this "
                                      "computer.")
                           .arg(target.display()));
            return nullptr;
        }
    } else {
        // Both credential pointers are passed only when -user and -password were given together;
        // otherwise both are null.
        const int code =
            platform.shares->addConnection(target.share, cmd.hasCredentials ? &cmd.user : nullptr,
                                           cmd.hasCredentials ? &cmd.password : nullptr);
        if (code != 0) {
            printError(QStringLiteral("The backup storage location %1 cannot be reached: %2")
                           .arg(target.display(), platform.shares->errorText(code)));
            return nullptr;
        }
        // Held as soon as the connection succeeds, so each later failure path in this function
        // still cancels it on the way out.
        connection.hold(*platform.shares, target.share);
        // A share that the table maps to a host folder is opened like a drive below. Only an
        // unmapped share goes through the SMB client, and one with no SMB target is reported as a
        // bad network name.
        host = platform.shares->toHost(target.share);
        if (host.isEmpty()) {
            const SmbTarget smb = platform.shares->smbTarget(target.share);
            if (!smb) {
                printError(
                    QStringLiteral("The backup storage location %1 cannot be reached: %2")
                        .arg(target.display(), platform.shares->errorText(NetError::BadNetName)));
                return nullptr;
            }
            int err = 0;
            std::unique_ptr<TargetFolder> folder =
                openShareFolder(smb.session, smb.url, target.share, &err);
            if (!folder)
                printError(QStringLiteral("The backup storage location %1 cannot be found (%2).")
                               .arg(target.display(), errnoText(err)));
            return folder;
        }
    }
    int err = 0;
    // Drive targets and mapped shares both end here, and the error shows the host path as well as
    // the target.
    std::unique_ptr<TargetFolder> folder = openHostFolder(host, &err);
    if (!folder)
        printError(QStringLiteral("The backup storage location %1 cannot be found (%2: %3).")
                       .arg(target.display(), host, errnoText(err)));
    return folder;
}

struct Source {
    QChar letter;
    QString hostRoot;
    // Stays -1 while the root folder is not open; closeSources() closes only non-negative
    // descriptors.
    int fd = -1;
};

class ConsoleEvents final : public ImageEvents {
public:
    explicit ConsoleEvents(QChar letter) : m_letter(letter) {}
    void unreadable(const std::string& relPath, const QString& why) override {
        // The relative path is shown in drive form. Example: "home/a.txt" on drive C prints as
        // C:\home\a.txt.
        QString shown = QFile::decodeName(QByteArray::fromStdString(relPath));
        shown.replace(QLatin1Char('/'), QLatin1Char('\\'));
        printError(QStringLiteral("%1:\\%2 cannot be read (%3); it is not in the image.")
                       .arg(m_letter)
                       .arg(shown, why));
    }
    void progress(int percent) override {
        printLine(QStringLiteral("Creating a backup of volume %1, copied (%2%).")
                      .arg(volumeName(m_letter))
                      .arg(percent));
    }

private:
    QChar m_letter;
};

void addSkip(ImageSettings& settings, const char* path) {
    // Folders are matched by device and inode, so another path to the same folder is skipped too.
    // A path that cannot be stat'ed is simply not added.
    struct stat st {};
    if (::stat(path, &st) == 0)
        settings.skipFolders.emplace_back(st.st_dev, st.st_ino);
}

// Deep trees hold one open folder a level.
void raiseOpenFileLimit() {
    // Raises the soft limit to the hard limit. Each failure is ignored, and the backup goes on
    // with the old limit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> identityOf(const TargetFolder& folder) {
    FolderId id;
    // Nothing when hostIdentity() reports false; callers then leave out the comparisons that need
    // it.
    if (!folder.hostIdentity(&id.first, &id.second))
        return std::nullopt;
    return id;
}

void closeSources(std::vector<Source>& sources) {
    for (Source& s : sources) {
        if (s.fd >= 0)
            ::close(s.fd);
        // Resetting fd to -1 makes a second call harmless.
        s.fd = -1;
    }
}

} // namespace

std::atomic<bool>& stopRequested() {
    // A function-local static: one flag for the process, created on first use and read by
    // imageVolume before, during and after each volume.
    static std::atomic<bool> flag{false};
    return flag;
}

// Opens the folder of every drive to image; false after an error line.
bool openSources(const Command& cmd, const Platform& platform, std::vector<Source>& sources,
                 QStringList& volumes) {
    // Each volume name is appended before its checks, and each Source is pushed right after
    // open(), so on any failure the caller's closeSources() still closes the descriptors already
    // opened.
    for (QChar letter : cmd.drives) {
        Source s{letter, platform.drives.hostRootOf(letter)};
        volumes.append(volumeName(letter));
        if (s.hostRoot.isEmpty()) {
            printError(
                QStringLiteral("The volume %1: is not a drive of this computer.").arg(letter));
            return false;
        }
        s.fd =
            ::open(QFile::encodeName(s.hostRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // errno is copied at once, before push_back or faccessat can change it.
        const int err = errno;
        sources.push_back(s);
        // A failed open counts as denied only for EACCES or EPERM; an open root also needs read
        // and search rights for the effective IDs. A denial is reported before any other open
        // error.
        const bool denied = s.fd < 0 ? (err == EACCES || err == EPERM)
                                     : ::faccessat(s.fd, ".", R_OK | X_OK, AT_EACCESS) != 0;
        if (denied) {
            printAccessDenied();
            return false;
        }
        if (s.fd < 0) {
            printError(QStringLiteral("The volume %1: cannot be read (%2: %3).")
                           .arg(letter)
                           .arg(s.hostRoot, errnoText(err)));
            return false;
        }
    }
    return true;
}

// The image never holds the target (nor so itself), nor the kernel's trees; a target inside a
// drive of the image is refused. A share's folders are not the host's to compare. False after
// an error line.
bool skipTargetAndSystemTrees(const Command& cmd, const std::optional<FolderId>& target,
                              const ImageStore& store, const std::vector<Source>& sources,
                              ImageSettings& settings) {
    // The target folder and the store's own folder are skipped by identity; either is left out
    // when it has none.
    if (target)
        settings.skipFolders.push_back(*target);
    if (const std::optional<FolderId> own = identityOf(store.folder()))
        settings.skipFolders.push_back(*own);
    // These kernel and runtime trees are skipped when they exist.
    for (const char* special : {"/proc", "/sys", "/dev", "/run"})
        addSkip(settings, special);
    for (const Source& s : sources) {
        struct stat st {};
        // A drive is refused only when its root is the target folder itself, compared by device
        // and inode; with no target identity, no drive is refused.
        if (target && ::fstat(s.fd, &st) == 0 && st.st_dev == target->first &&
            st.st_ino == target->second) {
            printError(QStringLiteral("The backup storage location %1 cannot be a volume included "
                                      "in the backup.")
                           .arg(cmd.target.display()));
            return false;
        }
    }
    return true;
}

enum class VolumeResult : uint8_t { Done, Stopped, Failed };

// Images one drive into the version and adds its line to the manifest; a failure has printed
// its line and discarded the version.
VolumeResult imageVolume(const Command& cmd, const ImageStore& store, VersionWriter& version,
                         const Source& s, const ImageSettings& settings, std::string& manifest,
                         uint64_t& unreadable) {
    // Stop is checked before and after measuring. A stopped volume does not discard the version;
    // the caller's stopped() does that.
    if (stopRequested().load())
        return VolumeResult::Stopped;
    const uint64_t total = measureDrive(s.fd, settings, stopRequested());
    if (stopRequested().load())
        return VolumeResult::Stopped;
    // Free space is checked only when writing uncompressed, and only when the folder reports a
    // free-space figure. Example: 10 GiB measured against 8 GiB free fails before any archive is
    // created.
    const std::optional<uint64_t> room =
        settings.compress ? std::nullopt : store.folder().freeBytes();
    if (room && *room < total) {
        version.discard();
        printError(QStringLiteral("There is not enough free space on the backup storage "
                                  "location to create the backup (%1 bytes are needed for "
                                  "volume %2).")
                       .arg(total)
                       .arg(volumeName(s.letter)));
        return VolumeResult::Failed;
    }
    // The archive is named after the drive letter plus the suffix, e.g. "C.tar.zst" or "D.tar", so
    // drives never share a name.
    const std::string archiveName =
        std::string(1, char(s.letter.unicode())) + (settings.compress ? ".tar.zst" : ".tar");
    int err = 0;
    std::unique_ptr<TargetFile> archive = version.createFile(archiveName, &err);
    if (!archive) {
        version.discard();
        printError(QStringLiteral("The image of volume %1 cannot be made in %2 (%3).")
                       .arg(volumeName(s.letter), store.path(), errnoText(err)));
        return VolumeResult::Failed;
    }
    ConsoleEvents events(s.letter);
    const ImageOutcome outcome =
        writeDriveImage(s.fd, QFile::encodeName(s.hostRoot).toStdString(), *archive, total,
                        settings, events, stopRequested());
    // Closed before anything is removed: a share refuses to delete an open file.
    archive.reset();
    if (outcome.status == ImageStatus::Stopped)
        return VolumeResult::Stopped;
    if (outcome.status != ImageStatus::Done) {
        version.discard();
        if (outcome.status == ImageStatus::NoSpace)
            printError(QStringLiteral("There is not enough free space on the backup storage "
                                      "location to create the backup (%1).")
                           .arg(outcome.error));
        else
            printError(QStringLiteral("The image of volume %1 cannot be written to %2 (%3).")
                           .arg(volumeName(s.letter), cmd.target.display(), outcome.error));
        return VolumeResult::Failed;
    }
    printLine(
        QStringLiteral("Creating a backup of volume %1, copied (100%).").arg(volumeName(s.letter)));
    unreadable += outcome.totals.unreadable;
    QByteArray root = QFile::encodeName(s.hostRoot);
    // Newlines in the root path become blanks so each volume keeps exactly one manifest line, e.g.
    // "volume C: C.tar.zst entries=120 bytes=4096 unreadable=0 root=/".
    root.replace('\n', ' ');
    manifest += "volume " + std::string(1, char(s.letter.unicode())) + ": " + archiveName +
                " entries=" + std::to_string(outcome.totals.entries) +
                " bytes=" + std::to_string(outcome.totals.bytes) +
                " unreadable=" + std::to_string(outcome.totals.unreadable) +
                " root=" + root.toStdString() + '\n';
    return VolumeResult::Done;
}

// The run lock is taken before anything is opened, and a busy lock gets its own message pointing
// at "wbadmin stop job". Sources are opened and checked before the confirmation question, so a
// missing or unreadable drive fails before the user is asked.
int startBackup(const Command& cmd) {
    QString warning;
    const std::unique_ptr<Platform> platform = Platform::createHost(&warning);
    if (!warning.isEmpty())
        warn(warning);

    RunLock::Outcome lockOutcome = RunLock::Outcome::Failed;
    QString lockError;
    const std::unique_ptr<RunLock> runLock = RunLock::acquire(&lockOutcome, &lockError);
    if (lockOutcome == RunLock::Outcome::Busy) {
        printError(QStringLiteral("Another backup or recovery operation is in progress. Wait for "
                                  "it to end, or stop it with \"wbadmin stop job\"."));
        return kExitFailed;
    }
    if (!runLock) {
        printError(QStringLiteral("The backup cannot start: %1").arg(lockError));
        return kExitFailed;
    }

    printLine(QStringLiteral("Retrieving volume information..."));
    ShareConnection connection;
    std::unique_ptr<TargetFolder> target = openTarget(cmd, *platform, connection);
    if (!target)
        return kExitFailed;
    // Read now, since target is moved into the store below.
    const std::optional<FolderId> targetId = identityOf(*target);

    raiseOpenFileLimit();
    std::vector<Source> sources;
    // Every return after this point goes through finish, so the source descriptors are closed on
    // every path.
    const auto finish = [&sources](int status) {
        closeSources(sources);
        return status;
    };
    QStringList volumes;
    if (!openSources(cmd, *platform, sources, volumes))
        return finish(kExitFailed);

    const QString plan = QStringLiteral("This will back up %1 to %2.")
                             .arg(volumes.join(QLatin1Char(',')), cmd.target.display());
    printLine(plan);
    // -quiet skips the question; declining counts as a failed run.
    if (!cmd.quiet && !confirm(QStringLiteral("Do you want to start the backup operation?"))) {
        printLine(QStringLiteral("The backup operation was not started."));
        return finish(kExitFailed);
    }

    int err = 0;
    QString which;
    const std::unique_ptr<ImageStore> store =
        ImageStore::open(std::move(target), true, &err, &which);
    if (!store) {
        printError(QStringLiteral("The backup storage location %1 cannot be written (%2: %3).")
                       .arg(cmd.target.display(), which, errnoText(err)));
        return finish(kExitFailed);
    }

    ImageSettings settings = settingsFromEnvironment();
    if (!skipTargetAndSystemTrees(cmd, targetId, *store, sources, settings))
        return finish(kExitFailed);

    printLine(QStringLiteral("The backup operation to %1 is starting.").arg(cmd.target.display()));
    std::unique_ptr<VersionWriter> version = VersionWriter::create(*store, &err);
    if (!version) {
        printError(QStringLiteral("The backup version cannot be made in %1 (%2).")
                       .arg(store->path(), errnoText(err)));
        return finish(kExitFailed);
    }

    // Handles a stop found during or after imaging: it removes the unfinished version before
    // reporting.
    const auto stopped = [&]() {
        version->discard();
        printLine(QStringLiteral("The backup operation was stopped before it completed; its "
                                 "unfinished version was removed."));
        return finish(kExitFailed);
    };
    // The header holds the magic line, the UTC creation time, the machine name and the
    // compression; imageVolume then appends one line per volume.
    std::string manifest = std::string(kManifestMagic) + '\n';
    manifest +=
        "created " + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() + '\n';
    manifest += "machine " + machineFolderName() + '\n';
    manifest += std::string("compression ") + (settings.compress ? "zstd" : "none") + '\n';
    uint64_t unreadable = 0;
    for (const Source& s : sources) {
        const VolumeResult result =
            imageVolume(cmd, *store, *version, s, settings, manifest, unreadable);
        if (result == VolumeResult::Stopped)
            return stopped();
        if (result == VolumeResult::Failed)
            return finish(kExitFailed);
    }
    // A stop that arrives after the last volume still discards the version instead of committing
    // it.
    if (stopRequested().load())
        return stopped();
    // commit() returns an errno value, 0 on success; on failure the version is discarded before
    // the error is printed.
    err = version->commit(manifest);
    if (err != 0) {
        version->discard();
        printError(QStringLiteral("The backup version cannot be completed in %1 (%2).")
                       .arg(store->path(), errnoText(err)));
        return finish(kExitFailed);
    }

    printLine(QString());
    printLine(QStringLiteral("Summary of the backup operation:"));
    printLine(QStringLiteral("------------------"));
    printLine(QString());
    printLine(QStringLiteral("The backup operation successfully completed."));
    for (const Source& s : sources)
        printLine(QStringLiteral("The backup of volume %1 completed successfully.")
                      .arg(volumeName(s.letter)));
    if (unreadable > 0)
        printLine(QStringLiteral("%1 files or folders could not be read and are not in the image "
                                 "(listed above).")
                      .arg(unreadable));
    printLine(
        QStringLiteral("The backup version is %1.").arg(store->folder().pathOf(version->name())));
    return finish(kExitOk);
}

int stopJob(const Command&) {
    QString error;
    // Only the Failed outcome prints the error text and fails; the other two outcomes both
    // succeed.
    switch (stopRunningBackup(60000, &error)) {
    case StopOutcome::NothingRunning:
        printLine(QStringLiteral("There is no backup operation in progress."));
        return kExitOk;
    case StopOutcome::Stopped:
        printLine(QStringLiteral("The backup operation was stopped."));
        return kExitOk;
    case StopOutcome::Failed:
        break;
    }
    printError(error);
    return kExitFailed;
}

// No run lock is taken here. The store is opened with false instead of true, and ENOENT from it is
// reported as there being no versions, with success.
int deleteBackup(const Command& cmd) {
    QString warning;
    const std::unique_ptr<Platform> platform = Platform::createHost(&warning);
    if (!warning.isEmpty())
        warn(warning);
    printLine(QStringLiteral("Retrieving backup information..."));
    ShareConnection connection;
    std::unique_ptr<TargetFolder> target = openTarget(cmd, *platform, connection);
    if (!target)
        return kExitFailed;
    int err = 0;
    QString which;
    const std::unique_ptr<ImageStore> store =
        ImageStore::open(std::move(target), false, &err, &which);
    if (!store) {
        if (err == ENOENT) {
            printLine(
                QStringLiteral("There are no backup versions on %1.").arg(cmd.target.display()));
            return kExitOk;
        }
        printError(QStringLiteral("The backups on %1 cannot be read (%2: %3).")
                       .arg(cmd.target.display(), which, errnoText(err)));
        return kExitFailed;
    }
    // A keep count of 0 means every version is to be deleted.
    const QString plan =
        cmd.keepVersions == 0
            ? QStringLiteral("This will delete all backup versions on %1.")
                  .arg(cmd.target.display())
            : QStringLiteral("This will delete the backup versions on %1 except the newest %2.")
                  .arg(cmd.target.display())
                  .arg(cmd.keepVersions);
    printLine(plan);
    if (!cmd.quiet && !confirm(QStringLiteral("Do you want to delete the backup versions?"))) {
        printLine(QStringLiteral("No backup version was deleted."));
        return kExitFailed;
    }
    const DeleteCounts counts = deleteVersions(*store, cmd.keepVersions, printLine, printError);
    printLine(QStringLiteral("%1 backup versions deleted, %2 kept.")
                  .arg(counts.deleted)
                  .arg(counts.kept));
    // The run fails if any single deletion failed, even when others succeeded.
    return counts.failed == 0 ? kExitOk : kExitFailed;
}

} // namespace zembra::wbadmin
