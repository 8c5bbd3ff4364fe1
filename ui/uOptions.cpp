/*
 * Edits the program options in a modal dialog with four tab pages: general, logging, backup and
 * exclusions. The caller loads the values with OptionsToControls, runs Execute and, when it
 * returns true, reads them back with ControlsToOptions. OK first passes those values through
 * CheckOptions and stays open on an error. The two drop-down lists keep their value in a dynamic
 * "value" property instead of their current index, so a stored number with no matching item
 * survives a round trip. Captions are translated on construction, on every showing and on each
 * language change.
 */
#include "ui/uOptions.h"

#include "base/uUserInterface.h"
#include "settings/uTranslation.h"
#include "ui/uDialogSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

namespace zembra {

namespace {

// A page heading in bold.
QLabel* Heading(const char* name, QWidget* parent) {
    auto* label = Named<QLabel>(name, parent);
    // A copy of the label's own font, so only the weight changes.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The number fields take any integer.
QSpinBox* Number(const char* name, QWidget* parent) {
    auto* box = Named<QSpinBox>(name, parent);
    // The full int range, so the box never clamps a loaded value: what OptionsToControls puts in
    // comes back unchanged from ControlsToOptions.
    box->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    box->setMinimumWidth(90);
    return box;
}

// Replaces a list's items by translated ones, keeping the chosen index.
void SetItems(QComboBox* box, std::initializer_list<const char*> items) {
    // clear() leaves no item chosen, so the index is saved first; the items must keep their order,
    // as an index stands for the same choice in every language.
    const int index = box->currentIndex();
    box->clear();
    for (const char* item : items)
        box->addItem(Tr(item));
    box->setCurrentIndex(index);
}

} // namespace

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOptions"));
    PageControl1 = Named<QTabWidget>("PageControl1", this);

    auto* general = new QWidget(PageControl1);
    lblGeneral = Heading("lblGeneral", general);
    chRunAtLogon = Named<QCheckBox>("chRunAtLogon", general);
    chProtectConfiguration = Named<QCheckBox>("chProtectConfiguration", general);
    btnSetPassword = NamedButton("btnSetPassword", general);
    lblPasswordState = Named<QLabel>("lblPasswordState", general);
    chBlockSleepMode = Named<QCheckBox>("chBlockSleepMode", general);
    lblProcessPriority = Named<QLabel>("lblProcessPriority", general);
    cbProcessPriority = Named<QComboBox>("cbProcessPriority", general);
    lblTempPath = Named<QLabel>("lblTempPath", general);
    edTempPath = Named<QLineEdit>("edTempPath", general);
    btnSelectTempPath = NamedButton("btnSelectTempPath", general);
    // The priority only passes through: present, never shown.
    lblProcessPriority->setVisible(false);
    cbProcessPriority->setVisible(false);
    // Four empty items to match the four names SetItems gives them in TranslateCaptions.
    for (int i = 0; i < 4; ++i)
        cbProcessPriority->addItem(QString());
    {
        auto* layout = new QVBoxLayout(general);
        layout->addWidget(lblGeneral);
        layout->addWidget(chRunAtLogon);
        layout->addWidget(chProtectConfiguration);
        auto* password = new QHBoxLayout;
        // The indent places the password controls under the protection box they depend on.
        password->addSpacing(24);
        password->addWidget(btnSetPassword);
        password->addWidget(lblPasswordState, 1);
        layout->addLayout(password);
        layout->addWidget(chBlockSleepMode);
        auto* priority = new QHBoxLayout;
        priority->addWidget(lblProcessPriority);
        priority->addWidget(cbProcessPriority);
        priority->addStretch();
        layout->addLayout(priority);
        layout->addSpacing(8);
        layout->addWidget(lblTempPath);
        auto* temp = new QHBoxLayout;
        temp->addWidget(edTempPath, 1);
        temp->addWidget(btnSelectTempPath);
        layout->addLayout(temp);
        // The stretch keeps the controls at the top of a taller page.
        layout->addStretch();
    }
    // As in the other dialogs, the buddy ties the label to its field; a mnemonic in the translated
    // caption moves focus there.
    lblTempPath->setBuddy(edTempPath);

