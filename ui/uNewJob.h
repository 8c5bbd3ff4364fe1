#pragma once

#include "base/uUserInterface.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zembra {

// The new-job dialog (form frmNewBackupJob): a name and the kind of job. Created once and
// reused; each showing starts empty with "Files and folders" chosen.
class TfrmNewBackupJob final : public QDialog {
public:
    explicit TfrmNewBackupJob(QWidget* parent = nullptr);

    // Shows the dialog modally, centred on `over`: the answer when confirmed.
    std::optional<TNewJobAnswer> Execute(QWidget* over);
    // The answer of the last showing: nothing unless it was confirmed.
    std::optional<TNewJobAnswer> Answer() const;

    int Tag = 0; // 1 when confirmed; set to 0 each time the dialog is shown
    QLineEdit* Edit1 = nullptr;
    QRadioButton* rbFilesAndFolders = nullptr;
    QRadioButton* rbDriveBackup = nullptr;
    QLabel* Label1 = nullptr;       // "Specify name for backup job:"
    QLabel* Label2 = nullptr;       // "Select backup type:"
    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Confirm();

    QWidget* m_over = nullptr; // the main window, which the dialog is centred on
};

} // namespace zembra
