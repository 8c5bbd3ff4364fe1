/*
 * Builds the browsable tree of one restore point and carries out the restore window's single-file
 * actions. TPointTree replays the lists of each set in a restore chain, or a mirror's catalogue,
 * into flat file and folder lists. Removed entries are marked rather than erased. Parent and child
 * links are indexed lazily on first use, and sorted children and filtered views are cached.
 * TRestoreBrowser holds one storage connection, caches the lists it reads and the trees it builds
 * per point, and copies one stored version to a target. AskAndRestoreVersion and TOpenedVersions
 * wrap that copy in dialogs or a temporary folder.
 */
#include "engine/uPointTree.h"

#include "base/uFormat.h"
#include "engine/uCatalogue.h"
#include "engine/uRestore.h"
#include "engine/uScan.h"
#include "engine/uSourceSelection.h"
#include "platform/DesktopServices.h"
#include "platform/FileSystem.h"
#include "platform/HostNames.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace zembra {

namespace {

bool HasWildcard(const QString& text) {
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

QString NameOf(const QString& path) {
    // lastIndexOf gives -1 for a path without a backslash, so mid(0) returns the whole path as the
    // name.
    return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

// The folder above an entry, as a view into it (no copy): "" for an entry at the top.
QString ParentView(const QString& path) {
    const qsizetype at = path.lastIndexOf(QLatin1Char('\\'));
    // A raw-data view stays valid only while `path` lives unchanged. Callers use it for look-ups,
    // and folderOf copies it before storing it.
    return at < 0 ? QString() : QString::fromRawData(path.constData(), at);
}

} // namespace

qsizetype TPointTree::FileIndex(const QString& path) const {
    const qsizetype index = m_files.IndexOf(path);
    // A file whose holder is -1 was removed by a later set. It stays in the list but counts as
    // absent.
    return index >= 0 && m_holder[std::size_t(index)] >= 0 ? index : -1;
}

qsizetype TPointTree::FolderIndex(const QString& path) const {
    const qsizetype index = m_folders.IndexOf(path);
    // A folder flagged gone counts as absent, like a file with holder -1.
    return index >= 0 && !m_folderGone[std::size_t(index)] ? index : -1;
}

qsizetype TPointTree::FileCount() const {
    // Counts only live files; removed ones stay in m_files with holder -1.
    return std::count_if(m_holder.cbegin(), m_holder.cend(), [](int32_t h) { return h >= 0; });
}

void TPointTree::AddFolder(const QString& path) {
    const qsizetype index = m_folders.IndexOf(path);
    // A path listed again, for example re-created after a removal, is revived in place rather than
    // appended a second time.
    if (index >= 0) {
        m_folderGone[std::size_t(index)] = false;
        return;
    }
    m_folders.Append(path);
    m_folderGone.push_back(false);
}

void TPointTree::AddFile(const QString& path, int holder) {
    const qsizetype index = m_files.IndexOf(path);
    // A path already present takes the new holder, so the set read last in the chain becomes the
    // one the file is restored from.
    if (index >= 0) {
        m_holder[std::size_t(index)] = holder;
        return;
    }
    m_files.Append(path);
    m_holder.push_back(holder);
}

void TPointTree::RemoveFolders(const QStringList& removed) {
    if (removed.isEmpty())
        return;
    // Built once, so each prefix check is a look-up rather than a scan of `removed`.
    const TCatalogueList gone(removed);
    // The entry or a folder above it was removed: each prefix is looked up without a copy.
    const auto below = [&](const QString& path) {
        // Tries the whole path and then each shorter prefix that ends before a backslash. For
        // "a\b\c" it checks "a\b\c", then "a\b", then "a", and stops when lastIndexOf gives -1.
        for (qsizetype at = path.size(); at > 0; at = path.lastIndexOf(QLatin1Char('\\'), at - 1))
            if (gone.Contains(QString::fromRawData(path.constData(), at)))
                return true;
        return false;
    };
    for (qsizetype i = 0; i < m_folders.Count(); ++i)
        if (!m_folderGone[std::size_t(i)] && !m_folders.At(i).isEmpty() && below(m_folders.At(i)))
            m_folderGone[std::size_t(i)] = true;
    for (qsizetype i = 0; i < m_files.Count(); ++i)
        if (m_holder[std::size_t(i)] >= 0 && below(m_files.At(i)))
            m_holder[std::size_t(i)] = -1;
}

TPointTree TPointTree::OfChain(
    const QStringList& sets, int point,
    const std::function<QStringList(const QString& set, const QString& list)>& readList) {
    TPointTree tree;
    // Each line index of the chain is read in turn, and each set's additions and removals are
    // applied over the sets before it.
    const QList<int> chain = RestoreChain(sets, point);
    for (int line : chain) {
        const QString& set = sets[line];
        // Only a set line that is a single plain name is opened; any other line is skipped.
        if (!isSingleName(set))
            continue;
        // A holder is the set's position in m_holders, and it is appended only for sets actually
        // used. The numbers in m_holder therefore always index m_holders.
        const int holder = int(tree.m_holders.size());
        tree.m_holders << set;
        QStringList folders = readList(set, kCreatedDirsFile);
        // Entries that isContainedRelativePath rejects never enter the tree.
        folders.removeIf([](const QString& f) { return !isContainedRelativePath(f, true); });
        QStringList files = readList(set, kCopiedFilesFile);
        files.removeIf([](const QString& f) { return !isContainedRelativePath(f, false); });
        // This holds for the first set with any content, usually the full set. Its lists are taken
        // whole instead of with one IndexOf per entry.
        if (tree.m_files.IsEmpty() && tree.m_folders.IsEmpty()) {
            // The full set at the chain's start: its lists at once, without a look-up each.
            tree.m_folders = TCatalogueList(folders);
            tree.m_folderGone.assign(std::size_t(folders.size()), false);
            tree.m_files = TCatalogueList(files);
            tree.m_holder.assign(std::size_t(files.size()), holder);
        } else {
            for (const QString& folder : std::as_const(folders))
                tree.AddFolder(folder);
            for (const QString& file : std::as_const(files))
                tree.AddFile(file, holder);
        }
        // No path check is needed here: only paths already in the tree, which passed it, can be
        // found and marked.
        for (const QString& file : readList(set, kRemovedFilesFile)) {
            const qsizetype index = tree.m_files.IndexOf(file);
            if (index >= 0)
                tree.m_holder[std::size_t(index)] = -1;
        }
        // Removals follow this set's own additions, so a path a set both lists and removes ends up
        // removed.
        QStringList removed = readList(set, kRemovedDirsFile);
        removed.removeIf([](const QString& f) { return !isContainedRelativePath(f, false); });
        tree.RemoveFolders(removed);
    }
    return tree;
}

TPointTree TPointTree::OfMirror(const TRemoteCatalogue& catalogue) {
    TPointTree tree;
    // One holder with an empty name. HolderOf then gives "" for a mirror file, and RestoreVersion
    // reads an empty set name as the job folder itself.
    tree.m_holders << QString();
    for (const QString& folder : catalogue.PreviousLocalDirsList)
        if (isContainedRelativePath(folder, true))
            tree.AddFolder(folder);
    for (const QString& file : catalogue.PreviousLocalFilesList)
        if (isContainedRelativePath(file, false))
            tree.AddFile(file, 0);
    return tree;
}

std::optional<QString> TPointTree::HolderOf(const QString& file) const {
    const qsizetype index = FileIndex(file);
    if (index < 0)
        return std::nullopt;
    // Gives the name of the set the file is restored from.
    return m_holders.value(m_holder[std::size_t(index)]);
}

// Const but fills the mutable index members once; m_indexed is set first so the work is never
// repeated.
void TPointTree::Index() const {
    if (m_indexed)
        return;
    m_indexed = true;
    // The top is a folder of its own, and every folder on the way to an entry is one, listed or
    // not (a damaged list of folders, an incremental set that filled a folder it did not list).
    const auto folderOf = [&](const QString& path) -> int32_t {
        qsizetype index = m_folders.IndexOf(path);
        if (index < 0) {
            m_folders.Append(QString(path.constData(), path.size()));
            m_folderGone.push_back(false);
            return int32_t(m_folders.Count() - 1);
        }
        // A folder flagged gone is revived when a live entry below it needs it, for example a file
        // a later set added there again.
        m_folderGone[std::size_t(index)] = false;
        return int32_t(index);
    };
    // The top folder "" always exists before any parent walk reaches it.
    folderOf(QString());
    // The bound is re-read each pass, so folders appended by folderOf are visited too. A list
    // holding only "a\b\c" gains "a\b" and then "a", and the walk ends at "", which already
    // exists.
    for (qsizetype i = 0; i < m_folders.Count(); ++i) { // grows while it runs
        if (m_folderGone[std::size_t(i)] || m_folders.At(i).isEmpty())
            continue;
        folderOf(ParentView(m_folders.At(i)));
    }
    // Stays -1 for removed files, which then get no parent and never appear as children.
    std::vector<int32_t> fileParent(m_holder.size(), -1);
    for (qsizetype i = 0; i < m_files.Count(); ++i)
        if (m_holder[std::size_t(i)] >= 0) {
            const qsizetype before = m_folders.Count();
            fileParent[std::size_t(i)] = folderOf(ParentView(m_files.At(i)));
            // A folder made for this file needs the folders above it too.
            for (qsizetype f = before; f < m_folders.Count(); ++f)
                if (!m_folders.At(f).isEmpty())
                    folderOf(ParentView(m_folders.At(f)));
        }
    const std::size_t folders = std::size_t(m_folders.Count());
    m_folderParent.assign(folders, -1);
    m_childFolders.assign(folders, {});
    m_childFiles.assign(folders, {});
    for (std::size_t i = 0; i < folders; ++i) {
        if (m_folderGone[i] || m_folders.At(qsizetype(i)).isEmpty())
            continue;
        // A gone folder's parent may still be present, but gone folders are skipped above, so they
        // never become children.
        const qsizetype parent = m_folders.IndexOf(ParentView(m_folders.At(qsizetype(i))));
        if (parent < 0)
            continue;
        m_folderParent[i] = int32_t(parent);
        m_childFolders[std::size_t(parent)].push_back(int32_t(i));
    }
    for (std::size_t i = 0; i < fileParent.size(); ++i)
        if (fileParent[i] >= 0)
            m_childFiles[std::size_t(fileParent[i])].push_back(int32_t(i));
    m_fileParent = std::move(fileParent);
}

bool TPointTree::UnderWhole(qsizetype folder) const {
    // Walks up through the parents to the top, whose parent is -1, looking for any folder that
    // matched as a whole.
    for (qsizetype at = folder; at >= 0; at = m_folderParent[std::size_t(at)])
        if (m_folderWhole[std::size_t(at)])
            return true;
    return false;
}

bool TPointTree::FolderVisible(qsizetype folder) const {
    // Shown when there is no filter, when the folder matched or lies on the way to a match, or
    // when it sits inside a folder that matched as a whole.
    return !m_filtered || m_folderShown[std::size_t(folder)] || UnderWhole(folder);
}

bool TPointTree::FileVisible(qsizetype file) const {
    return !m_filtered || m_fileShown[std::size_t(file)] ||
           UnderWhole(m_fileParent[std::size_t(file)]);
}

const QList<TPointItem>& TPointTree::Children(const QString& folder) const {
    // A static empty list, returned by reference for a path that is unknown or gone.
    static const QList<TPointItem> kNone;
    Index();
    const qsizetype index = FolderIndex(folder);
    if (index < 0)
        return kNone;
    // Unfiltered children are cached per folder index. The filtered lists are cached separately
    // and dropped by each SetFilter.
    auto it = m_children.find(index);
    if (it == m_children.end()) {
        QList<TPointItem> items;
        const auto& folders = m_childFolders[std::size_t(index)];
        const auto& files = m_childFiles[std::size_t(index)];
        items.reserve(qsizetype(folders.size() + files.size()));
        for (int32_t f : folders) {
            const QString& path = m_folders.At(f);
            items << TPointItem{path, NameOf(path), true};
        }
        for (int32_t f : files) {
            const QString& path = m_files.At(f);
            items << TPointItem{path, NameOf(path), false};
        }
        // Folders come before files. Within each group, names compare without letter case, and a
        // case-sensitive compare breaks ties, so "Readme" sorts before "readme".
        std::sort(items.begin(), items.end(), [](const TPointItem& a, const TPointItem& b) {
            if (a.Folder != b.Folder)
                return a.Folder;
            const int order = a.Name.compare(b.Name, Qt::CaseInsensitive);
            return order != 0 ? order < 0 : a.Name < b.Name;
        });
        it = m_children.insert(index, items);
    }
    if (!m_filtered)
        return *it;
    auto shown = m_filteredChildren.find(index);
    if (shown == m_filteredChildren.end()) {
        QList<TPointItem> kept;
        for (const TPointItem& item : std::as_const(*it))
            if (item.Folder ? FolderVisible(m_folders.IndexOf(item.Path))
                            : FileVisible(m_files.IndexOf(item.Path)))
                kept << item;
        shown = m_filteredChildren.insert(index, kept);
    }
    return *shown;
}

void TPointTree::SetFilter(const QString& text) {
    m_filteredChildren.clear();
    const QString trimmed = text.trimmed();
    // Text that is empty after trimming switches the filter off; the old per-folder views were
    // already dropped above.
    m_filtered = !trimmed.isEmpty();
    if (!m_filtered)
        return;
    Index();
    // Text with a separator is matched against the whole stored path; text without one is matched
    // against the entry's name only.
    const bool byPath = trimmed.contains(QLatin1Char('\\')) || trimmed.contains(QLatin1Char('/'));
    // Text without * or ? is matched anywhere in the name: "rep" becomes "*rep*".
    const QString pattern =
        HasWildcard(trimmed) ? trimmed : QLatin1Char('*') + trimmed + QLatin1Char('*');
    const TPathPatterns patterns({pattern});
    const auto matches = [&](const QString& path) {
        if (byPath)
            return patterns.Matches(path);
        const qsizetype at = path.lastIndexOf(QLatin1Char('\\')) + 1;
        return patterns.Matches(QString::fromRawData(path.constData() + at, path.size() - at));
    };
    m_fileShown.assign(m_holder.size(), false);
    m_folderShown.assign(std::size_t(m_folders.Count()), false);
    m_folderWhole.assign(std::size_t(m_folders.Count()), false);
    m_shown = 0;
    // Marks the folder and its ancestors as shown, stopping at the first one already shown because
    // everything above it is shown too. m_shown counts each newly shown folder once.
    const auto showWay = [&](int32_t folder) {
        for (int32_t at = folder; at >= 0 && !m_folderShown[std::size_t(at)];
             at = m_folderParent[std::size_t(at)]) {
            m_folderShown[std::size_t(at)] = true;
            ++m_shown;
        }
    };
    bool anyWhole = false;
    for (qsizetype i = 0; i < m_folders.Count(); ++i)
        if (!m_folderGone[std::size_t(i)] && !m_folders.At(i).isEmpty() &&
            matches(m_folders.At(i))) {
            // A folder that matched shows everything below it through UnderWhole, without marking
            // each entry.
            m_folderWhole[std::size_t(i)] = true;
            anyWhole = true;
            showWay(int32_t(i));
        }
    for (qsizetype i = 0; i < m_files.Count(); ++i)
        if (m_holder[std::size_t(i)] >= 0 && matches(m_files.At(i))) {
            m_fileShown[std::size_t(i)] = true;
            ++m_shown;
            showWay(m_fileParent[std::size_t(i)]);
        }
    // When any folder matched as a whole, m_shown adds the count of all live files rather than
    // counting those under matched folders one by one.
    if (anyWhole)
        m_shown += FileCount();
}

TRestoreBrowser::TRestoreBrowser(TJob_FilesAndFolders& job, TRemoteCatalogue catalogue)
    : m_job(job), m_catalogue(std::move(catalogue)) {}

TRestoreBrowser::~TRestoreBrowser() {
    // Disconnects only when this browser made the connection.
    if (m_connected)
        m_job.DisconnectFromStorage();
}

bool TRestoreBrowser::Connect(QString& error) {
    // One connection per browser. Its job folder is kept for every later list read and copy.
    if (m_connected)
        return true;
    const TStorageConnection connection = m_job.ConnectToStorage();
    if (!connection.Connected()) {
        error = connection.Error;
        return false;
    }
    m_jobFolder = connection.JobFolder;
    m_connected = true;
    return true;
}

QStringList TRestoreBrowser::ReadList(const QString& setFolder, const QString& name) {
    // The key joins the set folder and the list name, so each list of each set is read from
    // storage at most once per browser.
    const QString key = setFolder + QLatin1Char('|') + name;
    auto it = m_lists.constFind(key);
    if (it != m_lists.cend())
        return *it;
    QStringList lines;
    // A damaged list gives what could be read of it: the tree is a view, the restore judges.
    ReadSetList(CombinePath(setFolder, name), lines);
    m_lists.insert(key, lines);
    return lines;
}

QStringList TRestoreBrowser::Points() const {
    return RestorePointsOf(m_catalogue.MainBackupList);
}

std::shared_ptr<TPointTree> TRestoreBrowser::Tree(int index, QString& error) {
    if (auto found = m_trees.value(index))
        return found;
    std::shared_ptr<TPointTree> tree;
    // The first line of MainBackupList marks the kind. A mirror tree is built from the catalogue
    // alone, so it needs no connection.
    if (KindOfMarker(m_catalogue.MainBackupList.value(0)) == btSync) {
        tree = std::make_shared<TPointTree>(TPointTree::OfMirror(m_catalogue));
    } else {
        if (!Connect(error))
            return nullptr;
        // The sets start after the marker line, so `index` counts sets, not catalogue lines.
        const QStringList sets = m_catalogue.MainBackupList.mid(1);
        if (index < 0 || index >= sets.size()) {
            error = m_job.TranslateText(
                QStringLiteral("The chosen restore point is not in the list of backups."));
            return nullptr;
        }
        tree = std::make_shared<TPointTree>(
            TPointTree::OfChain(sets, index, [this](const QString& set, const QString& list) {
                return ReadList(CombinePath(m_jobFolder, set), list);
            }));
    }
    m_trees.insert(index, tree);
    return tree;
}

QList<TFileVersion> TRestoreBrowser::Versions(const QString& path, QString& error) {
    if (!Connect(error))
        return {};
    // The path as stored: compared whole, in any letter case, without a pattern's cost.
    const QList<TFileHistory> found = FileVersionsIn(
        m_catalogue, m_jobFolder,
        [&](const QString& entry) {
            // Comparing sizes first rejects most entries before the case-insensitive compare.
            return entry.size() == path.size() && entry.compare(path, Qt::CaseInsensitive) == 0;
        },
        [this](const QString& folder, const QString& name) { return ReadList(folder, name); });
    // Only the first history found is used; no match gives an empty list.
    return found.isEmpty() ? QList<TFileVersion>() : found.first().Versions;
}

QString TRestoreBrowser::OriginalPath(const QString& path) const {
    // Maps a stored relative path back to where it came from. A single-file source is stored under
    // its name alone. A folder source is stored under its relative root, or at the top when that
    // root is empty. With a root "Data", "Data\x.txt" maps to the source folder joined with
    // "x.txt".
    for (const QString& entry : m_job.Settings.Sources.List) {
        const QString source = SourceEntryPath(entry);
        if (!IsFolderSourceEntry(entry)) {
            if (fileNameOf(source).compare(path, Qt::CaseInsensitive) == 0)
                return source;
            continue;
        }
        const QString root = TSourceScanner::RelativeRoot(source);
        if (root.isEmpty())
            return JoinPath(source, path);
        // The root gets a backslash appended, so "Data2\x" does not match the root "Data".
        if (path.startsWith(root + QLatin1Char('\\'), Qt::CaseInsensitive))
            return JoinPath(source, path.mid(root.size() + 1));
    }
    // An empty result means no source entry holds the path, and the window then offers no
    // original-place choices.
    return {};
}

QString VersionFileName(const QString& name, const QString& setName, int number) {
    // The run's time as the set name holds it ("2026-03-05 14;07;09 (Full)"), with dots: a
    // name on every file system, and sorted as the runs were.
    QString time = setName.left(19);
    time.replace(QLatin1Char(';'), QLatin1Char('.'));
    if (number > 1)
        time += QStringLiteral(" %1").arg(number);
    // When dot is 0 or less (no dot, or a leading dot as in ".profile"), the time goes after the
    // whole name.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // With an empty set name only number 1 gives the plain name; number 2 gives "report ( 2).txt".
    if (time.isEmpty())
        return name;
    if (dot <= 0)
        return name + QStringLiteral(" (") + time + QLatin1Char(')');
    return name.left(dot) + QStringLiteral(" (") + time + QLatin1Char(')') + name.mid(dot);
}

QString FreeVersionPath(const QString& folder, const QString& name, const QString& setName) {
    const IFileSystem& fs = *Platform::current().fileSystem;
    // Counts up from 1 and returns the first name used by neither a file nor a folder.
    for (int n = 1;; ++n) {
        const QString candidate = JoinPath(folder, VersionFileName(name, setName, n));
        if (!fs.fileExists(ExtendedLengthPath(candidate, false)) &&
            !fs.directoryExists(ExtendedLengthPath(candidate, true)))
            return candidate;
    }
}

QString TRestoreBrowser::BesideOriginalPath(const QString& path,
                                            const TFileVersion& version) const {
    const QString original = OriginalPath(path);
    if (original.isEmpty())
        return {};
    // The version lands in the original's own folder, under a free name built from the set's time.
    return FreeVersionPath(original.left(original.lastIndexOf(QLatin1Char('\\'))),
                           fileNameOf(original), version.SetName);
}

QString TRestoreBrowser::RestoreVersion(const QString& path, const TFileVersion& version,
                                        const QString& target, bool replace) {
    QString error;
    // Refuses deleted versions, paths that isContainedRelativePath rejects, and set names that are
    // not a single plain name.
    if (version.Deleted || !isContainedRelativePath(path, false) ||
        (!version.SetName.isEmpty() && !isSingleName(version.SetName)))
        return m_job.TranslateText(QStringLiteral("This version cannot be restored."));
    if (!Connect(error))
        return error;
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString to = ExtendedLengthPath(target, false);
    // Never over a file the user did not choose to replace.
    if (!replace && (fs.fileExists(to) || fs.directoryExists(ExtendedLengthPath(target, true))))
        return m_job.TranslateText(QStringLiteral("The file exists already:")) + QLatin1Char(' ') +
               target;
    // The target's folder is created when missing, so a place chosen beside an original that has
    // since gone still works.
    const QString parent = target.left(target.lastIndexOf(QLatin1Char('\\')));
    if (!fs.directoryExists(ExtendedLengthPath(parent, true))) {
        const SystemError made = fs.createDirectoryTree(ExtendedLengthPath(parent, true));
        if (made.failed())
            return made.text;
    }
    if (replace) {
        // A read-only original is replaced as a restore replaces one.
        const uint32_t attributes = fs.attributes(to);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
            fs.setAttributes(to, FILE_ATTRIBUTE_NORMAL);
    }
    // An empty set name is a mirror, whose files sit directly in the job folder.
    const QString folder =
        version.SetName.isEmpty() ? m_jobFolder : CombinePath(m_jobFolder, version.SetName);
    const SystemError copied =
        fs.copyFile(ExtendedLengthPath(CombinePath(folder, path), false), to, CopyOptions{});
    return copied.failed() ? copied.text : QString();
}

QString RelativePathOfSource(const TJob_FilesAndFolders& job, const QString& windowsPath) {
    // A trailing backslash is dropped except from a three-character root such as "C:\": "C:\Data\"
    // becomes "C:\Data", and "C:\" stays as it is.
    const QString path = windowsPath.endsWith(QLatin1Char('\\')) && windowsPath.size() > 3
                             ? windowsPath.chopped(1)
                             : windowsPath;
    for (const QString& entry : job.Settings.Sources.List) {
        const QString source = SourceEntryPath(entry);
        if (!IsFolderSourceEntry(entry)) {
            if (source.compare(path, Qt::CaseInsensitive) == 0)
                return fileNameOf(source);
            continue;
        }
        const QString root = TSourceScanner::RelativeRoot(source);
        const QString bare = source.endsWith(QLatin1Char('\\')) ? source.chopped(1) : source;
        if (path.compare(bare, Qt::CaseInsensitive) == 0)
            return root;
        // With a source "C:\Data" and a root "Data", "C:\Data\sub\x" gives "Data\sub\x".
        if (path.startsWith(bare + QLatin1Char('\\'), Qt::CaseInsensitive))
            return JoinPath(root, path.mid(bare.size() + 1));
    }
    return {};
}

namespace {

QString ShownPoint(const TFileVersion& version) {
    // An empty first line stands where the catalogue's marker line would be, so RestorePointsOf
    // gives this set's point text as its first entry.
    return RestorePointsOf({QString(), version.SetName}).value(0);
}

bool ConfirmReplace(const TJob& job, const QString& target, const TFileVersion& version) {
    const QString text =
        Format(job.TranslateText(QStringLiteral("Replace \"%s\" with the version of %s?")),
               {dialectToShown(target), ShownPoint(version)});
    return TranslatedMessageDlg(text, TMsgDlgType::mtConfirmation,
                                {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == TModalResult::mrYes;
}

} // namespace

QString AskAndRestoreVersion(TRestoreBrowser& browser, const QString& path,
                             const TFileVersion& version) {
    const TJob& job = browser.Job();
    const auto T = [&](const char* text) { return job.TranslateText(QString::fromUtf8(text)); };
    const QString original = browser.OriginalPath(path);
    const QString name = NameOf(path);
    TMessageDialogRequest request;
    request.Text = Format(T("Where should the version of %s of \"%s\" go?"),
                          {ShownPoint(version), dialectToShown(name)});
    request.Kind = TMsgDlgType::mtConfirmation;
    request.Caption = T("Restore this version");
    // The two original-place buttons are offered only when OriginalPath found a source. The
    // branches below check the same condition again.
    if (!original.isEmpty())
        request.Buttons = {{TMsgDlgBtn::mbYes, T("Beside the original")},
                           {TMsgDlgBtn::mbOK, T("Over the original")}};
    request.Buttons << std::pair{TMsgDlgBtn::mbNo, T("Into a folder...")}
                    << std::pair{TMsgDlgBtn::mbCancel, T("Cancel")};
    const TModalResult answer = UserInterface().MessageDialog(request);
    const IFileSystem& fs = *Platform::current().fileSystem;
    QString target;
    bool replace = false;
    if (answer == TModalResult::mrYes && !original.isEmpty()) {
        target = browser.BesideOriginalPath(path, version);
    } else if (answer == TModalResult::mrOk && !original.isEmpty()) {
        target = original;
        // Replacing is confirmed only when a file is already there; otherwise the version is
        // written as a new file.
        replace = fs.fileExists(ExtendedLengthPath(target, false));
        if (replace && !ConfirmReplace(job, target, version))
            return {};
    } else if (answer == TModalResult::mrNo) {
        const std::optional<QString> folder = UserInterface().ChooseFolder(
            T("Choose an output directory"), T("Choose an output directory"));
        if (!folder || folder->isEmpty())
            return {};
        target = JoinPath(*folder, name);
        // If the user declines to replace, the version goes to a free name built from the set's
        // time rather than cancelling.
        if (fs.fileExists(ExtendedLengthPath(target, false))) {
            replace = ConfirmReplace(job, target, version);
            if (!replace)
                target = FreeVersionPath(*folder, name, version.SetName);
        }
    } else {
        return {};
    }
    // An empty result means cancelled or failed, and failures are shown here. On success the
    // target path is returned.
    const QString error = browser.RestoreVersion(path, version, target, replace);
    if (!error.isEmpty()) {
        TranslatedMessageDlg(error, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return {};
    }
    return target;
}

TOpenedVersions::TOpenedVersions() = default;

TOpenedVersions::~TOpenedVersions() = default;

QString TOpenedVersions::Open(TRestoreBrowser& browser, const QString& tempRoot,
                              const QString& path, const TFileVersion& version) {
    const Platform& platform = Platform::current();
    // One temporary folder per TOpenedVersions is made on first use, reused for later opens, and
    // removed with the object.
    if (!m_dir) {
        // QTemporaryDir makes the folder for its owner alone and removes it when it ends.
        auto dir = std::make_unique<QTemporaryDir>(platform.toHost(tempRoot) +
                                                   QStringLiteral("/zembra-opened-XXXXXX"));
        if (!dir->isValid())
            return dir->errorString();
        // Kept in Windows form, as the path helpers and RestoreVersion expect.
        m_folder = platform.toWindows(dir->path());
        m_dir = std::move(dir);
    }
    // Each open gets a free name, so opening several versions of one file never overwrites an
    // earlier copy; replace stays false.
    const QString target = FreeVersionPath(m_folder, NameOf(path), version.SetName);
    const QString error = browser.RestoreVersion(path, version, target, false);
    if (!error.isEmpty())
        return error;
    // Read-only: what is looked at here is a copy, and a change to it would be lost.
    platform.fileSystem->setAttributes(ExtendedLengthPath(target, false), FILE_ATTRIBUTE_READONLY);
    // The host's own name: a mapped ":" is the ":" of the file on the disk.
    if (!platform.desktop->openFile(QFile::decodeName(dialectToHost(platform.toHost(target)))))
        return browser.Job().TranslateText(QStringLiteral("No application opens this file:")) +
               QLatin1Char(' ') + dialectToShown(fileNameOf(target));
    return {};
}

} // namespace zembra