    auto* logging = new QWidget(PageControl1);
    lblLogging = Heading("lblLogging", logging);
    lblLogsToKeep = Named<QLabel>("lblLogsToKeep", logging);
    sedLogsToKeep = Number("sedLogsToKeep", logging);
    lblHistoryLines = Named<QLabel>("lblHistoryLines", logging);
    sedHistoryLines = Number("sedHistoryLines", logging);
    lblEventsLogLines = Named<QLabel>("lblEventsLogLines", logging);
    sedEventsLogLines = Number("sedEventsLogLines", logging);
    chDontLogInternalFiles = Named<QCheckBox>("chDontLogInternalFiles", logging);
    lblLogPath = Named<QLabel>("lblLogPath", logging);
    edLogPath = Named<QLineEdit>("edLogPath", logging);
    btnSelectLogPath = NamedButton("btnSelectLogPath", logging);
    {
        auto* layout = new QVBoxLayout(logging);
        layout->addWidget(lblLogging);
        auto* numbers = new QFormLayout;
        numbers->addRow(lblLogsToKeep, sedLogsToKeep);
        numbers->addRow(lblHistoryLines, sedHistoryLines);
        numbers->addRow(lblEventsLogLines, sedEventsLogLines);
        layout->addLayout(numbers);
        layout->addWidget(chDontLogInternalFiles);
        layout->addSpacing(8);
        layout->addWidget(lblLogPath);
        auto* path = new QHBoxLayout;
        path->addWidget(edLogPath, 1);
        path->addWidget(btnSelectLogPath);
        layout->addLayout(path);
        layout->addStretch();
    }
    lblLogPath->setBuddy(edLogPath);

    auto* backup = new QWidget(PageControl1);
    lblBackup = Heading("lblBackup", backup);
    chRunOnlyOneJob = Named<QCheckBox>("chRunOnlyOneJob", backup);
    lblNotAvailable = Named<QLabel>("lblNotAvailable", backup);
    lblRetry = Named<QLabel>("lblRetry", backup);
    sedRetryTimes = Number("sedRetryTimes", backup);
    lblTimes = Named<QLabel>("lblTimes", backup);
    lblDelay = Named<QLabel>("lblDelay", backup);
    sedWaitSec = Number("sedWaitSec", backup);
    lblSeconds = Named<QLabel>("lblSeconds", backup);
    lblThen = Named<QLabel>("lblThen", backup);
    cbThen = Named<QComboBox>("cbThen", backup);
    // Two empty items, named in TranslateCaptions.
    for (int i = 0; i < 2; ++i)
        cbThen->addItem(QString());
    chPreventWritingDuringZipping = Named<QCheckBox>("chPreventWritingDuringZipping", backup);
    chRemovePreviousBackup = Named<QCheckBox>("chRemovePreviousBackup", backup);
    chNoBuffering = Named<QCheckBox>("chNoBuffering", backup);
    chSkipHiddenSystemFiles = Named<QCheckBox>("chSkipHiddenSystemFiles", backup);
    chSkipLockedFiles = Named<QCheckBox>("chSkipLockedFiles", backup);
    {
        auto* layout = new QVBoxLayout(backup);
        layout->addWidget(lblBackup);
        layout->addWidget(chRunOnlyOneJob);
        layout->addSpacing(8);
        layout->addWidget(lblNotAvailable);
        auto* retry = new QGridLayout;
        // An empty first column indents the retry rows under lblNotAvailable; the stretch in
        // column 4 keeps the fields at their natural width on the left.
        retry->setColumnMinimumWidth(0, 16);
        retry->addWidget(lblRetry, 0, 1);
        retry->addWidget(sedRetryTimes, 0, 2);
        retry->addWidget(lblTimes, 0, 3);
        retry->addWidget(lblDelay, 1, 1);
        retry->addWidget(sedWaitSec, 1, 2);
        retry->addWidget(lblSeconds, 1, 3);
        retry->addWidget(lblThen, 2, 1);
        // The list spans the number and unit columns.
        retry->addWidget(cbThen, 2, 2, 1, 2);
        retry->setColumnStretch(4, 1);
        layout->addLayout(retry);
        layout->addSpacing(8);
        for (QCheckBox* box : {chPreventWritingDuringZipping, chRemovePreviousBackup, chNoBuffering,
                               chSkipHiddenSystemFiles, chSkipLockedFiles})
            layout->addWidget(box);
        layout->addStretch();
    }
    lblRetry->setBuddy(sedRetryTimes);
    lblDelay->setBuddy(sedWaitSec);
    lblThen->setBuddy(cbThen);

