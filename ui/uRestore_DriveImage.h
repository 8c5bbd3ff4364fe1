#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace zembra {

// The guide to restoring a drive image (form frmRestore_DriveImage): the steps through the
// system's recovery screens, how to put an image back by hand, and the restart into the boot
// menu. Shown without waiting.
class TfrmRestore_DriveImage final : public QDialog {
public:
    explicit TfrmRestore_DriveImage(QWidget* parent = nullptr);

    // Sets the translated texts; called each time the window is shown.
    void Translate();
    // "Restart PC and continue...": the program quits and the computer restarts into its boot
    // menu.
    void RestartAndContinue();

    QLabel* LabelTop = nullptr;
    QLabel* LabelManual = nullptr;
    QLabel* LabelTip = nullptr;
    QLabel* LabelStep[3] = {};
    QPushButton* ButtonRestart = nullptr;
    QPushButton* ButtonCancel = nullptr;
};

} // namespace zembra
