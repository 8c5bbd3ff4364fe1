#pragma once

#include "engine/uCatalogue.h"
#include "engine/uDestination.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uReadAhead.h"
#include "engine/uSetHashes.h"
#include "platform/FileSystem.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zembra {

// What a run makes: in the order of TBackupType.
enum class TRunKind : uint8_t { Mirror, Full, Incremental };

// The catalogue lists of one run: the last completed run's state and what this run builds.
struct TRunLists {
    TCatalogueList PreviousFiles;
    TLineStore PreviousFileTimes; // line for line with PreviousFiles
    TCatalogueList PreviousDirs;
    // Looked up only by the deletion pass, which asks the marks below instead: no index, and as
    // compact lines, since a full run holds one for each file.
    TLineStore CurrentFiles;
    // Line for line with CurrentFiles: the last-write moments, whose time texts the catalogue
    // holds (an unchanged file's equals the last run's text).
    std::vector<qint64> CurrentFileTimesMs;
    // Line for line with PreviousFiles: set on the first entry of a text once this run lists a
    // file of that text (regardless of case).
    std::vector<bool> PreviousFileSeen;
    TCatalogueList CurrentDirs;
    std::vector<int32_t> CopiedFiles; // "_rf.kwl": indexes of CurrentFiles
    // Line for line with CopiedFiles: the hash of the bytes the copy moved, when it saw them. In
    // pieces: a full run holds one for each file, and a vector would hold them twice as it grows.
    std::deque<std::optional<TStoredHash>> CopiedHashes;
    QStringList CreatedDirs;  // "_rd.kwl"
    QStringList RemovedFiles; // "_rrf.kwl"
    QStringList RemovedDirs;  // "_rrd.kwl"
};

// The source steps of a backup run: walking and copying the sources into the set folder (or
// the mirror) with change detection against the last completed run, and the deletion pass.
// Runs on the job's worker thread; reacts to pause and cancel through JobStatus.
// Which folders a walk goes down into: no hidden or system folder when the options skip them, no
// excluded folder (a full path, or "%anypath%\" and a name), never the temporary folder, and
// never a folder of the job's own (below). Safe to ask from any thread.
class TFolderFilter {
public:
    explicit TFolderFilter(const TJob_FilesAndFolders& job);
    // `folder` ends in a backslash; `entry` is a folder listed in it. A link to a folder is
    // never gone down into: it may lead anywhere, the tree itself included.
    bool Descends(const QString& folder, const DirectoryEntry& entry) const {
        return !entry.isLink() && !IsHiddenSkipped(entry) && !IsExcluded(folder, entry.name) &&
               !IsOwnFolder(folder, entry);
    }
    // The job's destination, its job folder, or the program's temporary or log folder: a
    // backup that went into them would be copied into itself at every run.
    bool IsOwnFolder(const QString& folder, const DirectoryEntry& entry) const;
    bool IsHiddenSkipped(const DirectoryEntry& entry) const {
        return m_skipHidden && (entry.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    }
    bool IsExcluded(const QString& folder, const QString& name) const;

private:
    bool m_skipHidden = false;
    QSet<QString> m_excludedDirs; // lower case
    QString m_tempFolder;         // lower case, without a trailing backslash
    QString m_jobFolder;          // lower case: it may be made only after the walk has begun
    TOwnFolders m_own;
};

class TFolderLister;

// The folder a source line names ("D:\Work\*" or "D:\*"), with a trailing backslash only for
// a drive root; empty for a file source.
QString FolderOfSource(const QString& line);
// Starts listing a folder source's tree ahead of its walk, going down where `filter` does.
std::unique_ptr<TFolderLister> StartListing(IFileSystem& fs, const TFolderFilter& filter,
                                            const QString& folder);

// Files no run copies: system files that hold no user data and are always locked.
bool IsNeverCopied(const QString& name);
// Whether the job's extension filter lets a file of that name be backed up.
bool PassesExtensionFilter(const TJob_FilesAndFolders::TSourceSettings& sources,
                           const QString& name);

// What a run of `kind` over `sourceLines` is going to copy, as its walk will find it: every
// file a full set takes, else the files the last run did not list with the same time. Reads the
// sources and the last run's lists only, from any thread; false when `stop` ended it early.
bool CountSourcesToCopy(const QStringList& sourceLines,
                        const TJob_FilesAndFolders::TSourceSettings& sources, TRunKind kind,
                        const TRunLists& lists, const TFolderFilter& filter,
                        const std::atomic<bool>& stop, int64_t& files, int64_t& bytes);

class TSourceScanner {
public:
    // `filter` stays with the run and outlives the scanner.
    // `catalogueSource`: where the last run's lists were read from, named when an entry is
    // refused.
    // `destination` is checked before every folder the walk makes and every deletion.
    TSourceScanner(TJob_FilesAndFolders& job, TRunKind kind, QString setFolder, TRunLists& lists,
                   const TFolderFilter& filter, QString catalogueSource,
                   TDestinationGuard& destination);

