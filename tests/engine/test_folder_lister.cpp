#include "engine/uFolderLister.h"
#include "platform/Platform.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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
