/*
 * Draws a list of text lines by hand inside a scroll area: the vertical scroll bar counts whole
 * lines, and the horizontal one counts pixels up to the width of the widest line. m_caret and
 * m_anchor are line indexes, and m_selected says whether the lines between them, both ends
 * included, are selected; painting, copying and SelectedText all read that same pair. SetLines,
 * font changes and resizes recompute the text width and then the scroll bar ranges, because the
 * ranges depend on the width and on the line height. Keys and the mouse move the caret through
 * MoveCaret, which clamps the line, updates the selection and scrolls the caret into sight.
 */
#include "ui/uLogTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace zembra {

namespace {

// Blank pixels left of the text; MeasureWidth counts the margin on both sides.
constexpr int kMargin = 4;

} // namespace

TLogTextView::TLogTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    // StrongFocus lets both a click and Tab give the view the keyboard for its caret keys.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TLogTextView::SetLines(const QStringList& lines) {
    m_lines = lines;
    m_caret = m_anchor = 0;
    m_selected = false;
    MeasureWidth();
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void TLogTextView::MeasureWidth() {
    // Measuring every line costs more than the rest of opening a large log; the widest line is
    // among the longest ones, whatever the font.
    std::vector<std::pair<qsizetype, int>> lengths;
    lengths.reserve(size_t(m_lines.size()));
    for (int i = 0; i < m_lines.size(); ++i)
        lengths.emplace_back(m_lines[i].size(), i);
    // At most 64 lines, those with the most characters, are measured; partial_sort orders only
    // those to the front, so a log of 100000 lines costs 64 width measurements.
    const size_t measured = std::min<size_t>(lengths.size(), 64);
    std::partial_sort(lengths.begin(), lengths.begin() + qsizetype(measured), lengths.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    const QFontMetrics metrics(font());
    m_textWidth = 0;
    for (size_t i = 0; i < measured; ++i)
        m_textWidth = std::max(m_textWidth, metrics.horizontalAdvance(m_lines[lengths[i].second]));
    m_textWidth += 2 * kMargin;
}

int TLogTextView::LineHeight() const {
    // At least 1, so the divisions in VisibleLines and LineAt never divide by zero.
    return std::max(1, fontMetrics().lineSpacing());
}

int TLogTextView::VisibleLines() const {
    // Only lines shown in full count, and at least 1; a 300-pixel viewport with 15-pixel lines
    // gives 20.
    return std::max(1, viewport()->height() / LineHeight());
}

int TLogTextView::LineAt(int y) const {
    const int line = verticalScrollBar()->value() + y / LineHeight();
    return std::clamp(line, 0, std::max(0, int(m_lines.size()) - 1));
}

void TLogTextView::UpdateScrollBars() {
    // The top line can go only as far as leaves a full page in sight: 1000 lines with 20 visible
    // give a range of 0 to 980.
    verticalScrollBar()->setRange(0, std::max(0, int(m_lines.size()) - VisibleLines()));
    verticalScrollBar()->setPageStep(VisibleLines());
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, std::max(0, m_textWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 2);
}

void TLogTextView::EnsureVisible(int line, bool centre) {
    QScrollBar* bar = verticalScrollBar();
    if (centre)
        bar->setValue(line - VisibleLines() / 2);
    else if (line < bar->value())
        bar->setValue(line);
    else if (line >= bar->value() + VisibleLines())
        bar->setValue(line - VisibleLines() + 1);
    horizontalScrollBar()->setValue(0); // the caret is at the line's first character
}

QString TLogTextView::SelectedText() const {
    if (!m_selected || m_lines.isEmpty())
        return {};
    const int first = std::min(m_anchor, m_caret);
    const int last = std::max(m_anchor, m_caret);
    return m_lines.mid(first, last - first + 1).join(QLatin1Char('\n'));
}

void TLogTextView::SelectLine(int line) {
    if (line < 0 || line >= m_lines.size())
        return;
    m_caret = m_anchor = line;
    m_selected = true;
    EnsureVisible(line, true);
    viewport()->update();
}

void TLogTextView::MoveCaret(int line, bool extendSelection) {
    if (m_lines.isEmpty())
        return;
    // Lines out of range, such as Page Down near the end, are clamped to the first or last line.
    line = std::clamp(line, 0, int(m_lines.size()) - 1);
    if (!extendSelection)
        m_anchor = line;
    m_caret = line;
    // A plain move drops the selection and takes the anchor along with the caret, so the next
    // Shift move extends from here; with Shift the anchor stays where it was.
    m_selected = extendSelection;
    EnsureVisible(line, false);
    viewport()->update();
}

void TLogTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& colours = palette();
    const int height = LineHeight();
    const int top = verticalScrollBar()->value();
    const int x = kMargin - horizontalScrollBar()->value();
    const int first = std::min(m_anchor, m_caret);
    const int last = std::max(m_anchor, m_caret);
    const int ascent = fontMetrics().ascent();
    // One row past the viewport's height is drawn so a partly shown last line appears too; the
    // loop stops at the end of the text.
    for (int row = 0; row * height < viewport()->height() + height; ++row) {
        const int line = top + row;
        if (line >= m_lines.size())
            break;
        const int y = row * height;
        const bool selected = m_selected && line >= first && line <= last;
        if (selected) {
            painter.fillRect(0, y, viewport()->width(), height, colours.highlight());
            painter.setPen(colours.color(QPalette::HighlightedText));
        } else {
            painter.setPen(colours.color(QPalette::Text));
        }
        // Text is drawn on its baseline, ascent below the row's top, shifted left by the
        // horizontal scroll value.
        painter.drawText(x, y + ascent, m_lines[line]);
        // The caret is a vertical line just left of the text, drawn only while the view has focus;
        // the focus handlers repaint so it appears and disappears.
        if (line == m_caret && hasFocus()) {
            painter.setPen(selected ? colours.color(QPalette::HighlightedText)
                                    : colours.color(QPalette::Text));
            painter.drawLine(x - 1, y, x - 1, y + height - 1);
        }
    }
}

void TLogTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Both ranges depend on the viewport's size, so they are redone after each resize.
    UpdateScrollBars();
}

void TLogTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        // Copy without a selection leaves the clipboard unchanged.
        if (m_selected)
            QApplication::clipboard()->setText(SelectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        m_anchor = 0;
        m_caret = std::max(0, int(m_lines.size()) - 1);
        // Select All on an empty text selects nothing.
        m_selected = !m_lines.isEmpty();
        viewport()->update();
        return;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Up:
        return MoveCaret(m_caret - 1, extend);
    case Qt::Key_Down:
        return MoveCaret(m_caret + 1, extend);
    case Qt::Key_PageUp:
        return MoveCaret(m_caret - VisibleLines(), extend);
    case Qt::Key_PageDown:
        return MoveCaret(m_caret + VisibleLines(), extend);
    case Qt::Key_Home:
        if (control)
            return MoveCaret(0, extend);
        // Home and End without Control only scroll sideways; the caret stays on its line.
        horizontalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        if (control)
            return MoveCaret(int(m_lines.size()) - 1, extend);
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        return;
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TLogTextView::mousePressEvent(QMouseEvent* event) {
    // Only left presses move the caret, and Shift extends the selection from the anchor.
    if (event->button() != Qt::LeftButton)
        return;
    MoveCaret(LineAt(int(event->position().y())), event->modifiers().testFlag(Qt::ShiftModifier));
}

void TLogTextView::mouseMoveEvent(QMouseEvent* event) {
    // Dragging with the left button held extends from the anchor that the press set.
    if (event->buttons().testFlag(Qt::LeftButton))
        MoveCaret(LineAt(int(event->position().y())), true);
}

void TLogTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A new font changes both the line widths and the line height, so the width, the ranges
        // and the drawing are all redone.
        MeasureWidth();
        UpdateScrollBars();
        viewport()->update();
    }
}

void TLogTextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TLogTextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace zembra
