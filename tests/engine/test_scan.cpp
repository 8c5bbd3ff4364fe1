/*
 * Tests of how a backup run walks its sources: exclusions, filters, skipped names, hidden entries,
 * links, unreadable files and folders, destination faults, pauses and translated log texts. Each
 * test sets program Options and job settings, writes source files through the fixture's drive
 * mapping, calls run() (or job.Backup() and WaitForWorker() when it must act mid-run), then checks
 * the mirror with tree() and read(), the log with count() and logHas(), and the catalogue's
 * recorded lists. Fault hooks, clock hooks and swapped file systems are installed before a run and
 * taken out afterwards, so they do not reach later runs or the fixture's teardown.
 */
#include "tests/engine/BackupFixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace zembra;

namespace {

using ScanTest = test::BackupFixture;

// Where the job named "Docs" keeps its copy; tree() lists it with paths relative to this folder,
// sorted, and with a trailing backslash on folders.
const QString kMirror = QStringLiteral("C:\\dst\\Docs");

} // namespace

TEST_F(ScanTest, MirrorIsKeptUpToDateAcrossRuns) {
    // The %anypath% form matches a node_modules folder at any depth, so both src\node_modules and
    // src\deep\node_modules are left out of the first run.
    Options.ExcludedDirs = {QStringLiteral("%anypath%\\node_modules")};
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    write(QStringLiteral("C:\\src\\same.txt"), "s");
    write(QStringLiteral("C:\\src\\sub\\b.txt"), "b");
    write(QStringLiteral("C:\\src\\keep\\k.txt"), "k");
    write(QStringLiteral("C:\\src\\node_modules\\x.js"), "x");
    write(QStringLiteral("C:\\src\\deep\\node_modules\\y.js"), "y");
    run();
    EXPECT_EQ(tree(kMirror),
              (QStringList{QStringLiteral("src\\"), QStringLiteral("src\\a.txt"),
                           QStringLiteral("src\\deep\\"), QStringLiteral("src\\keep\\"),
                           QStringLiteral("src\\keep\\k.txt"), QStringLiteral("src\\same.txt"),
                           QStringLiteral("src\\sub\\"), QStringLiteral("src\\sub\\b.txt")}));
    EXPECT_EQ(catalogue().MainBackupList, QStringList{QStringLiteral("Syncronization)")});
    // Folders are recorded relative to the mirror, sorted, and without the trailing backslash that
    // tree() adds.
    EXPECT_EQ(catalogue().PreviousLocalDirsList,
              (QStringList{QStringLiteral("src"), QStringLiteral("src\\deep"),
                           QStringLiteral("src\\keep"), QStringLiteral("src\\sub")}));

    // Changed (new time), changed without a new time, new, deleted, and now excluded by path.
    write(QStringLiteral("C:\\src\\a.txt"), "A", 10);
    // The new content differs in size ("SS" against "s") but keeps the first run's time; the check
    // further down shows the mirror keeps "s", so the size change alone does not trigger a copy.
    write(QStringLiteral("C:\\src\\same.txt"), "SS", 0);
    write(QStringLiteral("C:\\src\\c.txt"), "c");
    remove(QStringLiteral("C:\\src\\sub"));
    // Added in a different case from the real path "C:\src\keep", and it still matches: on the
    // next run both keep\k.txt and the keep folder go from the mirror.
    Options.ExcludedDirs << QStringLiteral("C:\\SRC\\Keep");
    run();
    EXPECT_EQ(tree(kMirror),
              (QStringList{QStringLiteral("src\\"), QStringLiteral("src\\a.txt"),
                           QStringLiteral("src\\c.txt"), QStringLiteral("src\\deep\\"),
                           QStringLiteral("src\\same.txt")}));
    EXPECT_EQ(read(kMirror + QStringLiteral("\\src\\a.txt")), QByteArray("A"));
    EXPECT_EQ(read(kMirror + QStringLiteral("\\src\\same.txt")), QByteArray("s"));
    EXPECT_EQ(count(QStringLiteral("Removing the file: C:\\dst\\Docs\\src\\keep\\k.txt")), 1);
    // Deleting sub at the source removes its file from the mirror and then logs sub as an empty
    // directory removed, exactly once.
    EXPECT_EQ(count(QStringLiteral("Removing the empty directory: C:\\dst\\Docs\\src\\sub")), 1);
    // Two copies: a.txt with its new time and the new c.txt; same.txt is not counted.
    EXPECT_TRUE(logHas(QStringLiteral(
        "Backup job \"Docs\" is finished. Files copied: 2. Total size of the files: ")));

    // A third run with no source changes must copy nothing and log no copy line for any source
    // file.
    run();
    EXPECT_EQ(count(QStringLiteral("Backup job \"Docs\" is finished. Files copied: 0.")), 1);
    EXPECT_FALSE(logHas(QStringLiteral("Copying the file: C:\\src")));
}

