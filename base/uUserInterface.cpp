/*
 * Keeps the process-wide user interface in a static slot that starts as the console one. It also
 * gives IUserInterface's default answers, which report nothing chosen or confirmed.
 * InstallUserInterface swaps a new interface in and returns the old one, so a caller or a test can
 * put it back.
 */
#include "base/uUserInterface.h"

#include <QTextStream>

namespace zembra {

namespace {

// Built on first use, so UserInterface never finds an empty slot.
std::unique_ptr<IUserInterface>& Slot() {
    static std::unique_ptr<IUserInterface> ui = std::make_unique<TConsoleUserInterface>();
    return ui;
}

} // namespace

TModalResult ResultOf(TMsgDlgBtn button) {
    switch (button) {
    case TMsgDlgBtn::mbYes:
        return TModalResult::mrYes;
    case TMsgDlgBtn::mbNo:
        return TModalResult::mrNo;
    case TMsgDlgBtn::mbOK:
        return TModalResult::mrOk;
    case TMsgDlgBtn::mbCancel:
        return TModalResult::mrCancel;
    case TMsgDlgBtn::mbNoToAll:
        return TModalResult::mrNoToAll;
    }
    // Reached only for a value outside the enumerators.
    return TModalResult::mrNone;
}

TModalResult TConsoleUserInterface::MessageDialog(const TMessageDialogRequest& request) {
    QTextStream err(stderr);
    if (!request.Caption.isEmpty())
        err << request.Caption << QStringLiteral(": ");
    err << request.Text << Qt::endl;
    // Answers are checked in the order Cancel, No, OK: a dialog offering Yes and No gets No, and
    // one offering only Yes gets mrNone.
    for (TMsgDlgBtn safe : {TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbOK})
        for (const auto& button : request.Buttons)
            if (button.first == safe)
                return ResultOf(safe);
    return TModalResult::mrNone;
}

std::optional<QString> IUserInterface::ChooseFolder(const QString&, const QString&) {
    return std::nullopt;
}

std::optional<QString> IUserInterface::InputQuery(const QString&, const QString&, const QString&) {
    return std::nullopt;
}

std::optional<TNewJobAnswer> IUserInterface::NewJob() {
    return std::nullopt;
}

std::optional<QString> IUserInterface::OpenJobFile(const QString&) {
    return std::nullopt;
}

bool IUserInterface::ChangePassword(QString&) {
    return false;
}

std::optional<QString> IUserInterface::EnterPassword() {
    return std::nullopt;
}

std::optional<QString> IUserInterface::BrowseForFolder(const QString&, const QString&, bool, bool) {
    return std::nullopt;
}

std::optional<QTime> IUserInterface::AddTime(const QPoint&) {
    return std::nullopt;
}

void IUserInterface::ViewAsList(const QStringList&) {}

std::optional<int> IUserInterface::ChooseRestorePoint(const QStringList&) {
    return std::nullopt;
}

// Without a browsing window, the selection is the chosen point with Only left empty, so the whole
// point is meant.
std::optional<TRestoreSelection> IUserInterface::ChooseRestoreSelection(const QStringList& points,
                                                                        IRestoreBrowsing&) {
    const std::optional<int> point = ChooseRestorePoint(points);
    if (!point)
        return std::nullopt;
    return TRestoreSelection{*point, std::nullopt};
}

IUserInterface& UserInterface() {
    return *Slot();
}

std::unique_ptr<IUserInterface> InstallUserInterface(std::unique_ptr<IUserInterface> ui) {
    auto old = std::move(Slot());
    // A null argument reinstalls the console interface, so the slot is never empty.
    Slot() = ui ? std::move(ui) : std::make_unique<TConsoleUserInterface>();
    return old;
}

} // namespace zembra
