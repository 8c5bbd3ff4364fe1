/*
 * Asks the user for one line of text in a modal dialog. QueryInput builds a TfrmQueryInput on the
 * stack, Setup fills it and resets Tag, exec runs it, and Apply copies the edited text back only
 * when OK has set Tag to 1.
 */
#include "ui/uMyQueryInput.h"

#include "ui/uDialogSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zembra {

TfrmQueryInput::TfrmQueryInput(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmQueryInput"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(300);
    // The prompt names the field for screen readers.
    Label1->setBuddy(Edit1);
    Button1 = NamedButton("Button1", this);
    Button1->setDefault(true);
    Button2 = NamedButton("Button2", this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    AddButtonRow(layout, {Button1, Button2});

    // Only OK sets Tag to 1; Cancel, Escape and the close button leave the 0 from Setup, so Apply
    // reports false and leaves the value alone.
    connect(Button1, &QPushButton::clicked, this, [this] {
        Tag = 1;
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmQueryInput::Setup(const QString& caption, const QString& prompt, const QString& value) {
    setWindowTitle(QLatin1Char(' ') + caption);
    Label1->setText(prompt);
    Edit1->setText(value);
    // Selected so that typing replaces the starting text at once.
    Edit1->selectAll();
    Button1->setText(Tr("OK"));
    Button2->setText(Tr("Cancel"));
    Tag = 0;
    FixToContent(this);
}

bool TfrmQueryInput::Apply(QString& value) const {
    if (Tag != 1)
        return false;
    value = Edit1->text();
    return true;
}

bool QueryInput(const QString& caption, const QString& prompt, QString& value) {
    // With no active window the dialog has no parent and shows as a top-level window.
    TfrmQueryInput dialog(QApplication::activeWindow());
    dialog.Setup(caption, prompt, value);
    dialog.exec();
    return dialog.Apply(value);
}

} // namespace zembra
