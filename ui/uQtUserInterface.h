/*
 * Declares the Qt implementation of IUserInterface that the program installs at start-up. Each
 * override maps one core request onto a dialog: messages, folders, jobs, passwords, restore
 * points, reports, the add-time picker and list views. The only windows it owns are the restore
 * point chooser and the drive-image restore guide, held by unique_ptr and without a Qt parent. The
 * chooser is rebuilt for each restore, while the guide is kept once made.
 */
#pragma once

#include "base/uUserInterface.h"

#include <memory>

namespace zembra {

class TfrmRestoreList;
class TfrmRestore_DriveImage;

// The desktop program's dialogs: Qt message boxes with the captions the core chose, the folder
// browser, the job dialogs, the input dialog, and the restore point chooser.
class TQtUserInterface final : public IUserInterface {
public:
    TQtUserInterface();
    ~TQtUserInterface() override;

    TModalResult MessageDialog(const TMessageDialogRequest& request) override;
    std::optional<QString> ChooseFolder(const QString& caption, const QString& title) override;
    std::optional<QString> InputQuery(const QString& caption, const QString& prompt,
                                      const QString& value) override;
    std::optional<TNewJobAnswer> NewJob() override;
    std::optional<QString> OpenJobFile(const QString& defaultPath) override;
    bool ChangePassword(QString& password) override;
    std::optional<QString> EnterPassword() override;
    void ShowRestorePointsLoading() override;
    void CloseRestorePoints() override;
    std::optional<int> ChooseRestorePoint(const QStringList& points) override;
    std::optional<TRestoreSelection> ChooseRestoreSelection(const QStringList& points,
                                                            IRestoreBrowsing& browsing) override;
    void OpenReport(const QString& path, bool ShowErrorsWarningsControls) override;
    void ShowDriveImageRestoreGuide() override;
    std::optional<QString> BrowseForFolder(const QString& caption, const QString& title,
                                           bool network, bool onlyExisting) override;
    std::optional<QTime> AddTime(const QPoint& topRight) override;
    void ViewAsList(const QStringList& lines) override;
    void ShowHourglass(bool on) override;

private:
    // Returns the chooser, creating it when none exists.
    TfrmRestoreList& RestoreList();

    std::unique_ptr<TfrmRestoreList> m_restoreList;
    std::unique_ptr<TfrmRestore_DriveImage> m_restoreGuide;
};

} // namespace zembra
