#pragma once

#include "ui/uWizardSupport.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace zembra {

class TShellCheckTree;

// The four-page wizard that creates and edits a files-and-folders job (form
// frmWizard_FilesBackup): the sources, the destination, the backup method and the schedule.
// It is filled from a job and gives the job back through the controls record of core/, whose
// functions hold every rule.
class TfrmWizard_FilesBackup final : public TWizardBase {
public:
    explicit TfrmWizard_FilesBackup(QWidget* parent = nullptr);

    // Every control at the defaults of a new job, page 0.
    void ClearControls();
    // Fills the controls from `job` (after ClearControls).
    void JobToControls(const TJob_FilesAndFolders& job);
    // Copies the controls into `job`.
    void ControlsToJob(TJob_FilesAndFolders& job) const;
    // The controls as a record, and back.
    TFilesWizardControls Controls() const;
    void SetControls(const TFilesWizardControls& controls);
    // The duplicate-name check on the selection: empty when there is no clash.
    QString GetDuplicatedNamesOfFoldersOrFiles() const;
    // The link under the tree: the list viewer with the selection.
    void ViewAsList() const;
    // Refreshes "View as list (n)".
    void UpdateSelectionCount();

    // Sources.
    TShellCheckTree* SourceTree = nullptr;
    QLabel* Label21 = nullptr; // "View as list (n)"
    QComboBox* cmbFilterExt = nullptr;
    QLineEdit* edExtFilter = nullptr;
    // Destination.
    QRadioButton* rbExternalDevice = nullptr;
    QLineEdit* edExternalPath = nullptr;
    QPushButton* btnChooseExternalPath = nullptr;
    QRadioButton* rbNetworkStorage = nullptr;
    QLineEdit* edNetworkPath = nullptr;
    QPushButton* btnChooseNetworkPath = nullptr;
    QLabel* lbNetworkUsername = nullptr; // "Username:"
    QLineEdit* edNetworkUsername = nullptr;
    QLabel* lbNetworkPassword = nullptr; // "Password:"
    QPushButton* btnSetPassword = nullptr;
    QLabel* lbPasswordStatus = nullptr;
    // Backup method.
    QRadioButton* rbSync = nullptr;
    QRadioButton* rbFull = nullptr;
    QRadioButton* rbInc = nullptr;
    QLabel* lbFullBackupInterval1 = nullptr;
    QSpinBox* sedFullBackupInterval = nullptr;
    QLabel* lbFullBackupInterval2 = nullptr;
    QLabel* lbNumberFullCopiesToKeep1 = nullptr;
    QSpinBox* sedNumberFullCopiesToKeep = nullptr;
    QLabel* lbNumberFullCopiesToKeep2 = nullptr;
    QCheckBox* CheckBox1 = nullptr; // "Remove old copies BEFORE starting new backup"
    // The job's own options, under the backup method: each starts "as in the program's
    // options", which names the program's value.
    QGroupBox* gbJobOptions = nullptr; // "Options of this job"
    QLabel* lbSkipHiddenSystemFiles = nullptr;
    QComboBox* cmbSkipHiddenSystemFiles = nullptr;
    QLabel* lbSkipLockedFiles = nullptr;
    QComboBox* cmbSkipLockedFiles = nullptr;
    QLabel* lbDestinationNotAvailable = nullptr; // "If destination is not available,"
    QLabel* lbRetryTimes1 = nullptr;             // "Retry"
    QSpinBox* sedRetryTimes = nullptr;
    QLabel* lbRetryTimes2 = nullptr; // "times"
    QLabel* lbRetryWaitSec1 = nullptr;
    QSpinBox* sedRetryWaitSec = nullptr;
    QLabel* lbRetryWaitSec2 = nullptr;

protected:
    bool CheckPage(int index) override;
    void PageShown(int index) override;
    void TranslateCaptions() override;
    // Pointing at the link takes its underline away; leaving it brings it back.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* MakeSourcesPage();
    QWidget* MakeDestinationPage();
    QWidget* MakeBackupTypePage();
    QGroupBox* MakeJobOptionsGroup(QWidget* page);
    // "As in the program's options" with the program's values, as they are now.
    void ShowProgramOptions();
    void ApplyFilterRule();
    void ApplyDestinationRules();
    void ApplyBackupTypeRules();
    TBackupType ChosenBackupType() const;
    // An existing job's backup type changed: what that does to its backups, said once.
    void BackupTypeChosen();
    void ChooseFolder(bool network);
    void SetPassword();

    TBackupType m_loadedBackupType = btSync;
    bool m_filling = false;
    bool m_linkHovered = false;
};

// Shows `wizard` for `job`: a new job starts from the defaults (caption " New Job - name"), an
// existing one (`editing`) from its settings (" Settings - name"). On "Save" (1) or "Save &&
// Run" (2) the controls are copied into the job; on 0 the job is left as it was. The caller
// saves the job file and, for 2, queues the job.
int RunFilesWizard(TfrmWizard_FilesBackup& wizard, TJob_FilesAndFolders& job, bool editing);

} // namespace zembra