TEST_F(ScanTest, ExtensionFilterAppliesInsideFolderSources) {
    struct Case {
        TFilterType filter;
        const char* extensions;
        QStringList copied;
    };
    // Matching ignores case (a.TXT matches "txt"), needs the whole extension ("docx" is not
    // "doc"), and uses only the last dot ("gz" matches backup.tar.gz); a name with no extension
    // passes the exclude filter.
    const Case cases[] = {
        {ftIncludeOnly, "txt;doc", {QStringLiteral("a.TXT"), QStringLiteral("x.doc")}},
        {ftExclude,
         "txt;doc",
         {QStringLiteral("b.docx"), QStringLiteral("backup.tar.gz"), QStringLiteral("noext")}},
        {ftIncludeOnly, "gz", {QStringLiteral("backup.tar.gz")}},
    };
    for (const char* name : {"a.TXT", "b.docx", "noext", "backup.tar.gz", "x.doc"})
        write(QStringLiteral("C:\\src\\") + QString::fromUtf8(name), "f");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extensions);
        // Clearing the mirror and Docs.bmj before each case makes every run a first run, so the
        // tree shows only what this case's filter copies.
        remove(kMirror);
        remove(QStringLiteral("C:\\dst\\Docs.bmj"));
        job.Settings.Sources.FilterType = c.filter;
        job.Settings.Sources.Extensions = QString::fromUtf8(c.extensions);
        run();
        QStringList expected{QStringLiteral("src\\")};
        for (const QString& name : c.copied)
            expected << QStringLiteral("src\\") + name;
        // tree() returns a sorted list, so the expected list is sorted too before the two are
        // compared.
        expected.sort();
        EXPECT_EQ(tree(kMirror), expected);
    }
}

TEST_F(ScanTest, SkippedNamesHiddenEntriesTempFolderAndSharedRoots) {
    // The temp folder lies inside a source, and tmpwork\stale.txt is missing from the expected
    // mirror: the walk passes that folder by.
    Options.General.PathForTempFiles = QStringLiteral("C:\\src\\tmpwork");
    Options.Processing.SkipHiddenSystemFiles = true;
    // C:\gone does not exist, PageFile.sys is chosen as a file source, and two sources end in a
    // folder named Reports.
    job.Settings.Sources.List = {
        QStringLiteral("C:\\src\\*"), QStringLiteral("C:\\other\\PageFile.sys"),
        QStringLiteral("C:\\gone\\*"), QStringLiteral("C:\\one\\Reports\\*"),
        QStringLiteral("C:\\two\\Reports\\*")};
    write(QStringLiteral("C:\\src\\keep.txt"), "k");
    // Skipped by name even in upper case and one level down, while the same name chosen as a file
    // source above is still copied.
    write(QStringLiteral("C:\\src\\deep\\PAGEFILE.SYS"), "p");
    write(QStringLiteral("C:\\src\\NTUSER.DAT"), "n");
    // With SkipHiddenSystemFiles set, names starting with a dot are skipped, both a file and a
    // whole folder such as .git.
    write(QStringLiteral("C:\\src\\.hidden"), "h");
    write(QStringLiteral("C:\\src\\.git\\config"), "g");
    write(QStringLiteral("C:\\src\\tmpwork\\stale.txt"), "t");
    write(QStringLiteral("C:\\other\\PageFile.sys"), "file source");
    write(QStringLiteral("C:\\one\\Reports\\x.txt"), "x");
    write(QStringLiteral("C:\\two\\Reports\\y.txt"), "y");
    run();
    EXPECT_EQ(tree(kMirror),
              (QStringList{QStringLiteral("PageFile.sys"), QStringLiteral("Reports\\"),
                           QStringLiteral("Reports\\x.txt"), QStringLiteral("Reports\\y.txt"),
                           QStringLiteral("src\\"), QStringLiteral("src\\deep\\"),
                           QStringLiteral("src\\keep.txt")}));
    // A missing source is one error line and one counted error; the other sources still run.
    EXPECT_EQ(count(QStringLiteral("ERROR: The source does not exist: C:\\gone")), 1);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
    // Unlike tree(), this list follows source order and is not sorted.
    EXPECT_EQ(catalogue().PreviousLocalFilesList,
              (QStringList{QStringLiteral("src\\keep.txt"), QStringLiteral("PageFile.sys"),
                           QStringLiteral("Reports\\x.txt"), QStringLiteral("Reports\\y.txt")}));
    // Reports appears twice, once for each source that ends in it.
    EXPECT_EQ(catalogue().PreviousLocalDirsList,
              (QStringList{QStringLiteral("src"), QStringLiteral("src\\deep"),
                           QStringLiteral("Reports"), QStringLiteral("Reports")}));
}

