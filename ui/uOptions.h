#pragma once

#include "core/uOptionsControls.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace zembra {

// The options dialog (form frmOptions): four pages of program-wide options. It fills itself
// from TOptionsControls and gives them back; its OK checks them (CheckOptions) and stays open
// on a fault. Created once and reused; every caption follows the interface language.
class TfrmOptions final : public QDialog {
    Q_OBJECT

public:
    explicit TfrmOptions(QWidget* parent = nullptr);

    void OptionsToControls(const TOptionsControls& controls);
    TOptionsControls ControlsToOptions() const;
    // Shows the dialog modally; true when it was accepted (its tag 1).
    bool Execute();
    // OK: closes with tag 1 when every rule passes, else shows the first message.
    void Confirm();
    // Sets every caption from the interface language (the lists keep their chosen items).
    void TranslateCaptions();
    // The protection rule: the password button and its label follow the check box.
    void ApplyProtectionRule();
    void SetPasswordClicked();

    int Tag = 0;
    QTabWidget* PageControl1 = nullptr;
    // General
    QLabel* lblGeneral = nullptr;
    QCheckBox* chRunAtLogon = nullptr;
    QCheckBox* chProtectConfiguration = nullptr;
    QPushButton* btnSetPassword = nullptr;
    QLabel* lblPasswordState = nullptr;
    QCheckBox* chBlockSleepMode = nullptr;
    QLabel* lblProcessPriority = nullptr;
    QComboBox* cbProcessPriority = nullptr;
    QLabel* lblTempPath = nullptr;
    QLineEdit* edTempPath = nullptr;
    QPushButton* btnSelectTempPath = nullptr;
    // Logging
    QLabel* lblLogging = nullptr;
    QLabel* lblLogsToKeep = nullptr;
    QSpinBox* sedLogsToKeep = nullptr;
    QLabel* lblHistoryLines = nullptr;
    QSpinBox* sedHistoryLines = nullptr;
    QLabel* lblEventsLogLines = nullptr;
    QSpinBox* sedEventsLogLines = nullptr;
    QCheckBox* chDontLogInternalFiles = nullptr;
    QLabel* lblLogPath = nullptr;
    QLineEdit* edLogPath = nullptr;
    QPushButton* btnSelectLogPath = nullptr;
    // Backup
    QLabel* lblBackup = nullptr;
    QCheckBox* chRunOnlyOneJob = nullptr;
    QLabel* lblNotAvailable = nullptr;
    QLabel* lblRetry = nullptr;
    QSpinBox* sedRetryTimes = nullptr;
    QLabel* lblTimes = nullptr;
    QLabel* lblDelay = nullptr;
    QSpinBox* sedWaitSec = nullptr;
    QLabel* lblSeconds = nullptr;
    QLabel* lblThen = nullptr;
    QComboBox* cbThen = nullptr;
    QCheckBox* chPreventWritingDuringZipping = nullptr;
    QCheckBox* chRemovePreviousBackup = nullptr;
    QCheckBox* chNoBuffering = nullptr;
    QCheckBox* chSkipHiddenSystemFiles = nullptr;
    QCheckBox* chSkipLockedFiles = nullptr;
    // Exclusions
    QLabel* lblExclusions = nullptr;
    QLabel* lblExcludeFolder = nullptr;
    QPlainTextEdit* memoExcludedDirs = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void done(int result) override;

private:
    void ChooseFolderInto(QLineEdit* edit, const char* prompt);

    QString m_password;
};

} // namespace zembra
