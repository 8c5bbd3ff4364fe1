/*
 * Presents Qt's file-system model as one single-column tree under a list of top-level places,
 * translates between its host paths and the program's Windows-style paths, and draws check marks
 * from a source selection. Place rows carry a null internal pointer, and their row is the place
 * number. Every deeper item points to a Node that records its place and the file-system item it
 * stands for, so the same folder can appear under several places at once. ConnectSource forwards
 * the file-system model's insertions, removals, changes, layout changes and resets to every place
 * that shows the affected folder. Until SetPlaces is called the tree has no rows.
 */
#include "ui/shell/uShellTreeModel.h"

#include "platform/FileSystem.h"
#include "platform/HostNames.h"
#include "platform/Platform.h"
#include "platform/Shares.h"
#include "settings/uTranslation.h"
#include "ui/shell/uDrives.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QStyle>

#include <algorithm>

namespace zembra {

namespace {

// Falls back to the style's standard icon when the desktop theme has no icon by that name.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name),
                            QApplication::style()->standardIcon(fallback));
}

// A host path as Qt's file-system model spells it, from the dialect's host path (whose names
// may hold the private-use stand-ins for bytes the dialect cannot hold).
QString QtHostPath(const QString& hostPath) {
    return QFile::decodeName(dialectToHost(hostPath));
}

// The reverse of QtHostPath: turns Qt's spelling back into the dialect's host path.
QString DialectHostPath(const QString& qtPath) {
    return hostToDialect(QFile::encodeName(qtPath));
}

// Whether `path` is `root` or lies below it; drive letters compare without their case.
bool HoldsPath(const QString& root, const QString& path) {
    // Upper-cases a drive letter and drops one trailing backslash, so "c:\" becomes "C:"; then
    // "C:\Data" counts as below root "c:\" because it starts with "C:\".
    const auto comparable = [](QString p) {
        if (p.size() >= 2 && p[1] == QLatin1Char(':'))
            p[0] = p[0].toUpper();
        return p.endsWith(QLatin1Char('\\')) ? p.chopped(1) : p;
    };
    const QString bare = comparable(root);
    const QString candidate = comparable(path);
    // Requiring the backslash after the root keeps "C:\Database" from counting as below "C:\Data".
    return candidate == bare || candidate.startsWith(bare + QLatin1Char('\\'));
}

} // namespace

QList<TShellPlace> ComputerPlaces(bool withHome) {
    QList<TShellPlace> places;
    // The home place leaves its Windows root empty, so SetPlaces derives it from the host path.
    if (withHome)
        places << TShellPlace{Translate(QStringLiteral("Home")), QDir::homePath(), QString(),
                              ThemeIcon("user-home", QStyle::SP_DirHomeIcon)};
    for (const TDriveInfo& drive : ListDrives()) {
        // A drive that is not ready gets no place.
        if (!drive.Ready)
            continue;
        // The caption is the first two characters of the drive path, two spaces and the label,
        // e.g. "C:  System" for a path starting "C:" and the label "System".
        const QString letter = drive.Path.left(2);
        places << TShellPlace{
            letter + QStringLiteral("  ") + drive.Label, drive.HostRoot, drive.Path,
            drive.Removable ? ThemeIcon("drive-removable-media", QStyle::SP_DriveFDIcon)
                            : ThemeIcon("drive-harddisk", QStyle::SP_DriveHDIcon)};
    }
    return places;
}

Qt::CheckState CheckStateOf(TSourceCheck check) {
    switch (check) {
    case TSourceCheck::scChecked:
        return Qt::Checked;
    case TSourceCheck::scPartial:
        return Qt::PartiallyChecked;
    case TSourceCheck::scUnchecked:
        break;
    }
    // Any value other than checked or partial shows as unchecked.
    return Qt::Unchecked;
}

QList<TShellPlace> NetworkPlaces() {
    QList<TShellPlace> places;
    for (const ShareMapping& share : Platform::current().shares->shares()) {
        if (!share.hostFolder.startsWith(QLatin1Char('/')))
            continue; // reached through the SMB client, not a folder of this computer
        // Server "nas" and share "docs" give "\\nas\docs" as both the caption and the Windows
        // root; WindowsPath appends each item's path below the host folder to that root.
        const QString unc = QStringLiteral("\\\\") + share.server + QLatin1Char('\\') + share.share;
        places << TShellPlace{unc, share.hostFolder, unc,
                              ThemeIcon("folder-remote", QStyle::SP_DriveNetIcon)};
    }
    return places;
}

