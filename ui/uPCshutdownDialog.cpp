/*
 * Runs the warning window shown before a power-off. ShowCountdown starts the owned
 * TShutdownCountdown, sets the translated captions, centres the window on the primary screen and
 * starts a one-second timer. Each Timer1Timer call advances the countdown and redraws its Message
 * until Remaining reaches zero, when one last Tick decides between PoweredOff and the cancel path.
 * Cancel, Escape and closing the window all end in btCancelClick, which stops the timer, hides the
 * window and emits ShutdownCancelled.
 */
#include "ui/uPCshutdownDialog.h"

#include "settings/uTranslation.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace zembra {

TfrmPCshutdownDialog::TfrmPCshutdownDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPCshutdownDialog"));
    // CustomizeWindowHint limits the frame to the hints listed, so the window keeps a title and
    // close button but no minimise or maximise box, and stays above other windows.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    // With a fixed width, word wrap makes a long message grow the label downward instead of
    // sideways.
    lblMessage->setFixedWidth(340);
    btDone = new QPushButton(this);
    btDone->setObjectName(QStringLiteral("btDone"));
    btCancel = new QPushButton(this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    // Cancel is the default, so a stray Enter keeps the computer on rather than turning it off.
    btCancel->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addSpacing(8);
    top->addWidget(lblMessage, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btDone);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The size follows the texts of the language shown; the window is not resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfrmPCshutdownDialog::Timer1Timer);
    // Shutdown neither stops the timer nor hides the window here; both stay as they are.
    connect(btDone, &QPushButton::clicked, this, [this] { m_countdown.ShutdownNow(); });
    connect(btCancel, &QPushButton::clicked, this, &TfrmPCshutdownDialog::btCancelClick);
}

void TfrmPCshutdownDialog::ShowCountdown() {
    // Start comes first so that Message and Remaining below read the freshly started countdown.
    m_countdown.Start();
    setWindowTitle(QLatin1Char(' ') + Translate(QStringLiteral("Warning!")));
    btDone->setText(Translate(QStringLiteral("Shutdown")));
    btCancel->setText(Translate(QStringLiteral("Cancel")));
    ShowMessage();
    // The size must be final before centring, since the move uses rect().
    adjustSize();
    // Without a primary screen the window stays where it was.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    Timer1->start();
}

void TfrmPCshutdownDialog::ShowMessage() {
    lblMessage->setText(m_countdown.Message());
}

void TfrmPCshutdownDialog::Timer1Timer() {
    // While seconds remain, each tick counts one down and redraws; only at zero does the final
    // Tick below choose the outcome.
    if (m_countdown.Remaining() > 0) {
        m_countdown.Tick();
        ShowMessage();
        // Back in front of whatever was opened meanwhile.
        raise();
        return;
    }
    Timer1->stop();
    // Any step other than PoweredOff ends as a cancel, so this path always emits exactly one of
    // the two signals.
    if (m_countdown.Tick() == TShutdownCountdown::TStep::PoweredOff) {
        hide();
        emit PoweredOff();
    } else {
        btCancelClick();
    }
}

void TfrmPCshutdownDialog::btCancelClick() {
    // The timer stops before hiding so that no tick can redraw or raise the hidden window.
    Timer1->stop();
    hide();
    emit ShutdownCancelled();
}

void TfrmPCshutdownDialog::closeEvent(QCloseEvent* event) {
    // Closing the warning keeps the computer on, as Cancel does: a countdown that stopped
    // without resuming the scheduler would leave every later start undone.
    if (Timer1->isActive())
        btCancelClick();
    event->accept();
}

void TfrmPCshutdownDialog::reject() {
    // Escape during the countdown cancels like the button; once the timer has stopped it is an
    // ordinary rejection.
    if (Timer1->isActive())
        btCancelClick();
    else
        QDialog::reject();
}

} // namespace zembra
