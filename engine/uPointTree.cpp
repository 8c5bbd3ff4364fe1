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
    return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

} // namespace

QString TPointTree::ParentOf(const QString& path) {
    const qsizetype at = path.lastIndexOf(QLatin1Char('\\'));
    return at < 0 ? QString() : path.left(at);
}

void TPointTree::AddFolder(const QString& path) {
    m_folders.insert(Key(path), path);
}

void TPointTree::RemoveFolder(const QString& path) {
    // A removed folder takes everything below it, as the restore's removal does.
    const QString key = Key(path);
    const QString below = key + QLatin1Char('\\');
    m_folders.remove(key);
    m_folders.removeIf([&](const auto& it) { return it.key().startsWith(below); });
    m_files.removeIf([&](const auto& it) { return it.key().startsWith(below); });
}

TPointTree TPointTree::OfChain(
    const QStringList& sets, int point,
    const std::function<QStringList(const QString& set, const QString& list)>& readList) {
    TPointTree tree;
    const QList<int> chain = RestoreChain(sets, point);
    for (int line : chain) {
        const QString& set = sets[line];
        if (!isSingleName(set))
            continue;
        const int holder = int(tree.m_holders.size());
        tree.m_holders << set;
        for (const QString& folder : readList(set, kCreatedDirsFile))
            if (isContainedRelativePath(folder, true))
                tree.AddFolder(folder);
        for (const QString& file : readList(set, kCopiedFilesFile))
            if (isContainedRelativePath(file, false))
                tree.m_files.insert(Key(file), TFile{file, holder});
        for (const QString& file : readList(set, kRemovedFilesFile))
            tree.m_files.remove(Key(file));
        for (const QString& folder : readList(set, kRemovedDirsFile))
            if (isContainedRelativePath(folder, false))
                tree.RemoveFolder(folder);
    }
    return tree;
}

TPointTree TPointTree::OfMirror(const TRemoteCatalogue& catalogue) {
    TPointTree tree;
    tree.m_holders << QString();
    for (const QString& folder : catalogue.PreviousLocalDirsList)
        if (isContainedRelativePath(folder, true))
            tree.AddFolder(folder);
    for (const QString& file : catalogue.PreviousLocalFilesList)
        if (isContainedRelativePath(file, false))
            tree.m_files.insert(Key(file), TFile{file, 0});
    return tree;
}

std::optional<QString> TPointTree::HolderOf(const QString& file) const {
    const auto it = m_files.constFind(Key(file));
    if (it == m_files.cend())
        return std::nullopt;
    return m_holders.value(it->Holder);
}

void TPointTree::Index() const {
    if (m_indexed)
        return;
    m_indexed = true;
    // A folder an incremental set filled without listing it anew still shows: every folder on
    // the way to a file or folder is one.
    QSet<QString> known;
    const auto addFolder = [&](const QString& path) {
        for (QString at = path; !at.isEmpty(); at = ParentOf(at)) {
            const QString key = Key(at);
            if (known.contains(key))
                return;
            known.insert(key);
            m_children[Key(ParentOf(at))] << TPointItem{at, NameOf(at), true};
        }
    };
    for (const QString& folder : m_folders)
        addFolder(folder);
    for (const TFile& file : m_files) {
        addFolder(ParentOf(file.Path));
        m_children[Key(ParentOf(file.Path))] << TPointItem{file.Path, NameOf(file.Path), false};
    }
}

const QList<TPointItem>& TPointTree::Children(const QString& folder) const {
    Index();
    const QString key = Key(folder);
    auto& all = m_children[key];
    if (!m_sorted.contains(key)) {
        m_sorted.insert(key);
        std::sort(all.begin(), all.end(), [](const TPointItem& a, const TPointItem& b) {
            if (a.Folder != b.Folder)
                return a.Folder;
            const int order = a.Name.compare(b.Name, Qt::CaseInsensitive);
            return order != 0 ? order < 0 : a.Name < b.Name;
        });
    }
    if (!m_filtered)
        return all;
    auto it = m_filteredChildren.find(key);
    if (it == m_filteredChildren.end()) {
        QList<TPointItem> shown;
        for (const TPointItem& item : all)
            if (Visible(item.Path, item.Folder))
                shown << item;
        it = m_filteredChildren.insert(key, shown);
    }
    return *it;
}

bool TPointTree::Visible(const QString& path, bool folder) const {
    const QString key = Key(path);
    if (m_visible.contains(key))
        return true;
    for (QString at = folder ? key : Key(ParentOf(path)); !at.isEmpty(); at = ParentOf(at))
        if (m_wholeFolders.contains(at))
            return true;
    return false;
}

