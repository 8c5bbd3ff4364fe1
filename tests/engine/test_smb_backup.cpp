// Backups to and restores from a network share that the SMB client reaches on a real Samba
// server, started by the test on the loopback address.
#include "engine/uStorageCatalogue.h"
#include "platform/Clock.h"
#include "platform/Shares.h"
#include "tests/engine/BackupFixture.h"
#include "tests/support/DeepTree.h"
#include "tests/support/SambaServer.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zembra::test {
namespace {

const QString kShare = QStringLiteral("\\\\nas\\backup");

class SmbBackupTest : public BackupFixture {
protected:
    void SetUp() override {
        BackupFixture::SetUp();
        ASSERT_TRUE(server.start())
            << "the test's Samba server did not start: " << server.error().toStdString();
        ASSERT_TRUE(platform.shares().addShare(kShare, server.shareUrl()));
        // S: shows the share's folder on the host, to look at what the server holds.
        platform.platform().drives = DriveTable(
            {{QLatin1Char('C'), platform.root()}, {QLatin1Char('S'), server.shareFolder()}});
        job.DestinationType = dtNetwork;
        job.DestinationPath = kShare;
        job.Destination_NetworkUsername = server.user();
        job.Destination_NetworkPassword = server.password();
        job.Settings.Backup.BackupType = btInc;
        job.Settings.Backup.PerformFullBackup_EveryCopies = 100;
        job.Settings.Backup.NumberFullCopiesToKeep = 0;
    }

    void restoreNewest(const QString& out) {
        QDir().mkpath(host(out));
        platform.ui().folderAnswer = out;
        platform.ui().onChoose = [this] {
            platform.ui().pointAnswer = int(platform.ui().shownPoints.last().size()) - 1;
        };
        job.Restore();
        job.WaitForWorker();
        ASSERT_EQ(job.JobStatus, jsNone);
    }

