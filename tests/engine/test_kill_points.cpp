// A run killed at any point leaves the storage in a state the next run mends: no set folder
// that no list names stays behind, and every listed restore point restores what its run saw.
// A kill is the storage as it was at that moment: the file system's call hook copies the
// destination away just before the chosen operation, and the copy replaces the destination
// once the run has ended.
#include "engine/uCatalogue.h"
#include "platform/Clock.h"
#include "tests/engine/BackupFixture.h"

#include <filesystem>
#include <map>
#include <memory>

namespace zembra::test {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<QString, QByteArray>;

class KillPointTest : public BackupFixture {
protected:
    void SetUp() override {
        BackupFixture::SetUp();
        job.Settings.Backup.BackupType = btInc;
        job.Settings.Backup.PerformFullBackup_EveryCopies = 1;
        job.Settings.Backup.NumberFullCopiesToKeep = 2;
        Options.Processing.RemovePreviousBackupIfCancelled = true;
        for (int i = 0; i < 4; ++i)
            write(QStringLiteral("C:\\src\\f%1.txt").arg(i), QByteArray(1000 + i, char('a' + i)));
    }

    fs::path hostPath(const QString& windowsPath) const {
        return fs::path(QFile::encodeName(host(windowsPath)).toStdString());
    }

    // The sources as a run sees them now.
    Tree sources() const { return state(QStringLiteral("C:\\src")); }

    // Changes the sources a little, as between two runs.
    void change(int run) {
        write(QStringLiteral("C:\\src\\f%1.txt").arg(run % 4), QByteArray::number(run), run + 10);
        write(QStringLiteral("C:\\src\\new%1.txt").arg(run), QByteArray(run + 1, 'n'), run + 10);
        if (run > 1)
            remove(QStringLiteral("C:\\src\\new%1.txt").arg(run - 2));
    }

