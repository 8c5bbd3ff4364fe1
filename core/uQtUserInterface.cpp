/*
 * Shows the core's message dialog requests as modal Qt message boxes. Each requested button
 * becomes a box button with a matching role, and the button clicked is mapped back to the core's
 * modal result.
 */
#include "core/uQtUserInterface.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <map>

namespace zembra {

namespace {

// mtCustom and any value not listed get no icon.
QMessageBox::Icon iconOf(TMsgDlgType kind) {
    switch (kind) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// A button kind not listed here falls back to ActionRole.
QMessageBox::ButtonRole roleOf(TMsgDlgBtn button) {
    switch (button) {
    case TMsgDlgBtn::mbOK:
    case TMsgDlgBtn::mbYes:
        return QMessageBox::AcceptRole;
    case TMsgDlgBtn::mbNo:
    case TMsgDlgBtn::mbNoToAll:
        return QMessageBox::NoRole;
    case TMsgDlgBtn::mbCancel:
        return QMessageBox::RejectRole;
    }
    return QMessageBox::ActionRole;
}

} // namespace

TModalResult TQtUserInterface::MessageDialog(const TMessageDialogRequest& request) {
    // An empty caption falls back to the application name. The box is parented to the active
    // window, which may be none.
    QMessageBox box(iconOf(request.Kind),
                    request.Caption.isEmpty() ? QApplication::applicationName() : request.Caption,
                    request.Text, QMessageBox::NoButton, QApplication::activeWindow());
    // Keyed by the button objects the box created, so the clicked pointer leads back to the
    // requested kind.
    std::map<QAbstractButton*, TMsgDlgBtn> buttons;
    for (const auto& [button, caption] : request.Buttons)
        buttons[box.addButton(caption, roleOf(button))] = button;
    box.exec();
    const auto it = buttons.find(box.clickedButton());
    // Closing the box without a mapped button gives mrNone.
    return it == buttons.end() ? TModalResult::mrNone : ResultOf(it->second);
}

} // namespace zembra