// The job's own choice wins over the program's, either way, and is taken at each run's start.
TEST_F(ScanTest, AJobsOwnSkipHiddenChoiceWinsOverTheProgramsAtEachRun) {
    write(QStringLiteral("C:\\src\\keep.txt"), "k");
    write(QStringLiteral("C:\\src\\.hidden"), "h");
    const QStringList withoutHidden = {QStringLiteral("src\\"), QStringLiteral("src\\keep.txt")};
    const QStringList withHidden = {QStringLiteral("src\\"), QStringLiteral("src\\.hidden"),
                                    QStringLiteral("src\\keep.txt")};
    struct Case {
        bool program;
        std::optional<bool> own;
        QStringList mirror;
    };
    // A set own choice decides whatever the program says; std::nullopt falls back to the program's
    // setting.
    const Case cases[] = {
        {false, true, withoutHidden},
        {true, std::nullopt, withoutHidden},
        {true, false, withHidden},
        {false, std::nullopt, withHidden},
    };
    // The mirror is not cleared between cases, so the third case also shows a hidden file that
    // earlier runs skipped being added on a later run.
    for (const Case& c : cases) {
        Options.Processing.SkipHiddenSystemFiles = c.program;
        job.OwnOptions.SkipHiddenSystemFiles = c.own;
        run();
        EXPECT_EQ(tree(kMirror), c.mirror) << c.program << " " << c.own.value_or(-1);
    }
}

TEST_F(ScanTest, DriveRootSourceHasAnEmptyRelativeRoot) {
    platform.platform().drives =
        DriveTable({{QLatin1Char('C'), platform.root()},
                    {QLatin1Char('E'), platform.root() + QStringLiteral("/e")}});
    // A full backup writes a set folder with its .kwl lists, which the checks below read.
    job.Settings.Backup.BackupType = btFull;
    job.Settings.Sources.List = {QStringLiteral("E:\\*")};
    write(QStringLiteral("E:\\top.txt"), "t");
    write(QStringLiteral("E:\\d\\in.txt"), "i");
    run();
    const QString set = kMirror + QLatin1Char('\\') + setName(0, true);
    // The root folder itself is listed as an empty relative path, before the subfolder "d".
    EXPECT_EQ(kwl(set + QStringLiteral("\\_rd.kwl")),
              (QStringList{QString(), QStringLiteral("d")}));
    // File paths are relative to E:\, with no drive or leading backslash.
    EXPECT_EQ(kwl(set + QStringLiteral("\\_rf.kwl")),
              (QStringList{QStringLiteral("d\\in.txt"), QStringLiteral("top.txt")}));
    EXPECT_EQ(read(set + QStringLiteral("\\top.txt")), QByteArray("t"));
    EXPECT_EQ(count(QStringLiteral("Starting the directory backup: E:\\")), 1);
}

