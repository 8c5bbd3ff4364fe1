#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTime>

#include <memory>
#include <optional>
#include <utility>

namespace zembra {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbNoToAll };

enum class TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo, mrNoToAll };

// What the new-job dialog hands back: the name as typed (the caller trims and checks it) and
// the kind chosen.
struct TNewJobAnswer {
    QString Name;
    bool DriveImage = false;
};

TModalResult ResultOf(TMsgDlgBtn button);

// A message dialog as the user will see it: every caption already translated.
struct TMessageDialogRequest {
    QString Text;
    TMsgDlgType Kind = TMsgDlgType::mtInformation;
    QString Caption; // empty for a custom dialog: the platform's caption
    QList<std::pair<TMsgDlgBtn, QString>> Buttons;
    int HelpContext = 0;
};

// What a restore window may browse beside the points (what each holds, the versions of a file):
// given by the layer that reads the storage, and known to the window that shows it.
class IRestoreBrowsing {
public:
    virtual ~IRestoreBrowsing() = default;
};

// The choice of a restore window that browses: the point and, when the user checked part of
// it, the patterns of what to restore (empty: the whole point). Nothing in `Only` when the
// window chose the point alone.
struct TRestoreSelection {
    int Point = -1;
    std::optional<QStringList> Only;
};

// What the core asks of the user. The desktop program shows real dialogs; tests script the
// answers; a program without windows answers on its own.
class IUserInterface {
public:
    virtual ~IUserInterface() = default;
    // Modal; returns the button pressed (mrNone when the dialog was closed otherwise).
    virtual TModalResult MessageDialog(const TMessageDialogRequest& request) = 0;
    // Asks for an existing folder (Windows dialect); nothing when the user cancels. Without a
    // user to ask, nothing.
    virtual std::optional<QString> ChooseFolder(const QString& caption, const QString& title);
    // Asks for a line of text, starting from `value`; nothing when the user cancels.
    virtual std::optional<QString> InputQuery(const QString& caption, const QString& prompt,
                                              const QString& value);
    // The new-job dialog; nothing when cancelled.
    virtual std::optional<TNewJobAnswer> NewJob();
    // The import dialog, its path field filled with `defaultPath`: the path of a job file, or
    // nothing when cancelled.
    virtual std::optional<QString> OpenJobFile(const QString& defaultPath);
    // The set-password dialog: true and `password` the new one when confirmed; otherwise false
    // and `password` unchanged.
    virtual bool ChangePassword(QString& password);
    // The password-input dialog: the entry as typed (the caller trims and compares it), nothing
    // when cancelled.
    virtual std::optional<QString> EnterPassword();
    // The restore point chooser: its loading state, shown without waiting while the list is
    // read, and closed again.
    virtual void ShowRestorePointsLoading() {}
    // The guide to restoring a drive image, shown without waiting.
    virtual void ShowDriveImageRestoreGuide() {}
    virtual void CloseRestorePoints() {}
    // The modal choice among `points`: the index of the chosen one, nothing when cancelled.
    virtual std::optional<int> ChooseRestorePoint(const QStringList& points);
    // The same choice in a window that also browses what each point holds through `browsing`
    // and can check part of it. Without such a window, the choice above.
    virtual std::optional<TRestoreSelection> ChooseRestoreSelection(const QStringList& points,
                                                                    IRestoreBrowsing& browsing);
    // The log viewer on a run log (with its error and warning counts) or a history file,
    // modal. Without a user to show it to, nothing.
    virtual void OpenReport(const QString& /*path*/, bool /*ShowErrorsWarningsControls*/) {}
    // The job wizards' folder browser, rooted at the drives or at the network; with
    // `onlyExisting` it takes only a folder that exists. Nothing when cancelled.
    virtual std::optional<QString> BrowseForFolder(const QString& caption, const QString& title,
                                                   bool network, bool onlyExisting);
    // The add-time dialog, its top right corner at `topRight` (global coordinates): the time
    // chosen, nothing when it was closed otherwise.
    virtual std::optional<QTime> AddTime(const QPoint& topRight);
    // The list viewer: `lines` read-only, until the user closes it.
    virtual void ViewAsList(const QStringList& lines);
    // The hourglass cursor over the program's windows while a command works, and back.
    virtual void ShowHourglass(bool /*on*/) {}
};

// Writes each message to standard error and answers without asking: Cancel, No or OK, the
// first of them the dialog offers, so that nothing proceeds that a user did not confirm.
class TConsoleUserInterface final : public IUserInterface {
public:
    TModalResult MessageDialog(const TMessageDialogRequest& request) override;
};

// The interface in use (the console one until another is installed).
IUserInterface& UserInterface();
// Installs `ui` and gives back the one it replaces.
std::unique_ptr<IUserInterface> InstallUserInterface(std::unique_ptr<IUserInterface> ui);

} // namespace zembra
