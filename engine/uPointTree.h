#pragma once

// What a restore point holds, read from the catalogue and the set lists alone (no file is
// opened): the tree the restore window browses, the versions of one of its files, and the
// copies of one version that the window makes.
#include "base/uUserInterface.h"
#include "engine/uCatalogue.h"
#include "engine/uFileVersions.h"
#include "engine/uJob_FilesAndFolders.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace zembra {

// One file or folder of a point, by its stored relative path.
struct TPointItem {
    QString Path;
    QString Name;
    bool Folder = false;
};

class TPointTree {
public:
    // The state of the sources that the chain of sets up to line `point` of `sets` records (the
    // set list without its marker), each file with the set that holds its content. `readList`
    // reads a list of a set folder by set name.
    static TPointTree
    OfChain(const QStringList& sets, int point,
            const std::function<QStringList(const QString& set, const QString& list)>& readList);
    // A mirror's one point: the files and folders of the catalogue's last run.
    static TPointTree OfMirror(const TRemoteCatalogue& catalogue);

    // What `folder` holds ("" for the top): folders first, then files, each by name in any
    // letter case. The folders' contents are grouped on the first look, and a folder's list is
    // made and sorted the first time it is asked for.
    const QList<TPointItem>& Children(const QString& folder) const;
    bool HoldsFile(const QString& path) const { return FileIndex(path) >= 0; }
    // The set whose folder holds the file's content ("" for a mirror), or nothing.
    std::optional<QString> HolderOf(const QString& file) const;
    qsizetype FileCount() const;

    // Only files that `text` matches and the folders on their way, a folder that matches with
    // all it holds. The text is a pattern of the path when it holds a separator, else of the
    // name, and a text without "*" or "?" matches wherever it stands in it. Empty: everything.
    void SetFilter(const QString& text);
    // How many files and folders the filter leaves, a matching folder counted with the whole
    // tree; -1 without a filter.
    qsizetype ShownCount() const { return m_filtered ? m_shown : -1; }

private:
    // Entries are kept in lists that find a path in any letter case without a copy of it; an
    // entry that a later set removed stays in its list, marked gone.
    qsizetype FileIndex(const QString& path) const;
    qsizetype FolderIndex(const QString& path) const;
    void AddFolder(const QString& path);
    void AddFile(const QString& path, int holder);
    // Marks the folders of `removed` gone with everything below them.
    void RemoveFolders(const QStringList& removed);
    bool FileVisible(qsizetype file) const;
    // The folder or one above it matched the filter whole.
    bool UnderWhole(qsizetype folder) const;
    bool FolderVisible(qsizetype folder) const;
    void Index() const;

    TCatalogueList m_files;
    std::vector<int32_t> m_holder; // per file: its set in m_holders, -1 once removed
    QStringList m_holders;
    // The folders; mutable because grouping adds the folders on the way to a file that no list
    // named.
    mutable TCatalogueList m_folders;
    mutable std::vector<bool> m_folderGone;
    // Built on the first look, per folder: the folder above it and what it holds.
    mutable bool m_indexed = false;
    mutable std::vector<int32_t> m_folderParent;
    mutable std::vector<std::vector<int32_t>> m_childFolders;
    mutable std::vector<std::vector<int32_t>> m_childFiles;
    mutable std::vector<int32_t> m_fileParent;
    mutable QHash<qsizetype, QList<TPointItem>> m_children;
    // The filter: the files it matched, the folders on their way, the folders it matched whole.
    bool m_filtered = false;
    qsizetype m_shown = 0;
    std::vector<bool> m_fileShown;
    std::vector<bool> m_folderShown;
    std::vector<bool> m_folderWhole;
    mutable QHash<qsizetype, QList<TPointItem>> m_filteredChildren;
};

// The restore window's view of a job's backup while a restore chooses: the points, the tree of
// each (read when first shown), the versions of a file. It reads the storage through the job,
// connecting on first need and disconnecting when it ends.
class TRestoreBrowser final : public IRestoreBrowsing {
public:
    TRestoreBrowser(TJob_FilesAndFolders& job, TRemoteCatalogue catalogue);
    ~TRestoreBrowser() override;

    QStringList Points() const;
    const TJob_FilesAndFolders& Job() const { return m_job; }
    // The tree of the point at `index` (-1: a mirror's one point); null after `error`.
    std::shared_ptr<TPointTree> Tree(int index, QString& error);
    // Every version of the file at `path`, newest first, as `zembra-cli versions` lists them.
    QList<TFileVersion> Versions(const QString& path, QString& error);
    // The file's path on the computer, by the job's sources; empty when no source holds it.
    QString OriginalPath(const QString& path) const;
    // The path a version gets beside the original: its name with the run's time in it, and a
    // number when that name is taken.
    QString BesideOriginalPath(const QString& path, const TFileVersion& version) const;
    // Copies `version` of `path` to `target` (a file path). An existing file is replaced only
    // with `replace`. Empty on success, else the error.
    QString RestoreVersion(const QString& path, const TFileVersion& version, const QString& target,
                           bool replace);

    // The path the window opens on (a file or folder of the newest point), if any.
    QString StartPath;

private:
    bool Connect(QString& error);
    QStringList ReadList(const QString& setFolder, const QString& name);

    TJob_FilesAndFolders& m_job;
    TRemoteCatalogue m_catalogue;
    QString m_jobFolder;
    bool m_connected = false;
    QHash<int, std::shared_ptr<TPointTree>> m_trees;
    // The lists read so far, by set folder and list name: each is read once.
    QHash<QString, QStringList> m_lists;
};

// The relative path, as the catalogue stores it, of the file or folder `windowsPath` that one of
// the job's sources holds; empty when none does.
// "name (yyyy-mm-dd hh.nn.ss).ext": a file name with the time of the run of `setName`, and
// " 2", " 3" ... after it for `number` above 1.
QString VersionFileName(const QString& name, const QString& setName, int number = 1);
// The first such name in `folder` that nothing holds yet.
QString FreeVersionPath(const QString& folder, const QString& name, const QString& setName);

// "Restore this version...": asks where the version goes (beside the original with its run's
// time in the name, over the original, or into a folder), asks again before a file is
// replaced, and copies it. The path it went to; empty when the user cancelled, or after the
// error was shown.
QString AskAndRestoreVersion(TRestoreBrowser& browser, const QString& path,
                             const TFileVersion& version);

// The private folder of the copies "Open" makes, readable by the user alone: made on first use
// in the temporary folder, removed with what it holds when this ends (at the program's exit).
class TOpenedVersions {
public:
    TOpenedVersions();
    ~TOpenedVersions();
    // Copies `version` of `path` into the folder, read-only, and hands it to the desktop's
    // default application. Empty on success, else the error.
    QString Open(TRestoreBrowser& browser, const QString& tempRoot, const QString& path,
                 const TFileVersion& version);
    // The folder in the dialect; empty before the first copy.
    const QString& Folder() const { return m_folder; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

QString RelativePathOfSource(const TJob_FilesAndFolders& job, const QString& windowsPath);

} // namespace zembra