TShellTreeModel::TShellTreeModel(TContent content, QObject* parent)
    : QAbstractItemModel(parent), m_fs(new QFileSystemModel(this)) {
    // A folders-only tree lists directories alone; with files, hidden and system entries are
    // listed too.
    QDir::Filters filter = QDir::AllDirs | QDir::NoDotAndDotDot;
    if (content == TContent::FoldersAndFiles)
        filter |= QDir::Files | QDir::Hidden | QDir::System;
    m_fs->setFilter(filter);
    m_fs->setReadOnly(true);
    // The provider is a member, so it has to outlive m_fs; the destructor takes care of that.
    m_fs->setIconProvider(&m_icons);
    // Roots the model at "/", so every place's host root lies inside it.
    m_fs->setRootPath(QStringLiteral("/"));
    ConnectSource();
}

TShellTreeModel::~TShellTreeModel() {
    // The file-system model uses the icon provider until it is gone.
    m_fs->disconnect(this);
    // Deleted here rather than left to QObject's child cleanup, which runs only after the m_icons
    // member is already destroyed; disconnecting first keeps the signals the model sends while it
    // is torn down from reaching this model.
    delete m_fs;
}

void TShellTreeModel::SetPlaces(const QList<TShellPlace>& places) {
    // Nodes are cleared inside the reset because every existing index points at them.
    beginResetModel();
    m_nodes.clear();
    m_nodeOf.clear();
    m_places.clear();
    for (const TShellPlace& shown : places) {
        Place place{shown, QPersistentModelIndex(m_fs->index(shown.HostRoot)), shown.WindowsRoot};
        // A place with no Windows root of its own takes the platform's Windows spelling of its
        // host folder.
        if (place.windowsRoot.isEmpty())
            place.windowsRoot = Platform::current().toWindows(DialectHostPath(shown.HostRoot));
        // A place is dropped when its host folder has no item in the file-system model or has no
        // Windows path, so there may be fewer rows than places given.
        if (place.source.isValid() && !place.windowsRoot.isEmpty())
            m_places << place;
    }
    endResetModel();
}

void TShellTreeModel::SelectionReset() {
    // Only the range of place rows is signalled; with no places nothing is emitted.
    if (!m_places.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_places.size()) - 1, 0), {Qt::CheckStateRole});
}

// Keeps one Node per place and file-system item, keyed by the item's internal pointer. A deque
// keeps each Node's address fixed while more are appended, and the internal pointers of indexes
// already handed out rely on that. Nodes are freed only at a reset.
TShellTreeModel::Node* TShellTreeModel::NodeFor(int place, const QModelIndex& source) const {
    const auto key = qMakePair(place, quintptr(source.internalPointer()));
    Node*& node = m_nodeOf[key];
    if (!node) {
        m_nodes.push_back(Node{place, QPersistentModelIndex(source)});
        node = &m_nodes.back();
    } else if (node->source != source) {
        node->source = QPersistentModelIndex(source); // the model reused a freed item
    }
    return node;
}

QModelIndex TShellTreeModel::SourceOf(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    // A place row maps to its place's root; an out-of-range row yields an invalid index through
    // value().
    if (!index.internalPointer())
        return m_places.value(index.row()).source;
    return static_cast<Node*>(index.internalPointer())->source;
}

QModelIndex TShellTreeModel::ToProxy(int place, const QModelIndex& source) const {
    if (!source.isValid())
        return {};
    // A place's own root is its top-level row and never gets a Node.
    if (source == m_places[place].source)
        return createIndex(place, 0, nullptr);
    // Indexes in other columns are folded onto column 0, the only column here.
    return createIndex(source.row(), 0, NodeFor(place, source.siblingAtColumn(0)));
}

QList<int> TShellTreeModel::PlacesHolding(const QModelIndex& source) const {
    QList<int> holding;
    // Walks up from source once for each place and stops at that place's root, so a folder below
    // several roots is listed for each of them.
    for (int p = 0; p < m_places.size(); ++p)
        for (QModelIndex at = source; at.isValid(); at = at.parent())
            if (at == m_places[p].source) {
                holding << p;
                break;
            }
    return holding;
}

QModelIndex TShellTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0)
        return {};
    // Top-level rows are the places and have no Node.
    if (!parent.isValid())
        return row < m_places.size() ? createIndex(row, 0, nullptr) : QModelIndex();
    const QModelIndex source = m_fs->index(row, 0, SourceOf(parent));
    if (!source.isValid())
        return {};
    // A child inherits its parent's place, whether that parent is a place row or a Node.
    const int place = parent.internalPointer() ? static_cast<Node*>(parent.internalPointer())->place
                                               : parent.row();
    return createIndex(row, 0, NodeFor(place, source));
}

