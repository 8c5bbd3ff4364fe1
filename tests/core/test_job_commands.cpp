// The job commands without windows: the name checks and command states as tables, and Rename,
// Remove, Import and Move on real jobs with real backups on a folder and on a Samba share.
#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "base/uEventsLog.h"
#include "core/uJobCommands.h"
#include "core/uJobRows.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "settings/uTranslation.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/SambaServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

// gtest looks for a PrintTo overload when it prints a value, so a failed expectation on a QString
// shows its text in quotes; the function is static and reached only by that lookup, hence the
// attribute.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace zembra::test {
namespace {

// Every path, name and expected message in these tests goes through this, so literals are read as
// UTF-8.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

// The message expected whenever a name holds one of the listed symbols; the name check, rename and
// import tests all compare against it, CR LF pairs included.
const QString kForbidden = S("The following symbols are not allowed in the title:\r\n\r\n"
                             "<>:\"/\\|?*");
// The message expected when a command is refused because the job is running or the tick is busy.
const QString kBusy =
    S("Unable to complete the action at the moment. Please try again in several seconds.");

// Each test gets a fresh TestPlatform, which maps the program's Windows-style paths into a host
// folder, and an empty catalogue that the tests fill through addJob.
class JobCommandsTest : public ::testing::Test {
protected:
    // Flags and options are process-wide, so each test sets them again rather than inheriting what
    // an earlier test left behind.
    void SetUp() override {
        AppFlags().Elevated = false;
        AppFlags().Quitting = false;
        Options.General.PathForTempFiles = S("C:\\tmp");
        Options.Logging.PathForLogFiles = S("C:\\logs");
        Options.Logging.MaxNumberOfLogsForEachJob = 100;
        Options.Logging.MaxNumberOfLinesInHistory = 500;
        // With no retries and no wait, a job whose destination is gone fails at once instead of
        // holding the test up.
        Options.Processing.IfDestinationNotAvailable_Retry_Times = 0;
        Options.Processing.IfDestinationNotAvailable_Wait_Sec = 0;
        // These are the folders the jobs read from, back up into, and restore into, plus the
        // temporary and log folders set just above.
        for (const char* folder : {"C:\\src", "C:\\dst", "C:\\tmp", "C:\\logs", "C:\\out"})
            QDir().mkpath(host(S(folder)));
        QDir().mkpath(host(ApplicationDirectory()));
        // Drains whatever setup logged, so a test's event checks see only its own events.
        TakeEventTexts();
    }
    // A test can set Quitting, as the drive image restart does, or stop at a failed ASSERT;
    // clearing both flags here keeps that from reaching the next test.
    void TearDown() override {
        AppFlags().Elevated = false;
        AppFlags().Quitting = false;
    }

