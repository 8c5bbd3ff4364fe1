// The job commands through the real main window: New, Duplicate, Settings, Rename, Move and
// Remove from its actions, the wizards driven while they are shown modally, and Import from a
// second start and the "/remove" start switch.
#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "base/uEventsLog.h"
#include "core/uJobCommands.h"
#include "engine/uJob_FilesAndFolders.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"
#include "tests/ui/Screenshot.h"
#include "ui/uDialogs.h"
#include "ui/uJobList.h"
#include "ui/uMain.h"
#include "ui/uQtUserInterface.h"
#include "ui/uWizard_FilesBackup.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

// gtest uses this PrintTo to show QString values as quoted text in failure messages; maybe_unused
// keeps the compiler quiet if no assertion needs it.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace zembra::test {
namespace {

// Turns UTF-8 literals into QString for short test lines.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

class MainWindowCommandsTest : public ::testing::Test {
protected:
    // AppFlags and Options are global and outlive a test, so the flags are reset and the temp and
    // log paths set before each one; XDG_RUNTIME_DIR is saved in m_runtime and pointed at the fake
    // run folder.
    void SetUp() override {
        AppFlags().Quitting = false;
        AppFlags().Elevated = false;
        AppFlags().FirstShowDone = false;
        Options.General.PathForTempFiles = S("C:\\tmp");
        Options.Logging.PathForLogFiles = S("C:\\logs");
        for (const char* folder : {"C:\\src", "C:\\dst", "C:\\dst2", "C:\\tmp", "C:\\run"})
            QDir().mkpath(platform.host(S(folder)));
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(platform.host(S("C:\\run"))));
        QDir().mkpath(platform.host(ApplicationDirectory()));
    }
    // Puts XDG_RUNTIME_DIR back, clears the flags again and releases the dialogs the window made.
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        AppFlags().Quitting = false;
        AppFlags().Elevated = false;
        ReleaseDialogs();
    }

    bool exists(const QString& path) const { return QFileInfo::exists(platform.host(path)); }
    // Job names in catalogue order, which the tests use to check moves and removals.
    static QStringList names(TfrmMainZembra& window) {
        QStringList list;
        for (const auto& job : window.Catalogue().Jobs())
            list << job->stJobName;
        return list;
    }
    // Fails the test when the action is missing or disabled, instead of a trigger that silently
    // does nothing; the ASSERT returns only from this helper.
    static void trigger(TfrmMainZembra& window, const char* action) {
        QAction* a = window.Action(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    }
    static bool enabled(TfrmMainZembra& window, const char* action) {
        return window.Action(QString::fromLatin1(action))->isEnabled();
    }
    // Once the files wizard shows: its destination set, then "Save" (tag 1) or "Save && Run".
    static void saveWizardWhenShown(TfrmMainZembra& window, const QString& destination,
                                    int tag = 1) {
        QTimer::singleShot(0, &window, [&window, destination, tag] {
            TfrmWizard_FilesBackup& wizard = window.FilesWizard();
            ASSERT_TRUE(wizard.isVisible());
            wizard.edExternalPath->setText(destination);
            wizard.Save(tag);
        });
    }
    // Empty when no message was requested yet.
    QString lastMessage() const {
        return platform.ui().requests.isEmpty() ? QString() : platform.ui().requests.last().Text;
    }

    TestPlatform platform;

private:
    // The XDG_RUNTIME_DIR value from before SetUp, restored in TearDown.
    QByteArray m_runtime;
};