void TPointTree::SetFilter(const QString& text) {
    m_filteredChildren.clear();
    m_visible.clear();
    m_wholeFolders.clear();
    const QString trimmed = text.trimmed();
    m_filtered = !trimmed.isEmpty();
    if (!m_filtered)
        return;
    const bool byPath = trimmed.contains(QLatin1Char('\\')) || trimmed.contains(QLatin1Char('/'));
    const QString pattern =
        HasWildcard(trimmed) ? trimmed : QLatin1Char('*') + trimmed + QLatin1Char('*');
    const TPathPatterns patterns({pattern});
    const auto matches = [&](const QString& path) {
        return patterns.Matches(byPath ? path : NameOf(path));
    };
    const auto showWay = [&](const QString& path) {
        for (QString at = path; !at.isEmpty(); at = ParentOf(at)) {
            const QString key = Key(at);
            if (m_visible.contains(key))
                return;
            m_visible.insert(key);
        }
    };
    Index();
    for (const QString& folder : m_folders)
        if (matches(folder)) {
            m_wholeFolders.insert(Key(folder));
            showWay(folder);
        }
    for (const TFile& file : m_files)
        if (matches(file.Path))
            showWay(file.Path);
}

TRestoreBrowser::TRestoreBrowser(TJob_FilesAndFolders& job, TRemoteCatalogue catalogue)
    : m_job(job), m_catalogue(std::move(catalogue)) {}

TRestoreBrowser::~TRestoreBrowser() {
    if (m_connected)
        m_job.DisconnectFromStorage();
}

bool TRestoreBrowser::Connect(QString& error) {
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
    if (KindOfMarker(m_catalogue.MainBackupList.value(0)) == btSync) {
        tree = std::make_shared<TPointTree>(TPointTree::OfMirror(m_catalogue));
    } else {
        if (!Connect(error))
            return nullptr;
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
            return entry.size() == path.size() && entry.compare(path, Qt::CaseInsensitive) == 0;
        },
        [this](const QString& folder, const QString& name) { return ReadList(folder, name); });
    return found.isEmpty() ? QList<TFileVersion>() : found.first().Versions;
}

QString TRestoreBrowser::OriginalPath(const QString& path) const {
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
        if (path.startsWith(root + QLatin1Char('\\'), Qt::CaseInsensitive))
            return JoinPath(source, path.mid(root.size() + 1));
    }
    return {};
}

QString VersionFileName(const QString& name, const QString& setName, int number) {
    // The run's time as the set name holds it ("2026-03-05 14;07;09 (Full)"), with dots: a
    // name on every file system, and sorted as the runs were.
    QString time = setName.left(19);
    time.replace(QLatin1Char(';'), QLatin1Char('.'));
    if (number > 1)
        time += QStringLiteral(" %1").arg(number);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (time.isEmpty())
        return name;
    if (dot <= 0)
        return name + QStringLiteral(" (") + time + QLatin1Char(')');
    return name.left(dot) + QStringLiteral(" (") + time + QLatin1Char(')') + name.mid(dot);
}

QString FreeVersionPath(const QString& folder, const QString& name, const QString& setName) {
    const IFileSystem& fs = *Platform::current().fileSystem;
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
    return FreeVersionPath(original.left(original.lastIndexOf(QLatin1Char('\\'))),
                           fileNameOf(original), version.SetName);
}

QString TRestoreBrowser::RestoreVersion(const QString& path, const TFileVersion& version,
                                        const QString& target, bool replace) {
    QString error;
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
    const QString folder =
        version.SetName.isEmpty() ? m_jobFolder : CombinePath(m_jobFolder, version.SetName);
    const SystemError copied =
        fs.copyFile(ExtendedLengthPath(CombinePath(folder, path), false), to, CopyOptions{});
    return copied.failed() ? copied.text : QString();
}

QString RelativePathOfSource(const TJob_FilesAndFolders& job, const QString& windowsPath) {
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
        if (path.startsWith(bare + QLatin1Char('\\'), Qt::CaseInsensitive))
            return JoinPath(root, path.mid(bare.size() + 1));
    }
    return {};
}

namespace {

QString ShownPoint(const TFileVersion& version) {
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
        replace = fs.fileExists(ExtendedLengthPath(target, false));
        if (replace && !ConfirmReplace(job, target, version))
            return {};
    } else if (answer == TModalResult::mrNo) {
        const std::optional<QString> folder = UserInterface().ChooseFolder(
            T("Choose an output directory"), T("Choose an output directory"));
        if (!folder || folder->isEmpty())
            return {};
        target = JoinPath(*folder, name);
        if (fs.fileExists(ExtendedLengthPath(target, false))) {
            replace = ConfirmReplace(job, target, version);
            if (!replace)
                target = FreeVersionPath(*folder, name, version.SetName);
        }
    } else {
        return {};
    }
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
    if (!m_dir) {
        // QTemporaryDir makes the folder for its owner alone and removes it when it ends.
        auto dir = std::make_unique<QTemporaryDir>(platform.toHost(tempRoot) +
                                                   QStringLiteral("/zembra-opened-XXXXXX"));
        if (!dir->isValid())
            return dir->errorString();
        m_folder = platform.toWindows(dir->path());
        m_dir = std::move(dir);
    }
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
