#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zembra {

// The input dialog (form frmQueryInput): one line of text under a prompt. Made for each question
// and destroyed after it (see QueryInput).
class TfrmQueryInput final : public QDialog {
public:
    explicit TfrmQueryInput(QWidget* parent = nullptr);

    // Caption (after a blank), prompt and the text to start from; tag 0.
    void Setup(const QString& caption, const QString& prompt, const QString& value);
    // After the dialog closed: true and `value` := the edited text when confirmed, otherwise
    // false and `value` unchanged.
    bool Apply(QString& value) const;

    int Tag = 0;
    QLabel* Label1 = nullptr; // the prompt, word-wrapped
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr; // OK, the default button
    QPushButton* Button2 = nullptr; // Cancel
};

// Asks for a line of text in a modal input dialog over the active window.
bool QueryInput(const QString& caption, const QString& prompt, QString& value);

} // namespace zembra
