/*
 * Builds the drive image job wizard on TWizardBase: a sources page with the drive list, a
 * destination page that picks a local drive or a network share, and the shared schedule page.
 * Every read and write of the widgets goes through one TDriveImageWizardControls value: Controls
 * gathers it, SetControls spreads it and applies the enable rules, and the zembra functions of the
 * same names turn it into a job and back. RunDriveImageWizard clears the wizard, loads the job
 * when editing, runs it and writes the controls back into the job unless it was cancelled.
 */
#include "ui/uWizard_DriveImageBackup.h"

#include "settings/uTranslation.h"
#include "ui/shell/uDriveList.h"
#include "ui/uAddTime.h"
#include "ui/uDialogSupport.h"
#include "ui/uDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace zembra {

namespace {

// Page indices in the order the constructor adds the pages; CheckPage and ShowPage rely on that
// order.
enum { kSourcesPage, kDestinationPage, kSchedulePage };

} // namespace

TfrmWizard_DriveImageBackup::TfrmWizard_DriveImageBackup(QWidget* parent)
    : TWizardBase("frmWizard_DriveImageBackup", parent) {
    AddPage(MakeSourcesPage(), "What do you want to backup?", "drive-harddisk",
            QStyle::SP_DriveHDIcon);
    AddPage(MakeDestinationPage(), "Where to store your backup?", "document-save",
            QStyle::SP_DialogSaveButton);
    AddPage(SchedulePage, "When to start backup?", "x-office-calendar",
            QStyle::SP_FileDialogDetailedView);
    // FinishLayout after all three pages; ClearControls then resets the built widgets to the
    // defaults.
    FinishLayout();
    ClearControls();
    // At least 640 by 520, larger if the layout asks for more, and fixed from then on.
    setFixedSize(QSize(640, 520).expandedTo(sizeHint()));
}

QWidget* TfrmWizard_DriveImageBackup::MakeSourcesPage() {
    auto* page = Named<QWidget>("tsSources", this);
    DriveList = new TDriveList(page);
    lbImageHolds = Named<QLabel>("lbImageHolds", page);
    lbImageHolds->setWordWrap(true);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DriveList, 1);
    layout->addWidget(lbImageHolds);
    // Any change to an item, a check included, rebuilds the line under the list.
    connect(DriveList, &QTreeWidget::itemChanged, this, [this] { UpdateImageText(); });
    return page;
}

QWidget* TfrmWizard_DriveImageBackup::MakeDestinationPage() {
    auto* page = Named<QWidget>("tsDestination", this);
    rbDisk = Named<QRadioButton>("rbDisk", page);
    cbLocalExtDrive = new TDrivePicker(page);
    cbLocalExtDrive->setObjectName(QStringLiteral("cbLocalExtDrive"));
    rbNetwork = Named<QRadioButton>("rbNetwork", page);
    lbUNCPath = Named<QLabel>("lbUNCPath", page);
    edUNCPath = Named<QLineEdit>("edUNCPath", page);
    lbUNCPath->setBuddy(edUNCPath);
    btnChooseUNCPath = NamedButton("btnChooseUNCPath", page);
    lbNetworkUsername = Named<QLabel>("lbNetworkUsername", page);
    edNetworkUsername = Named<QLineEdit>("edNetworkUsername", page);
    lbNetworkUsername->setBuddy(edNetworkUsername);
    lbNetworkPassword = Named<QLabel>("lbNetworkPassword", page);
    btnSetPassword = NamedButton("btnSetPassword", page);
    lbNetworkPassword->setBuddy(btnSetPassword);
    lbPasswordStatus = Named<QLabel>("lbPasswordStatus", page);
    chKeepBackupVersions = Named<QCheckBox>("chKeepBackupVersions", page);
    edKeepBackupVersions = Named<QLineEdit>("edKeepBackupVersions", page);
    edKeepBackupVersions->setMaximumWidth(80);

    auto* layout = new QVBoxLayout(page);
    auto* diskRow = new QHBoxLayout;
    diskRow->addWidget(rbDisk);
    diskRow->addWidget(cbLocalExtDrive, 1);
    layout->addLayout(diskRow);
    layout->addSpacing(12);
    layout->addWidget(rbNetwork);
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 20);
    grid->addWidget(lbUNCPath, 0, 1);
    auto* uncRow = new QHBoxLayout;
    uncRow->addWidget(edUNCPath, 1);
    uncRow->addWidget(btnChooseUNCPath);
    grid->addLayout(uncRow, 0, 2);
    grid->addWidget(lbNetworkUsername, 1, 1);
    grid->addWidget(edNetworkUsername, 1, 2);
    grid->addWidget(lbNetworkPassword, 2, 1);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(btnSetPassword);
    passwordRow->addWidget(lbPasswordStatus, 1);
    grid->addLayout(passwordRow, 2, 2);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    layout->addSpacing(12);
    auto* keepRow = new QHBoxLayout;
    keepRow->addWidget(chKeepBackupVersions);
    keepRow->addWidget(edKeepBackupVersions);
    keepRow->addStretch();
    layout->addLayout(keepRow);
    layout->addStretch();

    connect(rbDisk, &QRadioButton::toggled, this, [this] { ApplyDestinationRules(); });
    connect(chKeepBackupVersions, &QCheckBox::toggled, this, [this] { ApplyKeepRule(); });
    connect(btnChooseUNCPath, &QPushButton::clicked, this, [this] {
        const QString title = Tr("Choose a Network folder");
        if (const auto path = UserInterface().BrowseForFolder(title, title, true, false))
            edUNCPath->setText(*path);
    });
    // The password is kept only in strNetworkPassword, never in a widget; the label says only
    // whether it is set.
    connect(btnSetPassword, &QPushButton::clicked, this, [this] {
        UserInterface().ChangePassword(strNetworkPassword);
        ShowPasswordStatus(lbPasswordStatus);
    });
    return page;
}

