/*
 * Shows the job catalogue as a selectable table. TJobListModel keeps three vectors in step, one
 * entry per row: the job pointer, its row state and the texts made from that state. It hands those
 * texts to Qt by role. Reset rebuilds all rows, while Refresh, run again and again, falls back to
 * Reset when the catalogue's job pointers differ and otherwise announces only the rows whose texts
 * changed. TJobRowDelegate paints each cell from the model's display and foreground roles.
 * TJobListView sets up one-row selection, a fixed row height and two move buttons laid over the
 * header's right end, and turns keys and mouse presses into its Properties, Remove, context menu
 * and selection signals.
 */
#include "ui/uJobList.h"

#include "base/uAppFlags.h"
#include "core/uJobCatalogue.h"
#include "settings/uTranslation.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <cmath>

namespace zembra {

namespace {

// Widths in pixels of columns 0 to 2, read by SetColumnWidths; column 3 has no entry because the
// header stretches the last section.
constexpr int kColumnWidths[] = {150, 340, 80};

// Header titles by column index, passed through Translate in headerData, which accepts only
// sections 0 to 3, one for each entry here.
const char* const kColumnTitles[] = {"Title", "Operation", "Status", "Last Result"};

// Background of a selected row in the delegate, used instead of the palette's highlight, with
// white text drawn over it.
QColor SelectedBackground() {
    return QColor(101, 178, 255);
}

} // namespace

TJobListModel::TJobListModel(TJobCatalogue& catalogue, QObject* parent)
    : QAbstractTableModel(parent), m_catalogue(catalogue) {}

int TJobListModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so any valid parent gets 0; the count follows m_texts, which
    // Reset and Refresh keep as long as m_states and m_jobs.
    return parent.isValid() ? 0 : int(m_texts.size());
}

int TJobListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant TJobListModel::data(const QModelIndex& index, int role) const {
    // The row bound keeps a view from reading past the vectors if it asks for a row they do not
    // hold.
    if (!index.isValid() || size_t(index.row()) >= m_texts.size())
        return {};
    const TJobRowTexts& texts = m_texts[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return texts.Cells[size_t(index.column())];
    // The tooltip is the cell's own text, followed on a new line by the row's tooltip when there
    // is one; cell "Done" with tooltip "x" gives "Done\nx", while an empty cell with no row
    // tooltip shows none.
    case Qt::ToolTipRole: {
        const QString& cell = texts.Cells[size_t(index.column())];
        if (texts.ToolTip.isEmpty())
            return cell.isEmpty() ? QVariant() : QVariant(cell);
        return cell + QLatin1Char('\n') + texts.ToolTip;
    }
    // Only column 3 is coloured, and only for a tint other than Normal; other cells return
    // nothing, so the delegate keeps the palette's text colour.
    case Qt::ForegroundRole:
        if (index.column() == 3 && texts.Tint != TRowTint::Normal)
            return QColor(QRgb(TintRgb(texts.Tint)));
        return {};
    default:
        return {};
    }
}

QVariant TJobListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section > 3)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return Translate(QString::fromLatin1(kColumnTitles[section]));
    return {};
}

Qt::ItemFlags TJobListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows can be selected but never edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Reads the catalogue directly, so the row index refers to the catalogue's current order; rows out
// of range give null.
TJob* TJobListModel::JobAt(int row) const {
    if (row < 0 || row >= m_catalogue.Count())
        return nullptr;
    return m_catalogue.Jobs()[size_t(row)].get();
}

// Rebuilds every row between beginResetModel and endResetModel, so attached views drop their state
// and read everything again; runningElsewhere is asked once per job, and its answer goes into the
// row state.
void TJobListModel::Reset(const std::function<bool(const TJob&)>& runningElsewhere) {
    beginResetModel();
    m_states.clear();
    m_texts.clear();
    m_jobs.clear();
    // The vectors are filled in catalogue order, one entry per job each, which Refresh relies on
    // when it compares them by index.
    for (const auto& job : m_catalogue.Jobs()) {
        TJobRowState state = JobRowStateOf(*job, runningElsewhere(*job));
        m_texts.push_back(JobRowTexts(state, m_locale));
        m_states.push_back(std::move(state));
        m_jobs.push_back(job.get());
    }
    endResetModel();
}

