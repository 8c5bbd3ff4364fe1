#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zembra {

// The list viewer (form frmListViewer): the sources of the files-and-folders wizard, one a line,
// read-only, for a selection too long to follow in the tree.
class TfrmListViewer final : public QDialog {
public:
    explicit TfrmListViewer(QWidget* parent = nullptr);

    // Fills the text and the captions (tag 0).
    void Setup(const QStringList& lines);
    // Shows the viewer modally until "OK".
    void Execute(const QStringList& lines);

    QLabel* Label1 = nullptr; // "View as list:"
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr; // OK
};

} // namespace zembra