TEST_F(MainWindowCommandsTest, CreateDuplicateEditRenameReorderAndRemoveJobs) {
    TfrmMainZembra window{TCommandLine(QStringList())};
    window.show();
    EXPECT_TRUE(enabled(window, "ActionNewJob"));
    EXPECT_TRUE(enabled(window, "ActionImport"));
    for (const char* name : {"ActionProperties", "ActionDuplicate", "ActionRename", "ActionRemove",
                             "ActionMoveUp", "ActionMoveDown"})
        EXPECT_FALSE(enabled(window, name)) << name;

    // New: a name that exists in another case is refused before any wizard shows.
    platform.ui().newJobAnswer = TNewJobAnswer{S("  Docs "), false};
    saveWizardWhenShown(window, S("C:\\dst"));
    trigger(window, "ActionNewJob");
    ASSERT_EQ(names(window), QStringList{S("Docs")});
    EXPECT_EQ(window.Catalogue().Jobs()[0]->DestinationPath, S("C:\\dst"));
    EXPECT_TRUE(exists(LocalJobFilePath(S("Docs"))));
    EXPECT_EQ(window.JobList().SelectedRow(), 0); // the only job is selected
    EXPECT_EQ(window.FilesWizard().windowTitle(), S(" New Job - Docs"));
    platform.ui().newJobAnswer = TNewJobAnswer{S("DOCS"), false};
    // "DOCS" differs from "Docs" only in case and is refused with a message, with the job count
    // still 1.
    trigger(window, "ActionCreate");
    EXPECT_EQ(lastMessage(), S("Job \"DOCS\" already exists. Please specify another name."));
    EXPECT_EQ(names(window).size(), 1);

    // Duplicate proposes "Docs (Duplicated)"; the wizard starts from the job's settings.
    platform.ui().inputAnswer = S("Docs copy");
    // The wizard opens with the source job's destination; tag 2 is "Save && Run", but the copy's
    // status stays jsNone.
    QTimer::singleShot(0, &window, [&window] {
        EXPECT_EQ(window.FilesWizard().edExternalPath->text(), S("C:\\dst"));
        window.FilesWizard().Save(2);
    });
    trigger(window, "ActionDuplicate");
    // The scripted input records caption and prompt joined by " | ".
    EXPECT_EQ(platform.ui().inputPrompts.last(), S("Duplicate | Duplicate name:"));
    EXPECT_EQ(platform.ui().inputValues.last(), S("Docs (Duplicated)"));
    ASSERT_EQ(names(window), (QStringList{S("Docs"), S("Docs copy")}));
    EXPECT_EQ(window.Catalogue().Jobs()[1]->DestinationPath, S("C:\\dst"));
    EXPECT_EQ(window.Catalogue().Jobs()[1]->JobStatus, jsNone); // Save and Run means Save here

    // Settings: a job that a tick started while the wizard was open is said to be running, and
    // the wizard comes back with the edits in it.
    window.JobList().SelectRow(1);
    TJob& copy = *window.Catalogue().Jobs()[1];
    QTimer::singleShot(0, &window, [&window, &copy] {
        window.FilesWizard().edExternalPath->setText(S("C:\\dst2"));
        copy.JobStatus = jsRunning;
        QTimer::singleShot(0, &window, [&window, &copy] {
            EXPECT_EQ(window.FilesWizard().edExternalPath->text(), S("C:\\dst2"));
            copy.JobStatus = jsNone;
            window.FilesWizard().Save(1);
        });
        window.FilesWizard().Save(1);
    });
    trigger(window, "ActionProperties");
    EXPECT_EQ(lastMessage(), S("Job is currently running.\nUnable to complete the action at the "
                               "moment. Please try again in several seconds."));
    EXPECT_EQ(window.FilesWizard().windowTitle(), S(" Settings - Docs copy"));
    // The second save stored the edited destination.
    EXPECT_EQ(copy.DestinationPath, S("C:\\dst2"));

    // Rename the copy.
    platform.ui().inputAnswer = S("Letters");
    trigger(window, "ActionRename");
    EXPECT_EQ(platform.ui().inputPrompts.last(), S("Rename Job | New job name:"));
    EXPECT_EQ(platform.ui().inputValues.last(), S("Docs copy"));
    ASSERT_EQ(names(window), (QStringList{S("Docs"), S("Letters")}));
    EXPECT_TRUE(exists(LocalJobFilePath(S("Letters"))));
    EXPECT_FALSE(exists(LocalJobFilePath(S("Docs copy"))));
    // The renamed job stays selected and the model shows its new name.
    EXPECT_EQ(window.JobList().SelectedRow(), 1);
    const TJobListModel& model = window.JobListModel();
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), S("Letters"));

    // Move it up: it stays selected, and the first job cannot go higher.
    EXPECT_FALSE(enabled(window, "ActionMoveDown"));
    trigger(window, "ActionMoveUp");
    EXPECT_EQ(names(window), (QStringList{S("Letters"), S("Docs")}));
    EXPECT_EQ(window.JobList().SelectedRow(), 0);
    EXPECT_FALSE(enabled(window, "ActionMoveUp"));
    EXPECT_TRUE(enabled(window, "ActionMoveDown"));

    // Remove it, keeping its backups.
    platform.ui().answers = {TModalResult::mrYes, TModalResult::mrNo};
    trigger(window, "ActionRemove");
    EXPECT_EQ(names(window), QStringList{S("Docs")});
    EXPECT_FALSE(exists(LocalJobFilePath(S("Letters"))));
    // After removal no row is selected, so Remove is disabled.
    EXPECT_EQ(window.JobList().SelectedRow(), -1);
    EXPECT_FALSE(enabled(window, "ActionRemove"));

    // What the window saved is what a new start finds.
    TJobCatalogue reloaded;
    // A fresh catalogue loaded from disk must hold only what the window kept.
    reloaded.Load();
    ASSERT_EQ(reloaded.Count(), 1);
    EXPECT_EQ(reloaded.Jobs()[0]->stJobName, S("Docs"));
}