    // One run whose storage is set back to the moment just before the first call that `at`
    // picks; false when no call matched.
    bool killedRun(const std::function<bool(FsOp, const QString&, const QString&)>& at) {
        const fs::path snapshot = hostPath(QStringLiteral("C:\\snapshot"));
        fs::remove_all(snapshot);
        bool taken = false;
        platform.faults().onCall([&](FsOp op, const QString& path, const QString& other) {
            if (taken || !at(op, path, other))
                return;
            taken = true;
            fs::copy(hostPath(QStringLiteral("C:\\dst")), snapshot,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        });
        const TJobResult before = job.LastJobResult;
        const QStringList logsBefore = job.LogList;
        run();
        platform.faults().onCall({});
        if (!taken)
            return false;
        fs::remove_all(hostPath(QStringLiteral("C:\\dst")));
        fs::rename(snapshot, hostPath(QStringLiteral("C:\\dst")));
        // A killed run saves neither its log nor the job file.
        job.LogList = logsBefore;
        job.LastJobResult.StartTime = before.StartTime;
        return true;
    }

    // Every point of the catalogue restores what its run saw; no set folder is left unlisted.
    void expectEveryPointWhole(const std::map<QString, Tree>& seen) {
        const QStringList sets = catalogue().MainBackupList.mid(1);
        QStringList folders = setFolders();
        folders.removeIf([](const QString& f) { return f.endsWith(QLatin1String(" CANCELED")); });
        EXPECT_EQ(folders, sets) << log().join(u'\n').toStdString();
        for (int point = 0; point < sets.size(); ++point) {
            SCOPED_TRACE(sets[point].toStdString());
            const QString out = QStringLiteral("C:\\out%1").arg(point);
            remove(out);
            QDir().mkpath(host(out));
            platform.ui().folderAnswer = out;
            platform.ui().pointAnswer = point;
            job.Restore();
            job.WaitForWorker();
            EXPECT_EQ(job.LastJobResult.ErrorsCount, 0) << log().join(u'\n').toStdString();
            const Tree restored = state(out + QStringLiteral("\\src"));
            const auto expected = seen.find(sets[point].left(19));
            ASSERT_NE(expected, seen.end());
            EXPECT_EQ(restored, expected->second);
            platform.clock().advanceMs(60000);
        }
    }
};

bool isSetPath(const QString& path) {
    return path.contains(QLatin1String("C:\\dst\\Docs\\2026-"));
}

TEST_F(KillPointTest, EveryKillIsMendedByTheNextRun) {
    struct Point {
        const char* name;
        std::function<bool(FsOp, const QString&, const QString&)> at;
    };
    const Point points[] = {
        {"before the start flag",
         [](FsOp op, const QString&, const QString& to) {
             return op == FsOp::CopyFile && to.endsWith(kStartFlagFile);
         }},
        {"after the start flag, before the set folder",
         [](FsOp op, const QString& path, const QString&) {
             return (op == FsOp::CreateDirectory || op == FsOp::CreateDirectoryTree) &&
                    isSetPath(path) && !path.mid(12).contains(QLatin1Char('\\'));
         }},
        {"in the middle of the copies",
         [copies = std::make_shared<int>(0)](FsOp op, const QString& from, const QString&) {
             // Every run copies at least a changed and a new file: the second of them.
             return op == FsOp::CopyFile && from.startsWith(QLatin1String("C:\\src\\")) &&
                    ++*copies == 2;
         }},
        {"after the set lists, before the catalogue",
         [](FsOp op, const QString& path, const QString&) {
             return op == FsOp::MoveFile && path.endsWith(QLatin1String("Docs.bmj"));
         }},
        {"while the catalogue is written",
         [](FsOp op, const QString&, const QString& to) {
             return op == FsOp::CopyFile && to.endsWith(QLatin1String("Docs.bmj"));
         }},
        {"after the catalogue, before the flag is removed",
         [](FsOp op, const QString& path, const QString&) {
             return op == FsOp::DeleteFile && path.endsWith(kStartFlagFile);
         }},
        {"while the old sets are removed",
         [](FsOp op, const QString& path, const QString&) {
             return (op == FsOp::ForceDelete || op == FsOp::RemoveDirectoryTree) && isSetPath(path);
         }},
    };
    std::map<QString, Tree> seen;
    int runs = 0;
    auto normalRun = [&] {
        change(runs++);
        seen[QStringLiteral("2026-12-07 10;%1;07")
                 .arg(platform.clock().now().time().minute(), 2, 10, QLatin1Char('0'))] = sources();
        run();
        ASSERT_FALSE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
    };
    for (int i = 0; i < 3; ++i)
        normalRun();
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        change(runs++);
        seen[QStringLiteral("2026-12-07 10;%1;07")
                 .arg(platform.clock().now().time().minute(), 2, 10, QLatin1Char('0'))] = sources();
        ASSERT_TRUE(killedRun(point.at));
        normalRun();
        expectEveryPointWhole(seen);
    }
}

// A mirror killed at any point is brought up to date by the next run from the catalogue of the
// last completed run: never copied anew, and matching the sources afterwards, also when a file
// the killed run copied has gone from the sources since. A mirror whose first run was killed
// has no catalogue: it is rebuilt from the mirror's own tree, and every file is copied again.
TEST_F(KillPointTest, KilledMirrorIsMendedWithoutCopyingItAnew) {
    job.Settings.Backup.BackupType = btSync;
    const QString mirror = QStringLiteral("C:\\dst\\Docs\\src");
    const auto secondCopy = [] {
        return [copies = std::make_shared<int>(0)](FsOp op, const QString& from, const QString&) {
            return op == FsOp::CopyFile && from.startsWith(QLatin1String("C:\\src\\")) &&
                   ++*copies == 2;
        };
    };
    const auto listedFiles = [this] {
        QStringList files = catalogue().PreviousLocalFilesList;
        files.sort();
        return files;
    };
    const auto sourceFiles = [this] {
        QStringList files;
        for (const auto& [entry, content] : sources())
            if (!entry.endsWith(QLatin1Char('\\')))
                files << QStringLiteral("src\\") + entry;
        files.sort();
        return files;
    };

    ASSERT_TRUE(killedRun(secondCopy()));
    run();
    EXPECT_EQ(count(QStringLiteral("Copying the file: C:\\src\\f0.txt")), 1);
    EXPECT_EQ(state(mirror), sources());

    struct Point {
        const char* name;
        std::function<bool(FsOp, const QString&, const QString&)> at;
    };
    const Point points[] = {
        {"before the start flag",
         [](FsOp op, const QString&, const QString& to) {
             return op == FsOp::CopyFile && to.endsWith(kStartFlagFile);
         }},
        {"in the middle of the copies", secondCopy()},
        {"in the deletions",
         [](FsOp op, const QString& path, const QString&) {
             return op == FsOp::DeleteFile &&
                    path.startsWith(QLatin1String("C:\\dst\\Docs\\src\\"));
         }},
        {"while the catalogue is written",
         [](FsOp op, const QString&, const QString& to) {
             return op == FsOp::CopyFile && to == QLatin1String("C:\\dst\\Docs.bmj");
         }},
        {"after the catalogue, before the flag is removed",
         [](FsOp op, const QString& path, const QString&) {
             return op == FsOp::DeleteFile && path.endsWith(kStartFlagFile);
         }},
    };
    int runs = 0;
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        // A file the completed run lists and the killed run deletes.
        write(QStringLiteral("C:\\src\\old%1.txt").arg(runs), "o");
        run();
        remove(QStringLiteral("C:\\src\\old%1.txt").arg(runs));
        change(runs);
        ASSERT_TRUE(killedRun(point.at));
        // What the killed run copied may have gone from the sources since, and a copy it
        // deleted (once it had written its flag) may be back in the sources unchanged.
        remove(QStringLiteral("C:\\src\\new%1.txt").arg(runs));
        if (exists(QStringLiteral("C:\\dst\\Docs\\") + kStartFlagFile))
            remove(mirror + QStringLiteral("\\f%1.txt").arg((runs + 2) % 4));
        ++runs;
        run();
        EXPECT_FALSE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
        EXPECT_FALSE(logHas(QStringLiteral("Removing the full directory")));
        EXPECT_EQ(state(mirror), sources()) << log().join(u'\n').toStdString();
        EXPECT_EQ(listedFiles(), sourceFiles());
    }

    // Killed, and then the source is not there: the mirror keeps all it holds.
    change(runs);
    ASSERT_TRUE(killedRun(secondCopy()));
    const Tree held = state(mirror);
    remove(QStringLiteral("C:\\src"));
    run();
    EXPECT_EQ(state(mirror), held);
    EXPECT_EQ(count(QStringLiteral("ERROR: The source does not exist: C:\\src")), 1);
}

} // namespace
} // namespace zembra::test
