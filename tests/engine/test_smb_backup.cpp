// Backups to and restores from a network share that the SMB client reaches on a real Samba
// server, started by the test on the loopback address.
#include "tests/engine/BackupFixture.h"
#include "tests/support/SambaServer.h"

#include <atomic>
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

} // namespace
} // namespace zembra::test
