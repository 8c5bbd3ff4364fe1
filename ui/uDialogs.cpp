/*
 * Holds the shared dialogs in one object, created on first use and reached through Dialogs().
 */
#include "ui/uDialogs.h"

#include "ui/uAddTime.h"
#include "ui/uLogViewer.h"
#include "ui/uNewJob.h"
#include "ui/uOpenJob.h"
#include "ui/uPasswordInput.h"
#include "ui/uPasswordSet.h"

#include <QCoreApplication>

namespace zembra {

namespace {

std::unique_ptr<TDialogs>& Slot() {
    // A function-local static, so the slot exists before its first use.
    static std::unique_ptr<TDialogs> dialogs;
    return dialogs;
}

} // namespace

TDialogs::TDialogs()
    : frmNewBackupJob(std::make_unique<TfrmNewBackupJob>()),
      frmOpenJobDialog(std::make_unique<TfrmOpenJobDialog>()),
      frmPassword(std::make_unique<TfrmPassword>()),
      frmEnterPassword(std::make_unique<TfrmEnterPassword>()),
      frmAddTime(std::make_unique<TfrmAddTime>()), frmLog(std::make_unique<TfrmLog>()) {}

TDialogs::~TDialogs() = default;

TDialogs& Dialogs() {
    if (!Slot()) {
        // The quit hook is connected only when a set is created; after ReleaseDialogs, the next
        // call makes a fresh set and connects again.
        Slot() = std::make_unique<TDialogs>();
        // Windows must not outlive the application object.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         [] { ReleaseDialogs(); });
    }
    return *Slot();
}

void ReleaseDialogs() {
    // Resetting an empty slot does nothing, so a second release has no effect.
    Slot().reset();
}

} // namespace zembra
