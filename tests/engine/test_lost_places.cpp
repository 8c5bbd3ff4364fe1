// A run that cannot see a source or its destination: it deletes nothing it cannot judge, never
// ends as a success, and never writes into whatever took the destination's place. A run also
// never walks into its own destination or the program's folders.
#include "engine/uDestination.h"
#include "engine/uStorageCatalogue.h"
#include "platform/FileSystem.h"
#include "tests/engine/BackupFixture.h"

#include <filesystem>
#include <memory>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace zembra::test {
namespace {

namespace fs = std::filesystem;

const QString kJobFolder = QStringLiteral("C:\\dst\\Docs");

class LostPlacesTest : public BackupFixture {
protected:
    fs::path hostPath(const QString& windowsPath) const {
        return fs::path(QFile::encodeName(host(windowsPath)).toStdString());
    }
    QString lastSet() const { return kJobFolder + QLatin1Char('\\') + setFolders().last(); }
};

// A folder source removed, renamed or on a drive that is not there, and a file source that is
// gone: the run names it as an error, and neither empties the mirror nor records its files as
// deleted in a set.
TEST_F(LostPlacesTest, MissingSourceKeepsEverythingItHeld) {
    enum class Loss { Removed, Renamed, Unplugged, FileGone };
    for (const TBackupType type : {btSync, btInc}) {
        for (const Loss loss : {Loss::Removed, Loss::Renamed, Loss::Unplugged, Loss::FileGone}) {
            SCOPED_TRACE(int(type) * 10 + int(loss));
            remove(QStringLiteral("C:\\dst"));
            QDir().mkpath(host(QStringLiteral("C:\\dst")));
            remove(QStringLiteral("C:\\src"));
            remove(QStringLiteral("C:\\moved"));
            job.Settings.Backup.BackupType = type;
            job.Settings.Sources.List = {QStringLiteral("C:\\src\\*"),
                                         QStringLiteral("C:\\one\\single.txt")};
            write(QStringLiteral("C:\\src\\a.txt"), "a");
            write(QStringLiteral("C:\\src\\deep\\b.txt"), "b");
            write(QStringLiteral("C:\\one\\single.txt"), "s");
            run();
            ASSERT_EQ(job.LastJobResult.ErrorsCount, 0) << log().join(u'\n').toStdString();
            const auto before = state(kJobFolder);

            QString gone = QStringLiteral("C:\\src");
            switch (loss) {
            case Loss::Removed:
                remove(QStringLiteral("C:\\src"));
                break;
            case Loss::Renamed:
                fs::rename(hostPath(QStringLiteral("C:\\src")),
                           hostPath(QStringLiteral("C:\\moved")));
                break;
            case Loss::Unplugged:
                platform.faults().unplug(QStringLiteral("C:\\src"));
                break;
            case Loss::FileGone:
                remove(QStringLiteral("C:\\one\\single.txt"));
                gone = QStringLiteral("C:\\one\\single.txt");
                break;
            }
            run();
            platform.faults().clear();
            EXPECT_EQ(count(QStringLiteral("ERROR: The source does not exist: ") + gone), 1)
                << log().join(u'\n').toStdString();
            EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
            QStringList removals = log().filter(QStringLiteral("Removing the "));
            removals.removeIf([](const QString& line) {
                return line.endsWith(QLatin1String(".kwl")) ||
                       line.endsWith(QLatin1String("temporary files."));
            });
            EXPECT_EQ(removals, QStringList());
            EXPECT_TRUE(logHas(QStringLiteral("is finished with errors")));
            if (type == btSync) {
                EXPECT_EQ(state(kJobFolder), before);
            } else {
                EXPECT_TRUE(kwl(lastSet() + QStringLiteral("\\_rrf.kwl")).isEmpty());
                EXPECT_TRUE(kwl(lastSet() + QStringLiteral("\\_rrd.kwl")).isEmpty());
            }
        }
    }
}

// The destination folder removed during the run, or the drive unmounted under its mount point
// (here: the folder moved away and an empty one in its place), just before a copy or just
// before a folder is made: the run is cancelled with an error, and nothing is written where the
// destination was.
TEST_F(LostPlacesTest, DestinationLostDuringTheRunCancelsIt) {
    enum class Loss { Removed, Unmounted };
    for (const TBackupType type : {btSync, btInc}) {
        for (const Loss loss : {Loss::Removed, Loss::Unmounted})
            for (const bool atFolder : {false, true}) {
                SCOPED_TRACE(int(type) * 100 + int(loss) * 10 + int(atFolder));
                remove(QStringLiteral("C:\\dst"));
                remove(QStringLiteral("C:\\away"));
                QDir().mkpath(host(QStringLiteral("C:\\dst")));
                remove(QStringLiteral("C:\\src"));
                job.Settings.Backup.BackupType = type;
                for (int i = 0; i < 4; ++i)
                    write(QStringLiteral("C:\\src\\f%1.txt").arg(i), "f");
                run();
                const QByteArray catalogueBefore = read(QStringLiteral("C:\\dst\\Docs.bmj"));

                for (int i = 0; i < 4; ++i)
                    write(QStringLiteral("C:\\src\\f%1.txt").arg(i), "changed", 5);
                write(QStringLiteral("C:\\src\\new\\g.txt"), "g", 5);
                int copies = 0;
                platform.faults().onCall([&](FsOp op, const QString& path, const QString&) {
                    const bool at =
                        atFolder
                            ? (op == FsOp::CreateDirectory || op == FsOp::CreateDirectoryTree) &&
                                  path.endsWith(QLatin1String("\\new")) && copies++ == 0
                            : op == FsOp::CopyFile && path.startsWith(QLatin1String("C:\\src\\")) &&
                                  ++copies == 2;
                    if (!at)
                        return;
                    if (loss == Loss::Removed) {
                        fs::remove_all(hostPath(kJobFolder));
                    } else {
                        fs::rename(hostPath(QStringLiteral("C:\\dst")),
                                   hostPath(QStringLiteral("C:\\away")));
                        fs::create_directory(hostPath(QStringLiteral("C:\\dst")));
                    }
                });
                run();
                platform.faults().onCall({});
                EXPECT_TRUE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
                EXPECT_EQ(
                    count(QStringLiteral("ERROR: The destination is not available. ") + kJobFolder),
                    1);
                EXPECT_EQ(count(QStringLiteral("Backup is cancelled.")), 1);
                if (loss == Loss::Removed) {
                    EXPECT_FALSE(exists(kJobFolder));
                    EXPECT_EQ(read(QStringLiteral("C:\\dst\\Docs.bmj")), catalogueBefore);
                } else {
                    EXPECT_EQ(tree(QStringLiteral("C:\\dst")), QStringList());
                }
            }
    }
}

// A real drive unmounted during the copies (a lazy unmount, as an unplugged USB drive): a bind
// mount stands for the drive. Skipped where the test may not mount.
TEST_F(LostPlacesTest, DriveUnmountedDuringTheRunLeavesTheMountPointEmpty) {
    QDir().mkpath(host(QStringLiteral("C:\\disk")));
    const QByteArray disk = QFile::encodeName(host(QStringLiteral("C:\\disk")));
    const QByteArray mountPoint = QFile::encodeName(host(QStringLiteral("C:\\dst")));
    if (::mount(disk.constData(), mountPoint.constData(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    struct TUnmount {
        QByteArray at;
        ~TUnmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    job.Settings.Backup.BackupType = btInc;
    for (int i = 0; i < 4; ++i)
        write(QStringLiteral("C:\\src\\f%1.txt").arg(i), "f");
    run();
    ASSERT_TRUE(exists(QStringLiteral("C:\\disk\\Docs.bmj")));

    for (int i = 0; i < 4; ++i)
        write(QStringLiteral("C:\\src\\f%1.txt").arg(i), "changed", 5);
    write(QStringLiteral("C:\\src\\new\\g.txt"), "g", 5);
    int copies = 0;
    platform.faults().onCall([&](FsOp op, const QString& path, const QString&) {
        if (op == FsOp::CopyFile && path.startsWith(QLatin1String("C:\\src\\")) && ++copies == 2)
            ::umount2(mountPoint.constData(), MNT_DETACH);
    });
    run();
    platform.faults().onCall({});
    EXPECT_TRUE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
    EXPECT_EQ(count(QStringLiteral("ERROR: The destination is not available. ") + kJobFolder), 1);
    EXPECT_EQ(tree(QStringLiteral("C:\\dst")), QStringList());
}

// A drive pulled out is an outage: the run pauses as the options say. Another drive in its place
// (a bare mount point) when the user resumes is not the destination: the run ends with an error
// and writes nothing there.
TEST_F(LostPlacesTest, AfterAPauseTheDestinationMustBeTheSameFolder) {
    Options.Processing.IfDestinationNotAvailable_Then = 1;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    write(QStringLiteral("C:\\src\\a.txt"), "A", 5);
    write(QStringLiteral("C:\\src\\b.txt"), "b", 5);
    bool pulled = false;
    platform.faults().onCall([&](FsOp op, const QString& from, const QString&) {
        if (op == FsOp::CopyFile && from.startsWith(QLatin1String("C:\\src\\")) && !pulled) {
            pulled = true;
            platform.faults().unplug(QStringLiteral("C:\\dst"), WinError::NotReady);
        }
    });
    job.Backup();
    ASSERT_TRUE(waitForPause());
    fs::rename(hostPath(QStringLiteral("C:\\dst")), hostPath(QStringLiteral("C:\\away")));
    fs::create_directory(hostPath(QStringLiteral("C:\\dst")));
    platform.faults().plugBackIn(QStringLiteral("C:\\dst"));
    job.JobStatus = jsRunning;
    job.WaitForWorker();
    platform.faults().onCall({});
    ASSERT_EQ(job.JobStatus, jsNone);
    EXPECT_TRUE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
    EXPECT_EQ(count(QStringLiteral("ERROR: The destination is not available. ") + kJobFolder), 1);
    EXPECT_EQ(tree(QStringLiteral("C:\\dst")), QStringList());
}

// The destination and the program's temporary and log folders inside the source: over three
// runs every set holds the source once, never a copy of itself.
TEST_F(LostPlacesTest, DestinationInsideTheSourceIsLeftOut) {
    for (const TBackupType type : {btSync, btInc}) {
        SCOPED_TRACE(int(type));
        remove(QStringLiteral("C:\\src"));
        Options.General.PathForTempFiles = QStringLiteral("C:\\src\\work");
        Options.Logging.PathForLogFiles = QStringLiteral("C:\\src\\logs");
        QDir().mkpath(host(QStringLiteral("C:\\src\\work")));
        job.DestinationPath = QStringLiteral("C:\\src\\inside");
        QDir().mkpath(host(job.DestinationPath));
        job.Settings.Backup.BackupType = type;
        job.Settings.Backup.PerformFullBackup_EveryCopies = 10;
        write(QStringLiteral("C:\\src\\a.txt"), "a");
        write(QStringLiteral("C:\\src\\d\\b.txt"), "b");
        for (int i = 0; i < 3; ++i) {
            write(QStringLiteral("C:\\src\\a.txt"), QByteArray::number(i), i + 1);
            run();
            EXPECT_FALSE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
            for (const char* own : {"inside", "work", "logs"})
                EXPECT_EQ(count(QStringLiteral("The folder holds backups or the program's own "
                                               "files and is not backed up: C:\\src\\") +
                                QString::fromUtf8(own)),
                          1)
                    << own;
        }
        const QString jobFolder = QStringLiteral("C:\\src\\inside\\Docs");
        const QStringList expected = {QStringLiteral("src\\"), QStringLiteral("src\\a.txt"),
                                      QStringLiteral("src\\d\\"), QStringLiteral("src\\d\\b.txt")};
        if (type == btSync) {
            EXPECT_EQ(tree(jobFolder), expected);
        } else {
            QStringList sets =
                QDir(host(jobFolder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            ASSERT_EQ(sets.size(), 3);
            QStringList first = tree(jobFolder + QLatin1Char('\\') + sets.first());
            first.removeIf([](const QString& e) { return e.endsWith(QLatin1String(".kwl")); });
            EXPECT_EQ(first, expected);
            for (const QString& set : sets)
                for (const QString& entry : tree(jobFolder + QLatin1Char('\\') + set))
                    EXPECT_FALSE(entry.startsWith(QLatin1String("src\\inside")) ||
                                 entry.startsWith(QLatin1String("src\\work")) ||
                                 entry.startsWith(QLatin1String("src\\logs")))
                        << entry.toStdString();
        }
        remove(QStringLiteral("C:\\src"));
        job.LogList.clear();
    }
}

TEST(SourceHoldingDestinationTest, FindsTheSourceThatHoldsTheDestination) {
    TestPlatform platform;
    QDir().mkpath(platform.host(QStringLiteral("C:\\home\\ann\\Backups")));
    QDir().mkpath(platform.host(QStringLiteral("C:\\home\\ann2")));
    const IFileSystem& fs = *platform.platform().fileSystem;
    struct Case {
        const char* source;
        const char* destination;
        const char* holder;
    };
    const Case cases[] = {
        {"C:\\home\\ann\\*", "C:\\home\\ann\\Backups", "C:\\home\\ann"},
        {"C:\\home\\ann\\*", "C:\\HOME\\Ann\\not yet made\\", "C:\\home\\ann"},
        {"C:\\home\\ann\\*", "C:\\home\\ann", "C:\\home\\ann"},
        {"C:\\*", "C:\\home\\ann\\Backups", "C:\\"},
        {"C:\\home\\ann\\*", "C:\\home\\ann2", ""},
        {"C:\\home\\ann\\Backups\\*", "C:\\home\\ann", ""},
        {"C:\\home\\ann\\file.txt", "C:\\home\\ann\\Backups", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(SourceHoldingDestination(fs, {QString::fromUtf8(c.source)},
                                           QString::fromUtf8(c.destination)),
                  QString::fromUtf8(c.holder));
    }
    // A folder reached under another name (a link to it) is the same folder.
    fs::create_directory_symlink(
        QFile::encodeName(platform.host(QStringLiteral("C:\\home\\ann"))).toStdString(),
        QFile::encodeName(platform.host(QStringLiteral("C:\\ann-link"))).toStdString());
    EXPECT_EQ(SourceHoldingDestination(fs, {QStringLiteral("C:\\ann-link\\*")},
                                       QStringLiteral("C:\\home\\ann\\Backups")),
              QStringLiteral("C:\\ann-link"));
}

// A set whose run was stopped after it had copied its lists, and before it saved the
// catalogue, is never taken for a restore point when the catalogue is read from its previous
// version or rebuilt from the sets.
TEST_F(LostPlacesTest, UnfinishedSetIsNeverARestorePoint) {
    job.Settings.Backup.BackupType = btInc;
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    write(QStringLiteral("C:\\src\\a.txt"), "A", 5);
    run();
    write(QStringLiteral("C:\\src\\a.txt"), "AA", 10);
    // The catalogue cannot be stored: its current file has just become the previous version.
    platform.faults().onCall([this](FsOp op, const QString& path, const QString&) {
        if (op == FsOp::MoveFile && path.endsWith(QLatin1String("Docs.bmj")))
            platform.faults().failAlways(FsOp::CopyFile, QStringLiteral("C:\\dst\\Docs.bmj"), 112);
    });
    run();
    platform.faults().onCall({});
    platform.faults().clear();
    ASSERT_TRUE(job.LastJobResult.Cancelled);
    ASSERT_EQ(setFolders().size(), 3);
    ASSERT_TRUE(exists(lastSet() + QStringLiteral("\\_rf.kwl")));
    ASSERT_EQ(kwl(kJobFolder + QStringLiteral("\\_startflag.kwl")), QStringList{setName(2, false)});

    const QStringList completed = {QStringLiteral("Incremental)"), setName(0, true),
                                   setName(1, false)};
    EXPECT_EQ(RebuildCatalogue(job, kJobFolder).MainBackupList, completed);
    job.OptionsToJobOptions();
    const TStorageCatalogue read =
        ReadStorageCatalogue(job, kJobFolder, QStringLiteral("C:\\tmp\\Docs.bmj"));
    EXPECT_EQ(read.Source, TStorageCatalogue::Previous);
    EXPECT_EQ(read.Catalogue.MainBackupList, completed);
}

} // namespace
} // namespace zembra::test