TEST_F(MainWindowCommandsTest, ASecondStartWithAJobFileImportsItIntoTheRunningWindow) {
    {
        // The job is saved under the name "Ignored", yet it is imported as "Photos", the name of
        // its file.
        TJob_FilesAndFolders job(S("Ignored"));
        job.DestinationPath = S("C:\\dst");
        QDir().mkpath(platform.host(S("C:\\in")));
        ASSERT_TRUE(job.SaveRemoteJobFile(S("C:\\in\\Photos.bmj"), TRemoteCatalogue{}));
    }
    TfrmMainZembra window{TCommandLine(QStringList())};
    window.show();
    // The window is hidden first so the test can see the message show it.
    window.hide();
    platform.ui().openJobAnswer = S("C:\\in\\Photos.bmj");
    window.HandleInstanceMessage(InstanceMessage::copyData(S("C:\\in\\Photos.bmj")));
    EXPECT_TRUE(window.isVisible());
    // The import runs from the event queue; the open dialog is offered the handed-over path, and
    // the default is cleared once used.
    QCoreApplication::processEvents();
    EXPECT_EQ(platform.ui().openJobDefaults, QStringList{S("C:\\in\\Photos.bmj")});
    ASSERT_EQ(names(window), QStringList{S("Photos")});
    EXPECT_EQ(window.Catalogue().Jobs()[0]->DestinationPath, S("C:\\dst"));
    EXPECT_EQ(window.JobListModel().rowCount(), 1);
    EXPECT_TRUE(window.OpenJobDefaultPath().isEmpty());
}

TEST_F(MainWindowCommandsTest, TheRemoveSwitchRemovesTheJobAtFirstShow) {
    // Each job gets a local job file plus a backup folder and a ".bmj" file in the destination.
    for (const char* name : {"Docs", "Photos"}) {
        TJob_FilesAndFolders job{S(name)};
        job.DestinationPath = S("C:\\dst");
        ASSERT_TRUE(job.SaveLocalJobFile(LocalJobFilePath(job.stJobName)));
        QDir().mkpath(platform.host(S("C:\\dst\\") + S(name)));
        QFile file(platform.host(S("C:\\dst\\") + S(name) + S(".bmj")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    AppFlags().Elevated = true;
    TfrmMainZembra window{TCommandLine(QStringList{S("/remove"), S("Docs")})};
    // Construction alone removes nothing; both jobs are still loaded until the first show.
    ASSERT_EQ(window.Catalogue().Count(), 2);
    window.show();
    EXPECT_EQ(names(window), QStringList{S("Photos")});
    EXPECT_EQ(window.JobListModel().rowCount(), 1);
    // Only the named job's backup folder, job file and local job file are gone; Photos keeps its
    // file.
    EXPECT_FALSE(exists(S("C:\\dst\\Docs")));
    EXPECT_FALSE(exists(S("C:\\dst\\Docs.bmj")));
    EXPECT_TRUE(exists(S("C:\\dst\\Photos.bmj")));
    EXPECT_FALSE(exists(LocalJobFilePath(S("Docs"))));
    const QStringList events = TakeEventTexts();
    EXPECT_TRUE(events.contains(S("Job is removed.")));
    // The removal asks no questions.
    EXPECT_TRUE(platform.ui().requests.isEmpty());
}

// The Rename and Remove questions as the desktop shows them, for the README (and, without the
// screenshot script, that the real dialogs open and close for these commands).
TEST_F(MainWindowCommandsTest, Screenshots) {
    {
        // A saved job and catalogue give the window one job to select.
        TJob_FilesAndFolders job{S("Docs")};
        job.DestinationPath = S("C:\\dst");
        ASSERT_TRUE(job.SaveLocalJobFile(LocalJobFilePath(job.stJobName)));
        TJobCatalogue catalogue;
        catalogue.Load();
        ASSERT_TRUE(catalogue.Save());
    }
    TfrmMainZembra window{TCommandLine(QStringList())};
    window.show();
    window.JobList().SelectRow(0);
    // The real Qt dialogs replace the scripted ones until the scripted interface is put back.
    std::unique_ptr<IUserInterface> scripted =
        InstallUserInterface(std::make_unique<TQtUserInterface>());
    QStringList shown;
    // The zero-delay timer fires inside the dialog's modal loop, records the active modal widget's
    // title, saves a screenshot and closes the dialog without answering it.
    const auto shootAndClose = [&shown](const char* name) {
        QTimer::singleShot(0, [&shown, name] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr) << name;
            shown << dialog->windowTitle();
            SaveScreenshotIfAsked(*dialog, name);
            dialog->close();
        });
    };
    shootAndClose("main-window-rename");
    trigger(window, "ActionRename");
    shootAndClose("main-window-remove");
    trigger(window, "ActionRemove");
    InstallUserInterface(std::move(scripted));
    ASSERT_EQ(shown.size(), 2);
    // Closing both dialogs unanswered left the job neither renamed nor removed.
    EXPECT_EQ(shown[0], S(" Rename Job"));
    EXPECT_EQ(names(window), QStringList{S("Docs")});
}

} // namespace
} // namespace zembra::test