TEST_F(ScanTest, MirrorKeepsAFileThatCouldNotBeRead) {
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    write(QStringLiteral("C:\\src\\b.txt"), "b");
    run();
    write(QStringLiteral("C:\\src\\a.txt"), "A", 10);
    // An exclusive flock on the host file is enough to make the next run fail to read a.txt, which
    // the checks after the run show.
    const QByteArray path = QFile::encodeName(host(QStringLiteral("C:\\src\\a.txt")));
    const int fd = ::open(path.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    run();
    ::close(fd);
    // The mirror keeps the old copy of the unreadable file rather than treating it as deleted.
    EXPECT_EQ(read(kMirror + QStringLiteral("\\src\\a.txt")), QByteArray("a"));
    EXPECT_FALSE(logHas(QStringLiteral("Removing the file: C:\\dst\\Docs\\src")));
    // a.txt is left out of the recorded files, so the next run finds it and copies it as a new
    // file.
    EXPECT_EQ(catalogue().PreviousLocalFilesList, QStringList{QStringLiteral("src\\b.txt")});
    EXPECT_TRUE(
        logHas(QStringLiteral("Backup job \"Docs\" is finished with errors. Files copied: 0.")));

    run(); // readable again: copied as a new file
    EXPECT_EQ(read(kMirror + QStringLiteral("\\src\\a.txt")), QByteArray("A"));
    EXPECT_EQ(catalogue().PreviousLocalFilesList,
              (QStringList{QStringLiteral("src\\a.txt"), QStringLiteral("src\\b.txt")}));
}

TEST_F(ScanTest, DestinationThatStopsAcceptingPausesOrCancels) {
    // Each case ends differently after the destination refuses b.txt: cancel at once, pause then
    // resume, or pause then cancel.
    enum class Then { Cancel, PauseAndResume, PauseAndCancel };
    const QString warningBlock = QStringLiteral(
        "WARNING: The job will be cancelled because destination is not accepting "
        "the file.\r\nPossible reasons: device is disconnected; device is corrupted; "
        "network issues; transfer is blocked by antivirus.\r\nIf you do not want to "
        "cancel the job next time, please open the General Options, the tab "
        "\"Backup\".\r\nSelect the option \"Pause the job and wait for your "
        "action\".");
    const QString target = QStringLiteral("C:\\dst\\Docs\\src\\b.txt");
    for (Then then : {Then::Cancel, Then::PauseAndResume, Then::PauseAndCancel}) {
        SCOPED_TRACE(int(then));
        remove(kMirror);
        remove(QStringLiteral("C:\\dst\\Docs.bmj"));
        // 0 cancels the job when the destination stops accepting; 1 pauses it, as the case names
        // show.
        Options.Processing.IfDestinationNotAvailable_Then = then == Then::Cancel ? 0 : 1;
        Options.Processing.IfDestinationNotAvailable_Retry_Times = 1;
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            write(QStringLiteral("C:\\src\\") + QString::fromUtf8(name), "f");
        // Only the copy of b.txt to the mirror fails, with a not-ready error, so a.txt is copied
        // before the fault is met.
        platform.faults().unplug(target, WinError::NotReady);
        // Started without waiting, so the test can act on the paused job from this thread.
        job.Backup();
        if (then != Then::Cancel) {
            ASSERT_TRUE(waitForPause());
            // While paused the job shows it is waiting for the destination to come back.
            EXPECT_EQ(job.CurrentFileOperationType, atNone_WaitingForReconnection);
            platform.faults().plugBackIn(target);
            if (then == Then::PauseAndResume)
                job.JobStatus = jsRunning;
            else
                job.Cancel();
        }
        job.WaitForWorker();
        // Plugged back in again for the cancel case, whose branch above did not, so the next case
        // starts with a working destination.
        platform.faults().plugBackIn(target);
        ASSERT_EQ(job.JobStatus, jsNone);
        platform.clock().advanceMs(60000);

        const QStringList lines = log();
        // The whole warning, \r\n breaks included, is one log line, written once and only when the
        // job cancels.
        EXPECT_EQ(lines.count(warningBlock), then == Then::Cancel ? 1 : 0);
        EXPECT_EQ(lines.filter(QStringLiteral("The job will be cancelled")).size(),
                  then == Then::Cancel ? 1 : 0);
        EXPECT_EQ(job.LastJobResult.WarningsCount, then == Then::Cancel ? 1 : 0);
        if (then == Then::PauseAndResume) {
            // The file, its retry, the same file again after the pause, then the rest.
            EXPECT_EQ(count(QStringLiteral("Copying the file: C:\\src\\b.txt")), 3);
            EXPECT_EQ(tree(kMirror),
                      (QStringList{QStringLiteral("src\\"), QStringLiteral("src\\a.txt"),
                                   QStringLiteral("src\\b.txt"), QStringLiteral("src\\c.txt")}));
            EXPECT_TRUE(logHas(QStringLiteral("Backup job \"Docs\" is finished with errors. Files "
                                              "copied: 3.")));
        } else {
            // A cancelled run stops before c.txt, leaves _startflag.kwl in the mirror and writes
            // no Docs.bmj beside it.
            EXPECT_EQ(count(QStringLiteral("Backup is cancelled.")), 1);
            EXPECT_TRUE(job.LastJobResult.Cancelled);
            EXPECT_FALSE(exists(kMirror + QStringLiteral("\\src\\c.txt")));
            EXPECT_TRUE(exists(kMirror + QStringLiteral("\\_startflag.kwl")));
            EXPECT_FALSE(exists(QStringLiteral("C:\\dst\\Docs.bmj")));
        }
    }
}

TEST_F(ScanTest, UserPauseHoldsTheWalkUntilResumed) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        write(QStringLiteral("C:\\src\\") + QString::fromUtf8(name), "f");
    // The user pauses while the first file is copied and resumes after three seconds of waiting.
    platform.faults().onCopyProgress([this](qint64, qint64) {
        if (job.CurrentFileOperationPath.Text() == QStringLiteral("C:\\src\\a.txt"))
            job.Pause();
    });
    // Counts the job's sleeps while paused; the third one resumes it.
    std::atomic<int> waits{0};
    platform.clock().duringSleep = [this, &waits] {
        if (++waits == 3)
            job.JobStatus = jsRunning;
    };
    run();
    // Cleared before the test ends, since the hook holds a reference to the local counter.
    platform.clock().duringSleep = nullptr;
    EXPECT_EQ(waits, 3);
    // Three waits of one second each: the walk sleeps in 1000 ms steps while paused and goes on
    // with b.txt and c.txt once resumed.
    EXPECT_EQ(platform.clock().slept, 3000);
    EXPECT_TRUE(logHas(QStringLiteral("Backup job \"Docs\" is finished. Files copied: 3.")));
}

