#pragma once

#include "core/uShutdown.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace zembra {

// The minute before the computer is turned off: in front of every window, with the seconds
// left, "Shutdown" to turn it off at once and "Cancel" to keep it on.
class TfrmPCshutdownDialog : public QDialog {
    Q_OBJECT

public:
    explicit TfrmPCshutdownDialog(QWidget* parent = nullptr);

    // Shows the dialog counting down from the full minute.
    void ShowCountdown();
    // One second of the countdown (its timer's handler).
    void Timer1Timer();
    const TShutdownCountdown& Countdown() const { return m_countdown; }

signals:
    // The user kept the computer on (Cancel, closing the window), or the system refused.
    void ShutdownCancelled();
    // The system took the power-off request.
    void PoweredOff();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void btCancelClick();
    void ShowMessage();

    TShutdownCountdown m_countdown;
    QTimer* Timer1 = nullptr;
    QLabel* lblMessage = nullptr;
    QPushButton* btDone = nullptr;
    QPushButton* btCancel = nullptr;
};

} // namespace zembra