QModelIndex TShellTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || !child.internalPointer())
        return {};
    const Node* node = static_cast<Node*>(child.internalPointer());
    // An item directly below a place root maps back to that place's row through ToProxy.
    return ToProxy(node->place, node->source.parent());
}

int TShellTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return int(m_places.size());
    return m_fs->rowCount(SourceOf(parent));
}

int TShellTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool TShellTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return !m_places.isEmpty();
    return m_fs->hasChildren(SourceOf(parent));
}

bool TShellTreeModel::canFetchMore(const QModelIndex& parent) const {
    // The places themselves are fixed, so only items below them can load more.
    return parent.isValid() && m_fs->canFetchMore(SourceOf(parent));
}

void TShellTreeModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid())
        m_fs->fetchMore(SourceOf(parent));
}

QString TShellTreeModel::WindowsPath(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    // The place is found from the Node or, for a place row, from the row, and a place row answers
    // with the place root.
    const Place& place =
        m_places[index.internalPointer() ? static_cast<Node*>(index.internalPointer())->place
                                         : index.row()];
    if (!index.internalPointer())
        return place.windowsRoot;
    const QString host = m_fs->filePath(SourceOf(index));
    // For a UNC root, the part of the item's host path after the place's host root is appended
    // with backslashes: host root "/srv/docs", item "/srv/docs/a/b.txt" and root "\\nas\docs" give
    // "\\nas\docs\a\b.txt".
    if (place.windowsRoot.startsWith(QStringLiteral("\\\\"))) {
        QString rest = DialectHostPath(host.mid(place.shown.HostRoot.size()));
        rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return place.windowsRoot + rest;
    }
    // Other places use the platform's mapping of the whole host path.
    return Platform::current().toWindows(DialectHostPath(host));
}

bool TShellTreeModel::IsFolder(const QModelIndex& index) const {
    // Place rows always count as folders.
    return !index.internalPointer() || m_fs->isDir(SourceOf(index));
}

QString TShellTreeModel::HostPathOf(const QString& windowsPath) const {
    return QtHostPath(Platform::current().toHost(windowsPath));
}

QModelIndex TShellTreeModel::IndexOfWindowsPath(const QString& path) const {
    // When several place roots hold the path, the longest root wins, so a path below both "C:\"
    // and a place rooted at "C:\Data" maps into the latter.
    int best = -1;
    for (int p = 0; p < m_places.size(); ++p)
        if (HoldsPath(m_places[p].windowsRoot, path) &&
            (best < 0 || m_places[p].windowsRoot.size() > m_places[best].windowsRoot.size()))
            best = p;
    if (best < 0)
        return {};
    const QString host = HostPathOf(path);
    if (host.isEmpty())
        return {};
    // ToProxy returns an invalid index when the file-system model has no item for the host path.
    return ToProxy(best, m_fs->index(host));
}

QVariant TShellTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::CheckStateRole) {
        // Without checkable mode no check boxes appear.
        if (!m_checkable)
            return {};
        // The mark is worked out from the selection on each request, from the item's Windows path;
        // nothing is cached per item.
        return CheckStateOf(m_selection.StateOf(WindowsPath(index), IsFolder(index)));
    }
    if (!index.internalPointer()) {
        // Place rows show their own caption and icon, with the Windows root as tooltip, and
        // nothing else.
        const TShellPlace& place = m_places[index.row()].shown;
        if (role == Qt::DisplayRole)
            return place.Caption;
        if (role == Qt::DecorationRole)
            return place.Icon;
        if (role == Qt::ToolTipRole)
            return m_places[index.row()].windowsRoot;
        return {};
    }
    // Items below the places show their Windows path as tooltip; every other role comes from the
    // file-system model.
    if (role == Qt::ToolTipRole)
        return WindowsPath(index);
    return m_fs->data(SourceOf(index), role);
}

Qt::ItemFlags TShellTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_checkable)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool TShellTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_checkable || role != Qt::CheckStateRole || !index.isValid())
        return false;
    // Any value other than Checked, partial included, unchecks the item.
    ChangeCheck(index, value.toInt() == Qt::Checked);
    return true;
}

