/*
 * Builds a read-only list viewer. The constructor lays out a label, a non-wrapping text box and an
 * OK button once; Execute fills the texts through Setup, centres the window and runs it modally
 * until OK accepts it.
 */
#include "ui/uViewSourceFilesAsList.h"

#include "ui/uDialogSupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zembra {

TfrmListViewer::TfrmListViewer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmListViewer"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap); // scroll bars both ways
    // The label's mnemonic moves the focus to the text box.
    Label1->setBuddy(Memo1);
    Button1 = NamedButton("Button1", this);
    Button1->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Memo1, 1);
    AddButtonRow(layout, {Button1});
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, 380);
}

void TfrmListViewer::Setup(const QStringList& lines) {
    setWindowTitle(Tr("View as list"));
    Label1->setText(Tr("View as list") + QLatin1Char(':'));
    Button1->setText(Tr("OK"));
    // Each entry becomes one line of the text box; an empty list leaves the box empty.
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmListViewer::Execute(const QStringList& lines) {
    Setup(lines);
    CentreOn(this, nullptr);
    exec();
}

} // namespace zembra