    auto* exclusions = new QWidget(PageControl1);
    lblExclusions = Heading("lblExclusions", exclusions);
    lblExcludeFolder = Named<QLabel>("lblExcludeFolder", exclusions);
    memoExcludedDirs = Named<QPlainTextEdit>("memoExcludedDirs", exclusions);
    // No wrapping keeps each line of the list on one screen row; Tab moves the focus instead of
    // typing a tab character.
    memoExcludedDirs->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoExcludedDirs->setTabChangesFocus(true);
    lblExcludeFolder->setBuddy(memoExcludedDirs);
    {
        auto* layout = new QVBoxLayout(exclusions);
        layout->addWidget(lblExclusions);
        layout->addWidget(lblExcludeFolder);
        // The list takes all spare height of its page.
        layout->addWidget(memoExcludedDirs, 1);
    }

    // The order here gives the tab indexes 0 to 3 that TranslateCaptions names; changing one means
    // changing the other.
    for (QWidget* page : {general, logging, backup, exclusions})
        PageControl1->addTab(page, QString());

    btnOK = NamedButton("btnOK", this);
    btnOK->setDefault(true);
    btnCancel = NamedButton("btnCancel", this);
    auto* layout = new QVBoxLayout(this);
    // The tabs take all spare height; the button row stays at the bottom.
    layout->addWidget(PageControl1, 1);
    AddButtonRow(layout, {btnOK, btnCancel});

