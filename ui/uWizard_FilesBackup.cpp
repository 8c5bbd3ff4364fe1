/*
 * Builds the four-page files-and-folders wizard and moves its state between the widgets, a
 * TFilesWizardControls record and a TJob_FilesAndFolders. The constructor makes every page and
 * then calls ClearControls. Controls reads every widget into the record and SetControls writes it
 * back, so ClearControls, JobToControls and ControlsToJob all pass through that record and the
 * zembra:: functions of the same names. While SetControls runs, m_filling is raised so that radio
 * toggles it causes do not warn the user, and each Apply*Rule method enables widgets from the
 * current radio or combo choice. RunFilesWizard runs the whole sequence: clear, fill when editing,
 * execute, and copy back into the job on a non-zero result.
 */
#include "ui/uWizard_FilesBackup.h"

#include "settings/uOptions.h"
#include "settings/uTranslation.h"
#include "ui/shell/uShellCheckTree.h"
#include "ui/uAddTime.h"
#include "ui/uDialogSupport.h"
#include "ui/uDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <climits>

namespace zembra {

namespace {

// Page indices follow the order of the AddPage calls in the constructor. CheckPage and PageShown
// switch on these values, so reordering the pages means reordering this enum too.
enum { kSourcesPage, kDestinationPage, kBackupTypePage, kSchedulePage };

// A spin field that takes any integer.
QSpinBox* AnyNumberSpin(const char* name, QWidget* parent) {
    auto* spin = Named<QSpinBox>(name, parent);
    // QSpinBox::setValue clamps to the range, and the default range is 0 to 99. The full int range
    // lets a value loaded from a job come back out of Controls unchanged.
    spin->setRange(INT_MIN, INT_MAX);
    spin->setMinimumWidth(80);
    return spin;
}

} // namespace

TfrmWizard_FilesBackup::TfrmWizard_FilesBackup(QWidget* parent)
    : TWizardBase("frmWizard_FilesBackup", parent) {
    // The order of these calls fixes the page numbers used by the enum above.
    AddPage(MakeSourcesPage(), "What do you want to backup?", "folder", QStyle::SP_DirIcon);
    AddPage(MakeDestinationPage(), "Where to store your backup?", "drive-harddisk",
            QStyle::SP_DriveHDIcon);
    AddPage(MakeBackupTypePage(), "Choose backup method", "document-save",
            QStyle::SP_DialogSaveButton);
    // The schedule page is the SchedulePage member. Controls and SetControls read and write the
    // schedule part of the record through it.
    AddPage(SchedulePage, "When to start backup?", "x-office-calendar",
            QStyle::SP_FileDialogDetailedView);
    FinishLayout();
    // Runs only after every page exists, because SetControls touches widgets on all four pages.
    ClearControls();
    // The size is at least 640x560 and grows to the layout's hint on either side. For example, a
    // hint of 700x500 gives a fixed size of 700x560.
    setFixedSize(QSize(640, 560).expandedTo(sizeHint()));
}

QWidget* TfrmWizard_FilesBackup::MakeSourcesPage() {
    auto* page = Named<QWidget>("tsSources", this);
    SourceTree = new TShellCheckTree(page);
    Label21 = Named<QLabel>("Label21", page);
    // The label holds an HTML anchor built by UpdateSelectionCount. Opening it with the mouse or
    // the keyboard emits linkActivated.
    Label21->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Enter and Leave on this label reach eventFilter, which switches the underline of the link.
    Label21->installEventFilter(this);
    cmbFilterExt = Named<QComboBox>("cmbFilterExt", page);
    // Three empty items whose texts are filled in by TranslateCaptions. Index 0 means no filter, 1
    // means include only these extensions, 2 means exclude them.
    cmbFilterExt->addItems({QString(), QString(), QString()});
    cmbFilterExt->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    edExtFilter = Named<QLineEdit>("edExtFilter", page);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SourceTree, 1);
    layout->addWidget(Label21);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(cmbFilterExt);
    filterRow->addWidget(edExtFilter, 1);
    layout->addLayout(filterRow);

