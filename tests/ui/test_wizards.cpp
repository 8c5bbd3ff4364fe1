// The job wizards driven through their real pages, without their modal loops: the questions
// they ask (messages, folders, times, passwords, the list viewer) are answered by the scripted
// user interface.
#include "base/uAppInfo.h"
#include "core/uJobCatalogue.h"
#include "jobs/uNetworkFuncs.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"
#include "tests/support/SambaServer.h"
#include "tests/ui/Screenshot.h"
#include "ui/shell/uDriveList.h"
#include "ui/shell/uShellCheckTree.h"
#include "ui/shell/uShellTreeModel.h"
#include "ui/uAddTime.h"
#include "ui/uDialogs.h"
#include "ui/uViewSourceFilesAsList.h"
#include "ui/uWizard_DriveImageBackup.h"
#include "ui/uWizard_FilesBackup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

// Failures show texts as text.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace zembra::test {
namespace {

// Turns a UTF-8 literal into a QString.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

class WizardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The options that jobs use for temporary files, logs and history, pointed at folders of
        // the fake C: drive.
        Options.General.PathForTempFiles = S("C:\\tmp");
        Options.Logging.PathForLogFiles = S("C:\\logs");
        Options.Logging.MaxNumberOfLogsForEachJob = 10;
        Options.Logging.MaxNumberOfLinesInHistory = 100;
        // Two files named a.txt in different folders give the duplicate-name case of the second
        // test.
        for (const char* file : {"C:\\src\\a.txt", "C:\\src\\b.doc", "C:\\other\\a.txt"})
            write(S(file), "content");
        for (const char* folder : {"C:\\Backups", "C:\\tmp", "C:\\stick", "C:\\target"})
            QDir().mkpath(platform.host(S(folder)));
        // The program's directory is created on the host side so that files kept beside the
        // program have a folder to go in.
        QDir().mkpath(platform.host(ApplicationDirectory()));
        // Three drives: C: for the tree, D: for the image source and E: as the image destination
        // that a later step takes away.
        platform.platform().drives =
            DriveTable({{QLatin1Char('C'), platform.root()},
                        {QLatin1Char('D'), platform.root() + S("/stick")},
                        {QLatin1Char('E'), platform.root() + S("/target")}});
    }

    // The wizards reach the add-time dialog among the reused dialogs; they go with each test,
    // as the program lets them go before its application object.
    void TearDown() override { ReleaseDialogs(); }

    // Parent folders are made first. An ASSERT failure here only leaves this helper, so the test
    // goes on without the file.
    void write(const QString& path, const QByteArray& content) const {
        QDir().mkpath(QFileInfo(platform.host(path)).path());
        QFile file(platform.host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A file that can't be opened reads as empty bytes, so two missing files also compare equal.
    QByteArray fileBytes(const QString& path) const {
        QFile file(platform.host(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Sets the check mark through the model's setData, the same path a click in the tree takes; on
    // = false clears it.
    void check(TShellCheckTree* tree, const QString& path, bool on = true) {
        const QModelIndex index = tree->Model()->IndexOfWindowsPath(path);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        ASSERT_TRUE(
            tree->Model()->setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    }
    // The text of the last message the wizard showed, and how many it showed.
    QString lastMessage() const {
        return ui().requests.isEmpty() ? QString() : ui().requests.last().Text;
    }
    qsizetype messages() const { return ui().requests.size(); }
    // The scripted interface gives the answers set in advance and records every message, browse
    // request and list shown.
    ScriptedUserInterface& ui() const { return platform.ui(); }
    // The timetable entries in the order the list shows them.
    static QStringList timetable(const TSchedulePage* page) {
        QStringList entries;
        for (int i = 0; i < page->lbTimeTable->count(); ++i)
            entries << page->lbTimeTable->item(i)->text();
        return entries;
    }

    TestPlatform platform;
};

// A new files job is taken through all four pages with the checks on each, then saved, loaded
// back, run, opened again for editing and saved unchanged.
TEST_F(WizardsTest, ANewFilesJobThroughEveryPageIsSavedRunAndEditedUnchanged) {
    TfrmWizard_FilesBackup wizard;
    // ClearControls puts the defaults of a new job into the controls before the wizard is shown.
    wizard.ClearControls();
    wizard.show();
    // The defaults of a new job.
    EXPECT_EQ(wizard.PageIndex(), 0);
    EXPECT_EQ(wizard.lbHeader->text(), S("What do you want to backup?"));
    EXPECT_FALSE(wizard.btnBack->isEnabled());
    EXPECT_TRUE(wizard.btnNext->isEnabled());
    EXPECT_FALSE(wizard.btnSave->isEnabled());
    EXPECT_EQ(wizard.edExtFilter->text(), S("txt;doc;exe"));
    EXPECT_FALSE(wizard.edExtFilter->isEnabled());
    EXPECT_EQ(wizard.cmbFilterExt->currentText(), S("No filters"));
    EXPECT_TRUE(wizard.rbSync->isChecked());
    EXPECT_FALSE(wizard.sedFullBackupInterval->isEnabled());
    EXPECT_EQ(wizard.edNetworkPath->text(), S("\\\\"));
    EXPECT_FALSE(wizard.edNetworkPath->isEnabled());
    EXPECT_EQ(wizard.lbPasswordStatus->text(), S("Password is not set"));
    EXPECT_TRUE(wizard.SchedulePage->chRunJobAsSoonAsPossible->isChecked());
    EXPECT_FALSE(wizard.SchedulePage->chRunJobAsSoonAsPossible->isEnabled());
    EXPECT_FALSE(wizard.SchedulePage->chDaysOfMonth->isVisible()); // mapped, not offered
    // Equal minimum and maximum sizes mean the window can't be resized.
    EXPECT_EQ(wizard.minimumSize(), wizard.maximumSize());

    // Sources: none yet, then a folder with an extension list that is cleaned on the way.
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    EXPECT_EQ(lastMessage(), S("Please add one or more sources to the list"));
    EXPECT_EQ(wizard.PageIndex(), 0);
    check(wizard.SourceTree, S("C:\\src"));
    EXPECT_TRUE(wizard.Label21->text().contains(S("View as list (1)")));
    // Index 1 of the filter box is include-only: the saved job below has ftIncludeOnly with this
    // list.
    wizard.cmbFilterExt->setCurrentIndex(1);
    EXPECT_TRUE(wizard.edExtFilter->isEnabled());
    // Going to the next page cleans the list: "; TXT;Doc ;" loses its empty parts and spaces and
    // is lowered to "txt;doc".
    wizard.edExtFilter->setText(S("; TXT;Doc ;"));
    // Reveal only opens the tree to the file for the screenshot.
    wizard.SourceTree->Reveal(S("C:\\src\\a.txt"));
    SaveScreenshotIfAsked(wizard, "wizard-files-1-sources");
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    EXPECT_EQ(wizard.PageIndex(), 1);
    EXPECT_EQ(wizard.edExtFilter->text(), S("txt;doc"));

    // Destination: a folder that is not there, then one chosen in the browser.
    wizard.edExternalPath->setText(S("C:\\Nowhere"));
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    EXPECT_EQ(lastMessage(), S("Please choose existing folder"));
    EXPECT_EQ(wizard.PageIndex(), 1);
    // The folder browser is answered by the scripted interface; the request records the title, the
    // root and the "existing" mode.
    ui().folderAnswer = S("C:\\Backups");
    QTest::mouseClick(wizard.btnChooseExternalPath, Qt::LeftButton);
    EXPECT_EQ(ui().browseRequests, QStringList{S("Choose an output folder | drives | existing")});
    EXPECT_EQ(wizard.edExternalPath->text(), S("C:\\Backups"));
    SaveScreenshotIfAsked(wizard, "wizard-files-2-destination");
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    ASSERT_EQ(wizard.PageIndex(), 2);

    // Backup method: incremental, a full copy after every 3.
    wizard.rbInc->click();
    // The full-copy interval can only be set for the incremental type.
    EXPECT_TRUE(wizard.sedFullBackupInterval->isEnabled());
    wizard.sedFullBackupInterval->setValue(3);
    // The job's own options start as the program's, which they name; locked files skipped and
    // three retries are this job's own.
    EXPECT_EQ(wizard.cmbSkipLockedFiles->currentText(),
              S("As in the program's options (") +
                  S(Options.Processing.SkipLockedFiles ? "Yes" : "No") + S(")"));
    EXPECT_EQ(wizard.sedRetryTimes->text(),
              S("As in the program's options (%1)")
                  .arg(Options.Processing.IfDestinationNotAvailable_Retry_Times));
    wizard.cmbSkipLockedFiles->setCurrentIndex(1);
    wizard.sedRetryTimes->setValue(3);
    SaveScreenshotIfAsked(wizard, "wizard-files-3-method");
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    ASSERT_EQ(wizard.PageIndex(), 3);
    // On the last page Save takes the place of Next.
    EXPECT_TRUE(wizard.btnSave->isEnabled());
    EXPECT_FALSE(wizard.btnNext->isEnabled());

    // Schedule: a day and times are needed once the week days are chosen.
    TSchedulePage* schedule = wizard.SchedulePage;
    // Choosing week days enables the day list, the add-time button and the picker of the shared
    // add-time dialog.
    schedule->chDaysOfWeek->click();
    EXPECT_TRUE(schedule->clDaysOfWeek->isEnabled());
    EXPECT_TRUE(schedule->btnAddTime->isEnabled());
    EXPECT_TRUE(Dialogs().frmAddTime->DateTimePicker1->isEnabled());
    // Save checks the schedule: first the days, then the timetable.
    QTest::mouseClick(wizard.btnSave, Qt::LeftButton);
    EXPECT_EQ(lastMessage(), S("Please specify at least one day."));
    // List items count from Monday at 0, while the job's DaysOfWeek counts Monday as 1, so items 0
    // and 4 become DaysOfWeek[1] and [5].
    schedule->clDaysOfWeek->item(0)->setCheckState(Qt::Checked); // Monday
    schedule->clDaysOfWeek->item(4)->setCheckState(Qt::Checked); // Friday
    QTest::mouseClick(wizard.btnSave, Qt::LeftButton);
    EXPECT_EQ(lastMessage(), S("Please add at least one record to the timetable."));
    // The answers are queued one per click. The second 08:00 is refused with a message, and the
    // list comes out sorted: 08:00, 12:00, 20:00.
    for (const QTime& time : {QTime(8, 0), QTime(20, 0), QTime(12, 0), QTime(8, 0)}) {
        ui().timeAnswers.push_back(time);
        QTest::mouseClick(schedule->btnAddTime, Qt::LeftButton);
    }
    EXPECT_EQ(lastMessage(), S("Record already exists"));
    EXPECT_EQ(timetable(schedule), (QStringList{S("08:00:00"), S("12:00:00"), S("20:00:00")}));
    // The starting conditions: once a day when the drive comes, not on battery below 30%, a
    // warning after a week without a finished run. The charge follows its box.
    EXPECT_FALSE(schedule->sedMinCharge->isEnabled());
    // Index 2 of the connect box is "Start once a day", stored as TOnConnectPeriod::Daily.
    schedule->cmbOnConnect->setCurrentIndex(2);
    schedule->chNotOnBattery->click();
    // The minimum charge can only be set once "not on battery" is checked.
    EXPECT_TRUE(schedule->sedMinCharge->isEnabled());
    schedule->sedMinCharge->setValue(30);
    schedule->sedOverdueDays->setValue(7);
    SaveScreenshotIfAsked(wizard, "wizard-files-4-schedule");
    EXPECT_TRUE(wizard.isVisible());
    // Save-and-run closes the wizard with Tag 2, where plain Save gives Tag 1.
    wizard.actSaveAndRun->trigger();
    EXPECT_EQ(wizard.Tag, 2);
    EXPECT_FALSE(wizard.isVisible());

    // The caller's part: the job made, listed and saved.
    {
        TJobCatalogue catalogue;
        auto job = std::make_unique<TJob_FilesAndFolders>(S("Docs"));
        wizard.ControlsToJob(*job);
        ASSERT_TRUE(job->SaveLocalJobFile(LocalJobFilePath(job->stJobName)));
        catalogue.Jobs().push_back(std::move(job));
        ASSERT_TRUE(catalogue.Save());
    }
    TJobCatalogue catalogue;
    ASSERT_TRUE(catalogue.Load());
    ASSERT_EQ(catalogue.Count(), 1);
    auto& job = static_cast<TJob_FilesAndFolders&>(*catalogue.Jobs().front());
    // A checked folder is stored as its path with "\*" added.
    EXPECT_EQ(job.Settings.Sources.List, QStringList{S("C:\\src\\*")});
    EXPECT_EQ(job.Settings.Sources.FilterType, ftIncludeOnly);
    EXPECT_EQ(job.Settings.Sources.Extensions, S("txt;doc"));
    EXPECT_EQ(job.DestinationType, dtExternalDevice);
    EXPECT_EQ(job.DestinationPath, S("C:\\Backups"));
    EXPECT_EQ(job.Settings.Backup.BackupType, btInc);
    EXPECT_EQ(job.Settings.Backup.PerformFullBackup_EveryCopies, 3);
    EXPECT_EQ(job.SchedulingSettings.SchedulingType, stDaysOfWeek);
    EXPECT_TRUE(job.SchedulingSettings.DaysOfWeek[1]);
    EXPECT_TRUE(job.SchedulingSettings.DaysOfWeek[5]);
    // The fake clock has not moved, so the modification time is the moment the wizard saved.
    EXPECT_EQ(job.SchedulingSettings.LastModificationDateTime, Now());
    EXPECT_EQ(job.OwnOptions.SkipLockedFiles, true);
    EXPECT_EQ(job.OwnOptions.IfDestinationNotAvailable_Retry_Times, 3);
    // Options left alone stay unset in the job's own options.
    EXPECT_FALSE(job.OwnOptions.SkipHiddenSystemFiles);
    EXPECT_FALSE(job.OwnOptions.IfDestinationNotAvailable_Wait_Sec);
    EXPECT_EQ(job.OwnOptions.RunWhenDestinationAppears, TOnConnectPeriod::Daily);
    EXPECT_EQ(job.OwnOptions.NotOnBattery, true);
    EXPECT_EQ(job.OwnOptions.MinBatteryCharge, 30);
    EXPECT_FALSE(job.OwnOptions.NotOnMeteredNetwork);
    EXPECT_EQ(job.OwnOptions.OverdueDays, 7);

    // It runs.
    job.Backup();
    job.WaitForWorker();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
    EXPECT_FALSE(job.LastJobResult.Cancelled);
    QDir sets(platform.host(S("C:\\Backups\\Docs")));
    // The run made exactly one backup set under the job's folder at the destination.
    EXPECT_EQ(sets.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    // The job file is saved after the run, so the bytes kept here hold the run's results too.
    ASSERT_TRUE(job.SaveLocalJobFile(LocalJobFilePath(job.stJobName)));
    const QByteArray saved = fileBytes(LocalJobFilePath(job.stJobName));
    const QByteArray savedOwn = fileBytes(JobOwnOptionsPath(LocalJobFilePath(job.stJobName)));
    EXPECT_FALSE(savedOwn.isEmpty());

    // Edited: the wizard shows the job; a type changed and changed back warns once; saving
    // what was there writes the same file.
    wizard.ClearControls();
    // For editing, the job goes into freshly cleared controls and EditingJob is set, so that
    // changing the backup type warns.
    wizard.JobToControls(job);
    wizard.EditingJob = true;
    wizard.show();
    EXPECT_EQ(wizard.SourceTree->SelectedEntries(), QStringList{S("C:\\src\\*")});
    EXPECT_EQ(wizard.cmbFilterExt->currentIndex(), 1);
    EXPECT_TRUE(wizard.rbInc->isChecked());
    EXPECT_EQ(wizard.sedFullBackupInterval->value(), 3);
    EXPECT_EQ(wizard.cmbSkipLockedFiles->currentIndex(), 1);
    EXPECT_EQ(wizard.cmbSkipHiddenSystemFiles->currentIndex(), 0);
    EXPECT_EQ(wizard.sedRetryTimes->value(), 3);
    // A retry wait left at the program's value shows -1 in its box.
    EXPECT_EQ(wizard.sedRetryWaitSec->value(), -1);
    EXPECT_TRUE(wizard.SchedulePage->chDaysOfWeek->isChecked());
    EXPECT_EQ(timetable(wizard.SchedulePage),
              (QStringList{S("08:00:00"), S("12:00:00"), S("20:00:00")}));
    EXPECT_EQ(wizard.SchedulePage->cmbOnConnect->currentText(), S("Start once a day"));
    EXPECT_EQ(wizard.SchedulePage->sedMinCharge->value(), 30);
    EXPECT_EQ(wizard.SchedulePage->sedOverdueDays->value(), 7);
    const qsizetype before = messages();
    // Leaving the saved type warns once; the moves back and forth that follow warn no more, so
    // only one message is added.
    wizard.rbFull->setChecked(true);
    EXPECT_EQ(lastMessage(), S("Changing the backup type will cause the deletion of all backup "
                               "files."));
    wizard.rbSync->setChecked(true);
    wizard.rbInc->setChecked(true);
    EXPECT_EQ(messages(), before + 1);
    for (int page = 0; page < 3; ++page)
        QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    ASSERT_EQ(wizard.PageIndex(), 3);
    // The clock moves an hour before Save. An edit that changes nothing must still write the same
    // bytes, so the earlier modification time is kept.
    platform.clock().advanceMs(3'600'000);
    QTest::mouseClick(wizard.btnSave, Qt::LeftButton);
    EXPECT_EQ(wizard.Tag, 1);
    wizard.ControlsToJob(job);
    ASSERT_TRUE(job.SaveLocalJobFile(LocalJobFilePath(job.stJobName)));
    EXPECT_EQ(fileBytes(LocalJobFilePath(job.stJobName)), saved);
    EXPECT_EQ(fileBytes(JobOwnOptionsPath(LocalJobFilePath(job.stJobName))), savedOwn);
}

// Two sources with the same file name block the first page and show the list; the whole drive C:
// passes with a warning.
TEST_F(WizardsTest, DuplicateNamesShowTheListTheWholeDiskWarnsAndMovesOn) {
    TfrmWizard_FilesBackup wizard;
    wizard.ClearControls();
    wizard.show();
    check(wizard.SourceTree, S("C:\\src\\a.txt"));
    check(wizard.SourceTree, S("C:\\other\\a.txt"));
    check(wizard.SourceTree, S("C:\\src\\b.doc"));
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    // The duplicates stop the wizard on the first page with an error. Its text ends with the
    // clashing paths in sorted order, joined by CRLF.
    EXPECT_EQ(wizard.PageIndex(), 0);
    ASSERT_FALSE(ui().requests.isEmpty());
    EXPECT_EQ(ui().requests.last().Kind, TMsgDlgType::mtError);
    EXPECT_TRUE(lastMessage().endsWith(S("C:\\other\\a.txt\r\nC:\\src\\a.txt")))
        << lastMessage().toStdString();
    // The list viewer opens once with the selection in the order it was checked.
    ASSERT_EQ(ui().listsViewed.size(), 1);
    EXPECT_EQ(ui().listsViewed[0],
              (QStringList{S("C:\\src\\a.txt"), S("C:\\other\\a.txt"), S("C:\\src\\b.doc")}));

    // The whole drive C: instead: a warning, and on to the destination.
    check(wizard.SourceTree, S("C:\\"));
    EXPECT_EQ(wizard.SourceTree->SelectedEntries(), QStringList{S("C:\\*")});
    // Hovering the "View as list" link changes its style, and leaving restores it.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(wizard.Label21, &enter);
    EXPECT_TRUE(wizard.Label21->text().contains(S("text-decoration:none")));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(wizard.Label21, &leave);
    EXPECT_FALSE(wizard.Label21->text().contains(S("text-decoration:none")));
    // The link opens the viewer; the whole drive is listed as "C:".
    emit wizard.Label21->linkActivated(S("list"));
    EXPECT_EQ(ui().listsViewed.last(), QStringList{S("C:")});
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    // The whole disk is a warning, not an error, so Next still moves on to the destination page.
    EXPECT_TRUE(lastMessage().startsWith(S("You have selected the whole disk C: for backup.")));
    EXPECT_EQ(ui().requests.last().Kind, TMsgDlgType::mtWarning);
    EXPECT_EQ(wizard.PageIndex(), 1);

    // Back needs no check; the list viewer shows the selection as lines.
    QTest::mouseClick(wizard.btnBack, Qt::LeftButton);
    EXPECT_EQ(wizard.PageIndex(), 0);
    TfrmListViewer viewer;
    // SourceListViewerLines shows a folder entry "C:\Data\*" without its "\*", and a file entry as
    // it is.
    viewer.Setup(SourceListViewerLines({S("C:\\Data\\Report.txt"), S("C:\\Data\\*")}));
    viewer.show();
    EXPECT_EQ(viewer.windowTitle(), S("View as list"));
    EXPECT_EQ(viewer.Label1->text(), S("View as list:"));
    EXPECT_EQ(viewer.Memo1->toPlainText(), S("C:\\Data\\Report.txt\nC:\\Data"));
    EXPECT_TRUE(viewer.Memo1->isReadOnly());
    SaveScreenshotIfAsked(viewer, "wizard-list-viewer");
}

// A new drive-image job across its three pages. The system drive is named in the summary, and the
// number of versions to keep is saved as text, run and edited unchanged. Later steps load it again
// after its drives have changed.
TEST_F(WizardsTest, ANewDriveImageJobNamesTheSystemDriveAndKeepsItsVersions) {
    TfrmWizard_DriveImageBackup wizard;
    wizard.ClearControls();
    wizard.show();
    EXPECT_EQ(wizard.Pages->count(), 3);
    EXPECT_TRUE(wizard.rbDisk->isChecked());
    EXPECT_FALSE(wizard.edUNCPath->isEnabled());
    // The number of versions is 3 and disabled until "keep versions" is checked.
    EXPECT_EQ(wizard.edKeepBackupVersions->text(), S("3"));
    EXPECT_FALSE(wizard.edKeepBackupVersions->isEnabled());
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    EXPECT_EQ(lastMessage(), S("Please add one or more sources to the list"));
    wizard.DriveList->CheckDrives({S("D:\\")});
    // Checking D: alone makes the summary name the system drive C: as well; only the start of the
    // text is compared.
    EXPECT_TRUE(wizard.lbImageHolds->text().startsWith(
        S("The image will hold: D: and the system drive C: (")))
        << wizard.lbImageHolds->text().toStdString();
    SaveScreenshotIfAsked(wizard, "wizard-image-1-drives");
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    ASSERT_EQ(wizard.PageIndex(), 1);

    // No disk chosen, then E:; the network with its empty path fails its own way.
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    EXPECT_EQ(lastMessage(), S("Please choose a disk"));
    // Network storage swaps the enabled controls: the UNC path on, the drive picker off.
    wizard.rbNetwork->setChecked(true);
    EXPECT_TRUE(wizard.edUNCPath->isEnabled());
    EXPECT_FALSE(wizard.cbLocalExtDrive->isEnabled());
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    // The UNC path left empty gets its own message.
    EXPECT_EQ(lastMessage(), S("Please choose correct UNC-path"));
    wizard.rbDisk->setChecked(true);
    wizard.cbLocalExtDrive->SelectIndex(wizard.cbLocalExtDrive->IndexOfPath(S("E:\\")));
    wizard.chKeepBackupVersions->click();
    EXPECT_TRUE(wizard.edKeepBackupVersions->isEnabled());
    wizard.edKeepBackupVersions->setText(S("2"));
    SaveScreenshotIfAsked(wizard, "wizard-image-2-destination");
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    ASSERT_EQ(wizard.PageIndex(), 2);
    SaveScreenshotIfAsked(wizard, "wizard-image-3-schedule");
    // With no schedule chosen Save needs nothing more and closes with Tag 1.
    QTest::mouseClick(wizard.btnSave, Qt::LeftButton); // no schedule: nothing more needed
    EXPECT_EQ(wizard.Tag, 1);

    TJob_DriveImage job(S("System"));
    wizard.ControlsToJob(job);
    EXPECT_EQ(job.Settings.SourceDrivesList, QStringList{S("D:\\")});
    EXPECT_EQ(job.DestinationType, dtExternalDevice);
    EXPECT_EQ(job.DestinationPath, S("E:\\"));
    EXPECT_TRUE(job.Settings.AutocleanOldBackups);
    // The number of versions is kept as the text typed, "2".
    EXPECT_EQ(job.Settings.NumberOfBackupVersionsToKeep, S("2"));
    EXPECT_EQ(job.SchedulingSettings.SchedulingType, stDisabled);

    // The caller's part: listed and saved; then it runs (the imaging tool scripted) and an edit
    // that changes nothing writes the same file.
    {
        TJobCatalogue catalogue;
        auto saved = std::make_unique<TJob_DriveImage>(S("System"));
        wizard.ControlsToJob(*saved);
        ASSERT_TRUE(saved->SaveLocalJobFile(LocalJobFilePath(saved->stJobName)));
        catalogue.Jobs().push_back(std::move(saved));
        ASSERT_TRUE(catalogue.Save());
    }
    {
        TJobCatalogue catalogue;
        ASSERT_TRUE(catalogue.Load());
        ASSERT_EQ(catalogue.Count(), 1);
        ASSERT_EQ(catalogue.Jobs().front()->Kind(), TJobKind::DriveImage);
        auto& loaded = static_cast<TJob_DriveImage&>(*catalogue.Jobs().front());
        EXPECT_EQ(loaded.Settings.SourceDrivesList, QStringList{S("D:\\")});
        // The scripted output of the imaging tool the run calls; the run must end with no errors.
        platform.children().output = {"Creating a backup of volume (C:), copied (100%).\r\n"};
        loaded.Backup();
        loaded.WaitForWorker();
        EXPECT_EQ(loaded.LastJobResult.ErrorsCount, 0)
            << loaded.LastJobResult.Log.toStringList().join(u'\n').toStdString();
        EXPECT_FALSE(loaded.LastJobResult.Cancelled);
        ASSERT_EQ(platform.children().piped.size(), 1u);
        // The checked drive D: reaches the tool as "-include:D:", and the tool is started exactly
        // once.
        EXPECT_TRUE(platform.children().piped[0].arguments.contains(S("-include:D:")));
        ASSERT_TRUE(loaded.SaveLocalJobFile(LocalJobFilePath(loaded.stJobName)));
        const QByteArray ran = fileBytes(LocalJobFilePath(loaded.stJobName));
        wizard.ClearControls();
        wizard.JobToControls(loaded);
        wizard.EditingJob = true;
        QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
        QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
        ASSERT_EQ(wizard.PageIndex(), 2);
        // As with the files job, an edit an hour later that changes nothing writes the same bytes.
        platform.clock().advanceMs(3'600'000);
        QTest::mouseClick(wizard.btnSave, Qt::LeftButton);
        ASSERT_EQ(wizard.Tag, 1);
        wizard.ControlsToJob(loaded);
        ASSERT_TRUE(loaded.SaveLocalJobFile(LocalJobFilePath(loaded.stJobName)));
        EXPECT_EQ(fileBytes(LocalJobFilePath(loaded.stJobName)), ran);
    }

    // A job's drives keep their text, and one this computer does not show now stays.
    job.Settings.SourceDrivesList = {S("d:"), S("Q:")};
    wizard.ClearControls();
    wizard.JobToControls(job);
    EXPECT_EQ(wizard.Controls().CheckedDrives, (QStringList{S("d:"), S("Q:")}));

    // Edited after its target drive went away: no disk is chosen, and Next says so.
    platform.platform().drives = DriveTable(
        {{QLatin1Char('C'), platform.root()}, {QLatin1Char('D'), platform.root() + S("/stick")}});
    wizard.ClearControls();
    wizard.JobToControls(job);
    // The drive list shows only the drives it has: D: is checked and Q: is not listed. The picker
    // has nothing selected because E: is gone, while Controls() still holds the job's texts.
    EXPECT_EQ(wizard.DriveList->CheckedDrives(), QStringList{S("D:\\")});
    EXPECT_EQ(wizard.cbLocalExtDrive->SelectedPath(), QString());
    EXPECT_EQ(wizard.Controls().CheckedDrives, (QStringList{S("d:"), S("Q:")}));
    EXPECT_TRUE(wizard.chKeepBackupVersions->isChecked());
    // The first Next leaves the drives page; the second stays on the destination page because no
    // disk is chosen.
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    EXPECT_EQ(wizard.PageIndex(), 1);
    EXPECT_EQ(lastMessage(), S("Please choose a disk"));
}

// The share destination tried through the real SMB client, on the tests' own Samba server.
class WizardShareTest : public WizardsTest {
protected:
    // One Samba server serves the whole suite. Whether it started is kept, so each test's SetUp
    // fails with the server's error text instead of using a server that is down.
    static void SetUpTestSuite() {
        s_server = std::make_unique<SambaServer>();
        s_started = s_server->start();
    }
    // Resetting the pointer ends the server after the last test of the suite.
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override {
        WizardsTest::SetUp();
        ASSERT_TRUE(s_started) << "the test's Samba server did not start: "
                               << s_server->error().toStdString();
        // \\nas\backup is mapped to the server's share, and \\nas\nosuch to a share name on the
        // same port that the server does not serve.
        ASSERT_TRUE(platform.shares().addShare(S("\\\\nas\\backup"), s_server->shareUrl()));
        ASSERT_TRUE(platform.shares().addShare(
            S("\\\\nas\\nosuch"), S("smb://127.0.0.1:%1/nosuch").arg(s_server->port())));
        // Ann is a folder inside the share; Bob, used below, is not created.
        QDir().mkpath(s_server->shareFolder() + S("/Ann"));
    }
    // The files wizard on its destination page with the share, the user and a password.
    void destination(TfrmWizard_FilesBackup& wizard, const QString& path, const QString& password) {
        wizard.ClearControls();
        wizard.show();
        check(wizard.SourceTree, S("C:\\src"));
        QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
        ASSERT_EQ(wizard.PageIndex(), 1);
        wizard.rbNetworkStorage->click();
        wizard.edNetworkPath->setText(path);
        wizard.edNetworkUsername->setText(s_server->user());
        ui().passwordAnswer = password;
        QTest::mouseClick(wizard.btnSetPassword, Qt::LeftButton);
        EXPECT_EQ(wizard.lbPasswordStatus->text(), S("Password is set"));
    }

    static inline std::unique_ptr<SambaServer> s_server;
    static inline bool s_started = false;
};

// Each destination is tried with Next: the right one moves on, and each refusal keeps the wizard
// on the page with its own message.
TEST_F(WizardShareTest, TheRightPasswordPassesEveryRefusalIsToldInTheWizard) {
    TfrmWizard_FilesBackup wizard;
    const struct {
        const char* path;
        bool rightPassword;
        const char* message; // empty: on to the next page
    } cases[] = {
        {"\\\\nas\\backup\\Ann", true, ""},
        {"\\\\nas\\backup\\Ann", false,
         "Invalid password: The specified network password is not correct."},
        {"\\\\nas\\nosuch", true, "Bad network Name: The network name cannot be found."},
        {"\\\\nas\\backup\\Bob", true, "The directory does not exist: \\\\nas\\backup\\Bob"},
    };
    // The same wizard serves every case; destination clears its controls before each one.
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(
            destination(wizard, S(c.path), c.rightPassword ? s_server->password() : S("wrong")));
        const qsizetype before = messages();
        QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
        // An empty message marks the case that must pass without any message.
        if (*c.message == 0) {
            EXPECT_EQ(wizard.PageIndex(), 2) << c.path;
            EXPECT_EQ(messages(), before) << lastMessage().toStdString();
        } else {
            EXPECT_EQ(wizard.PageIndex(), 1) << c.path;
            EXPECT_EQ(lastMessage(), S(c.message));
            // No refusal may put the password into the message text.
            EXPECT_FALSE(lastMessage().contains(s_server->password()));
        }
        EXPECT_TRUE(wizard.btnCancel->isEnabled());
    }
    // Nothing stays connected after the checks.
    EXPECT_EQ(platform.shares().cancelConnection(S("\\\\nas\\backup\\Ann"), true),
              NetError::NotConnected);

    // A run holds the server with its user: another user name is refused with the hint.
    TNetworkPathConnection running;
    // A connection held open as a run would hold it. Asking for the same server under another user
    // name is refused with the hint to use the IP address.
    ASSERT_TRUE(running.Connect(S("\\\\nas\\backup"), s_server->user(), s_server->password()));
    ASSERT_NO_FATAL_FAILURE(destination(wizard, S("\\\\nas\\backup\\Ann"), S("pw")));
    wizard.edNetworkUsername->setText(S("someone else"));
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    EXPECT_EQ(wizard.PageIndex(), 1);
    EXPECT_TRUE(lastMessage().startsWith(S("Multiple connections to a server")))
        << lastMessage().toStdString();
    EXPECT_TRUE(lastMessage().endsWith(
        S("Try to use the IP address of the remote server (instead of the hostname) in the UNC "
          "path. For example: \\\\IP_Address\\folder\\")))
        << lastMessage().toStdString();
}

// With the server stopped, Next on the network destination asks whether to keep it anyway: No
// stays on the page, Yes moves on.
TEST_F(WizardShareTest, AServerThatDoesNotAnswerMayBeKeptAnyway) {
    TfrmWizard_DriveImageBackup wizard;
    wizard.ClearControls();
    wizard.show();
    wizard.DriveList->CheckDrives({S("D:\\")});
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    wizard.rbNetwork->setChecked(true);
    wizard.edUNCPath->setText(S("\\\\nas\\backup\\Ann"));
    wizard.edNetworkUsername->setText(s_server->user());
    ui().passwordAnswer = s_server->password();
    QTest::mouseClick(wizard.btnSetPassword, Qt::LeftButton);
    // Stopping the server makes the destination check fail.
    s_server->stop();
    // The answers are used in turn: No for the first Next, Yes for the second.
    ui().answers = {TModalResult::mrNo, TModalResult::mrYes};
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    EXPECT_EQ(ui().requests.last().Kind, TMsgDlgType::mtConfirmation);
    EXPECT_TRUE(lastMessage().endsWith(S("Keep this destination anyway?")))
        << lastMessage().toStdString();
    EXPECT_EQ(wizard.PageIndex(), 1);
    QTest::mouseClick(wizard.btnNext, Qt::LeftButton);
    EXPECT_EQ(wizard.PageIndex(), 2);
    // The server is shared by the suite, so it is started again for the tests after this one.
    ASSERT_TRUE(s_server->start());
}

} // namespace
} // namespace zembra::test