    // clicked fires only for user clicks, not for setChecked, so OptionsToControls applies the
    // rule itself.
    connect(chProtectConfiguration, &QCheckBox::clicked, this, [this] { ApplyProtectionRule(); });
    connect(btnSetPassword, &QPushButton::clicked, this, [this] { SetPasswordClicked(); });
    connect(btnSelectTempPath, &QPushButton::clicked, this,
            [this] { ChooseFolderInto(edTempPath, "Choose a folder for the temporary files"); });
    connect(btnSelectLogPath, &QPushButton::clicked, this,
            [this] { ChooseFolderInto(edLogPath, "Choose a folder for the log files"); });
    // activated fires only when the user picks an item, not when SetItems or OptionsToControls
    // sets the index, so the property changes only through a real choice; with the box as context,
    // each connection ends with its box.
    for (QComboBox* box : {cbProcessPriority, cbThen})
        connect(box, &QComboBox::activated, box,
                [box](int index) { box->setProperty("value", index); });
    connect(btnOK, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Captions before the first showing, so the tabs and items have text from the start.
    TranslateCaptions();
    resize(560, 440);
}

void TfrmOptions::OptionsToControls(const TOptionsControls& c) {
    chRunAtLogon->setChecked(c.chRunAtLogon);
    chProtectConfiguration->setChecked(c.chProtectConfiguration);
    // The password is held only in the dialog, as no widget shows it; OK passes it back unchanged
    // unless SetPasswordClicked changed it.
    m_password = c.Password;
    chBlockSleepMode->setChecked(c.chBlockSleepMode);
    cbProcessPriority->setCurrentIndex(c.cbProcessPriority);
    cbProcessPriority->setProperty("value", c.cbProcessPriority);
    edTempPath->setText(c.edTempPath);
    sedLogsToKeep->setValue(c.sedLogsToKeep);
    sedHistoryLines->setValue(c.sedHistoryLines);
    sedEventsLogLines->setValue(c.sedEventsLogLines);
    chDontLogInternalFiles->setChecked(c.chDontLogInternalFiles);
    edLogPath->setText(c.edLogPath);
    chRunOnlyOneJob->setChecked(c.chRunOnlyOneJob);
    sedRetryTimes->setValue(c.sedRetryTimes);
    sedWaitSec->setValue(c.sedWaitSec);
    // Index and property are both set: with cbThen given 5 and only two items, no item is chosen,
    // the property holds 5 and ControlsToOptions returns 5 until the user picks one.
    cbThen->setCurrentIndex(c.cbThen);
    cbThen->setProperty("value", c.cbThen);
    chPreventWritingDuringZipping->setChecked(c.chPreventWritingDuringZipping);
    chRemovePreviousBackup->setChecked(c.chRemovePreviousBackup);
    chNoBuffering->setChecked(c.chNoBuffering);
    chSkipHiddenSystemFiles->setChecked(c.chSkipHiddenSystemFiles);
    chSkipLockedFiles->setChecked(c.chSkipLockedFiles);
    memoExcludedDirs->setPlainText(c.memoExcludedDirs);
    // Set after m_password, which it describes.
    lblPasswordState->setText(PasswordStateText(m_password));
    // Needed here because setChecked above emits no clicked signal.
    ApplyProtectionRule();
}

// Builds a fresh record from the widgets and changes nothing in the dialog, so it can be called
// before or after Execute.
TOptionsControls TfrmOptions::ControlsToOptions() const {
    // The value the list was given, or the item the user chose since: a value without an item
    // (an options file from elsewhere) passes through unchanged.
    const auto chosen = [](const QComboBox* box) { return box->property("value").toInt(); };
    TOptionsControls c;
    c.chRunAtLogon = chRunAtLogon->isChecked();
    c.chProtectConfiguration = chProtectConfiguration->isChecked();
    c.Password = m_password;
    c.chBlockSleepMode = chBlockSleepMode->isChecked();
    c.cbProcessPriority = chosen(cbProcessPriority);
    c.edTempPath = edTempPath->text();
    c.sedLogsToKeep = sedLogsToKeep->value();
    c.sedHistoryLines = sedHistoryLines->value();
    c.sedEventsLogLines = sedEventsLogLines->value();
    c.chDontLogInternalFiles = chDontLogInternalFiles->isChecked();
    c.edLogPath = edLogPath->text();
    c.chRunOnlyOneJob = chRunOnlyOneJob->isChecked();
    c.sedRetryTimes = sedRetryTimes->value();
    c.sedWaitSec = sedWaitSec->value();
    c.cbThen = chosen(cbThen);
    c.chPreventWritingDuringZipping = chPreventWritingDuringZipping->isChecked();
    c.chRemovePreviousBackup = chRemovePreviousBackup->isChecked();
    c.chNoBuffering = chNoBuffering->isChecked();
    c.chSkipHiddenSystemFiles = chSkipHiddenSystemFiles->isChecked();
    c.chSkipLockedFiles = chSkipLockedFiles->isChecked();
    c.memoExcludedDirs = memoExcludedDirs->toPlainText();
    return c;
}

void TfrmOptions::ApplyProtectionRule() {
    const bool on = chProtectConfiguration->isChecked();
    // The password is kept when protection is switched off; only its button and state text are
    // disabled.
    btnSetPassword->setEnabled(on);
    lblPasswordState->setEnabled(on);
}

void TfrmOptions::SetPasswordClicked() {
    // The label is rebuilt from m_password afterwards, so any change made through ChangePassword
    // shows at once.
    UserInterface().ChangePassword(m_password);
    lblPasswordState->setText(PasswordStateText(m_password));
}

void TfrmOptions::ChooseFolderInto(QLineEdit* edit, const char* prompt) {
    // An empty result leaves the field as it was; the prompt key is translated here.
    if (const std::optional<QString> folder =
            UserInterface().ChooseFolder(Tr("Choose a folder"), Tr(prompt)))
        edit->setText(*folder);
}

void TfrmOptions::Confirm() {
    // The values are checked in the form ControlsToOptions returns them; a non-empty message is
    // the error shown, and the dialog stays open with Tag 0.
    const QString message = CheckOptions(ControlsToOptions());
    if (!message.isEmpty()) {
        TranslatedMessageDlg(message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    Tag = 1;
    accept();
}

bool TfrmOptions::Execute() {
    exec();
    // Tag is 1 only when Confirm accepted during this showing, since showEvent resets it.
    return Tag == 1;
}

void TfrmOptions::showEvent(QShowEvent* event) {
    Tag = 0;
    // Also retranslated on each showing, which refreshes the password state text and the lists'
    // items too.
    TranslateCaptions();
    QDialog::showEvent(event);
}

void TfrmOptions::done(int result) {
    // accept and reject both end here, so every close through them resets the page.
    QDialog::done(result);
    // The next showing opens on the first page.
    PageControl1->setCurrentIndex(0);
}

void TfrmOptions::changeEvent(QEvent* event) {
    // Keeps the captions current while the dialog exists, open or not.
    if (event->type() == QEvent::LanguageChange)
        TranslateCaptions();
    QDialog::changeEvent(event);
}

// Rewrites every visible text from translation keys; the only state it reads is m_password and the
// lists' chosen indexes.
void TfrmOptions::TranslateCaptions() {
    // The title starts with a blank, as in the other dialogs.
    setWindowTitle(QLatin1Char(' ') + Tr("Options"));
    PageControl1->setTabText(0, Tr("General"));
    PageControl1->setTabText(1, Tr("Logging"));
    PageControl1->setTabText(2, Tr("Backup "));
    PageControl1->setTabText(3, Tr("Exclusions"));
    lblGeneral->setText(Tr("General Options"));
    lblLogging->setText(Tr("Logging Options"));
    lblBackup->setText(Tr("Backup Options"));
    lblExclusions->setText(Tr("Exclusions"));
    chRunAtLogon->setText(Tr("Run the program at user logon"));
    chProtectConfiguration->setText(
        Tr("Protect configuration from unwanted changes with a password"));
    btnSetPassword->setText(Tr("Set Password") + QStringLiteral("..."));
    lblPasswordState->setText(PasswordStateText(m_password));
    chBlockSleepMode->setText(
        Tr("Block sleep mode if some job is scheduled for today or tomorrow"));
    lblProcessPriority->setText(Tr("Process priority:"));
    // The items are translation keys; SetItems keeps each list's chosen index across the change.
    SetItems(cbProcessPriority, {"Iddle", "Normal", "High", "Realtime"});
    lblTempPath->setText(Tr("Path for temporary files:"));
    btnSelectTempPath->setText(Tr("Select..."));
    lblLogsToKeep->setText(Tr("Number of log files to keep for each backup job:"));
    lblHistoryLines->setText(Tr("Number of lines to keep in the history file:"));
    lblEventsLogLines->setText(Tr("Number of lines to keep in the Events Log:"));
    chDontLogInternalFiles->setText(InternalFilesCaption());
    lblLogPath->setText(Tr("Path for log files:"));
    btnSelectLogPath->setText(Tr("Select..."));
    chRunOnlyOneJob->setText(Tr("Run only one job at a time"));
    lblNotAvailable->setText(Tr("If destination is not available,"));
    lblRetry->setText(Tr("Retry"));
    lblTimes->setText(Tr("times"));
    lblDelay->setText(Tr("Delay between attempts:"));
    lblSeconds->setText(Tr("seconds"));
    lblThen->setText(Tr("Then:"));
    SetItems(cbThen, {"Cancel the job", "Pause and wait for your action"});
    chPreventWritingDuringZipping->setText(
        Tr("Prevent other applications from writing files during ZIP compression"));
    chRemovePreviousBackup->setText(Tr("Delete a previous backup if it was canceled"));
    chNoBuffering->setText(
        Tr("Do not use buffering for file copy operations (suitable for very large files)"));
    chSkipHiddenSystemFiles->setText(Tr("Skip hidden and system files"));
    chSkipLockedFiles->setText(Tr("Skip locked/in-use files"));
    lblExcludeFolder->setText(Tr("Exclude Folder") + QLatin1Char(':'));
    btnOK->setText(Tr("OK"));
    btnCancel->setText(Tr("Cancel"));
}

} // namespace zembra