void TfrmWizard_DriveImageBackup::TranslateCaptions() {
    // Base captions first, the schedule page's among them; the image line is rebuilt last because
    // it holds translated text.
    TWizardBase::TranslateCaptions();
    rbDisk->setText(Tr("Disk:"));
    rbNetwork->setText(Tr("Network"));
    lbUNCPath->setText(Tr("UNC - path:"));
    btnChooseUNCPath->setText(Tr("Choose..."));
    lbNetworkUsername->setText(Tr("Username:"));
    lbNetworkPassword->setText(Tr("Password:"));
    btnSetPassword->setText(Tr("Set Password") + QStringLiteral("..."));
    ShowPasswordStatus(lbPasswordStatus);
    chKeepBackupVersions->setText(Tr("Keep the following number of backup versions:"));
    UpdateImageText();
}

void TfrmWizard_DriveImageBackup::ClearControls() {
    // Resets the wizard for a new job: the flags off, the defaults from zembra::ClearControls, the
    // drive list reloaded, the shared add-time picker at midnight, and the first page shown.
    EditingJob = false;
    WarningShown = false;
    TDriveImageWizardControls defaults;
    zembra::ClearControls(defaults);
    DriveList->Refill();
    DriveList->Refresh();
    SetControls(defaults);
    Dialogs().frmAddTime->DateTimePicker1->setTime(QTime(0, 0, 0));
    ShowPage(kSourcesPage);
}

void TfrmWizard_DriveImageBackup::JobToControls(const TJob_DriveImage& job) {
    // Starts from the current controls, so fields the job does not set keep their values; the
    // drive list and the picker are reloaded before SetControls, so the job's drives and
    // destination can be found in them.
    TDriveImageWizardControls controls = Controls();
    zembra::JobToControls(job, controls);
    DriveList->Refill();
    DriveList->Refresh();
    cbLocalExtDrive->Refresh();
    SetControls(controls);
    ShowPage(kSourcesPage);
}

void TfrmWizard_DriveImageBackup::ControlsToJob(TJob_DriveImage& job) const {
    zembra::ControlsToJob(Controls(), job);
}

TDriveImageWizardControls TfrmWizard_DriveImageBackup::Controls() const {
    TDriveImageWizardControls c;
    c.CheckedDrives = SourceDrives();
    c.rbNetwork = rbNetwork->isChecked();
    c.cbLocalExtDrive = cbLocalExtDrive->SelectedPath();
    c.edUNCPath = edUNCPath->text();
    c.edNetworkUsername = edNetworkUsername->text();
    c.strNetworkPassword = strNetworkPassword;
    c.chKeepBackupVersions = chKeepBackupVersions->isChecked();
    c.edKeepBackupVersions = edKeepBackupVersions->text();
    c.Schedule = SchedulePage->Controls();
    return c;
}

void TfrmWizard_DriveImageBackup::SetControls(const TDriveImageWizardControls& c) {
    // Kept so SourceDrives can carry on drives that the list does not show now.
    m_loadedDrives = c.CheckedDrives;
    DriveList->UncheckAll();
    DriveList->CheckDrives(c.CheckedDrives);
    (c.rbNetwork ? rbNetwork : rbDisk)->setChecked(true);
    // A drive that is not there any more leaves the picker without a selection.
    cbLocalExtDrive->SelectIndex(cbLocalExtDrive->IndexOfPath(c.cbLocalExtDrive));
    edUNCPath->setText(c.edUNCPath);
    edNetworkUsername->setText(c.edNetworkUsername);
    strNetworkPassword = c.strNetworkPassword;
    ShowPasswordStatus(lbPasswordStatus);
    ApplyDestinationRules();
    chKeepBackupVersions->setChecked(c.chKeepBackupVersions);
    edKeepBackupVersions->setText(c.edKeepBackupVersions);
    ApplyKeepRule();
    SchedulePage->SetControls(c.Schedule);
    UpdateImageText();
}

