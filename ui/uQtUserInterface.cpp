/*
 * Implements IUserInterface with Qt widgets. A message request becomes a QMessageBox whose buttons
 * carry the requested captions and a role derived from each TMsgDlgBtn, and the clicked button is
 * mapped back through a local table. The new-job, open-job, password, add-time and log dialogs
 * come from the shared Dialogs() set and are reused. Folder browsers and the list viewer are made
 * for each call over the active window. The restore point chooser is created on demand and
 * destroyed after each choice or close.
 */
#include "ui/uQtUserInterface.h"

#include "engine/uPointTree.h"
#include "ui/shell/uFolderBrowser.h"
#include "ui/uAddTime.h"
#include "ui/uDialogs.h"
#include "ui/uLogViewer.h"
#include "ui/uMyQueryInput.h"
#include "ui/uNewJob.h"
#include "ui/uOpenJob.h"
#include "ui/uPasswordInput.h"
#include "ui/uPasswordSet.h"
#include "ui/uRestoreList.h"
#include "ui/uRestore_DriveImage.h"
#include "ui/uViewSourceFilesAsList.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeEdit>

#include <map>

namespace zembra {

namespace {

// mtCustom and any value the switch does not name get no icon.
QMessageBox::Icon IconOf(TMsgDlgType kind) {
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

// No and No to All share NoRole, so the role alone cannot tell them apart; MessageDialog keeps the
// exact button. Any button not named here becomes an ActionRole button.
QMessageBox::ButtonRole RoleOf(TMsgDlgBtn button) {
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

// The reused dialogs are made at start-up, when the interface is installed.
TQtUserInterface::TQtUserInterface() {
    Dialogs();
}

TQtUserInterface::~TQtUserInterface() = default;

TModalResult TQtUserInterface::MessageDialog(const TMessageDialogRequest& request) {
    // An empty caption falls back to the application name; the active window is the parent, so the
    // box opens over it.
    QMessageBox box(IconOf(request.Kind),
                    request.Caption.isEmpty() ? QApplication::applicationName() : request.Caption,
                    request.Text, QMessageBox::NoButton, QApplication::activeWindow());
    // Each added button is remembered with the TMsgDlgBtn it stands for, since several buttons may
    // share one role.
    std::map<QAbstractButton*, TMsgDlgBtn> buttons;
    for (const auto& [button, caption] : request.Buttons)
        buttons[box.addButton(caption, RoleOf(button))] = button;
    box.exec();
    const auto it = buttons.find(box.clickedButton());
    // Closing the box without pressing a button leaves clickedButton null, which is not in the
    // table and gives mrNone.
    return it == buttons.end() ? TModalResult::mrNone : ResultOf(it->second);
}

// The folder browser rooted at the drives, which takes only an existing folder.
std::optional<QString> TQtUserInterface::ChooseFolder(const QString& caption,
                                                      const QString& title) {
    TfrmFolderBrowser browser(QApplication::activeWindow());
    return browser.Browse({caption, title, TBrowseRoot::brDrives, QString(), true});
}

std::optional<QString> TQtUserInterface::InputQuery(const QString& caption, const QString& prompt,
                                                    const QString& value) {
    // QueryInput edits this copy in place; the caller gets it only when the query is confirmed.
    QString text = value;
    if (!QueryInput(caption, prompt, text))
        return std::nullopt;
    return text;
}

std::optional<TNewJobAnswer> TQtUserInterface::NewJob() {
    return Dialogs().frmNewBackupJob->Execute(QApplication::activeWindow());
}

std::optional<QString> TQtUserInterface::OpenJobFile(const QString& defaultPath) {
    TfrmOpenJobDialog& dialog = *Dialogs().frmOpenJobDialog;
    // The shared dialog keeps DefaultPath, so every call sets it again before running.
    dialog.DefaultPath = defaultPath;
    return dialog.Execute();
}

bool TQtUserInterface::ChangePassword(QString& password) {
    return Dialogs().frmPassword->ChangePassword(password);
}

std::optional<QString> TQtUserInterface::EnterPassword() {
    return Dialogs().frmEnterPassword->Execute();
}

// The chooser lives only while a restore asks (never past the application object), and has no
// parent, so that the window it was opened over cannot delete it first.
TfrmRestoreList& TQtUserInterface::RestoreList() {
    // Made on first use; ChooseRestorePoint, ChooseRestoreSelection and CloseRestorePoints reset
    // it, so each restore gets a fresh chooser.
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
    // Reset even when close() already hid it, so the window is destroyed here.
    m_restoreList.reset();
}

void TQtUserInterface::OpenReport(const QString& path, bool ShowErrorsWarningsControls) {
    Dialogs().frmLog->OpenReport(path, ShowErrorsWarningsControls);
}

std::optional<int> TQtUserInterface::ChooseRestorePoint(const QStringList& points) {
    const std::optional<int> chosen = RestoreList().Choose(points);
    // The chooser is destroyed as soon as the choice is made, whether or not one was picked.
    m_restoreList.reset();
    return chosen;
}

std::optional<TRestoreSelection>
TQtUserInterface::ChooseRestoreSelection(const QStringList& points, IRestoreBrowsing& browsing) {
    // Only the concrete TRestoreBrowser can feed the chooser; any other IRestoreBrowsing falls
    // back to the base behaviour.
    auto* browser = dynamic_cast<TRestoreBrowser*>(&browsing);
    if (!browser)
        return IUserInterface::ChooseRestoreSelection(points, browsing);
    const std::optional<TRestoreSelection> chosen = RestoreList().ChooseSelection(points, *browser);
    m_restoreList.reset();
    return chosen;
}

std::optional<QString> TQtUserInterface::BrowseForFolder(const QString& caption,
                                                         const QString& title, bool network,
                                                         bool onlyExisting) {
    TfrmFolderBrowser browser(QApplication::activeWindow());
    return browser.Browse({caption, title, network ? TBrowseRoot::brNetwork : TBrowseRoot::brDrives,
                           QString(), onlyExisting});
}

// The dialog keeps the last time chosen; its top right corner goes where the wizard asks.
std::optional<QTime> TQtUserInterface::AddTime(const QPoint& topRight) {
    TfrmAddTime& dialog = *Dialogs().frmAddTime;
    dialog.adjustSize();
    // adjustSize runs first so that the frame width is current. For example, with topRight at
    // (800, 300) and a 250-pixel frame, the top left goes to (550, 300).
    dialog.move(topRight - QPoint(dialog.frameGeometry().width(), 0));
    dialog.exec();
    if (dialog.Tag != 1)
        return std::nullopt;
    // The picker's time is returned only when the dialog closed with Tag 1.
    return dialog.DateTimePicker1->time();
}

void TQtUserInterface::ViewAsList(const QStringList& lines) {
    TfrmListViewer viewer(QApplication::activeWindow());
    viewer.Execute(lines);
}

void TQtUserInterface::ShowHourglass(bool on) {
    // Qt stacks override cursors, so each ShowHourglass(true) needs its own ShowHourglass(false).
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace zembra
