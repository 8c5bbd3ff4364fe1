#pragma once

// The restore window's view of what a restore point holds: a checkable tree whose folders are
// read as they are opened, and the versions of the file selected in it.
#include "engine/uPointTree.h"
#include "engine/uSourceSelection.h"

#include <QAbstractItemModel>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QTreeWidget;

namespace zembra {

// The tree of one point. Check states come from one selection of relative paths that outlives
// the point shown, so a check stays when the user looks at another point.
class TPointTreeModel final : public QAbstractItemModel {
public:
    TPointTreeModel(TSourceSelection& selection, QObject* parent = nullptr);
    ~TPointTreeModel() override;

    void SetTree(std::shared_ptr<TPointTree> tree);
    // Filters the tree (see TPointTree::SetFilter) and shows it again.
    void SetFilter(const QString& text);
    const TPointTree* Tree() const { return m_tree.get(); }
    // The item at `index`, or null.
    const TPointItem* Item(const QModelIndex& index) const;
    // The index of the item at `path`, opening the folders on its way; invalid when not held.
    QModelIndex IndexOf(const QString& path);

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    bool hasChildren(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct TNode {
        TPointItem Item;
        TNode* Parent = nullptr;
        int Row = 0;
        bool Loaded = false;
        std::vector<std::unique_ptr<TNode>> Children;
    };
    TNode* NodeOf(const QModelIndex& index) const;
    void Load(TNode& node) const;
    void Reset();
    // Tells the view that the check boxes of every folder read so far may have changed.
    void ChecksChanged(TNode& node);

    TSourceSelection& m_selection;
    std::shared_ptr<TPointTree> m_tree;
    std::unique_ptr<TNode> m_root;
};

// The pane beside the list of restore points: the search field, the tree, the versions of the
// selected file and what can be done with one.
class TRestoreContents final : public QWidget {
public:
    explicit TRestoreContents(TRestoreBrowser& browser, QWidget* parent = nullptr);
    ~TRestoreContents() override;

    // Shows what point `index` holds (-1: the mirror's one point).
    void ShowPoint(int index);
    // Selects `path` in the tree, opening its folders, and shows its versions.
    void Select(const QString& path);
    // The patterns of what is checked, empty when nothing is.
    QStringList Checked() const;
    void Translate();
    TRestoreBrowser& Browser() const { return m_browser; }

    QLabel* lblContents = nullptr;
    QLineEdit* edSearch = nullptr;
    QTreeView* tvContents = nullptr;
    QLabel* lblVersions = nullptr;
    QTreeWidget* lvVersions = nullptr;
    QPushButton* btnRestoreVersion = nullptr;
    QPushButton* btnOpenVersion = nullptr;
    // What the last action did, or why the contents cannot be shown.
    QLabel* lblStatus = nullptr;

private:
    void ShowVersions();
    void UpdateButtons();
    const TFileVersion* SelectedVersion() const;
    void RestoreSelectedVersion();
    void OpenSelectedVersion();

    TRestoreBrowser& m_browser;
    TSourceSelection m_selection;
    TPointTreeModel* m_model = nullptr;
    QString m_file; // whose versions are shown
    QList<TFileVersion> m_versions;
};

// The copies "Open" made during this run of the program, removed at its exit.
TOpenedVersions& OpenedVersions();

} // namespace zembra
