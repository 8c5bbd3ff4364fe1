#pragma once

#include <QAbstractScrollArea>
#include <QStringList>

namespace zembra {

// A read-only view of the lines of a text, without word wrap, with scroll bars both ways, a caret
// line and a selection of whole lines. It draws only the lines in sight, so a log of some
// hundred thousand lines opens and scrolls at once (a text document would build a block for
// every line first).
class TLogTextView final : public QAbstractScrollArea {
public:
    explicit TLogTextView(QWidget* parent = nullptr);

    // Shows `lines`, scrolled to the top, the caret at the very start, nothing selected.
    void SetLines(const QStringList& lines);
    const QStringList& Lines() const { return m_lines; }

    int CaretLine() const { return m_caret; }
    bool HasSelection() const { return m_selected; }
    // The selected lines joined by line ends; empty without a selection.
    QString SelectedText() const;
    // Puts the caret on `line` (at its first character), selects the whole line and brings it
    // into sight.
    void SelectLine(int line);
    // Moves the caret to `line` without selecting, as a click would.
    void MoveCaret(int line, bool extendSelection);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int LineHeight() const;
    int LineAt(int y) const;
    int VisibleLines() const;
    void UpdateScrollBars();
    void EnsureVisible(int line, bool centre);
    // The width of the widest line, measured on the longest lines by their count of characters.
    void MeasureWidth();

    QStringList m_lines;
    int m_caret = 0;
    int m_anchor = 0;
    bool m_selected = false;
    int m_textWidth = 0;
};

} // namespace zembra