    connect(SourceTree, &TShellCheckTree::SelectionChanged, this,
            [this] { UpdateSelectionCount(); });
    connect(Label21, &QLabel::linkActivated, this, [this] { ViewAsList(); });
    // activated covers a user pick, even of the same item. currentIndexChanged also covers
    // programmatic index changes.
    connect(cmbFilterExt, &QComboBox::activated, this, [this] { ApplyFilterRule(); });
    connect(cmbFilterExt, &QComboBox::currentIndexChanged, this, [this] { ApplyFilterRule(); });
    return page;
}

QWidget* TfrmWizard_FilesBackup::MakeDestinationPage() {
    auto* page = Named<QWidget>("tsDestination", this);
    rbExternalDevice = Named<QRadioButton>("rbExternalDevice", page);
    edExternalPath = Named<QLineEdit>("edExternalPath", page);
    btnChooseExternalPath = NamedButton("btnChooseExternalPath", page);
    rbNetworkStorage = Named<QRadioButton>("rbNetworkStorage", page);
    edNetworkPath = Named<QLineEdit>("edNetworkPath", page);
    btnChooseNetworkPath = NamedButton("btnChooseNetworkPath", page);
    lbNetworkUsername = Named<QLabel>("lbNetworkUsername", page);
    edNetworkUsername = Named<QLineEdit>("edNetworkUsername", page);
    lbNetworkUsername->setBuddy(edNetworkUsername);
    lbNetworkPassword = Named<QLabel>("lbNetworkPassword", page);
    btnSetPassword = NamedButton("btnSetPassword", page);
    lbNetworkPassword->setBuddy(btnSetPassword);
    lbPasswordStatus = Named<QLabel>("lbPasswordStatus", page);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(rbExternalDevice);
    auto* externalRow = new QHBoxLayout;
    externalRow->addSpacing(20);
    externalRow->addWidget(edExternalPath, 1);
    externalRow->addWidget(btnChooseExternalPath);
    layout->addLayout(externalRow);
    layout->addSpacing(12);
    layout->addWidget(rbNetworkStorage);
    auto* networkRow = new QHBoxLayout;
    networkRow->addSpacing(20);
    networkRow->addWidget(edNetworkPath, 1);
    networkRow->addWidget(btnChooseNetworkPath);
    layout->addLayout(networkRow);
    auto* credentials = new QGridLayout;
    credentials->setColumnMinimumWidth(0, 20);
    credentials->addWidget(lbNetworkUsername, 0, 1);
    credentials->addWidget(edNetworkUsername, 0, 2);
    credentials->addWidget(lbNetworkPassword, 1, 1);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(btnSetPassword);
    passwordRow->addWidget(lbPasswordStatus, 1);
    credentials->addLayout(passwordRow, 1, 2);
    credentials->setColumnStretch(2, 1);
    layout->addLayout(credentials);
    layout->addStretch();

    // The two destination radios share the page as parent, so they are auto-exclusive. Toggling
    // one toggles the other, so a single connection covers both choices.
    connect(rbExternalDevice, &QRadioButton::toggled, this, [this] { ApplyDestinationRules(); });
    connect(btnChooseExternalPath, &QPushButton::clicked, this, [this] { ChooseFolder(false); });
    connect(btnChooseNetworkPath, &QPushButton::clicked, this, [this] { ChooseFolder(true); });
    connect(btnSetPassword, &QPushButton::clicked, this, [this] { SetPassword(); });
    return page;
}