TEST_F(ScanTest, LogTextsAreTranslated) {
    // The first row holds the texts as written in the code, the second their translations; %s
    // marks where values are filled in.
    Options.Language.Translations = {
        {QStringLiteral("ERROR:"), QStringLiteral("The source does not exist:"),
         QStringLiteral("Backup job \"%s\" is finished with errors. Files copied: %s.")},
        {QStringLiteral("FEHLER:"), QStringLiteral("Die Quelle existiert nicht:"),
         QStringLiteral("Sicherungsauftrag \"%s\" wurde mit Fehlern beendet. Kopierte Dateien: "
                        "%s.")}};
    // Selects the second row, so log lines are written in German.
    Options.Language.iLanguage = 1;
    job.Settings.Sources.List = {QStringLiteral("C:\\gone\\*")};
    run();
    EXPECT_EQ(count(QStringLiteral("FEHLER: Die Quelle existiert nicht: C:\\gone")), 1);
    EXPECT_EQ(count(QStringLiteral("Sicherungsauftrag \"Docs\" wurde mit Fehlern beendet. Kopierte "
                                   "Dateien: 0.")),
              1);
}

// A source chosen as a link is followed; inside the walk a folder link is named and passed by,
// a file link is backed up as its file, and a link that leads nowhere is a warning.
TEST_F(ScanTest, LinksInsideTheWalk) {
    write(QStringLiteral("C:\\src\\d\\f.txt"), "f");
    // Creates a real symlink on the host, with a target relative to the link's folder where one is
    // given.
    const auto link = [this](const char* target, const char* at) {
        ASSERT_EQ(::symlink(target, QFile::encodeName(host(QString::fromUtf8(at))).constData()), 0);
    };
    link("..", "C:\\src\\up");
    link("/", "C:\\src\\d\\root");
    link("d/f.txt", "C:\\src\\lf.txt");
    link("nowhere", "C:\\src\\dangling");
    link("src", "C:\\srclink");
    // The source itself is a link; it is followed and the mirror names it srclink, not src.
    job.Settings.Sources.List = {QStringLiteral("C:\\srclink\\*")};
    run();
    EXPECT_EQ(
        tree(kMirror),
        (QStringList{QStringLiteral("srclink\\"), QStringLiteral("srclink\\d\\"),
                     QStringLiteral("srclink\\d\\f.txt"), QStringLiteral("srclink\\lf.txt")}));
    EXPECT_EQ(read(kMirror + QStringLiteral("\\srclink\\lf.txt")), "f");
    // Log lines name links by the path through the source link, not by where they lead.
    EXPECT_EQ(count(QStringLiteral("The folder link is not followed: C:\\srclink\\up")), 1);
    EXPECT_EQ(count(QStringLiteral("The folder link is not followed: C:\\srclink\\d\\root")), 1);
    EXPECT_EQ(count(QStringLiteral("WARNING: The link leads nowhere: C:\\srclink\\dangling")), 1);
    // Only the dangling link counts, as one warning; folder links that are passed by count neither
    // as warning nor error.
    EXPECT_EQ(job.LastJobResult.WarningsCount, 1);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
}