void TJobListModel::Refresh(const std::function<bool(const TJob&)>& runningElsewhere) {
    const auto& jobs = m_catalogue.Jobs();
    // Rows still match only when the catalogue holds the same job objects in the same order;
    // comparing pointers catches additions, removals, reorders and replaced jobs, any of which
    // needs a full Reset.
    bool same = jobs.size() == m_jobs.size();
    for (size_t i = 0; same && i < jobs.size(); ++i)
        same = jobs[i].get() == m_jobs[i];
    if (!same) {
        Reset(runningElsewhere);
        return;
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        TJobRowState state = JobRowStateOf(*jobs[i], runningElsewhere(*jobs[i]));
        // Most rows of most ticks: nothing moved, no text to make.
        if (state == m_states[i])
            continue;
        TJobRowTexts texts = JobRowTexts(state, m_locale);
        m_states[i] = std::move(state);
        // A changed state can still produce the same texts; the new state is stored anyway so the
        // next pass compares against it, but no dataChanged goes out.
        if (texts == m_texts[i])
            continue;
        m_texts[i] = std::move(texts);
        // All four columns of the row are announced, since any of its texts may have changed.
        emit dataChanged(index(int(i), 0), index(int(i), 3));
    }
}

void TJobRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // While quitting nothing is painted, not even the background.
    if (AppFlags().Quitting)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->save();
    // The whole cell is filled first: the palette's base colour when unselected, the fixed blue
    // when selected, and no focus rectangle is ever drawn.
    painter->fillRect(option.rect, selected ? SelectedBackground() : palette.color(QPalette::Base));
    QColor text = selected ? QColor(Qt::white) : palette.color(QPalette::Text);
    // A selected row keeps white text even when column 3 is tinted; otherwise the model's
    // foreground colour, if there is one, replaces the palette text colour.
    if (!selected) {
        const QVariant tint = index.data(Qt::ForegroundRole);
        if (tint.canConvert<QColor>())
            text = tint.value<QColor>();
    }
    QFont font = option.font;
    font.setPointSize(9);
    painter->setFont(font);
    painter->setPen(text);
    // Text starts 5 pixels in from the left and 8 down from the top, with 3 left at the bottom,
    // and is elided to that width so it never runs into the next column.
    const QRect area = option.rect.adjusted(5, 8, 0, -3);
    const QString elided = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                         Qt::ElideRight, area.width());
    painter->drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, elided);
    painter->restore();
}

TJobListView::TJobListView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("lbJobsList"));
    setItemDelegate(new TJobRowDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row gets the same fixed height, scaled from 30 pixels at 96 dpi.
    verticalHeader()->setDefaultSectionSize(RowHeight(this));
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(40);

    // Drawn over the header's right end, but children of the list's panel: the header's
    // accessible children are its sections, and the buttons must be reachable too.
    QWidget* holder = parent ? parent : this;
    m_moveUp = new QToolButton(holder);
    m_moveUp->setObjectName(QStringLiteral("btnMoveUp"));
    m_moveUp->setArrowType(Qt::UpArrow);
    m_moveUp->setAutoRaise(true);
    m_moveDown = new QToolButton(holder);
    m_moveDown->setObjectName(QStringLiteral("btnMoveDown"));
    m_moveDown->setArrowType(Qt::DownArrow);
    m_moveDown->setAutoRaise(true);
    // The buttons are placed again whenever the header's geometry changes, as well as on each
    // resize of the view.
    connect(header, &QHeaderView::geometriesChanged, this, &TJobListView::PlaceMoveButtons);
}

int TJobListView::RowHeight(const QWidget* widget) {
    // Scales 30 pixels at 96 dpi to the widget's logical dpi and rounds; at 144 dpi 30 * 144 / 96
    // = 45, at 120 dpi 37.5 rounds to 38.
    return int(std::lround(30.0 * widget->logicalDpiY() / 96.0));
}

int TJobListView::SelectedRow() const {
    const QModelIndexList rows =
        selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    // Single selection leaves at most one selected row; an empty selection, or no selection model
    // yet, gives -1.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TJobListView::SelectRow(int row) {
    // A row outside 0 to rowCount - 1, or no model at all, clears both the selection and the
    // current index, so -1 is the way to select nothing.
    if (row < 0 || !model() || row >= model()->rowCount()) {
        clearSelection();
        setCurrentIndex(QModelIndex());
        return;
    }
    // The current index is set first so that keyboard moves go on from this row.
    setCurrentIndex(model()->index(row, 0));
    selectRow(row);
}

