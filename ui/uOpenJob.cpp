/*
 * Asks for the path of a job file to import in a modal dialog that is built once and reused. The
 * caller sets DefaultPath and calls Execute. showEvent copies DefaultPath into the field and
 * resets Tag, Browse fills the field from a file dialog, and Import checks the path with
 * CheckOpenJobPath and closes with Tag 1 only when it is accepted. hideEvent empties DefaultPath,
 * so each showing needs it set anew.
 */
#include "ui/uOpenJob.h"

#include "base/uFormat.h"
#include "core/uJobDialogRules.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"
#include "ui/uDialogSupport.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zembra {

TfrmOpenJobDialog::TfrmOpenJobDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOpenJobDialog"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    edLocalExtDiskPath = new QLineEdit(this);
    edLocalExtDiskPath->setObjectName(QStringLiteral("edLocalExtDiskPath"));
    edLocalExtDiskPath->setMinimumWidth(360);
    btnBrowse = NamedButton("btnBrowse", this);
    Button1 = NamedButton("Button1", this);
    Button1->setDefault(true);
    Button2 = NamedButton("Button2", this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addSpacing(8);
    auto* pathRow = new QGridLayout;
    pathRow->addWidget(Label2, 0, 0, 1, 2);
    pathRow->addWidget(edLocalExtDiskPath, 1, 0);
    pathRow->addWidget(btnBrowse, 1, 1);
    layout->addLayout(pathRow);
    layout->addSpacing(8);
    AddButtonRow(layout, {Button1, Button2});

    connect(btnBrowse, &QPushButton::clicked, this, [this] { Browse(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Import(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmOpenJobDialog::showEvent(QShowEvent* event) {
    setWindowTitle(Tr("Import"));
    // %s in the translated sentence takes the job file pattern.
    Label1->setText(Tr("You can import job directly from the storage.") + QLatin1Char(' ') +
                    Format(Tr("Click \"Browse...\" and find the job file (%s) on your storage."),
                           {JobFilePattern()}));
    Label2->setText(Tr("Job File:"));
    btnBrowse->setText(Tr("Browse..."));
    Button1->setText(Tr("Import"));
    Button2->setText(Tr("Cancel"));
    edLocalExtDiskPath->setText(DefaultPath);
    // Reset on every showing, so an earlier import does not make a cancelled one look confirmed.
    Tag = 0;
    FixToContent(this);
    CentreOn(this, nullptr);
    QDialog::showEvent(event);
}

void TfrmOpenJobDialog::hideEvent(QHideEvent* event) {
    DefaultPath.clear();
    QDialog::hideEvent(event);
}

void TfrmOpenJobDialog::Browse() {
    const QString pattern = JobFilePattern();
    // Opens at the host form of the field's path; the filter is the pattern with the same pattern
    // in brackets, the usual label-and-filter form of Qt file dialogs.
    const QString host = QFileDialog::getOpenFileName(
        this, QString(), Platform::current().toHost(edLocalExtDiskPath->text()),
        pattern + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    // Empty when the file dialog was cancelled.
    if (host.isEmpty())
        return;
    const QString path = Platform::current().toWindows(host);
    // A chosen file with no Windows-style form leaves the field unchanged.
    if (!path.isEmpty())
        edLocalExtDiskPath->setText(path);
}

void TfrmOpenJobDialog::Import() {
    const TOpenJobCheck check = CheckOpenJobPath(edLocalExtDiskPath->text());
    // A rejected path shows the check's message and leaves the dialog open with Tag 0.
    if (!check.Accepted) {
        TranslatedMessageDlg(check.Message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    Tag = 1;
    accept();
}

std::optional<QString> TfrmOpenJobDialog::Execute() {
    exec();
    // Cancel, Escape and the close button leave Tag 0.
    if (Tag != 1)
        return std::nullopt;
    return edLocalExtDiskPath->text();
}

} // namespace zembra