// A bind mount is out of reach of a test; a folder met twice in a listing stands in for it.
TEST_F(ScanTest, NoFolderIsWalkedTwice) {
    write(QStringLiteral("C:\\src\\a\\f.txt"), "f");
    QDir().mkpath(host(QStringLiteral("C:\\src\\b")));
    // Forwards every call to the wrapped file system unchanged except listDirectory.
    struct TwinFolders final : IFileSystem {
        explicit TwinFolders(IFileSystem& inner) : in(inner) {}
        IFileSystem& in;
        // "b" answers with the device and inode of "a".
        SystemError
        listDirectory(const QString& path,
                      const std::function<void(const DirectoryEntry&)>& visit) const override {
            // Holds the entry for "a" if the listing has already shown it; it is filled in again
            // below in case "b" comes first.
            DirectoryEntry a;
            return in.listDirectory(path, [&](const DirectoryEntry& e) {
                if (e.name == QLatin1String("a"))
                    a = e;
                DirectoryEntry copy = e;
                if (e.name == QLatin1String("b")) {
                    // Fills a from "a" itself so the fake identity does not depend on listing
                    // order.
                    in.entryInfo(path + QStringLiteral("\\a"), a);
                    copy.device = a.device;
                    copy.inode = a.inode;
                }
                visit(copy);
            });
        }
        bool directoryExists(const QString& p) const override { return in.directoryExists(p); }
        bool fileExists(const QString& p) const override { return in.fileExists(p); }
        uint32_t attributes(const QString& p) const override { return in.attributes(p); }
        SystemError setAttributes(const QString& p, uint32_t a) override {
            return in.setAttributes(p, a);
        }
        bool entryInfo(const QString& p, DirectoryEntry& e) const override {
            return in.entryInfo(p, e);
        }
        SystemError createDirectory(const QString& p) override { return in.createDirectory(p); }
        SystemError createDirectoryTree(const QString& p) override {
            return in.createDirectoryTree(p);
        }
        SystemError removeDirectory(const QString& p) override { return in.removeDirectory(p); }
        SystemError removeDirectoryTree(const QString& p) override {
            return in.removeDirectoryTree(p);
        }
        SystemError forceDelete(const QString& p) override { return in.forceDelete(p); }
        SystemError deleteFile(const QString& p) override { return in.deleteFile(p); }
        SystemError moveFile(const QString& f, const QString& t) override {
            return in.moveFile(f, t);
        }
        SystemError moveDirectory(const QString& f, const QString& t) override {
            return in.moveDirectory(f, t);
        }
        SystemError copyFile(const QString& f, const QString& t, const CopyOptions& o) override {
            return in.copyFile(f, t, o);
        }
        SystemError readWholeFile(const QString& p, QByteArray& c, bool* o) const override {
            return in.readWholeFile(p, c, o);
        }
        SystemError replaceFileContent(const QString& p, const QByteArray& b) override {
            return in.replaceFileContent(p, b);
        }
        SystemError flushFileSystem(const QString& p) override { return in.flushFileSystem(p); }
    };
    // The fixture's file system is taken out and put back after the run, so later checks and
    // teardown use the real one.
    std::unique_ptr<IFileSystem> host = std::move(platform.platform().fileSystem);
    platform.platform().fileSystem = std::make_unique<TwinFolders>(*host);
    run();
    platform.platform().fileSystem = std::move(host);
    EXPECT_EQ(count(QStringLiteral("The folder has been backed up already: C:\\src\\b")), 1);
    // The empty folder b is neither walked nor created in the mirror.
    EXPECT_EQ(tree(kMirror), (QStringList{QStringLiteral("src\\"), QStringLiteral("src\\a\\"),
                                          QStringLiteral("src\\a\\f.txt")}));
}

