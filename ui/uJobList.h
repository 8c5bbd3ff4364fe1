#pragma once

#include "core/uJobRows.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <vector>

class QToolButton;

namespace zembra {

class TJobCatalogue;

// The job catalogue as a table of four columns. The texts come from the row functions of the
// core (the same the tests table); screen readers, tooltips and the painter read them here.
class TJobListModel final : public QAbstractTableModel {
public:
    explicit TJobListModel(TJobCatalogue& catalogue, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Reads every job again; only the rows whose texts changed are announced. A catalogue
    // whose jobs were added, removed or replaced is shown anew.
    void Refresh(const std::function<bool(const TJob&)>& runningElsewhere);
    // The jobs themselves changed (added, removed, read again): every row anew.
    void Reset(const std::function<bool(const TJob&)>& runningElsewhere);
    // The job of a row, or null.
    TJob* JobAt(int row) const;
    const TJobRowTexts& RowTexts(int row) const { return m_texts.at(size_t(row)); }

private:
    TJobCatalogue& m_catalogue;
    std::vector<TJobRowState> m_states;
    std::vector<TJobRowTexts> m_texts;
    std::vector<const TJob*> m_jobs; // which job each row was read from
    QLocale m_locale;
};

// Paints a row as the program draws it: its own selection colour, no focus rectangle, each
// text on one line from 5 pixels inside its column, cut with an ellipsis.
class TJobRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The list: one selected row at most, the keyboard's moves, Enter for Properties, Delete for
// Remove, the Menu key and Shift+F10 for the context menu, and a right click that selects the
// row under the pointer (or clears the selection) before the menu opens.
class TJobListView final : public QTableView {
    Q_OBJECT

public:
    explicit TJobListView(QWidget* parent = nullptr);
    // The selected row, or -1.
    int SelectedRow() const;
    void SelectRow(int row);
    QToolButton* MoveUpButton() const { return m_moveUp; }
    QToolButton* MoveDownButton() const { return m_moveDown; }
    // 150, 340 and 80 pixels; the last column takes the rest.
    void SetColumnWidths();
    // 30 logical pixels scaled to the screen.
    static int RowHeight(const QWidget* widget);

signals:
    void PropertiesRequested();
    void RemoveRequested();
    // The context menu, at a global position.
    void ContextMenuRequested(const QPoint& globalPos);
    void SelectionChanged();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    void PlaceMoveButtons();
    void OpenContextMenuAtSelection();

    QToolButton* m_moveUp = nullptr;
    QToolButton* m_moveDown = nullptr;
};

} // namespace zembra
