/*
 * Builds the add-time dialog: a wrapping HH:mm:ss time edit and an OK button that sets Tag to 1
 * and accepts.
 */
#include "ui/uAddTime.h"

#include "ui/uDialogSupport.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimeEdit>

namespace zembra {

TfrmAddTime::TfrmAddTime(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setObjectName(QStringLiteral("frmAddTime"));
    DateTimePicker1 = new QTimeEdit(QTime(0, 0, 0), this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    DateTimePicker1->setWrapping(true);
    Button1 = NamedButton("Button1", this);
    Button1->setDefault(true); // Enter anywhere confirms

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(DateTimePicker1, 1);
    layout->addWidget(Button1);

    connect(Button1, &QPushButton::clicked, this, [this] {
        // Tag 1 marks OK; any other way of closing leaves the 0 set when the dialog was shown.
        Tag = 1;
        accept();
    });
}

void TfrmAddTime::showEvent(QShowEvent* event) {
    Tag = 0;
    setWindowTitle(Tr("Add..."));
    Button1->setText(Tr("OK"));
    // Sized after the translated captions are set, so their length counts.
    FixToContent(this);
    QDialog::showEvent(event);
    // Focus goes to the time edit after the base show has run.
    DateTimePicker1->setFocus();
}

} // namespace zembra
