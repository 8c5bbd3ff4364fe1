#pragma once

#include "engine/uJob_FilesAndFolders.h"
#include "platform/FileSystem.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace zembra {

// Which folder a path is on its file system: a folder removed and made again, or a drive
// unmounted under its mount point, is another folder at the same path. On a share the device
// stands for the server and share and the inode is the server's file number of the folder (a
// server that has none gives a number made from the path, and only the folder's presence is
// then checked).
struct TFolderIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TFolderIdentity&) const = default;
};

// The identity of an existing folder; nothing when it is not there (or is not a folder).
std::optional<TFolderIdentity> FolderIdentityOf(const IFileSystem& fs, const QString& folder);

// The destination a run started on: the folder the job folder lies in and, once it exists, the
// job folder. A run checks it before it writes its catalogue and set lists, before it deletes
// and before it makes a folder, so that a drive unmounted or a folder removed during the run
// never receives the rest of the run (in a bare mount point on the system disk, say).
class TDestinationGuard {
public:
    TDestinationGuard(TJob& job, IFileSystem& fs) : m_job(job), m_fs(fs) {}

    // At the start of the run, once connected.
    void Take(const QString& jobFolder);
    // After the run made the job folder itself (first run, or a backup removed whole).
    void TakeJobFolder();
    // False once the destination is not the one the run started on: its folder is another one
    // now (a bare mount point, a folder made anew), or the job folder has gone from it. The
    // first time, the error "The destination is not available." is logged with the job folder
    // and the run is cancelled; later calls answer false without a line. A destination that
    // does not answer at all (a drive pulled out, a server down) is an outage, which the
    // operations themselves meet: true.
    bool Holds();

private:
    TJob& m_job;
    IFileSystem& m_fs;
    QString m_jobFolder;
    QString m_parent;
    std::optional<TFolderIdentity> m_parentIdentity;
    std::optional<TFolderIdentity> m_jobFolderIdentity;
    bool m_lost = false;
};

// The folders a walk never goes into: the job's destination and the program's temporary and
// log folders, told apart by identity so that another spelling of a path or a bind mount of it
// is caught as well.
class TOwnFolders {
public:
    // The identities of those folders of `job` as they are now; folders that are not there
    // (or that lie on a share: their numbers do not compare with the host's) are left out.
    void Take(const IFileSystem& fs, const TJob_FilesAndFolders& job);
    // Whether a folder of a walk (its identity as listed) is one of them.
    bool Contains(uint64_t device, uint64_t inode) const;
    bool IsEmpty() const { return m_folders.empty(); }

private:
    std::vector<TFolderIdentity> m_folders;
};

// The folder source of `sources` (source lines as a job keeps them) that holds the folder
// `destination`, or the destination itself; empty when none does. What a job editor warns of:
// a backup inside its own source would be copied into itself at every run.
QString SourceHoldingDestination(const IFileSystem& fs, const QStringList& sources,
                                 const QString& destination);

} // namespace zembra
