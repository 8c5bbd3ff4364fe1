#include "engine/uFolderLister.h"
#include "engine/uReadAhead.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace zembra;

namespace {

// A tree of `fanOut` folders per level, `depth` levels deep, with a few files in each folder.
void MakeTree(const QString& host, int depth, int fanOut) {
    QDir().mkpath(host);
    for (int f = 0; f < 3; ++f) {
        QFile file(host + QStringLiteral("/f%1.txt").arg(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(f, 'x'));
    }
    if (depth > 0)
        for (int d = 0; d < fanOut; ++d)
            MakeTree(host + QStringLiteral("/D%1").arg(d), depth - 1, fanOut);
}

QStringList Names(const std::vector<DirectoryEntry>& entries) {
    QStringList names;
    for (const DirectoryEntry& e : entries)
        names << e.name + (e.isDirectory() ? QStringLiteral("\\") : QString());
    return names;
}

std::vector<DirectoryEntry> ListedAlone(const QString& folder) {
    std::vector<DirectoryEntry> entries;
    Platform::current().fileSystem->listDirectory(
        folder, [&entries](const DirectoryEntry& e) { entries.push_back(e); });
    TFolderLister::Sort(entries);
    return entries;
}

// Walks depth first as the backup does, going down where `descend` says, and checks every
// listing against the folder listed on its own. Gives the folders it asked for.
QStringList Walk(TFolderLister& lister, const QString& folder,
                 const std::function<bool(const QString&)>& descend) {
    QStringList asked{folder};
    std::vector<DirectoryEntry> entries;
    EXPECT_FALSE(lister.List(folder, entries).failed()) << folder.toStdString();
    EXPECT_EQ(Names(entries), Names(ListedAlone(folder))) << folder.toStdString();
    for (const DirectoryEntry& e : entries) {
        const QString child = folder + e.name + QLatin1Char('\\');
        if (e.isDirectory() && descend(child))
            asked += Walk(lister, child, descend);
    }
    return asked;
}

class FolderListerTest : public ::testing::Test {
protected:
    FolderListerTest() { MakeTree(tp.host(kRoot), 3, 4); }

    static inline const QString kRoot = QStringLiteral("C:\\t\\");
    test::TestPlatform tp;
};

} // namespace

TEST_F(FolderListerTest, GivesEveryFolderInWalkOrderWhateverTheRoomAhead) {
    const auto everywhere = [](const QString&) { return true; };
    ASSERT_TRUE(Platform::current().fileSystem->listsConcurrently());
    std::function<QStringList(const QString&)> walkAlone = [&](const QString& folder) {
        QStringList asked{folder};
        for (const DirectoryEntry& e : ListedAlone(folder))
            if (e.isDirectory())
                asked += walkAlone(folder + e.name + QLatin1Char('\\'));
        return asked;
    };
    const QStringList alone = walkAlone(kRoot);
    ASSERT_EQ(alone.size(), 1 + 4 + 16 + 64);
    // No room ahead at all, a little, and plenty: the listings and their order stay the same.
    for (const qsizetype room : {0, 5, 65536}) {
        TFolderLister lister(
            *Platform::current().fileSystem,
            [](const QString&, const DirectoryEntry&) { return true; }, room);
        lister.Start(kRoot);
        EXPECT_EQ(Walk(lister, kRoot, everywhere), alone) << "room " << room;
    }
}

TEST_F(FolderListerTest, AWalkThatPassesFoldersByOrGoesWhereTheListerDoesNotStillGetsTrueListings) {
    // The lister leaves out D1 everywhere; the walk skips every D2 but goes into D1 anyway,
    // which is then listed when asked.
    TFolderLister lister(
        *Platform::current().fileSystem,
        [](const QString&, const DirectoryEntry& e) { return e.name != QStringLiteral("D1"); }, 7);
    lister.Start(kRoot);
    const QStringList asked = Walk(lister, kRoot, [](const QString& folder) {
        return !folder.endsWith(QStringLiteral("\\D2\\"));
    });
    EXPECT_EQ(asked.size(), 1 + 3 + 9 + 27);

    // A folder outside the tree, and one that is not there.
    std::vector<DirectoryEntry> entries;
    EXPECT_FALSE(lister.List(kRoot + QStringLiteral("D3\\"), entries).failed());
    EXPECT_EQ(Names(entries), Names(ListedAlone(kRoot + QStringLiteral("D3\\"))));
    EXPECT_TRUE(lister.List(QStringLiteral("C:\\missing\\"), entries).failed());
    EXPECT_TRUE(entries.empty());
}

TEST_F(FolderListerTest, StopsCleanlyInTheMiddleOfAWalk) {
    for (const qsizetype room : {0, 65536}) {
        TFolderLister lister(
            *Platform::current().fileSystem,
            [](const QString&, const DirectoryEntry&) { return true; }, room);
        lister.Start(kRoot);
        std::vector<DirectoryEntry> entries;
        EXPECT_FALSE(lister.List(kRoot, entries).failed());
        EXPECT_FALSE(lister.List(kRoot + QStringLiteral("D0\\"), entries).failed());
        // The walk is cancelled here: the lister goes with it, its threads joined.
    }
}

// The files ahead of a copy are read on other threads: each once at most, never further than
// the window ahead of the copy; and the threads end with the copy, wherever it stops. The paths
// are known from the start (a restore's list), or come a folder at a time as a walk lists them.
TEST(ReadAheadTest, ReadsEachFileOnceWithinTheWindowAheadOfTheCopy) {
    QStringList paths;
    for (int i = 0; i < 2000; ++i)
        paths << QString::number(i);
    for (const bool streamed : {false, true}) {
        for (const qsizetype stopAt : {qsizetype(0), qsizetype(700), qsizetype(2000)}) {
            std::mutex mutex;
            std::atomic<qsizetype> reached{0};
            std::vector<int> reads(std::size_t(paths.size()), 0);
            bool outside = false;
            {
                const TReadAhead::TRead read = [&](const QString& path) {
                    const qsizetype i = path.toLongLong();
                    const std::lock_guard lock(mutex);
                    ++reads[std::size_t(i)];
                    outside = outside || i >= reached + 128;
                };
                TReadAhead ahead =
                    streamed ? TReadAhead(read, 128, 3) : TReadAhead(read, paths, 128, 3);
                for (qsizetype i = 0; i < stopAt; ++i) {
                    if (streamed && i % 20 == 0)
                        for (qsizetype k = i; k < i + 20; ++k)
                            ahead.Add(paths[k]);
                    reached = i;
                    ahead.Reached(i);
                    if (i % 100 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            const std::lock_guard lock(mutex);
            EXPECT_FALSE(outside) << stopAt << streamed;
            EXPECT_LE(*std::max_element(reads.begin(), reads.end()), 1) << stopAt << streamed;
            // The copy was given a head start: much of what it reached was read before it.
            if (stopAt == 2000) {
                EXPECT_GT(std::count(reads.begin(), reads.end(), 1), 100) << streamed;
            }
        }
    }
}

// Reading ahead never opens what is not a regular file: a FIFO would block the thread.
TEST_F(FolderListerTest, PrefetchLeavesFifosAndMissingFilesAlone) {
    const QString fifo = kRoot + QStringLiteral("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(tp.host(fifo)).constData(), 0600), 0);
    const IFileSystem& fs = *Platform::current().fileSystem;
    fs.prefetch(fifo); // would hang here if it were opened for reading
    fs.prefetch(kRoot + QStringLiteral("missing.txt"));
    fs.prefetch(kRoot + QStringLiteral("f2.txt"));
    EXPECT_TRUE(QFile::exists(tp.host(fifo)));
}
