#pragma once

#include <QTreeView>

namespace zembra {

class TShellTreeModel;

// The checkable tree of the file system with which a files-and-folders job chooses its sources:
// the home folder and the drives at the top, folders and files (hidden ones too) below, each
// with a check box. A folder with something selected below it shows a partial mark. Its
// selection is the job's source list, read and written in the program's own form.
class TShellCheckTree final : public QTreeView {
    Q_OBJECT

public:
    explicit TShellCheckTree(QWidget* parent = nullptr);

    void ClearSelection();
    // Takes a saved source list; its entries are kept as they are (also those that no longer
    // exist) and come back unchanged from SelectedEntries.
    void FillSelection(const QStringList& entries);
    QStringList SelectedEntries() const;
    int SelectedCount() const;
    // Draws every check mark anew (after the selection was filled).
    void Refresh();
    void FullCollapse();
    // Opens the folders down to `path` and shows it; false when the tree does not hold it.
    bool Reveal(const QString& path);

    TShellTreeModel* Model() const { return m_model; }

signals:
    // The user checked or unchecked an item.
    void SelectionChanged();

private:
    TShellTreeModel* m_model = nullptr;
};

} // namespace zembra