    // Turns a program path such as C:\src into the host path under the test root.
    QString host(const QString& path) const { return platform.host(path); }
    bool exists(const QString& path) const { return QFileInfo::exists(host(path)); }
    // Parent folders are made first, so a test can write C:\src\sub\b.txt without creating sub
    // itself.
    void write(const QString& path, const QByteArray& content) const {
        QDir().mkpath(QFileInfo(host(path)).path());
        QFile file(host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Every file below a host folder with its content.
    static std::map<QString, QByteArray> state(const QString& hostFolder) {
        // The map is keyed by the path relative to the folder and sorted, so two states compare
        // equal whatever order the iterator gives; only files count, hidden ones included, and
        // empty folders are ignored.
        std::map<QString, QByteArray> files;
        QDirIterator it(hostFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files[QDir(hostFolder).relativeFilePath(path)] = file.readAll();
        }
        return files;
    }

    // A files-and-folders job of C:\src into `destination`, listed and saved.
    TJob_FilesAndFolders& addJob(const QString& name, const QString& destination = S("C:\\dst")) {
        auto job = std::make_unique<TJob_FilesAndFolders>(name);
        job->DestinationPath = destination;
        job->Settings.Sources.List = {S("C:\\src\\*")};
        // Incremental with a full backup only every 100 copies, so the first run makes a full set
        // and each later run adds an incremental set.
        job->Settings.Backup.BackupType = btInc;
        job->Settings.Backup.PerformFullBackup_EveryCopies = 100;
        job->Settings.Backup.NumberFullCopiesToKeep = 0;
        // The reference is taken before the unique_ptr moves into the catalogue; only the pointer
        // moves, so the job keeps its address and the reference stays valid while the job is
        // listed.
        TJob_FilesAndFolders& added = *job;
        // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in a function that
        // returns void.
        EXPECT_TRUE(job->SaveLocalJobFile(LocalJobFilePath(name)));
        catalogue.Jobs().push_back(std::move(job));
        EXPECT_TRUE(catalogue.Save());
        return added;
    }
    // The worker must finish before the status check; moving the clock a minute ahead gives the
    // next run a different time.
    void run(TJob_FilesAndFolders& job) {
        job.Backup();
        job.WaitForWorker();
        ASSERT_EQ(job.JobStatus, jsNone);
        platform.clock().advanceMs(60000);
    }
    // Restores every point of the job into its own folder and compares it with `expected`.
    void expectEveryPointRestores(TJob_FilesAndFolders& job,
                                  const std::vector<std::map<QString, QByteArray>>& expected) {
        // Point n is restored into C:\out\n, chosen through the UI answers, and the restored src
        // folder under it must equal the state recorded after run n.
        for (size_t point = 0; point < expected.size(); ++point) {
            const QString out = S("C:\\out\\%1").arg(point);
            QDir().mkpath(host(out));
            platform.ui().folderAnswer = out;
            platform.ui().pointAnswer = int(point);
            job.Restore();
            job.WaitForWorker();
            EXPECT_EQ(state(host(out) + S("/src")), expected[point]) << "point " << point;
        }
    }
    QStringList names() const {
        QStringList list;
        for (const auto& job : catalogue.Jobs())
            list << job->stJobName;
        return list;
    }
    // The text of the last dialog the test UI was asked to show, or an empty string when none was
    // shown.
    QString lastMessage() const {
        return platform.ui().requests.isEmpty() ? QString() : platform.ui().requests.last().Text;
    }

    // Members are built in declaration order, so the platform exists before the catalogue and
    // outlives it.
    TestPlatform platform;
    TJobCatalogue catalogue;
};

TEST_F(JobCommandsTest, NameChecksInTheirOrder) {
    addJob(S("Docs"));
    addJob(S("Photos"));
    const TJob& docs = *catalogue.Jobs()[0];
    struct Case {
        const char* entered;
        const TJob* renaming;
        TNameVerdict verdict;
        QString name;
        QString message;
    };
    const QString dup = S("Job \"%1\" already exists. Please specify another name.");
    const QString dots = S("A job name cannot be made only of dots and blanks.");
    // Each row shows how the typed text is trimmed and judged: "  Music " becomes "Music" and is
    // accepted, while " PHOTOS " keeps "PHOTOS" as its name but quotes the text as typed in the
    // message.
    const Case cases[] = {
        {"", nullptr, TNameVerdict::Ignore, S(""), {}},
        {"   ", nullptr, TNameVerdict::Ignore, S(""), {}},
        {"  Music ", nullptr, TNameVerdict::Accept, S("Music"), {}},
        {"a<b", nullptr, TNameVerdict::Forbidden, S("a<b"), kForbidden},
        // Forbidden comes before duplicate, and counts on the text as typed.
        {"Docs?", nullptr, TNameVerdict::Forbidden, S("Docs?"), kForbidden},
        {"..", nullptr, TNameVerdict::Unusable, S(".."), dots},
        {". .", nullptr, TNameVerdict::Unusable, S(". ."), dots},
        {"a\tb", nullptr, TNameVerdict::Unusable, S("a\tb"),
         S("A job name cannot hold any of < > : \" / \\ | ? * or a control character.")},
        {"docs", nullptr, TNameVerdict::Duplicate, S("docs"), dup.arg(S("docs"))},
        {" PHOTOS ", nullptr, TNameVerdict::Duplicate, S("PHOTOS"), dup.arg(S(" PHOTOS "))},
        // Rename: the identical name does nothing; another letter case is a duplicate.
        {"Docs", &docs, TNameVerdict::Unchanged, S("Docs"), {}},
        {" Docs ", &docs, TNameVerdict::Unchanged, S("Docs"), {}},
        {"DOCS", &docs, TNameVerdict::Duplicate, S("DOCS"), dup.arg(S("DOCS"))},
        {"Photos", &docs, TNameVerdict::Duplicate, S("Photos"), dup.arg(S("Photos"))},
        {"Letters", &docs, TNameVerdict::Accept, S("Letters"), {}},
    };
    for (const Case& c : cases) {
        // Without a job being renamed, any match is a duplicate; with one, only its own exact name
        // is Unchanged.
        const TNameCheck check = CheckJobName(S(c.entered), catalogue, c.renaming);
        EXPECT_EQ(check, (TNameCheck{c.verdict, c.name, c.message})) << c.entered;
    }
    // A name a host file name brought in its mapped form (U+F000 and the character) is the
    // character it stands for.
    EXPECT_EQ(CheckJobName(S("a") + QChar(0xF03A) + S("b"), catalogue).Verdict,
              TNameVerdict::Forbidden);
}

// A table of selection states: no status with index -1 turns every command off.
TEST_F(JobCommandsTest, CommandStatesAndJobFileNames) {
    struct Case {
        std::optional<TJobStatus> status;
        bool driveImage;
        int index;
        int count;
        TJobCommandStates expected;
    };
    // Going by the rows, the fifth state is off for the first job and the sixth for the last, the
    // second is off for a drive image, the third and fourth are off for a running job, and a
    // waiting single job keeps only the first two.
    const Case cases[] = {
        {std::nullopt, false, -1, 3, {}},
        {jsNone, false, 0, 3, {true, true, true, true, false, true}},
        {jsNone, false, 2, 3, {true, true, true, true, true, false}},
        {jsNone, true, 1, 3, {true, false, true, true, true, true}},
        {jsRunning, false, 1, 3, {true, true, false, false, true, true}},
        {jsWaiting, false, 0, 1, {true, true, false, false, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobCommandStates(c.status, c.driveImage, c.index, c.count), c.expected)
            << c.index << ' ' << c.driveImage;

    // Only the last extension is dropped and either separator works: "Daily.bmj.old" gives
    // "Daily.bmj", and "C:\.bmj" gives an empty name.
    EXPECT_EQ(JobNameOfFile(S("E:\\Backups\\Docs.bmj")), S("Docs"));
    EXPECT_EQ(JobNameOfFile(S("D:\\Backups\\Daily.bmj.old")), S("Daily.bmj"));
    EXPECT_EQ(JobNameOfFile(S("/home/ann/x.bmj")), S("x"));
    EXPECT_EQ(JobNameOfFile(S("C:\\.bmj")), S(""));
}

TEST_F(JobCommandsTest, RenameRefusesABusyJobAndATickAndRenamesANeverRunJobLocally) {
    // The destination does not exist: a job that never ran must not contact it.
    TJob_FilesAndFolders& job = addJob(S("Docs"), S("C:\\nowhere"));
    // A running job is refused before the name is even checked.
    job.JobStatus = jsRunning;
    EXPECT_EQ(RenameJob(catalogue, job, S("Letters"), false), TRenameResult::Busy);
    EXPECT_EQ(lastMessage(), kBusy);
    job.JobStatus = jsNone;
    // The fourth argument marks the tick as busy; the job is idle and the call is still refused.
    EXPECT_EQ(RenameJob(catalogue, job, S("Letters"), true), TRenameResult::Busy);
    // A blank name is ignored with no dialog; a forbidden symbol is refused with the kForbidden
    // message, and the name is left as it was.
    EXPECT_EQ(RenameJob(catalogue, job, S("  "), false), TRenameResult::Ignored);
    EXPECT_EQ(RenameJob(catalogue, job, S("a|b"), false), TRenameResult::Refused);
    EXPECT_EQ(lastMessage(), kForbidden);
    EXPECT_EQ(job.stJobName, S("Docs"));

    // A stray local job file of the new name is replaced.
    write(LocalJobFilePath(S("Letters")), "stray");
    // The dialog count taken here lets the next check prove that the stray file of the new name
    // was replaced without asking.
    const qsizetype asked = platform.ui().requests.size();
    EXPECT_EQ(RenameJob(catalogue, job, S(" Letters "), false), TRenameResult::Renamed);
    EXPECT_EQ(platform.ui().requests.size(), asked);
    EXPECT_EQ(job.stJobName, S("Letters"));
    EXPECT_FALSE(exists(LocalJobFilePath(S("Docs"))));
    // A fresh catalogue loaded from disk proves the rename was saved to the list and the job file,
    // destination included.
    TJobCatalogue reloaded;
    reloaded.Load();
    ASSERT_EQ(reloaded.Count(), 1);
    EXPECT_EQ(reloaded.Jobs()[0]->stJobName, S("Letters"));
    EXPECT_EQ(reloaded.Jobs()[0]->DestinationPath, S("C:\\nowhere"));
    EXPECT_TRUE(TakeEventTexts().contains(S("Job \"Docs\" is renamed to \"Letters\".")));
}

TEST_F(JobCommandsTest, RenameOfAJobWhoseDestinationIsGoneFailsAndKeepsTheName) {
    // This job has run and so has sets at its destination; removing that folder makes the rename
    // fail, and the job keeps its name, its status and its local file.
    TJob_FilesAndFolders& job = addJob(S("Docs"));
    write(S("C:\\src\\a.txt"), "alpha");
    run(job);
    QDir(host(S("C:\\dst"))).removeRecursively();
    TakeEventTexts();
    EXPECT_EQ(RenameJob(catalogue, job, S("Letters"), false), TRenameResult::Failed);
    EXPECT_EQ(lastMessage(),
              S("Unable to rename the job. Please learn last error messages in the Events log."));
    EXPECT_EQ(job.stJobName, S("Docs"));
    EXPECT_EQ(job.JobStatus, jsNone);
    EXPECT_TRUE(exists(LocalJobFilePath(S("Docs"))));
    EXPECT_TRUE(TakeEventTexts().contains(S("ERROR: The directory does not exist: C:\\dst")));
}

// The job folder, its job file and its previous version, the log folder and the local job file
// take the new name, and every restore point still restores as it was backed up.
TEST_F(JobCommandsTest, RenameOfAJobWithSetsOnAFolderKeepsEveryRestorePoint) {
    TJob_FilesAndFolders& job = addJob(S("Docs"));
    std::vector<std::map<QString, QByteArray>> points;
    write(S("C:\\src\\a.txt"), "alpha");
    write(S("C:\\src\\sub\\b.txt"), "beta");
    run(job);
    // A point is recorded after each run: the second one has a changed a.txt and no sub\b.txt, so
    // a restore has to tell the two apart.
    points.push_back(state(host(S("C:\\src"))));
    write(S("C:\\src\\a.txt"), "alpha, changed");
    QFile::remove(host(S("C:\\src\\sub\\b.txt")));
    run(job);
    points.push_back(state(host(S("C:\\src"))));
    // A file beside the job's folders that no step of the rename may touch.
    write(S("C:\\victim\\keep.txt"), "keep");
    ASSERT_TRUE(exists(S("C:\\logs\\Docs")));

    ASSERT_EQ(RenameJob(catalogue, job, S("Letters"), false), TRenameResult::Renamed);
    // The storage folder, the storage job file, its previous copy and the log folder must all be
    // gone under the old name.
    for (const char* gone :
         {"C:\\dst\\Docs", "C:\\dst\\Docs.bmj", "C:\\dst\\Docs.bmj.previous", "C:\\logs\\Docs"})
        EXPECT_FALSE(exists(S(gone))) << gone;
    EXPECT_FALSE(exists(LocalJobFilePath(S("Docs"))));
    for (const char* there : {"C:\\dst\\Letters", "C:\\dst\\Letters.bmj", "C:\\logs\\Letters"})
        EXPECT_TRUE(exists(S(there))) << there;
    EXPECT_TRUE(exists(LocalJobFilePath(S("Letters"))));
    EXPECT_TRUE(exists(S("C:\\victim\\keep.txt")));
    expectEveryPointRestores(job, points);
    // And the next run goes on from the renamed catalogue: an incremental set, not a new full.
    write(S("C:\\src\\c.txt"), "gamma");
    run(job);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
    // Three runs in all, two before the rename and one after, give three set folders, so the run
    // after the rename continued the renamed catalogue instead of starting anew.
    EXPECT_EQ(QDir(host(S("C:\\dst\\Letters"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
              3);
}

// When the job file beside the folder cannot be renamed, the folder is renamed back: the job,
// its folder and its job file all keep the old name, and the events log says so.
TEST_F(JobCommandsTest, AFailingSecondRenameLeavesEverythingUnderTheOldName) {
    TJob_FilesAndFolders& job = addJob(S("Docs"));
    write(S("C:\\src\\a.txt"), "alpha");
    run(job);
    const auto before = state(host(S("C:\\dst")));
    // The folder is renamed first and the job file beside it second; failing the second makes the
    // code undo the first, so the destination is left exactly as it was.
    platform.faults().failAlways(FsOp::MoveFile, S("C:\\dst\\Docs.bmj"), 5);
    TakeEventTexts();

    EXPECT_EQ(RenameJob(catalogue, job, S("Letters"), false), TRenameResult::Failed);
    EXPECT_EQ(job.stJobName, S("Docs"));
    EXPECT_EQ(state(host(S("C:\\dst"))), before);
    EXPECT_FALSE(exists(S("C:\\dst\\Letters")));
    EXPECT_TRUE(exists(LocalJobFilePath(S("Docs"))));
    EXPECT_FALSE(exists(LocalJobFilePath(S("Letters"))));
    EXPECT_TRUE(exists(S("C:\\logs\\Docs")));
    EXPECT_TRUE(
        TakeEventTexts().contains(S("The job is not renamed: \"C:\\dst\\Docs\" is renamed back.")));
    // With the injected failure cleared, a restore shows the backup still works under the old
    // name.
    platform.faults().clear();
    platform.ui().folderAnswer = S("C:\\out");
    platform.ui().pointAnswer = 0;
    job.Restore();
    job.WaitForWorker();
    EXPECT_EQ(state(host(S("C:\\out\\src"))), state(host(S("C:\\src"))));
}

// The local job file that cannot take the new name undoes the renames on the storage too.
TEST_F(JobCommandsTest, ALocalJobFileThatCannotBeRenamedUndoesTheStorage) {
    TJob_FilesAndFolders& job = addJob(S("Docs"));
    write(S("C:\\src\\a.txt"), "alpha");
    run(job);
    const auto before = state(host(S("C:\\dst")));
    // The local job file is moved last; its failure must undo the storage renames that already
    // succeeded.
    platform.faults().failAlways(FsOp::MoveFile, LocalJobFilePath(S("Docs")), 5);
    TakeEventTexts();

    EXPECT_EQ(RenameJob(catalogue, job, S("Letters"), false), TRenameResult::Failed);
    EXPECT_EQ(job.stJobName, S("Docs"));
    EXPECT_EQ(state(host(S("C:\\dst"))), before);
    EXPECT_TRUE(exists(S("C:\\logs\\Docs")));
    const QStringList events = TakeEventTexts();
    EXPECT_TRUE(events.contains(S("Unable to rename the file \"Docs.kwd\" to \"Letters.kwd\" in "
                                  "directory: ") +
                                ApplicationDirectory()));
    EXPECT_TRUE(events.contains(S("The job is not renamed: \"C:\\dst\\Docs\" is renamed back.")));
}

// Remove with the backups takes the job's own folder and job file only: a folder of the user
// and another job's backups beside them stay, and so does a folder a damaged job file would
// reach through "..".
TEST_F(JobCommandsTest, RemoveWithBackupsTakesOnlyTheJobsFolderAndJobFile) {
    TJob_FilesAndFolders& docs = addJob(S("Docs"));
    TJob_FilesAndFolders& photos = addJob(S("Photos"));
    write(S("C:\\src\\a.txt"), "alpha");
    run(docs);
    run(photos);
    write(S("C:\\dst\\victim\\keep.txt"), "keep");
    write(S("C:\\dst\\Docs.txt"), "keep");
    // Another job's set taken before the removal must match after it.
    const auto photosBefore = state(host(S("C:\\dst\\Photos")));

    // The first yes answers the question about the record, the second the question about the
    // backup folder.
    platform.ui().answers = {TModalResult::mrYes, TModalResult::mrYes};
    TRemoveHooks hooks;
    // Confirm goes through TranslatedMessageDlg, so the test UI records both questions and gives
    // its queued answers.
    hooks.Confirm = [](const QString& question) {
        return TranslatedMessageDlg(question, TMsgDlgType::mtConfirmation,
                                    {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == TModalResult::mrYes;
    };
    TakeEventTexts();
    EXPECT_EQ(RemoveJob(catalogue, docs, hooks), TRemoveResult::Removed);
    ASSERT_EQ(platform.ui().requests.size(), 2);
    EXPECT_EQ(platform.ui().requests[0].Text, S("Remove the record for backup job Docs?"));
    EXPECT_EQ(platform.ui().requests[1].Text,
              S("Do you want also to remove the backup folder with all its contents?"));
    EXPECT_FALSE(exists(S("C:\\dst\\Docs")));
    EXPECT_FALSE(exists(S("C:\\dst\\Docs.bmj")));
    EXPECT_FALSE(exists(LocalJobFilePath(S("Docs"))));
    EXPECT_TRUE(exists(S("C:\\dst\\victim\\keep.txt")));
    EXPECT_TRUE(exists(S("C:\\dst\\Docs.txt")));
    EXPECT_TRUE(exists(S("C:\\dst\\Photos.bmj")));
    EXPECT_EQ(state(host(S("C:\\dst\\Photos"))), photosBefore);
    EXPECT_TRUE(exists(S("C:\\logs\\Docs"))); // logs and history stay
    EXPECT_EQ(names(), QStringList{S("Photos")});
    const QStringList events = TakeEventTexts();
    EXPECT_TRUE(events.contains(
        S("The backup folder has been removed successfully on the storage device.")));
    EXPECT_TRUE(events.contains(S("Job is removed.")));

    // A job file whose destination climbs out with ".." names a folder that is not the job's.
    photos.DestinationPath = S("C:\\dst\\..");
    write(S("C:\\Photos\\mine.txt"), "mine");
    platform.ui().answers = {TModalResult::mrYes, TModalResult::mrYes};
    EXPECT_EQ(RemoveJob(catalogue, photos, hooks), TRemoveResult::BackupsKept);
    EXPECT_TRUE(exists(S("C:\\Photos\\mine.txt")));
    EXPECT_TRUE(exists(S("C:\\dst\\Photos.bmj")));
    EXPECT_EQ(lastMessage(), S("Unable to remove the backup folder.\r\n\r\nMake sure the storage "
                               "device is connected. Then remove it manually"));
    EXPECT_TRUE(names().isEmpty());

    // Reloading from disk shows that both removals were saved to the list.
    TJobCatalogue reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.Count(), 0);
}

TEST_F(JobCommandsTest, RemoveAnswersBusyNoAndTheDriveImageRestart) {
    TJob_FilesAndFolders& docs = addJob(S("Docs"));
    write(S("C:\\src\\a.txt"), "alpha");
    run(docs);
    std::deque<bool> answers;
    int restarts = 0;
    TRemoveHooks hooks;
    // Each question takes the next queued answer in order.
    hooks.Confirm = [&](const QString&) {
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    };
    // The comma operator counts the restart and then reports success.
    hooks.RestartElevated = [&](const TJob&) { return ++restarts, true; };

    answers = {false};
    EXPECT_EQ(RemoveJob(catalogue, docs, hooks), TRemoveResult::NotConfirmed);
    answers = {true};
    // The busy tick is asked only after confirmation, so only one queued answer is used.
    hooks.TickBusy = [] { return true; };
    EXPECT_EQ(RemoveJob(catalogue, docs, hooks), TRemoveResult::Busy);
    EXPECT_EQ(lastMessage(), kBusy);
    hooks.TickBusy = [] { return false; };
    // No to the folder question: only the record goes.
    answers = {true, false};
    EXPECT_EQ(RemoveJob(catalogue, docs, hooks), TRemoveResult::Removed);
    EXPECT_TRUE(exists(S("C:\\dst\\Docs.bmj")));
    EXPECT_TRUE(catalogue.Jobs().empty());

    // A drive image from an instance that is not elevated restarts elevated, unless a job runs;
    // then its folder counts as not removed and the record still goes.
    auto image = std::make_unique<TJob_DriveImage>(S("Image"));
    image->DestinationPath = S("C:\\dst");
    TJob& imageJob = *image;
    catalogue.Jobs().push_back(std::move(image));
    ASSERT_TRUE(imageJob.SaveLocalJobFile(LocalJobFilePath(S("Image"))));
    answers = {true, true};
    EXPECT_EQ(RemoveJob(catalogue, imageJob, hooks), TRemoveResult::Restarting);
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(AppFlags().Quitting);
    EXPECT_EQ(catalogue.Count(), 1);
    AppFlags().Quitting = false;
    TJob_FilesAndFolders& other = addJob(S("Other"));
    // With another job running there is no restart, so the count stays at 1; the image's folder
    // counts as not removed, and the record goes all the same.
    other.JobStatus = jsRunning;
    answers = {true, true};
    EXPECT_EQ(RemoveJob(catalogue, imageJob, hooks), TRemoveResult::BackupsKept);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(names(), QStringList{S("Other")});
    other.JobStatus = jsNone;
}

TEST_F(JobCommandsTest, RemoveAtStartTakesTheFirstJobOfExactlyThatName) {
    TJob_FilesAndFolders& docs = addJob(S("Docs"));
    write(S("C:\\src\\a.txt"), "alpha");
    run(docs);
    addJob(S("Photos"));
    // At start the name must match exactly: "docs" finds nothing, unlike the case-blind checks of
    // new names. No dialog is shown.
    EXPECT_EQ(RemoveJobAtStart(catalogue, S("docs")), TRemoveResult::NoSuchJob);
    EXPECT_EQ(RemoveJobAtStart(catalogue, S("Docs")), TRemoveResult::Removed);
    EXPECT_TRUE(platform.ui().requests.isEmpty());
    EXPECT_FALSE(exists(S("C:\\dst\\Docs")));
    EXPECT_EQ(names(), QStringList{S("Photos")});
}

TEST_F(JobCommandsTest, ImportTakesTheNameOfTheFileThroughTheRuleOfNew) {
    TJob_FilesAndFolders& docs = addJob(S("Docs"));
    write(S("C:\\src\\a.txt"), "alpha");
    run(docs);
    docs.SchedulingSettings.SchedulingType = stDaysOfWeek;
    // Copies of its storage job file under other names.
    const QByteArray jobFile = [&] {
        QFile file(host(S("C:\\dst\\Docs.bmj")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    write(S("C:\\in\\Letters.bmj"), jobFile);
    write(S("C:\\in\\DOCS.bmj"), jobFile);
    write(S("C:\\in\\...bmj"), jobFile);
    write(S("C:\\in\\junk.bmj"), "not a job file");
    {
        // A host name holding ':' reaches the program in its mapped form.
        QFile file(host(S("C:\\in")) + S("/a:b.bmj"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jobFile);
    }

    // "DOCS" is a duplicate without regard to case; "a:b" holds a forbidden symbol; "..." leaves
    // the name "..", made only of dots.
    EXPECT_EQ(ImportJobFile(catalogue, S("C:\\in\\DOCS.bmj")), TImportResult::Refused);
    EXPECT_EQ(lastMessage(), S("Job \"DOCS\" already exists. Please specify another name."));
    EXPECT_EQ(ImportJobFile(catalogue, host(S("C:\\in")) + S("/a:b.bmj")), TImportResult::Refused);
    EXPECT_EQ(lastMessage(), kForbidden);
    EXPECT_EQ(ImportJobFile(catalogue, S("C:\\in\\...bmj")), TImportResult::Refused);
    EXPECT_EQ(lastMessage(), S("A job name cannot be made only of dots and blanks."));
    // Unreadable content and a missing file both fail; the message checked is the one the missing
    // file leaves.
    EXPECT_EQ(ImportJobFile(catalogue, S("C:\\in\\junk.bmj")), TImportResult::Failed);
    EXPECT_EQ(ImportJobFile(catalogue, S("C:\\in\\missing.bmj")), TImportResult::Failed);
    EXPECT_EQ(lastMessage(), S("Unable to open the job file from the backup storage."));
    EXPECT_EQ(names(), QStringList{S("Docs")});

    TakeEventTexts();
    ASSERT_EQ(ImportJobFile(catalogue, S("C:\\in\\Letters.bmj")), TImportResult::Imported);
    EXPECT_EQ(names(), (QStringList{S("Docs"), S("Letters")}));
    const TJob& letters = *catalogue.Jobs()[1];
    EXPECT_EQ(letters.DestinationPath, S("C:\\dst"));
    // An imported job starts without the last result that was recorded in the file.
    EXPECT_EQ(letters.LastJobResult.EndTime, 0);
    EXPECT_TRUE(TakeEventTexts().contains(S("Job is open: \"Letters\".")));
    // Import works on a copy in the temporary folder and removes it once it is done.
    EXPECT_FALSE(exists(S("C:\\tmp\\Letters.bmj"))); // the working copy is gone
    TJobCatalogue reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.Count(), 2);
}

// Every command saves the list after reading it again under its lock: a job another process
// added meanwhile stays.
TEST_F(JobCommandsTest, MoveSwapsNeighboursAndNoCommandDropsAJobAddedElsewhere) {
    addJob(S("A"));
    addJob(S("B"));
    addJob(S("C"));
    // -1 means no move: the first job cannot go up, the last cannot go down, and index 5 is out of
    // range; a move that happens returns the new index.
    EXPECT_EQ(MoveJob(catalogue, 0, -1), -1);
    EXPECT_EQ(MoveJob(catalogue, 2, 1), -1);
    EXPECT_EQ(MoveJob(catalogue, 5, -1), -1);
    {
        // A second catalogue saves D after C, just as another process would between this
        // catalogue's saves.
        TJobCatalogue elsewhere;
        elsewhere.Load();
        auto job = std::make_unique<TJob_FilesAndFolders>(S("D"));
        job->DestinationPath = S("C:\\dst");
        ASSERT_TRUE(job->SaveLocalJobFile(LocalJobFilePath(S("D"))));
        elsewhere.Jobs().push_back(std::move(job));
        ASSERT_TRUE(elsewhere.Save());
    }
    // The job added elsewhere keeps its place after the job before it there.
    EXPECT_EQ(MoveJob(catalogue, 2, -1), 1);
    EXPECT_EQ(names(), (QStringList{S("A"), S("C"), S("D"), S("B")}));
    // A rename also reads the list again before saving, so D stays on disk after E, the new name
    // of A.
    EXPECT_EQ(RenameJob(catalogue, *catalogue.Jobs()[0], S("E"), false), TRenameResult::Renamed);
    TJobCatalogue reloaded;
    reloaded.Load();
    QStringList onDisk;
    for (const auto& job : reloaded.Jobs())
        onDisk << job->stJobName;
    EXPECT_EQ(onDisk, (QStringList{S("E"), S("C"), S("D"), S("B")}));
}

// The same rename with the sets on the tests' own Samba share.
class JobCommandsShareTest : public JobCommandsTest {
protected:
    void SetUp() override {
        JobCommandsTest::SetUp();
        // Starts the tests' own Samba server and registers \\nas\backup to its share URL.
        ASSERT_TRUE(server.start())
            << "the test's Samba server did not start: " << server.error().toStdString();
        ASSERT_TRUE(platform.shares().addShare(kShare, server.shareUrl()));
        // Drive S maps straight to the share's folder, so exists("S:\...") looks at what the share
        // holds.
        platform.platform().drives = DriveTable(
            {{QLatin1Char('C'), platform.root()}, {QLatin1Char('S'), server.shareFolder()}});
    }
    const QString kShare = S("\\\\nas\\backup");
    SambaServer server;
};

TEST_F(JobCommandsShareTest, RenameOfAJobWithSetsOnAShareKeepsEveryRestorePoint) {
    TJob_FilesAndFolders& job = addJob(S("Docs"), kShare);
    // A network destination with the server's credentials, so the rename has to go through the
    // share.
    job.DestinationType = dtNetwork;
    job.Destination_NetworkUsername = server.user();
    job.Destination_NetworkPassword = server.password();
    std::vector<std::map<QString, QByteArray>> points;
    write(S("C:\\src\\a.txt"), "alpha");
    run(job);
    points.push_back(state(host(S("C:\\src"))));
    write(S("C:\\src\\b.txt"), "beta");
    run(job);
    points.push_back(state(host(S("C:\\src"))));
    // The storage job file sits in the share root, beside the job folder that the rename must also
    // move.
    ASSERT_TRUE(exists(S("S:\\Docs.bmj")));

    ASSERT_EQ(RenameJob(catalogue, job, S("Letters"), false), TRenameResult::Renamed);
    EXPECT_FALSE(exists(S("S:\\Docs")));
    EXPECT_FALSE(exists(S("S:\\Docs.bmj")));
    EXPECT_TRUE(exists(S("S:\\Letters")));
    EXPECT_TRUE(exists(S("S:\\Letters.bmj")));
    EXPECT_TRUE(exists(S("C:\\logs\\Letters")));
    EXPECT_TRUE(exists(LocalJobFilePath(S("Letters"))));
    expectEveryPointRestores(job, points);
}

} // namespace
} // namespace zembra::test