    // Every file below the share's folder whose name marks an unfinished copy.
    QStringList partFiles() const {
        QStringList found;
        QDirIterator it(server.shareFolder(), {QStringLiteral("*.zembra-*")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // Runs `action` on a thread of its own once `ready` holds, while the job runs.
    std::thread when(std::function<bool()> ready, std::function<void()> action) {
        return std::thread([ready = std::move(ready), action = std::move(action), this] {
            while (!ready()) {
                if (m_runEnded)
                    return;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            action();
        });
    }
    void runWith(std::thread& watcher) {
        m_runEnded = false;
        job.Backup();
        job.WaitForWorker();
        m_runEnded = true;
        watcher.join();
        platform.clock().advanceMs(60000);
    }

    QString logText() const { return log().join(QLatin1Char('\n')); }

    // A file under a host folder by its raw name bytes, which need be no valid UTF-8.
    static void writeRaw(const std::filesystem::path& folder, const std::string& name,
                         const std::string& content) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    // Every file below a host folder by its raw relative name, with its content.
    static std::map<std::string, std::string> rawState(const std::filesystem::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[std::filesystem::relative(entry.path(), folder).string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    std::filesystem::path hostPath(const QString& path) const {
        return std::filesystem::path(QFile::encodeName(host(path)).toStdString());
    }

    SambaServer server;
    std::atomic<bool> m_runEnded{false};
};

TEST_F(SmbBackupTest, FullAndIncrementalToTheShareRestoreByteIdentical) {
    QByteArray large(5 << 20, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7919 % 251);
    write(QStringLiteral("C:\\src\\a.txt"), "a1");
    write(QStringLiteral("C:\\src\\empty.txt"), "");
    write(QStringLiteral("C:\\src\\deep\\er\\large.bin"), large, 3);
    write(QStringLiteral("C:\\src\\gone\\g.txt"), "g1");
    run();
    ASSERT_FALSE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();
    const QString full = QStringLiteral("S:\\Docs\\") + setName(0, true);
    EXPECT_EQ(state(full + QStringLiteral("\\src")), state(QStringLiteral("C:\\src")));

    write(QStringLiteral("C:\\src\\a.txt"), "a2 changed", 5);
    write(QStringLiteral("C:\\src\\new.txt"), "n2", 6);
    remove(QStringLiteral("C:\\src\\gone"));
    run();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();
    const QString incremental = QStringLiteral("S:\\Docs\\") + setName(1, false);
    EXPECT_EQ(tree(incremental + QStringLiteral("\\src")),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("new.txt")}));

    restoreNewest(QStringLiteral("C:\\out"));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();
    EXPECT_EQ(state(QStringLiteral("C:\\out\\src")), state(QStringLiteral("C:\\src")));
    EXPECT_EQ(QFileInfo(host(QStringLiteral("C:\\out\\src\\deep\\er\\large.bin"))).lastModified(),
              kBaseTime.addSecs(180));
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
    // The credentials went to the server, never into the run's texts.
    EXPECT_FALSE(logText().contains(server.password()));
}

TEST_F(SmbBackupTest, RefusedConnectionsEndTheRunWithTheirMessage) {
    ASSERT_TRUE(
        platform.shares().addShare(QStringLiteral("\\\\nas\\nosuch"),
                                   QStringLiteral("smb://127.0.0.1:%1/nosuch").arg(server.port())));
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    const struct {
        QString path;
        QString password;
        QString expected;
    } cases[] = {
        {kShare, QStringLiteral("wrong"),
         QStringLiteral("ERROR: Invalid password: The specified network password is not "
                        "correct.")},
        {QStringLiteral("\\\\nas\\nosuch"), server.password(),
         QStringLiteral("ERROR: Bad network Name: The network name cannot be found.")},
    };
    for (const auto& c : cases) {
        job.DestinationPath = c.path;
        job.Destination_NetworkPassword = c.password;
        run();
        EXPECT_TRUE(job.LastJobResult.Cancelled);
        EXPECT_EQ(count(c.expected), 1) << logText().toStdString();
        EXPECT_FALSE(logText().contains(c.password));
        EXPECT_FALSE(exists(QStringLiteral("S:\\Docs")));
    }
}

TEST_F(SmbBackupTest, AServerThatGoesAwayIsRetriedThenTheRunCancelsAndTheNextRecovers) {
    Options.Processing.IfDestinationNotAvailable_Retry_Times = 2;
    Options.Processing.IfDestinationNotAvailable_Wait_Sec = 5;
    Options.Processing.IfDestinationNotAvailable_Then = 0;
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("C:\\src\\d%1\\f%2.txt").arg(i % 10).arg(i), QByteArray::number(i));
    std::thread stopper =
        when([this] { return job.CurrentBackupFilesProcessed >= 40; }, [this] { server.stop(); });
    runWith(stopper);
    EXPECT_TRUE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_EQ(count(QStringLiteral("Retry after 5 seconds.")), 2) << logText().toStdString();
    EXPECT_TRUE(logHas(QStringLiteral(
        "The job will be cancelled because destination is not accepting the file.")));
    EXPECT_EQ(count(QStringLiteral("Backup is cancelled.")), 1);

    ASSERT_TRUE(server.start()) << server.error().toStdString();
    run();
    EXPECT_FALSE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();
    restoreNewest(QStringLiteral("C:\\out"));
    EXPECT_EQ(state(QStringLiteral("C:\\out\\src")), state(QStringLiteral("C:\\src")));
}

// The job folder on the share replaced during the run (moved away, an empty one made in its
// place): the share tells the folder by its file number, and the run ends with an error and
// writes nothing into the new folder.
TEST_F(SmbBackupTest, AJobFolderReplacedOnTheShareEndsTheRun) {
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("C:\\src\\d%1\\f%2.txt").arg(i % 10).arg(i), QByteArray::number(i));
    std::thread replacer = when([this] { return job.CurrentBackupFilesProcessed >= 20; },
                                [this] {
                                    const QString docs =
                                        server.shareFolder() + QStringLiteral("/Docs");
                                    QDir().rename(docs, docs + QStringLiteral("-away"));
                                    QDir().mkpath(docs);
                                });
    runWith(replacer);
    EXPECT_TRUE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_EQ(count(QStringLiteral("ERROR: The destination is not available. ") + kShare +
                    QStringLiteral("\\Docs")),
              1)
        << logText().toStdString();
    EXPECT_EQ(tree(QStringLiteral("S:\\Docs")), QStringList());
}

TEST_F(SmbBackupTest, ACancelDuringALargeCopyLeavesNoFileBehind) {
    QFile big(host(QStringLiteral("C:\\src\\big.bin")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    const QByteArray block(1 << 20, 'b');
    for (int i = 0; i < 256; ++i)
        big.write(block);
    big.close();
    std::thread canceller = when(
        [this] {
            return job.CurrentFileOperationType == atCopyFromLocalToRemoteFile &&
                   job.CurrentFileOperationProgress > 0;
        },
        [this] { job.Cancel(); });
    runWith(canceller);
    EXPECT_TRUE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_EQ(count(QStringLiteral("Backup is cancelled.")), 1);
    QDirIterator it(server.shareFolder(), {QStringLiteral("big.bin*")}, QDir::Files,
                    QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

// Names any Linux desktop has but a share cannot hold as they are: stored in the form Windows
// clients use (U+F000 plus the character) and given back byte for byte.
TEST_F(SmbBackupTest, NamesTheShareCannotHoldAsTheyAreBackUpAndRestoreByteIdentical) {
    Options.Processing.IfDestinationNotAvailable_Retry_Times = 5;
    Options.Processing.IfDestinationNotAvailable_Wait_Sec = 60;
    const std::filesystem::path src = hostPath(QStringLiteral("C:\\src"));
    const std::string odd[] = {"a\"b.txt",     "10:30 notes.txt",   "q?.txt",  "<x>|y",
                               "ends in dot.", "ends in blank ",    "ctl\x01", "back\\slash",
                               "star*",        "bad \xff\xfe utf-8"};
    for (const std::string& name : odd) {
        writeRaw(src / "sub", name, "content of " + name);
        writeRaw(src / ("dir " + name), "inside.txt", name);
    }
    for (int i = 0; i < 300; ++i)
        writeRaw(src / ("d" + std::to_string(i % 10)), "f" + std::to_string(i) + ".txt",
                 std::to_string(i));
    run();
    EXPECT_FALSE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();
    EXPECT_EQ(platform.clock().slept, 0);
    // On the server, the mapped form: a Windows client sees the same names.
    EXPECT_TRUE(QFileInfo::exists(server.shareFolder() + QStringLiteral("/Docs/") +
                                  setName(0, true) + QStringLiteral("/src/sub/a") + QChar(0xF022) +
                                  QStringLiteral("b.txt")));

    writeRaw(src / "sub", "10:30 notes.txt", "changed");
    run();
    EXPECT_FALSE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();
    EXPECT_EQ(tree(QStringLiteral("S:\\Docs\\") + setName(1, false) + QStringLiteral("\\src")),
              (QStringList{QStringLiteral("sub\\"), QStringLiteral("sub\\10") + QChar(0xF03A) +
                                                        QStringLiteral("30 notes.txt")}));

    restoreNewest(QStringLiteral("C:\\out"));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();
    EXPECT_EQ(rawState(hostPath(QStringLiteral("C:\\out\\src"))), rawState(src));
}

// A share that refuses one name: that file is one error naming it, at once, and the rest is in
// the set.
class SmbVetoBackupTest : public SmbBackupTest {
protected:
    SmbVetoBackupTest() { server.setShareOptions(QStringLiteral("veto files = /vetoed.txt/\n")); }
};

TEST_F(SmbVetoBackupTest, ANameTheShareRefusesIsOneErrorAndTheRunGoesOn) {
    Options.Processing.IfDestinationNotAvailable_Retry_Times = 5;
    Options.Processing.IfDestinationNotAvailable_Wait_Sec = 60;
    write(QStringLiteral("C:\\src\\sub\\vetoed.txt"), "v");
    for (int i = 0; i < 30; ++i)
        write(QStringLiteral("C:\\src\\sub\\f%1.txt").arg(i), QByteArray::number(i));
    run();
    EXPECT_FALSE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_EQ(platform.clock().slept, 0) << logText().toStdString();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1) << logText().toStdString();
    EXPECT_EQ(log()
                  .filter(QStringLiteral("ERROR: The destination does not accept the file: "
                                         "C:\\src\\sub\\vetoed.txt ("))
                  .size(),
              1)
        << logText().toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("is finished with errors.")));
    EXPECT_EQ(
        tree(QStringLiteral("S:\\Docs\\") + setName(0, true) + QStringLiteral("\\src\\sub")).size(),
        30);
}

// A restore from the share into a folder deep enough that its files lie beyond the path the host
// takes whole: the tree on the share stays within what the server reaches on its own disk.
TEST_F(SmbBackupTest, ARestoreIntoAPathLongerThanTheHostTakesWholeIsByteIdentical) {
    const QByteArrayList folders = DeepFolderNames(19, 200); // 3,819 bytes below the source
    const QByteArray source = QFile::encodeName(host(QStringLiteral("C:\\src")));
    ASSERT_TRUE(WriteDeepFile(source, folders, "deep.txt", "deep 1"));
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    EXPECT_FALSE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();
    ASSERT_TRUE(WriteDeepFile(source, folders, "deep.txt", "deep 2, longer"));
    run();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();

    const QString out = QStringLiteral("C:\\out\\") + QString(200, QLatin1Char('o')) +
                        QLatin1Char('\\') + QString(200, QLatin1Char('p'));
    const QByteArray outHost = QFile::encodeName(host(out));
    ASSERT_GT(outHost.size() + 19 * 201 + 14, PATH_MAX);
    restoreNewest(out);
    EXPECT_FALSE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();
    EXPECT_EQ(ReadDeepFile(outHost + "/src", folders, "deep.txt"), "deep 2, longer");
    EXPECT_EQ(read(out + QStringLiteral("\\src\\a.txt")), "a");
    for (const QString& folder : {host(QStringLiteral("C:\\src")), host(QStringLiteral("C:\\out")),
                                  server.shareFolder() + QStringLiteral("/Docs")})
        RemoveDeepTree(QFile::encodeName(folder));
}

// A folder of a set deeper than the server reaches on its own disk cannot be listed: the check
// names it, and the restore of the set goes on without it.
TEST_F(SmbBackupTest, ASetFolderBeyondTheServersReachLeavesTheRestOfTheSetRestorable) {
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    write(QStringLiteral("C:\\src\\d\\b.txt"), "b");
    run();
    ASSERT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();
    const QByteArray set =
        QFile::encodeName(server.shareFolder()) + "/Docs/" + QFile::encodeName(setName(0, true));
    ASSERT_TRUE(WriteDeepFile(set + "/src/d", DeepFolderNames(22, 200), "x.txt", "x"));

    restoreNewest(QStringLiteral("C:\\out"));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << logText().toStdString();
    EXPECT_EQ(read(QStringLiteral("C:\\out\\src\\a.txt")), "a");
    EXPECT_EQ(read(QStringLiteral("C:\\out\\src\\d\\b.txt")), "b");

    const TStorageConnection connection = job.ConnectToStorage();
    ASSERT_TRUE(connection.Connected()) << connection.Error.toStdString();
    const QStringList findings =
        CheckStorage(job, connection.JobFolder, QStringLiteral("C:\\tmp\\check.bmj")).Findings;
    job.DisconnectFromStorage();
    EXPECT_TRUE(std::any_of(findings.cbegin(), findings.cend(), [](const QString& finding) {
        return finding.startsWith(
                   QStringLiteral("Unable to read the directory: \\\\nas\\backup\\Docs\\")) &&
               finding.contains(QStringLiteral("\\src\\d\\a0xx"));
    })) << findings.join(u'\n').toStdString();
    RemoveDeepTree(set + "/src/d/" + DeepFolderNames(1, 200).first());
}

// A 5,000-byte path is beyond what the server reaches on its own disk: the file is one error
// line that names it, the run goes on, and the restore gives everything else.
TEST_F(SmbBackupTest, APathBeyondTheServersReachIsOneErrorLineAndTheRunGoesOn) {
    const QByteArrayList folders = DeepFolderNames(25, 200);
    const QByteArray source = QFile::encodeName(host(QStringLiteral("C:\\src")));
    ASSERT_TRUE(WriteDeepFile(source, folders, "deep.txt", "deep"));
    write(QStringLiteral("C:\\src\\a.txt"), "a");
    run();
    EXPECT_FALSE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("Retry after")));
    const QStringList errors = log().filter(QStringLiteral("ERROR:"));
    ASSERT_EQ(errors.size(), 1) << logText().toStdString();
    // The first folder the server cannot hold is the one refused; nothing below it is tried.
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("ERROR: The destination does not accept the "
                                                    "directory: \\\\nas\\backup\\Docs\\")) &&
                errors[0].endsWith(QStringLiteral(" (File name too long)")))
        << errors[0].toStdString();
    restoreNewest(QStringLiteral("C:\\out"));
    EXPECT_FALSE(job.LastJobResult.Cancelled) << logText().toStdString();
    EXPECT_EQ(read(QStringLiteral("C:\\out\\src\\a.txt")), "a");
    for (const QString& folder : {host(QStringLiteral("C:\\src")), host(QStringLiteral("C:\\out")),
                                  server.shareFolder() + QStringLiteral("/Docs")})
        RemoveDeepTree(QFile::encodeName(folder));
}

} // namespace
} // namespace zembra::test
