/*
 * Asks for a new password typed twice. Confirm hands both entries to CheckPasswordEntries; without
 * a password in the result, its translated message is shown and the dialog stays open, otherwise
 * the password is stored, Tag becomes 1 and the dialog closes. ChangePassword runs the dialog
 * modally and copies the stored password to the caller only on Tag 1. Each showing clears both
 * entries and Tag and re-reads the captions.
 */
#include "ui/uPasswordSet.h"

#include "core/uJobDialogRules.h"
#include "settings/uTranslation.h"
#include "ui/uDialogSupport.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zembra {

TfrmPassword::TfrmPassword(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPassword"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    for (QLineEdit* edit : {Edit1, Edit2}) {
        edit->setEchoMode(QLineEdit::Password);
        ShowStarsForPassword(edit);
        edit->setMinimumWidth(220);
    }
    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Button1 = NamedButton("Button1", this);
    // Enter anywhere in the window confirms.
    Button1->setDefault(true);
    Button2 = NamedButton("Button2", this);

    auto* layout = new QVBoxLayout(this);
    auto* fields = new QFormLayout;
    fields->addRow(Label1, Edit1);
    fields->addRow(Label2, Edit2);
    fields->addRow(QString(), CheckBox1);
    layout->addLayout(fields);
    AddButtonRow(layout, {Button1, Button2});

    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool plain) {
        for (QLineEdit* edit : {Edit1, Edit2})
            edit->setEchoMode(plain ? QLineEdit::Normal : QLineEdit::Password);
    });
    // Going through Confirm rather than accept keeps the dialog open when the entries fail the
    // check.
    connect(Button1, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPassword::showEvent(QShowEvent* event) {
    Edit1->clear();
    Edit2->clear();
    // Tag starts at 0 on every showing, so only a Confirm during this showing can report success.
    Tag = 0;
    setWindowTitle(QLatin1Char(' ') + Tr("Set Password"));
    Label1->setText(Tr("Password:"));
    Label2->setText(Tr("Confirm password"));
    CheckBox1->setText(Tr("Show password"));
    Button1->setText(Tr("OK"));
    Button2->setText(Tr("Cancel"));
    FixToContent(this);
    CentreOn(this, nullptr);
    QDialog::showEvent(event);
    Edit1->setFocus();
}

void TfrmPassword::Confirm() {
    const TPasswordCheck check = CheckPasswordEntries(Edit1->text(), Edit2->text());
    if (!check.Password) {
        TranslatedMessageDlg(check.Message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    m_password = *check.Password;
    Tag = 1;
    accept();
}

bool TfrmPassword::ChangePassword(QString& password) {
    exec();
    if (Tag != 1)
        return false;
    // m_password is current here: Tag becomes 1 only in Confirm, right after m_password is stored,
    // and each showing resets Tag.
    password = m_password;
    return true;
}

} // namespace zembra