QWidget* TfrmWizard_FilesBackup::MakeBackupTypePage() {
    auto* page = Named<QWidget>("tsBackupType", this);
    rbSync = Named<QRadioButton>("rbSync", page);
    rbFull = Named<QRadioButton>("rbFull", page);
    rbInc = Named<QRadioButton>("rbInc", page);
    for (QRadioButton* rb : {rbSync, rbFull, rbInc}) {
        // toggled fires for the radio being unchecked as well as for the one being checked.
        // Returning on unchecked makes each switch run the rules and the warning once.
        connect(rb, &QRadioButton::toggled, this, [this](bool checked) {
            if (!checked)
                return;
            ApplyBackupTypeRules();
            BackupTypeChosen();
        });
    }
    lbFullBackupInterval1 = Named<QLabel>("lbFullBackupInterval1", page);
    sedFullBackupInterval = AnyNumberSpin("sedFullBackupInterval", page);
    lbFullBackupInterval2 = Named<QLabel>("lbFullBackupInterval2", page);
    lbFullBackupInterval1->setBuddy(sedFullBackupInterval);
    lbNumberFullCopiesToKeep1 = Named<QLabel>("lbNumberFullCopiesToKeep1", page);
    sedNumberFullCopiesToKeep = AnyNumberSpin("sedNumberFullCopiesToKeep", page);
    lbNumberFullCopiesToKeep2 = Named<QLabel>("lbNumberFullCopiesToKeep2", page);
    lbNumberFullCopiesToKeep1->setBuddy(sedNumberFullCopiesToKeep);
    CheckBox1 = Named<QCheckBox>("CheckBox1", page);

    auto* layout = new QVBoxLayout(page);
    for (QRadioButton* rb : {rbSync, rbFull, rbInc})
        layout->addWidget(rb);
    layout->addSpacing(12);
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addSpacing(20);
    intervalRow->addWidget(lbFullBackupInterval1);
    intervalRow->addWidget(sedFullBackupInterval);
    intervalRow->addWidget(lbFullBackupInterval2);
    intervalRow->addStretch();
    layout->addLayout(intervalRow);
    auto* keepRow = new QHBoxLayout;
    keepRow->addSpacing(20);
    keepRow->addWidget(lbNumberFullCopiesToKeep1);
    keepRow->addWidget(sedNumberFullCopiesToKeep);
    keepRow->addWidget(lbNumberFullCopiesToKeep2);
    keepRow->addStretch();
    layout->addLayout(keepRow);
    auto* removeRow = new QHBoxLayout;
    removeRow->addSpacing(20);
    removeRow->addWidget(CheckBox1, 1);
    layout->addLayout(removeRow);
    layout->addSpacing(12);
    layout->addWidget(MakeJobOptionsGroup(page));
    layout->addStretch();
    return page;
}

