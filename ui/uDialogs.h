#pragma once

#include <memory>

namespace zembra {

class TfrmAddTime;
class TfrmEnterPassword;
class TfrmLog;
class TfrmNewBackupJob;
class TfrmOpenJobDialog;
class TfrmPassword;

// The dialogs that are created once and reused while the program runs (so the add-time dialog
// keeps its last time and the log viewer its font). The input dialog is not among them: it is
// made for each question.
struct TDialogs {
    TDialogs();
    ~TDialogs();

    std::unique_ptr<TfrmNewBackupJob> frmNewBackupJob;
    std::unique_ptr<TfrmOpenJobDialog> frmOpenJobDialog;
    std::unique_ptr<TfrmPassword> frmPassword;
    std::unique_ptr<TfrmEnterPassword> frmEnterPassword;
    std::unique_ptr<TfrmAddTime> frmAddTime;
    std::unique_ptr<TfrmLog> frmLog;
};

// The dialogs, made on the first call (the desktop interface makes them at start-up). They are
// freed when the application's event loop ends, before the application object goes, or by
// ReleaseDialogs.
TDialogs& Dialogs();
void ReleaseDialogs();

} // namespace zembra
