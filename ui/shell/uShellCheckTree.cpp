/*
 * A check-box tree of the computer's folders and files for choosing backup sources. The checked
 * entries live in the model's selection, and the view repaints and emits SelectionChanged whenever
 * the model reports changed checks.
 */
#include "ui/shell/uShellCheckTree.h"

#include "ui/shell/uShellTreeModel.h"

#include <QHeaderView>

namespace zembra {

TShellCheckTree::TShellCheckTree(QWidget* parent) : QTreeView(parent) {
    setObjectName(QStringLiteral("SourceTree"));
    m_model = new TShellTreeModel(TShellTreeModel::TContent::FoldersAndFiles, this);
    m_model->SetCheckable(true);
    m_model->SetPlaces(ComputerPlaces(true));
    setModel(m_model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_model, &TShellTreeModel::ChecksChanged, this, [this] {
        viewport()->update();
        emit SelectionChanged();
    });
}

void TShellCheckTree::ClearSelection() {
    // The model's entries are cleared first, then Refresh calls the model's SelectionReset and
    // repaints the rows.
    m_model->Selection().Clear();
    Refresh();
}

void TShellCheckTree::FillSelection(const QStringList& entries) {
    m_model->Selection().Fill(entries);
}

QStringList TShellCheckTree::SelectedEntries() const {
    return m_model->Selection().Entries();
}

int TShellCheckTree::SelectedCount() const {
    return m_model->Selection().Count();
}

void TShellCheckTree::Refresh() {
    m_model->SelectionReset();
    viewport()->update();
}

void TShellCheckTree::FullCollapse() {
    collapseAll();
    scrollToTop();
}

bool TShellCheckTree::Reveal(const QString& path) {
    const QModelIndex index = m_model->IndexOfWindowsPath(path);
    // Returns false, with nothing expanded or selected, when the path is not in the model.
    if (!index.isValid())
        return false;
    for (QModelIndex at = index.parent(); at.isValid(); at = at.parent())
        expand(at);
    setCurrentIndex(index);
    scrollTo(index);
    return true;
}

} // namespace zembra