QGroupBox* TfrmWizard_FilesBackup::MakeJobOptionsGroup(QWidget* page) {
    gbJobOptions = Named<QGroupBox>("gbJobOptions", page);
    lbSkipHiddenSystemFiles = Named<QLabel>("lbSkipHiddenSystemFiles", gbJobOptions);
    cmbSkipHiddenSystemFiles = Named<QComboBox>("cmbSkipHiddenSystemFiles", gbJobOptions);
    lbSkipLockedFiles = Named<QLabel>("lbSkipLockedFiles", gbJobOptions);
    cmbSkipLockedFiles = Named<QComboBox>("cmbSkipLockedFiles", gbJobOptions);
    for (QComboBox* combo : {cmbSkipHiddenSystemFiles, cmbSkipLockedFiles}) {
        // Three empty items per combo: 0 follows the program's options, 1 is Yes, 2 is No.
        // ShowProgramOptions writes the texts.
        combo->addItems({QString(), QString(), QString()});
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    lbSkipHiddenSystemFiles->setBuddy(cmbSkipHiddenSystemFiles);
    lbSkipLockedFiles->setBuddy(cmbSkipLockedFiles);
    lbDestinationNotAvailable = Named<QLabel>("lbDestinationNotAvailable", gbJobOptions);
    lbRetryTimes1 = Named<QLabel>("lbRetryTimes1", gbJobOptions);
    sedRetryTimes = Named<QSpinBox>("sedRetryTimes", gbJobOptions);
    lbRetryTimes2 = Named<QLabel>("lbRetryTimes2", gbJobOptions);
    lbRetryWaitSec1 = Named<QLabel>("lbRetryWaitSec1", gbJobOptions);
    sedRetryWaitSec = Named<QSpinBox>("sedRetryWaitSec", gbJobOptions);
    lbRetryWaitSec2 = Named<QLabel>("lbRetryWaitSec2", gbJobOptions);
    // The lowest value stands for "as in the program's options" and shows as those words.
    sedRetryTimes->setRange(-1, kMaxOwnRetryTimes);
    sedRetryWaitSec->setRange(-1, kMaxOwnRetryWaitSec);
    lbRetryTimes1->setBuddy(sedRetryTimes);
    lbRetryWaitSec1->setBuddy(sedRetryWaitSec);

    auto* grid = new QGridLayout(gbJobOptions);
    grid->addWidget(lbSkipHiddenSystemFiles, 0, 0);
    // Spans columns 1 and 2, aligned left, so a long first item does not stretch the label column.
    grid->addWidget(cmbSkipHiddenSystemFiles, 0, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(lbSkipLockedFiles, 1, 0);
    grid->addWidget(cmbSkipLockedFiles, 1, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(lbDestinationNotAvailable, 2, 0, 1, 3);
    grid->addWidget(lbRetryTimes1, 3, 0);
    grid->addWidget(sedRetryTimes, 3, 1);
    grid->addWidget(lbRetryTimes2, 3, 2);
    grid->addWidget(lbRetryWaitSec1, 4, 0);
    grid->addWidget(sedRetryWaitSec, 4, 1);
    grid->addWidget(lbRetryWaitSec2, 4, 2);
    grid->setColumnStretch(2, 1);
    return gbJobOptions;
}

void TfrmWizard_FilesBackup::ShowProgramOptions() {
    // Reads the global Options each time, so the texts show the program's values as they are at
    // the moment of the call.
    const TProcessingOptions& program = Options.Processing;
    const QString asProgram = Tr("As in the program's options");
    const auto yesNo = [](bool value) { return Tr(value ? "Yes" : "No"); };
    const auto withValue = [&](const QString& value) {
        return asProgram + QStringLiteral(" (") + value + QLatin1Char(')');
    };
    const std::pair<QComboBox*, bool> combos[] = {
        {cmbSkipHiddenSystemFiles, program.SkipHiddenSystemFiles},
        {cmbSkipLockedFiles, program.SkipLockedFiles}};
    for (const auto& [combo, value] : combos) {
        // Item 0 names the program's own value. For example, with SkipLockedFiles true it reads
        // "As in the program's options (Yes)".
        combo->setItemText(0, withValue(yesNo(value)));
        combo->setItemText(1, Tr("Yes"));
        combo->setItemText(2, Tr("No"));
    }
    // The special text replaces the number only at the minimum, -1. For example, a program retry
    // count of 3 shows as "As in the program's options (3)".
    sedRetryTimes->setSpecialValueText(
        withValue(QString::number(program.IfDestinationNotAvailable_Retry_Times)));
    sedRetryWaitSec->setSpecialValueText(
        withValue(QString::number(program.IfDestinationNotAvailable_Wait_Sec)));
}

void TfrmWizard_FilesBackup::TranslateCaptions() {
    TWizardBase::TranslateCaptions();
    // The chosen filter index is restored after the item texts are replaced, so a retranslation
    // leaves the choice in place.
    const int filter = cmbFilterExt->currentIndex();
    cmbFilterExt->setItemText(0, Tr("No filters"));
    cmbFilterExt->setItemText(1, Tr("Include only extensions:"));
    cmbFilterExt->setItemText(2, Tr("Exclude extensions:"));
    cmbFilterExt->setCurrentIndex(filter);
    rbExternalDevice->setText(Tr("External device (path):"));
    rbNetworkStorage->setText(Tr("Network storage (UNC - path):"));
    btnChooseExternalPath->setText(Tr("Choose..."));
    btnChooseNetworkPath->setText(Tr("Choose..."));
    lbNetworkUsername->setText(Tr("Username:"));
    lbNetworkPassword->setText(Tr("Password:"));
    btnSetPassword->setText(Tr("Set password..."));
    // The status text depends on strNetworkPassword, not on any widget.
    ShowPasswordStatus(lbPasswordStatus);
    rbSync->setText(
        Tr("Mirror (update files in destination to maintain a mirror copy of the sources)"));
    rbFull->setText(Tr("Full (create full copy of the sources every time)"));
    rbInc->setText(
        Tr("Incremental (copy new and modified files && folders since previous backup)"));
    lbFullBackupInterval1->setText(Tr("Create full copy after every "));
    lbFullBackupInterval2->setText(Tr("increments"));
    lbNumberFullCopiesToKeep1->setText(Tr("To save space on device, keep only"));
    lbNumberFullCopiesToKeep2->setText(Tr("last full copies"));
    CheckBox1->setText(Tr("Remove old copies BEFORE starting new backup"));
    gbJobOptions->setTitle(Tr("Options of this job"));
    lbSkipHiddenSystemFiles->setText(Tr("Skip hidden and system files:"));
    lbSkipLockedFiles->setText(Tr("Skip locked/in-use files:"));
    lbDestinationNotAvailable->setText(Tr("If destination is not available,"));
    lbRetryTimes1->setText(Tr("Retry"));
    lbRetryTimes2->setText(Tr("times"));
    lbRetryWaitSec1->setText(Tr("Delay between attempts:"));
    lbRetryWaitSec2->setText(Tr("seconds"));
    // These texts are built from translated words, so they are rebuilt on every language change.
    ShowProgramOptions();
    UpdateSelectionCount();
}

void TfrmWizard_FilesBackup::ClearControls() {
    // Both flags are lowered here, so toggles made by SetControls, and later edits of a new job,
    // never show the backup-type warning.
    EditingJob = false;
    WarningShown = false;
    TFilesWizardControls defaults;
    zembra::ClearControls(defaults);
    // Set before SetControls so BackupTypeChosen compares against the type now on screen.
    m_loadedBackupType = defaults.BackupType;
    SetControls(defaults);
    SourceTree->FullCollapse();
    // The add-time dialog is shared through Dialogs(), so its time picker is reset to midnight for
    // each new fill.
    Dialogs().frmAddTime->DateTimePicker1->setTime(QTime(0, 0, 0));
    ShowPage(kSourcesPage);
}

void TfrmWizard_FilesBackup::JobToControls(const TJob_FilesAndFolders& job) {
    // Starts from the current widgets, so any field that zembra::JobToControls leaves alone keeps
    // what ClearControls put there.
    TFilesWizardControls controls = Controls();
    zembra::JobToControls(job, controls);
    // BackupTypeChosen warns only when the chosen type differs from this one.
    m_loadedBackupType = job.Settings.Backup.BackupType;
    SetControls(controls);
    ShowPage(kSourcesPage);
}

void TfrmWizard_FilesBackup::ControlsToJob(TJob_FilesAndFolders& job) const {
    zembra::ControlsToJob(Controls(), job);
}

TFilesWizardControls TfrmWizard_FilesBackup::Controls() const {
    TFilesWizardControls c;
    c.SourceEntries = SourceTree->SelectedEntries();
    c.cmbFilterExt = cmbFilterExt->currentIndex();
    c.edExtFilter = edExtFilter->text();
    c.rbNetworkStorage = rbNetworkStorage->isChecked();
    c.edExternalPath = edExternalPath->text();
    c.edNetworkPath = edNetworkPath->text();
    c.edNetworkUsername = edNetworkUsername->text();
    // The password lives in strNetworkPassword and is never shown in a widget.
    c.strNetworkPassword = strNetworkPassword;
    c.BackupType = ChosenBackupType();
    c.sedFullBackupInterval = sedFullBackupInterval->value();
    c.sedNumberFullCopiesToKeep = sedNumberFullCopiesToKeep->value();
    c.CheckBox1 = CheckBox1->isChecked();
    c.cmbSkipHiddenSystemFiles = cmbSkipHiddenSystemFiles->currentIndex();
    c.cmbSkipLockedFiles = cmbSkipLockedFiles->currentIndex();
    c.sedRetryTimes = sedRetryTimes->value();
    c.sedRetryWaitSec = sedRetryWaitSec->value();
    c.Schedule = SchedulePage->Controls();
    return c;
}

void TfrmWizard_FilesBackup::SetControls(const TFilesWizardControls& c) {
    // Stays raised until the last line, so that setChecked on the backup-type radios does not
    // reach the warning.
    m_filling = true;
    // The old selection is cleared first, so entries from an earlier job do not mix with this one.
    SourceTree->ClearSelection();
    SourceTree->FillSelection(c.SourceEntries);
    SourceTree->Refresh();
    edExtFilter->setText(c.edExtFilter);
    // Stored indices outside 0 to 2 are clamped: 5 becomes 2 and -1 becomes 0.
    cmbFilterExt->setCurrentIndex(std::clamp(c.cmbFilterExt, 0, 2));
    // Called directly because currentIndexChanged does not fire when the index is already the
    // stored one.
    ApplyFilterRule();
    (c.rbNetworkStorage ? rbNetworkStorage : rbExternalDevice)->setChecked(true);
    edExternalPath->setText(c.edExternalPath);
    edNetworkPath->setText(c.edNetworkPath);
    edNetworkUsername->setText(c.edNetworkUsername);
    strNetworkPassword = c.strNetworkPassword;
    ShowPasswordStatus(lbPasswordStatus);
    // Called directly because toggled does not fire when the radio was already checked.
    ApplyDestinationRules();
    (c.BackupType == btFull ? rbFull : c.BackupType == btInc ? rbInc : rbSync)->setChecked(true);
    sedFullBackupInterval->setValue(c.sedFullBackupInterval);
    sedNumberFullCopiesToKeep->setValue(c.sedNumberFullCopiesToKeep);
    CheckBox1->setChecked(c.CheckBox1);
    cmbSkipHiddenSystemFiles->setCurrentIndex(std::clamp(c.cmbSkipHiddenSystemFiles, 0, 2));
    cmbSkipLockedFiles->setCurrentIndex(std::clamp(c.cmbSkipLockedFiles, 0, 2));
    // The spin range clamps values outside -1 to the maximum. For example, -5 shows as the
    // program's default.
    sedRetryTimes->setValue(c.sedRetryTimes);
    sedRetryWaitSec->setValue(c.sedRetryWaitSec);
    // Called directly for the same reason as ApplyDestinationRules: no toggle happens when the
    // radio was already checked.
    ApplyBackupTypeRules();
    SchedulePage->SetControls(c.Schedule);
    UpdateSelectionCount();
    m_filling = false;
}

QString TfrmWizard_FilesBackup::GetDuplicatedNamesOfFoldersOrFiles() const {
    return zembra::GetDuplicatedNamesOfFoldersOrFiles(SourceTree->SelectedEntries());
}

void TfrmWizard_FilesBackup::ViewAsList() const {
    UserInterface().ViewAsList(SourceListViewerLines(SourceTree->SelectedEntries()));
}

void TfrmWizard_FilesBackup::UpdateSelectionCount() {
    // Builds an anchor with the escaped caption, so an ampersand or an angle bracket in translated
    // text cannot break the HTML. While the pointer is over the link, a style removes its
    // underline.
    Label21->setText(
        QStringLiteral("<a href=\"list\"") +
        (m_linkHovered ? QStringLiteral(" style=\"text-decoration:none\">") : QStringLiteral(">")) +
        ViewAsListCaption(SourceTree->SelectedCount()).toHtmlEscaped() + QStringLiteral("</a>"));
    // Screen readers get the plain caption, without the markup.
    Label21->setAccessibleName(ViewAsListCaption(SourceTree->SelectedCount()));
}

bool TfrmWizard_FilesBackup::eventFilter(QObject* watched, QEvent* event) {
    // Only entering and leaving this label matter here; every other event passes through
    // unchanged.
    if (watched == Label21 && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_linkHovered = event->type() == QEvent::Enter;
        UpdateSelectionCount();
    }
    // The base result is returned, so the hover events are never consumed here.
    return TWizardBase::eventFilter(watched, event);
}

void TfrmWizard_FilesBackup::ApplyFilterRule() {
    // "No filters" (index 0) disables the extension field; include (1) and exclude (2) enable it.
    edExtFilter->setEnabled(cmbFilterExt->currentIndex() > 0);
}

void TfrmWizard_FilesBackup::ApplyDestinationRules() {
    // External enables only its path field and button. Network enables its path, its button and
    // every credentials widget.
    const bool external = rbExternalDevice->isChecked();
    edExternalPath->setEnabled(external);
    btnChooseExternalPath->setEnabled(external);
    for (QWidget* w : std::initializer_list<QWidget*>{
             edNetworkPath, btnChooseNetworkPath, lbNetworkUsername, edNetworkUsername,
             lbNetworkPassword, btnSetPassword, lbPasswordStatus})
        w->setEnabled(!external);
}

void TfrmWizard_FilesBackup::ApplyBackupTypeRules() {
    const TBackupType type = ChosenBackupType();
    // The full-copy interval applies only to incremental backups.
    for (QWidget* w : std::initializer_list<QWidget*>{lbFullBackupInterval1, sedFullBackupInterval,
                                                      lbFullBackupInterval2})
        w->setEnabled(type == btInc);
    // The keep count and the remove-before option apply to Full and Incremental. For example,
    // choosing Full disables the interval and enables this group.
    for (QWidget* w :
         std::initializer_list<QWidget*>{lbNumberFullCopiesToKeep1, sedNumberFullCopiesToKeep,
                                         lbNumberFullCopiesToKeep2, CheckBox1})
        w->setEnabled(type != btSync);
}

TBackupType TfrmWizard_FilesBackup::ChosenBackupType() const {
    // When neither Full nor Incremental is checked, the result is btSync.
    return rbFull->isChecked() ? btFull : rbInc->isChecked() ? btInc : btSync;
}

// A run that finds another backup type on the storage removes the job's backup first: say so
// before it happens, once per showing.
void TfrmWizard_FilesBackup::BackupTypeChosen() {
    // Returns while filling, for a new job, after an earlier warning, or when the type is back at
    // the loaded one. For example, loaded Incremental, then Full, warns; a later switch to Mirror
    // does not warn again.
    if (m_filling || !EditingJob || WarningShown || ChosenBackupType() == m_loadedBackupType)
        return;
    WarningShown = true;
    TranslatedMessageDlg(
        Tr("Changing the backup type will cause the deletion of all backup files."),
        TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
}

void TfrmWizard_FilesBackup::ChooseFolder(bool network) {
    const QString title = network ? Tr("Choose a Network folder") : Tr("Choose an output folder");
    const std::optional<QString> path =
        UserInterface().BrowseForFolder(title, title, network, true);
    // An empty result leaves the field as it was.
    if (path)
        (network ? edNetworkPath : edExternalPath)->setText(*path);
}

void TfrmWizard_FilesBackup::SetPassword() {
    UserInterface().ChangePassword(strNetworkPassword);
    // Redraws the status label from strNetworkPassword after the dialog.
    ShowPasswordStatus(lbPasswordStatus);
}

bool TfrmWizard_FilesBackup::CheckPage(int index) {
    switch (index) {
    case kSourcesPage: {
        // Not const: CheckSourcesPage may rewrite the extension list inside the record.
        TFilesWizardControls controls = Controls();
        const TWizardCheck check = CheckSourcesPage(controls);
        // The extension list is cleaned in place, and saved as cleaned.
        edExtFilter->setText(controls.edExtFilter);
        // Tell reports the check and returns whether to leave the page. The list viewer opens
        // after that whenever the check asks for it, even if the page is not left.
        const bool proceed = Tell(check);
        if (check.ShowListViewer)
            ViewAsList();
        return proceed;
    }
    case kDestinationPage: {
        const TFilesWizardControls controls = Controls();
        // The field check runs first. The share itself is tested only for network storage, with
        // the user name and password as entered.
        if (!Tell(CheckDestinationPage(controls)))
            return false;
        if (controls.rbNetworkStorage)
            return CheckShare(controls.edNetworkPath, controls.edNetworkUsername,
                              controls.strNetworkPassword);
        return true;
    }
    default:
        // The backup-type and schedule pages never block moving on.
        return true;
    }
}

void TfrmWizard_FilesBackup::PageShown(int index) {
    // Refreshes the count each time the sources page is shown.
    if (index == kSourcesPage)
        UpdateSelectionCount();
    // The program's options may have changed since the wizard was made.
    if (index == kBackupTypePage)
        ShowProgramOptions();
}

int RunFilesWizard(TfrmWizard_FilesBackup& wizard, TJob_FilesAndFolders& job, bool editing) {
    // Clears first, so a reused wizard never keeps values from the previous job.
    wizard.ClearControls();
    if (editing) {
        wizard.JobToControls(job);
        // Set after JobToControls, so filling an existing job never counts as a change of its
        // backup type.
        wizard.EditingJob = true;
    }
    // For example, a new job named Docs gets the caption " New Job - Docs".
    wizard.setWindowTitle(QLatin1Char(' ') + Tr(editing ? "Settings" : "New Job") +
                          QStringLiteral(" - ") + job.stJobName);
    const int tag = wizard.Execute();
    // A result of 0 leaves the job untouched; 1 or 2 copies the controls into it.
    if (tag != 0)
        wizard.ControlsToJob(job);
    return tag;
}

} // namespace zembra
