/*
 * Asks for the name and kind of a new backup job in a modal dialog that is built once and shown
 * again for each question. Execute stores the window to centre on and runs exec. showEvent resets
 * the field, the choice and Tag, and retranslates the captions. Enter in the name field and OK
 * both go through Confirm, which sets Tag to 1, and Answer turns Tag and the fields into the
 * result.
 */
#include "ui/uNewJob.h"

#include "ui/uDialogSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zembra {

TfrmNewBackupJob::TfrmNewBackupJob(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmNewBackupJob"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    rbFilesAndFolders = new QRadioButton(this);
    rbFilesAndFolders->setObjectName(QStringLiteral("rbFilesAndFolders"));
    rbDriveBackup = new QRadioButton(this);
    rbDriveBackup->setObjectName(QStringLiteral("rbDriveBackup"));
    Button1 = NamedButton("Button1", this);
    Button1->setDefault(true);
    Button2 = NamedButton("Button2", this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addSpacing(8);
    layout->addWidget(Label2);
    layout->addWidget(rbFilesAndFolders);
    layout->addWidget(rbDriveBackup);
    layout->addSpacing(8);
    AddButtonRow(layout, {Button1, Button2});

    // Enter in the name field confirms at once; the name is not checked here, so an empty one is
    // confirmed too.
    connect(Edit1, &QLineEdit::returnPressed, this, [this] { Confirm(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmNewBackupJob::Confirm() {
    Tag = 1;
    accept();
}

void TfrmNewBackupJob::showEvent(QShowEvent* event) {
    Edit1->clear();
    rbFilesAndFolders->setChecked(true);
    Tag = 0;
    setWindowTitle(Tr("New Backup Job"));
    Label1->setText(Tr("Specify name for backup job:"));
    Label2->setText(Tr("Select backup type:"));
    rbFilesAndFolders->setText(Tr("Files and folders (backup selected paths)"));
    rbDriveBackup->setText(
        Tr("Drive image (backup everything including Windows, files, system settings etc)."));
    Button1->setText(Tr("OK"));
    Button2->setText(Tr("Cancel"));
    FixToContent(this);
    // Runs after FixToContent, so the dialog is placed with its size for the current captions.
    CentreOn(this, m_over);
    QDialog::showEvent(event);
    Edit1->setFocus();
}

std::optional<TNewJobAnswer> TfrmNewBackupJob::Answer() const {
    if (Tag != 1)
        return std::nullopt;
    // The flag is whether the drive-image choice is checked; the two radio buttons share a parent,
    // so exactly one of them is checked after showEvent.
    return TNewJobAnswer{Edit1->text(), rbDriveBackup->isChecked()};
}

std::optional<TNewJobAnswer> TfrmNewBackupJob::Execute(QWidget* over) {
    m_over = over;
    exec();
    return Answer();
}

} // namespace zembra