    // A folder source (as FolderOfSource gives it), walked with the listings of `lister`.
    void BackupFolderSource(const QString& folder, TFolderLister& lister);
    // After an interrupted mirror run, which may have deleted copies the catalogue still
    // lists: an unchanged file or a known folder is looked for in the mirror, and made again
    // when it is not there.
    void CheckMirrorCopies() { m_checkMirrorCopies = m_kind == TRunKind::Mirror; }
    // A single file chosen as a source: it lands at the top of the set folder.
    void BackupFileSource(const QString& file);
    // A source that is not there (a folder removed or renamed, a drive not plugged in, a share
    // that is down): as with a folder that cannot be listed, nothing it held is deleted from a
    // mirror or recorded as deleted in a set.
    void SourceMissing(const QString& folderOrFile, bool isFolder);
    // After the last source: a mirror deletes what has gone, a set records it.
    void DeletionPass();
    // After an interrupted mirror run, whose copies the catalogue does not list: removes from
    // the mirror every file and folder that this run's lists do not name (what that run copied
    // and has gone since), so that the mirror matches the sources without being copied anew.
    void RemoveStrays();

    // The relative root of a folder source: its last name component, empty for a drive root.
    static QString RelativeRoot(const QString& folder);

    // Called once, just before the first copy of the run: a run that copies nothing needs no
    // count of what it is going to copy.
    void BeforeFirstCopy(std::function<void()> call) { m_beforeFirstCopy = std::move(call); }

    // The time text of a last-write moment, as this run compares and stores it.
    const QString& TimeText(qint64 lastWriteMs) { return m_timeText.Scratch(lastWriteMs); }

private:
    // Sleeps while the job is paused; false when the run is cancelling.
    bool WaitWhilePaused();
    // The storage refused an operation: pause and wait for the user (true: try again), or
    // cancel the run with the warning block (false).
    bool DestinationNotAccepting();
    // Creates the folders of a relative path in the set, each once per run.
    TOperationResult CreateFolderChain(const QString& relative);
    // A folder the destination refused: nothing below it is copied this run, and nothing it
    // held is taken as deleted.
    void LeaveOutFolder(const QString& relative);
    // Walks a source folder whose relative path is `relative`; false when the run stops.
    bool Walk(QString folder, QString relative);
    // One entry of a listed folder: false when the run stops.
    bool WalkEntry(const QString& folder, const QString& relative, const DirectoryEntry& entry);
    // Change detection and the copy, retried as the destination handling asks; false when the
    // run stops. The source is `folder` + `name`; `checkExists`: it comes from a listing and
    // may have gone since.
    bool CopyFile(const QString& folder, const QString& name, const QString& relative,
                  const QString& chain, qint64 lastWriteMs, bool checkExists);
    // Removes a mirror's file or folder, retried as the destination handling asks.
    bool RemoveFromMirror(TFileOperationType operation, const QString& relative);
    void LogWarning(const QString& text, const QString& path);
    void LogError(const QString& text);
    // Whether a last run's entry lies in a folder that could not be listed this run: what it
    // names may still be there, so it is neither deleted nor recorded as deleted.
    bool InUnlistedFolder(const QString& entry) const;
    // Whether a last run's entry may be used as a path below the set folder; reports it if not.
    bool Usable(const QString& entry, bool allowEmpty);

    TJob_FilesAndFolders& m_job;
    IFileSystem& m_fs;
    const TRunKind m_kind;
    const QString m_setFolder;
    TRunLists& m_lists;
    const int m_retry;
    TTimeText m_timeText;
    const TFolderFilter& m_filter;
    std::function<void()> m_beforeFirstCopy;
    // A walk that copies every file reads the files of each folder it comes to ahead of the
    // copies, so that the disk has more than one request at a time; m_aheadCount: how many
    // files it has been given.
    std::unique_ptr<TReadAhead> m_readAhead;
    qsizetype m_aheadCount = 0;
    QSet<QString> m_setFolderCache; // case-folded relative paths created in the set this run
    QSet<QString> m_unreadable;     // case-folded relative paths that could not be read this run
    // Case-folded relative paths of folders that could not be listed this run, each followed by
    // a backslash ("" for a drive root).
    QSet<QString> m_unlistedFolders;
    // The folders walked in this source: a folder reached a second time (a bind mount of its
    // own parent, say) is not walked again.
    QSet<QPair<quint64, quint64>> m_walkedFolders;
    const QString m_catalogueSource;
    TDestinationGuard& m_destination;
    bool m_checkMirrorCopies = false;
    qsizetype m_nextPrevious = 0;      // where the last run's list most likely goes on
    TFolderLister* m_lister = nullptr; // the listings of the folder source being walked
};

} // namespace zembra