// Both buttons are squares as tall as the header, side by side at its right end, in the holder's
// coordinates; for a header 24 high ending at x 600, Down covers 576 to 600 and Up 552 to 576.
// raise keeps them on top of the list.
void TJobListView::PlaceMoveButtons() {
    QHeaderView* header = horizontalHeader();
    const int side = header->height();
    QWidget* holder = m_moveUp->parentWidget();
    const QPoint topRight = header->mapTo(holder, QPoint(header->width(), 0));
    m_moveDown->setGeometry(topRight.x() - side, topRight.y(), side, side);
    m_moveUp->setGeometry(topRight.x() - 2 * side, topRight.y(), side, side);
    m_moveUp->raise();
    m_moveDown->raise();
}

void TJobListView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Column 3 takes what the others leave (the header stretches it); nothing while quitting.
    if (!AppFlags().Quitting)
        PlaceMoveButtons();
}

void TJobListView::SetColumnWidths() {
    // Only columns 0 to 2 get fixed widths; the stretched last section is left to the header.
    for (int column = 0; column < 3; ++column)
        setColumnWidth(column, kColumnWidths[column]);
}

bool TJobListView::event(QEvent* event) {
    // Enter is Properties here, before the view takes it for activating or editing an item.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit PropertiesRequested();
            event->accept();
            // Returning true ends the event here, so the base view's own Enter handling never
            // runs.
            return true;
        }
    }
    return QTableView::event(event);
}

void TJobListView::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 counts only with Shift alone held, so Ctrl+Shift+F10 goes on to the base class.
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit PropertiesRequested();
        event->accept();
        return;
    case Qt::Key_Delete:
        emit RemoveRequested();
        event->accept();
        return;
    case Qt::Key_Menu:
        OpenContextMenuAtSelection();
        event->accept();
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        // A list of rows: the first or the last job, whatever the column.
        if (model() && model()->rowCount() > 0)
            SelectRow(event->key() == Qt::Key_Home ? 0 : model()->rowCount() - 1);
        event->accept();
        return;
    default:
        break;
    }
    if (shiftF10) {
        OpenContextMenuAtSelection();
        event->accept();
        return;
    }
    // Arrow and page keys go to the base table view; the check after it keeps the current and
    // selected rows together when the base class moves the current index without selecting.
    QTableView::keyPressEvent(event);
    // Moving always selects: the current row is the selected one.
    if (currentIndex().isValid() && SelectedRow() != currentIndex().row())
        selectRow(currentIndex().row());
}

void TJobListView::OpenContextMenuAtSelection() {
    const int row = SelectedRow();
    // With no selection the menu opens at the list's horizontal middle, at the top of its
    // viewport; otherwise at the centre of the selected row's first cell, mapped from viewport to
    // view coordinates and then to global ones.
    QPoint local(width() / 2, viewport()->y());
    if (row >= 0) {
        const QRect rect = visualRect(model()->index(row, 0));
        local = viewport()->mapTo(this, rect.center());
    }
    emit ContextMenuRequested(mapToGlobal(local));
}

void TJobListView::mousePressEvent(QMouseEvent* event) {
    // A right press only selects the row under the pointer or clears the selection; the menu
    // itself comes afterwards through contextMenuEvent.
    if (event->button() == Qt::RightButton) {
        const QModelIndex under = indexAt(event->position().toPoint());
        SelectRow(under.isValid() ? under.row() : -1);
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
    // A left press on empty space below the rows clears the selection once the base class has
    // handled the press.
    if (!indexAt(event->position().toPoint()).isValid())
        SelectRow(-1);
}

void TJobListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Double clicks never reach the base class, so they start no edit or activation; only a left
    // double click on a row asks for Properties.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit PropertiesRequested();
    event->accept();
}

void TJobListView::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened from the keyboard appears at the selected row, one opened with the mouse at
    // the pointer.
    if (event->reason() == QContextMenuEvent::Keyboard)
        OpenContextMenuAtSelection();
    else
        emit ContextMenuRequested(event->globalPos());
    event->accept();
}

void TJobListView::selectionChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    // Sent on as a signal without arguments; listeners read the row through SelectedRow.
    emit SelectionChanged();
}

} // namespace zembra