// What a folder held at the last run may still be there when the folder cannot be listed: the
// mirror keeps it, and a set does not record it as deleted.
TEST_F(ScanTest, FolderThatCannotBeListedKeepsItsCopies) {
    for (const TBackupType type : {btSync, btInc}) {
        SCOPED_TRACE(int(type));
        // The destination is emptied for each backup type, so each type's first run is a fresh
        // start.
        remove(QStringLiteral("C:\\dst"));
        QDir().mkpath(host(QStringLiteral("C:\\dst")));
        job.Settings.Backup.BackupType = type;
        write(QStringLiteral("C:\\src\\locked\\a.txt"), "a");
        write(QStringLiteral("C:\\src\\locked\\deep\\b.txt"), "b");
        write(QStringLiteral("C:\\src\\c.txt"), "c");
        run();
        platform.faults().failAlways(test::FsOp::ListDirectory, QStringLiteral("C:\\src\\locked"),
                                     5);
        run();
        // Faults cleared before the next iteration, whose first run must list the folder normally.
        platform.faults().clear();
        // Only the folder that fails is named; nothing below it is tried, so deep gets no error
        // line of its own.
        EXPECT_EQ(count(QStringLiteral("ERROR: Unable to read the directory: C:\\src\\locked\\ "
                                       "(Access is denied.)")),
                  1)
            << log().join(u'\n').toStdString();
        EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
        if (type == btSync) {
            EXPECT_EQ(read(kMirror + QStringLiteral("\\src\\locked\\a.txt")), "a");
            EXPECT_EQ(read(kMirror + QStringLiteral("\\src\\locked\\deep\\b.txt")), "b");
        } else {
            // The newest set folder, made by the run that could not list the folder.
            const QString set = kMirror + QLatin1Char('\\') + setFolders().last();
            // The two removal lists stay empty: nothing in the unlisted folder is recorded as
            // deleted.
            EXPECT_TRUE(kwl(set + QStringLiteral("\\_rrf.kwl")).isEmpty());
            EXPECT_TRUE(kwl(set + QStringLiteral("\\_rrd.kwl")).isEmpty());
        }
    }
}

// Names that Linux allows and the program's paths cannot hold are backed up under their own
// names; one such name never ends the run.
TEST_F(ScanTest, NamesLinuxAllowsAreBackedUpByteForByte) {
    // Quotes, a colon, a backslash, a newline, wildcard and angle characters, and Latin-1 bytes
    // that are not valid UTF-8.
    const QList<QByteArray> names = {"quote\"name.txt", "10:30 notes.txt", "back\\slash",
                                     "new\nline",       "a*b?c<d>e|f",     "latin1 \xe9t\xe9"};
    // Files are made with raw POSIX calls under the host root, since the program's backslash paths
    // cannot name them.
    const QByteArray src = QFile::encodeName(platform.root()) + "/src/";
    for (const QByteArray& name : names) {
        const QByteArray path = src + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        // Each file holds its own name, so the copy's content shows which source file it came
        // from.
        ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), name.size());
        ::close(fd);
    }
    run();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << log().join(u'\n').toStdString();
    EXPECT_FALSE(job.LastJobResult.Cancelled);
    const QByteArray mirror = QFile::encodeName(platform.root()) + "/dst/Docs/src/";
    for (const QByteArray& name : names) {
        const int fd = ::open((mirror + name).constData(), O_RDONLY);
        ASSERT_GE(fd, 0) << name.toStdString();
        // Zeroed and longer than every name, so QByteArray(buffer) below ends exactly at the bytes
        // read.
        char buffer[64] = {};
        EXPECT_EQ(::read(fd, buffer, sizeof buffer), name.size());
        ::close(fd);
        EXPECT_EQ(QByteArray(buffer), name);
    }
}
