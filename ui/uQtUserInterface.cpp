#include "ui/uQtUserInterface.h"

#include "platform/Platform.h"
#include "ui/uRestoreList.h"
#include "ui/uRestore_DriveImage.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <map>

namespace zembra {

namespace {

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

TQtUserInterface::TQtUserInterface() = default;
TQtUserInterface::~TQtUserInterface() = default;

TModalResult TQtUserInterface::MessageDialog(const TMessageDialogRequest& request) {
    QMessageBox box(iconOf(request.Kind),
                    request.Caption.isEmpty() ? QApplication::applicationName() : request.Caption,
                    request.Text, QMessageBox::NoButton, QApplication::activeWindow());
    std::map<QAbstractButton*, TMsgDlgBtn> buttons;
    for (const auto& [button, caption] : request.Buttons)
        buttons[box.addButton(caption, roleOf(button))] = button;
    box.exec();
    const auto it = buttons.find(box.clickedButton());
    return it == buttons.end() ? TModalResult::mrNone : ResultOf(it->second);
}

// The folder browser of the shell controls is not there yet: the Qt folder dialog stands in.
std::optional<QString> TQtUserInterface::ChooseFolder(const QString& caption, const QString&) {
    const QString host =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, QString());
    if (host.isEmpty())
        return std::nullopt;
    const QString path = Platform::current().toWindows(host);
    if (path.isEmpty())
        return std::nullopt; // no drive holds it
    return path;
}

std::optional<QString> TQtUserInterface::InputQuery(const QString& caption, const QString& prompt) {
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                               QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

// The chooser lives only while a restore asks (never past the application object), and has no
// parent, so that the window it was opened over cannot delete it first.
TfrmRestoreList& TQtUserInterface::RestoreList() {
    if (!m_restoreList)
        m_restoreList = std::make_unique<TfrmRestoreList>();
    return *m_restoreList;
}

void TQtUserInterface::ShowRestorePointsLoading() {
    RestoreList().ShowLoading();
}

void TQtUserInterface::ShowDriveImageRestoreGuide() {
    // Created once and reused, as every window of the program.
    if (!m_restoreGuide)
        m_restoreGuide = std::make_unique<TfrmRestore_DriveImage>();
    m_restoreGuide->Translate();
    m_restoreGuide->show();
    m_restoreGuide->raise();
}

void TQtUserInterface::CloseRestorePoints() {
    if (m_restoreList)
        m_restoreList->close();
    m_restoreList.reset();
}

std::optional<int> TQtUserInterface::ChooseRestorePoint(const QStringList& points) {
    const std::optional<int> chosen = RestoreList().Choose(points);
    m_restoreList.reset();
    return chosen;
}

} // namespace zembra
