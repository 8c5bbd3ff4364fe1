#pragma once

#include <QDialog>

class QLabel;
class QToolButton;
class QWidget;

namespace zembra {

class TLogTextView;

// The log viewer (form frmLog): a run log with its error and warning lines counted and a jump
// to the next of each, or a history file without those controls. Created once and reused, so
// that a font the user chose stays while the program runs.
class TfrmLog final : public QDialog {
public:
    explicit TfrmLog(QWidget* parent = nullptr);

    // Loads the file (Windows path) and shows the window modally until the user closes it.
    void OpenReport(const QString& path, bool ShowErrorsWarningsControls);
    // Loads the file and sets counts, buttons and caption, without showing the window. False
    // when the file cannot be read (the window then shows nothing).
    bool Load(const QString& path, bool ShowErrorsWarningsControls);
    // Selects the next line holding the translated "ERROR:" (or "WARNING:") after the caret's
    // line, wrapping to the top; nothing changes when there is none.
    void NextError();
    void NextWarning();
    // "Font...": the font dialog on the text area's font.
    void ChooseFont();
    // "Save As...": the text area's lines written as UTF-8 to a file the user names.
    void SaveAs();
    // Writes the shown lines to a file (Windows path); false when it cannot be written.
    bool SaveTo(const QString& path) const;

    QString LogFileName; // the name part of the file shown
    QWidget* pnlErrorsWarnings = nullptr;
    QLabel* lbErrors = nullptr;
    QToolButton* btnNextError = nullptr;
    QLabel* lbWarnings = nullptr;
    QToolButton* btnNextWarning = nullptr;
    QToolButton* btnFont = nullptr;
    QToolButton* btnSaveAs = nullptr;
    TLogTextView* Memo1 = nullptr; // the read-only text

private:
    void GoToNext(const QString& mark);
};

} // namespace zembra
