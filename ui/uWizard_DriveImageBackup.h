#pragma once

#include "ui/uWizardSupport.h"

class QLineEdit;
class QRadioButton;

namespace zembra {

class TDriveList;
class TDrivePicker;

// The three-page wizard that creates and edits a drive-image job (form
// frmWizard_DriveImageBackup): the drives to image, the target drive or share with the number
// of versions kept, and the schedule.
class TfrmWizard_DriveImageBackup final : public TWizardBase {
public:
    explicit TfrmWizard_DriveImageBackup(QWidget* parent = nullptr);

    void ClearControls();
    void JobToControls(const TJob_DriveImage& job);
    void ControlsToJob(TJob_DriveImage& job) const;
    TDriveImageWizardControls Controls() const;
    void SetControls(const TDriveImageWizardControls& controls);
    // "D: and the system drive C: (12.3 GB in use)" under the drive list: an image always
    // takes the system drive as well.
    void UpdateImageText();

    TDriveList* DriveList = nullptr;
    QLabel* lbImageHolds = nullptr;
    QRadioButton* rbDisk = nullptr;
    TDrivePicker* cbLocalExtDrive = nullptr;
    QRadioButton* rbNetwork = nullptr;
    QLabel* lbUNCPath = nullptr; // "UNC - path:"
    QLineEdit* edUNCPath = nullptr;
    QPushButton* btnChooseUNCPath = nullptr;
    QLabel* lbNetworkUsername = nullptr;
    QLineEdit* edNetworkUsername = nullptr;
    QLabel* lbNetworkPassword = nullptr;
    QPushButton* btnSetPassword = nullptr;
    QLabel* lbPasswordStatus = nullptr;
    QCheckBox* chKeepBackupVersions = nullptr;
    QLineEdit* edKeepBackupVersions = nullptr;

protected:
    bool CheckPage(int index) override;
    void TranslateCaptions() override;

private:
    QWidget* MakeSourcesPage();
    QWidget* MakeDestinationPage();
    void ApplyDestinationRules();
    void ApplyKeepRule();
    // The checked drives as the job names them; drives of the job this computer does not show
    // now (a disk unplugged) stay in it.
    QStringList SourceDrives() const;

    QStringList m_loadedDrives; // the job's drives as it was filled in
};

// Shows `wizard` for `job` as RunFilesWizard does (the caption of an edit is " Properties -
// name"); on 1 or 2 the controls are copied into the job.
int RunDriveImageWizard(TfrmWizard_DriveImageBackup& wizard, TJob_DriveImage& job, bool editing);

} // namespace zembra
