#pragma once

#include "engine/uSourceSelection.h"

#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QIcon>
#include <QPersistentModelIndex>

#include <deque>

class QFileSystemModel;

namespace zembra {

// A place at the top of a browsing tree: a drive of the drive table, the home folder, a share.
struct TShellPlace {
    QString Caption;
    QString HostRoot;    // the host folder it shows
    QString WindowsRoot; // "C:\", "\\server\share"; empty: the drive table names it
    QIcon Icon;
};

// The places of the computer: the home folder first, then every drive of the drive table
// (mounted media among them).
QList<TShellPlace> ComputerPlaces(bool withHome);
// The shares of the share table that stand for a host folder.
QList<TShellPlace> NetworkPlaces();

// A selection's check as a tree's check box shows it.
Qt::CheckState CheckStateOf(TSourceCheck check);

// The file system under several places at once, on Qt's file-system model (which reads each
// folder when it is first opened and watches what it has read), in the program's path dialect,
// and, when checkable, with the check marks of a source selection.
class TShellTreeModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    enum class TContent { FoldersAndFiles, FoldersOnly };
    explicit TShellTreeModel(TContent content, QObject* parent = nullptr);
    ~TShellTreeModel() override;

    void SetPlaces(const QList<TShellPlace>& places);
    void SetCheckable(bool checkable) { m_checkable = checkable; }
    TSourceSelection& Selection() { return m_selection; }
    // After the selection changed from outside: every check mark is drawn anew.
    void SelectionReset();

    QString WindowsPath(const QModelIndex& index) const;
    bool IsFolder(const QModelIndex& index) const;
    // The item that shows a Windows path, in the place that holds it most closely; invalid
    // when no place holds it or it does not exist.
    QModelIndex IndexOfWindowsPath(const QString& path) const;
    QString HostPathOf(const QString& windowsPath) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A check mark was changed by the user.
    void ChecksChanged();

private:
    struct Node {
        int place = 0;
        QPersistentModelIndex source;
    };
    struct Place {
        TShellPlace shown;
        QPersistentModelIndex source;
        QString windowsRoot;
    };

    QModelIndex SourceOf(const QModelIndex& index) const;
    QModelIndex ToProxy(int place, const QModelIndex& source) const;
    Node* NodeFor(int place, const QModelIndex& source) const;
    // The places whose tree holds `source` (at their root or below it).
    QList<int> PlacesHolding(const QModelIndex& source) const;
    void ConnectSource();
    void ChangeCheck(const QModelIndex& index, bool checked);

    QFileIconProvider m_icons; // the desktop's folder and file icons
    QFileSystemModel* m_fs = nullptr;
    QList<Place> m_places;
    bool m_checkable = false;
    TSourceSelection m_selection;
    mutable std::deque<Node> m_nodes;
    mutable QHash<QPair<int, quintptr>, Node*> m_nodeOf;
    QList<int> m_pendingCounts; // removals begun per source removal, ended when it is done
    QList<QPersistentModelIndex> m_layoutProxies;
    QList<QPair<int, QPersistentModelIndex>> m_layoutSources;
};

} // namespace zembra
