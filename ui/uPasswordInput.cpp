/*
 * Builds the password prompt once and resets it on every showing. showEvent clears the entry,
 * hides the text again, zeroes Tag and re-reads each caption through Tr, so a reused dialog never
 * shows an earlier entry. Execute runs it modally and gives back the entry only when OK set Tag to
 * 1.
 */
#include "ui/uPasswordInput.h"

#include "ui/uDialogSupport.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zembra {

TfrmEnterPassword::TfrmEnterPassword(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmEnterPassword"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    ShowStarsForPassword(Edit1);
    Edit1->setMinimumWidth(220);
    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Button1 = NamedButton("Button1", this);
    Button1->setDefault(true); // Enter anywhere confirms
    Button2 = NamedButton("Button2", this);

    auto* layout = new QVBoxLayout(this);
    auto* fields = new QFormLayout;
    fields->addRow(Label1, Edit1);
    fields->addRow(QString(), CheckBox1);
    layout->addLayout(fields);
    AddButtonRow(layout, {Button1, Button2});

    // Only the echo mode changes; the typed text is kept.
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool plain) {
        Edit1->setEchoMode(plain ? QLineEdit::Normal : QLineEdit::Password);
    });
    connect(Button1, &QPushButton::clicked, this, [this] {
        Tag = 1;
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmEnterPassword::showEvent(QShowEvent* event) {
    Edit1->clear();
    CheckBox1->setChecked(false);
    Tag = 0;
    setWindowTitle(QLatin1Char(' ') + Tr("Enter Password"));
    Label1->setText(Tr("Password:"));
    CheckBox1->setText(Tr("Show password"));
    Button1->setText(Tr("OK"));
    Button2->setText(Tr("Cancel"));
    FixToContent(this);
    CentreOn(this, nullptr);
    QDialog::showEvent(event);
    // Focus is set after the base showEvent, once the window is shown.
    Edit1->setFocus();
}

std::optional<QString> TfrmEnterPassword::Execute() {
    exec();
    // Cancel, Escape or closing leave Tag at 0 and give nullopt; a confirmed empty entry still
    // returns an empty string.
    if (Tag != 1)
        return std::nullopt;
    return Edit1->text();
}

} // namespace zembra