QStringList TfrmWizard_DriveImageBackup::SourceDrives() const {
    // Drives match on their first two characters, case ignored, so "c:\" and "C:" are one drive.
    // Each checked drive takes its loaded spelling when one matches; then each loaded drive that
    // no shown item matches is appended. Loaded {"D:\Data", "E:"}, list showing C: and D: with D:
    // checked, gives {"D:\Data", "E:"}; a loaded drive that is shown but unchecked is dropped.
    const auto sameDrive = [](const QString& a, const QString& b) {
        return a.left(2).compare(b.left(2), Qt::CaseInsensitive) == 0;
    };
    QStringList shown;
    for (int i = 0; i < DriveList->topLevelItemCount(); ++i)
        shown << DriveList->topLevelItem(i)->text(0);
    QStringList drives;
    for (const QString& drive : DriveList->CheckedDrives()) {
        const auto loaded = std::find_if(m_loadedDrives.cbegin(), m_loadedDrives.cend(),
                                         [&](const QString& d) { return sameDrive(d, drive); });
        drives << (loaded != m_loadedDrives.cend() ? *loaded : drive);
    }
    for (const QString& drive : m_loadedDrives) {
        if (std::none_of(shown.cbegin(), shown.cend(),
                         [&](const QString& s) { return sameDrive(s, drive); }))
            drives << drive;
    }
    return drives;
}

void TfrmWizard_DriveImageBackup::UpdateImageText() {
    const QStringList drives = SourceDrives();
    // With no drive chosen, the line names the system drive, which every image holds anyway.
    if (drives.isEmpty()) {
        lbImageHolds->setText(Tr("Every drive image also holds the system drive") +
                              QLatin1Char(' ') + SystemDrive() + QLatin1Char('.'));
        return;
    }
    lbImageHolds->setText(Tr("The image will hold:") + QLatin1Char(' ') +
                          DriveImageDrivesText(drives));
}

void TfrmWizard_DriveImageBackup::ApplyDestinationRules() {
    // Disk enables only the drive picker; Network enables the path, user and password widgets.
    // Only rbDisk's toggle is connected, which fires on a switch either way.
    const bool disk = rbDisk->isChecked();
    cbLocalExtDrive->setEnabled(disk);
    for (QWidget* w : std::initializer_list<QWidget*>{
             lbNetworkUsername, edNetworkUsername, lbNetworkPassword, btnSetPassword,
             lbPasswordStatus, lbUNCPath, edUNCPath, btnChooseUNCPath})
        w->setEnabled(!disk);
}

void TfrmWizard_DriveImageBackup::ApplyKeepRule() {
    edKeepBackupVersions->setEnabled(chKeepBackupVersions->isChecked());
}

bool TfrmWizard_DriveImageBackup::CheckPage(int index) {
    // Checks a fresh Controls value. A network destination goes on to CheckShare only after the
    // rules check passes, as that may wait for the network; the schedule page is checked on Save,
    // not here.
    const TDriveImageWizardControls controls = Controls();
    switch (index) {
    case kSourcesPage:
        return Tell(CheckDriveSourcesPage(controls));
    case kDestinationPage:
        if (!Tell(CheckDriveDestinationPage(controls)))
            return false;
        if (controls.rbNetwork)
            return CheckShare(controls.edUNCPath, controls.edNetworkUsername,
                              controls.strNetworkPassword);
        return true;
    default:
        return true;
    }
}

// Returns the wizard's tag: on 0 the job is left untouched, on 1 or 2 the controls are written
// into it. EditingJob is set after ClearControls, which clears it.
int RunDriveImageWizard(TfrmWizard_DriveImageBackup& wizard, TJob_DriveImage& job, bool editing) {
    wizard.ClearControls();
    if (editing) {
        wizard.JobToControls(job);
        wizard.EditingJob = true;
    }
    // The title reads " New Job - name" or " Properties - name", with a leading space.
    wizard.setWindowTitle(QLatin1Char(' ') + Tr(editing ? "Properties" : "New Job") +
                          QStringLiteral(" - ") + job.stJobName);
    const int tag = wizard.Execute();
    if (tag != 0)
        wizard.ControlsToJob(job);
    return tag;
}

} // namespace zembra
