/*
 * A dialog explaining how to restore a drive image. It shows three recovery screens as blue boxes
 * joined by arrows, a tip, and directions for unpacking an image by hand. The steps' texts and
 * pictures come from two parallel tables indexed 0 to 2, the same range the constructor and
 * Translate loop over to fill LabelStep. Translate sets all texts and then fixes the window to
 * their size. The restart button sets the quitting flag, asks the platform to restart into its
 * startup options and closes this window and the main window.
 */
#include "ui/uRestore_DriveImage.h"

#include "base/uAppFlags.h"
#include "platform/ChildProcesses.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zembra {

namespace {

const char* const kSteps[] = {"Troubleshoot", "Advanced Options", "System Image Recovery"};
// Entry i holds the picture of step i in kSteps. The two tables must keep the same order and
// length.
const QStyle::StandardPixmap kPictures[] = {
    QStyle::SP_MessageBoxWarning, QStyle::SP_FileDialogDetailedView, QStyle::SP_DriveHDIcon};

// One recovery screen: its title over a picture on the screens' blue.
QFrame* StepBox(QLabel*& title, QStyle::StandardPixmap picture, QWidget* parent) {
    // The title label is returned through the reference, so the caller can keep it in LabelStep
    // and change its text on translation.
    auto* box = new QFrame(parent);
    box->setFrameShape(QFrame::StyledPanel);
    box->setStyleSheet(QStringLiteral("QFrame { background: #1f4e8c; } QLabel { color: white; }"));
    auto* layout = new QVBoxLayout(box);
    title = new QLabel(box);
    title->setAlignment(Qt::AlignCenter);
    // Long titles (German has some) break within their box rather than being cut off.
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* image = new QLabel(box);
    image->setAlignment(Qt::AlignCenter);
    // A style may hold some of its pictures only small: they are drawn at the size of the rest.
    const QPixmap pixmap = box->style()->standardIcon(picture).pixmap(48, 48);
    // A pixmap that is already at least 48 wide is used as it is. A smaller one is enlarged to fit
    // 48 by 48 with its proportions kept.
    image->setPixmap(pixmap.width() >= 48
                         ? pixmap
                         : pixmap.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    layout->addWidget(title);
    layout->addWidget(image);
    box->setMinimumSize(170, 120);
    return box;
}

QLabel* Arrow(QWidget* parent) {
    auto* arrow = new QLabel(QStringLiteral("\u2192"), parent);
    QFont big = arrow->font();
    // The arrow is drawn at twice the point size of the default font.
    big.setPointSize(big.pointSize() * 2);
    arrow->setFont(big);
    return arrow;
}

} // namespace

TfrmRestore_DriveImage::TfrmRestore_DriveImage(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmRestore_DriveImage"));
    auto* layout = new QVBoxLayout(this);
    LabelTop = new QLabel(this);
    LabelTop->setWordWrap(true);
    layout->addWidget(LabelTop);
    auto* band = new QHBoxLayout();
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            band->addWidget(Arrow(this));
        // Arrows go only between boxes, so the three steps are joined by two arrows.
        band->addWidget(StepBox(LabelStep[i], kPictures[i], this));
    }
    layout->addLayout(band);
    LabelTip = new QLabel(this);
    LabelTip->setAlignment(Qt::AlignRight);
    QFont tip = LabelTip->font();
    tip.setBold(true);
    tip.setItalic(true);
    LabelTip->setFont(tip);
    layout->addWidget(LabelTip);
    LabelManual = new QLabel(this);
    LabelManual->setWordWrap(true);
    LabelManual->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(LabelManual);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    ButtonRestart = new QPushButton(this);
    ButtonRestart->setObjectName(QStringLiteral("ButtonRestart"));
    ButtonCancel = new QPushButton(this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addWidget(ButtonRestart);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    connect(ButtonRestart, &QPushButton::clicked, this, [this] { RestartAndContinue(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::close);
    Translate();
}

void TfrmRestore_DriveImage::Translate() {
    const auto T = [](const char* text) { return zembra::Translate(QString::fromUtf8(text)); };
    setWindowTitle(QLatin1Char(' ') + T("Restore Drive Image"));
    LabelTop->setText(
        T("To restore drive image you have to start your computer in the Advanced startup mode.") +
        QStringLiteral("\r\n") + T("Then you must go through the following steps:"));
    for (int i = 0; i < 3; ++i)
        LabelStep[i]->setText(T(kSteps[i]));
    LabelTip->setText(T("Tip: make a photo of this diagram"));
    LabelManual->setText(T("On this computer an image is a folder \"Backup <date> <time>\" on the "
                           "backup drive, with one archive per drive. To put a drive back by "
                           "hand, start a live or recovery system and unpack its archive onto "
                           "the drive: bsdtar -xpf C.tar.zst -C /mnt/drive"));
    ButtonRestart->setText(T("Restart PC and continue..."));
    ButtonCancel->setText(T("Cancel"));
    // A fixed size that fits the texts of the language shown, centred on the screen by the
    // window system as a dialog is.
    setMinimumSize(0, 0);
    // Lifting the bounds fixed by an earlier call lets the window take the size the new texts need
    // when the language changes.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(sizeHint());
}

void TfrmRestore_DriveImage::RestartAndContinue() {
    // The flag is set before the restart is requested and before any window closes, so the main
    // window reads it when it closes below.
    AppFlags().Quitting = true;
    // The platform is asked to restart the computer into its startup options before the windows
    // close.
    Platform::current().power->restartToStartupOptions();
    close();
    // The main window ends the program when it closes with the quitting flag set.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("frmMainZembra"))
            window->close();
}

} // namespace zembra