void TShellTreeModel::ChangeCheck(const QModelIndex& index, bool checked) {
    const QString path = WindowsPath(index);
    if (checked) {
        m_selection.Check(path, IsFolder(index));
    } else {
        // Splitting a selected folder needs all that it holds, not just what the view has read.
        const auto children = [](const QString& folder) {
            // Lists the Windows folder through the platform's file system, joining names with a
            // backslash unless the folder already ends in one, so "C:\" gives "C:\a" and "C:\Data"
            // gives "C:\Data\a"; links count as files, and the list is sorted by path.
            QList<TSourceChild> list;
            Platform::current().fileSystem->listDirectory(folder, [&](const DirectoryEntry& entry) {
                list << TSourceChild{folder.endsWith(QLatin1Char('\\'))
                                         ? folder + entry.name
                                         : folder + QLatin1Char('\\') + entry.name,
                                     entry.isDirectory() && !entry.isLink()};
            });
            std::sort(list.begin(), list.end(),
                      [](const TSourceChild& a, const TSourceChild& b) { return a.Path < b.Path; });
            return list;
        };
        m_selection.Uncheck(path, IsFolder(index), children);
    }
    // The item, everything above it (partial marks) and below it (covered marks) may change:
    // the views redraw what they show.
    for (QModelIndex at = index; at.isValid(); at = at.parent())
        emit dataChanged(at, at, {Qt::CheckStateRole});
    // SelectionReset repaints the place rows, and ChecksChanged tells listeners that the selection
    // changed.
    SelectionReset();
    emit ChecksChanged();
}

void TShellTreeModel::ConnectSource() {
    // Rows the file-system model adds or removes appear in every place that shows their folder.
    connect(m_fs, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                // The source rows already exist here, so each place's insertion is begun and ended
                // at once.
                for (int p : PlacesHolding(parent)) {
                    beginInsertRows(ToProxy(p, parent), first, last);
                    endInsertRows();
                }
            });
    connect(m_fs, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                // Removal is begun for every place before the source removes the rows, and that
                // count is pushed so that rowsRemoved ends exactly as many, even when removals
                // nest.
                for (int p : PlacesHolding(parent))
                    beginRemoveRows(ToProxy(p, parent), first, last);
                m_pendingCounts << int(PlacesHolding(parent).size());
            });
    connect(m_fs, &QAbstractItemModel::rowsRemoved, this, [this] {
        // The latest count is popped; an empty stack means no removal was begun, so none is ended.
        if (m_pendingCounts.isEmpty())
            return;
        for (int i = m_pendingCounts.takeLast(); i > 0; --i)
            endRemoveRows();
    });
    connect(m_fs, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles) {
                // Only column 0 is shown, so changes that start in other columns are ignored.
                if (topLeft.column() > 0)
                    return;
                for (int p : PlacesHolding(topLeft.parent()))
                    emit dataChanged(ToProxy(p, topLeft),
                                     ToProxy(p, bottomRight.siblingAtColumn(0)), roles);
            });
    connect(m_fs, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        emit layoutAboutToBeChanged();
        m_layoutProxies.clear();
        m_layoutSources.clear();
        // Before the source moves its items, each persistent proxy index is saved with its place
        // and a persistent source index, which the file-system model keeps current through its own
        // layout change.
        for (const QModelIndex& proxy : persistentIndexList()) {
            m_layoutProxies << QPersistentModelIndex(proxy);
            const int place = proxy.internalPointer()
                                  ? static_cast<Node*>(proxy.internalPointer())->place
                                  : proxy.row();
            m_layoutSources << qMakePair(place, QPersistentModelIndex(SourceOf(proxy)));
        }
    });
    connect(m_fs, &QAbstractItemModel::layoutChanged, this, [this] {
        // Afterwards each saved proxy index is pointed at the proxy index of its moved source, or
        // made invalid if that source went away.
        for (int i = 0; i < m_layoutProxies.size(); ++i)
            changePersistentIndex(m_layoutProxies[i],
                                  ToProxy(m_layoutSources[i].first, m_layoutSources[i].second));
        m_layoutProxies.clear();
        m_layoutSources.clear();
        emit layoutChanged();
    });
    connect(m_fs, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(m_fs, &QAbstractItemModel::modelReset, this, [this] {
        // Nodes refer to the old items and are dropped; each place's root is looked up again by
        // its host path, and a root that is no longer found stays in the list with an invalid
        // source.
        m_nodes.clear();
        m_nodeOf.clear();
        for (Place& place : m_places)
            place.source = QPersistentModelIndex(m_fs->index(place.shown.HostRoot));
        endResetModel();
    });
}

} // namespace zembra
