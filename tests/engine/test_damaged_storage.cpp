// Damaged catalogue files and set lists on the storage end either in a correct result or in a
// reported error: never in a finished run with wrong or missing data, never in a damaged file
// written over.
#include "engine/uCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uStorageCatalogue.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "tests/engine/BackupFixture.h"
#include "tests/support/Damage.h"

#include <map>

namespace zembra::test {
namespace {

using Tree = std::map<QString, QByteArray>;

class DamagedStorageTest : public BackupFixture {
protected:
    void SetUp() override {
        BackupFixture::SetUp();
        job.Settings.Backup.BackupType = btInc;
        job.Settings.Backup.PerformFullBackup_EveryCopies = 10;
        job.Settings.Backup.NumberFullCopiesToKeep = 0;
    }

    Tree sources() const {
        Tree result;
        for (const QString& entry : tree(QStringLiteral("C:\\src")))
            if (!entry.endsWith(QLatin1Char('\\')))
                result[entry] = read(QStringLiteral("C:\\src\\") + entry);
        return result;
    }

    // Three runs: a full set and two increments, each seeing other sources.
    void threeRuns() {
        for (int i = 0; i < 3; ++i) {
            write(QStringLiteral("C:\\src\\a.txt"), "a" + QByteArray::number(i), i);
            write(QStringLiteral("C:\\src\\d\\n%1.txt").arg(i), QByteArray(i + 1, 'n'), i);
            m_seen[setFolders().size()] = sources();
            run();
            ASSERT_EQ(job.LastJobResult.ErrorsCount, 0);
        }
    }

    void damage(const QString& path, int kind) {
        const QByteArray bytes = read(path);
        QFile file(host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Damaged(bytes, kind));
    }

    // Restores point `point` into a fresh folder: the files restored.
    Tree restored(int point) {
        const QString out = QStringLiteral("C:\\out");
        remove(out);
        QDir().mkpath(host(out));
        platform.ui().folderAnswer = out;
        platform.ui().pointAnswer = point;
        job.Restore();
        job.WaitForWorker();
        Tree result;
        for (const QString& entry : tree(out + QStringLiteral("\\src")))
            if (!entry.endsWith(QLatin1Char('\\')))
                result[entry] = read(out + QStringLiteral("\\src\\") + entry);
        platform.clock().advanceMs(60000);
        return result;
    }

    QStringList findings() {
        const QString working = QStringLiteral("C:\\tmp\\check.bmj");
        return CheckStorage(job, QStringLiteral("C:\\dst\\Docs"), working).Findings;
    }

    QStringList keptAside() const {
        return QDir(host(QStringLiteral("C:\\dst")))
            .entryList({QStringLiteral("Docs.bmj.damaged *")}, QDir::Files);
    }

    std::map<int, Tree> m_seen; // the sources each point saw, by position
};

TEST_F(DamagedStorageTest, DamagedCatalogueFallsBackToItsPreviousVersion) {
    threeRuns();
    for (int kind = 0; kind < int(std::size(kDamageNames)); ++kind) {
        SCOPED_TRACE(kDamageNames[kind]);
        const QByteArray previous = read(QStringLiteral("C:\\dst\\Docs.bmj.previous"));
        damage(QStringLiteral("C:\\dst\\Docs.bmj"), kind);
        const QByteArray bad = read(QStringLiteral("C:\\dst\\Docs.bmj"));
        EXPECT_TRUE(findings().contains(
            QStringLiteral("The backup catalogue is damaged: C:\\dst\\Docs.bmj")));
        // The points are all there: the previous version and the set it does not list yet.
        for (const auto& [point, expected] : m_seen)
            EXPECT_EQ(restored(point), expected) << point;
        EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);
        EXPECT_TRUE(logHas(QStringLiteral(
            "WARNING: The backup catalogue is damaged; its previous version is used:")));

        // A backup reads the same, makes a full set and keeps the damaged file aside.
        const qsizetype asideBefore = keptAside().size();
        m_seen[setFolders().size()] = sources();
        run();
        EXPECT_FALSE(job.LastJobResult.Cancelled);
        EXPECT_TRUE(logHas(QStringLiteral("Target: full copy of the source.")));
        EXPECT_TRUE(logHas(QStringLiteral("Backup job \"Docs\" is finished with warnings.")));
        ASSERT_EQ(keptAside().size(), asideBefore + 1);
        EXPECT_NE(read(QStringLiteral("C:\\dst\\Docs.bmj")), bad);
        // The version the run built on stays the previous one.
        EXPECT_EQ(read(QStringLiteral("C:\\dst\\Docs.bmj.previous")), previous);
        EXPECT_TRUE(findings().isEmpty()) << findings().join(u'\n').toStdString();
    }
    for (const auto& [point, expected] : m_seen)
        EXPECT_EQ(restored(point), expected) << point;
}

TEST_F(DamagedStorageTest, BothCataloguesDamagedAreRebuiltFromTheSets) {
    threeRuns();
    for (int kind = 0; kind < int(std::size(kDamageNames)); ++kind) {
        SCOPED_TRACE(kDamageNames[kind]);
        damage(QStringLiteral("C:\\dst\\Docs.bmj"), kind);
        damage(QStringLiteral("C:\\dst\\Docs.bmj.previous"), kind);
        const QStringList found = findings();
        EXPECT_TRUE(
            found.contains(QStringLiteral("The backup catalogue is damaged: C:\\dst\\Docs.bmj")));
        EXPECT_TRUE(found.contains(QStringLiteral("The previous version of the backup catalogue is "
                                                  "damaged: C:\\dst\\Docs.bmj.previous")));
        for (const auto& [point, expected] : m_seen)
            EXPECT_EQ(restored(point), expected) << point;
        EXPECT_TRUE(logHas(QStringLiteral("the catalogue is rebuilt from the backup folder")));

        m_seen[setFolders().size()] = sources();
        run();
        EXPECT_FALSE(job.LastJobResult.Cancelled);
        EXPECT_TRUE(logHas(QStringLiteral("Target: full copy of the source.")));
        EXPECT_EQ(catalogue().MainBackupList.size(), qsizetype(m_seen.size()) + 1);
    }
}

TEST_F(DamagedStorageTest, DamagedSetListIsReportedAndMendedByAFullSet) {
    threeRuns();
    const QString newest = QStringLiteral("C:\\dst\\Docs\\") + setFolders().last();
    for (const QString& list : {kCopiedFilesFile, kRemovedFilesFile}) {
        for (int kind = 0; kind < int(std::size(kDamageNames)); ++kind) {
            SCOPED_TRACE(list.toStdString() + ' ' + kDamageNames[kind]);
            const QByteArray good = read(newest + u'\\' + list);
            damage(newest + u'\\' + list, kind);
            EXPECT_FALSE(findings().isEmpty());
            // The point restores whole, and says that something was wrong.
            EXPECT_EQ(restored(2), m_seen[2]);
            EXPECT_GE(job.LastJobResult.ErrorsCount, 1);
            EXPECT_TRUE(logHas(QStringLiteral("Restore job \"Docs\" is finished with errors.")));
            // The next backup does not build on it.
            const int before = int(setFolders().size());
            run();
            EXPECT_TRUE(logHas(QStringLiteral("A full backup is made, so that every restore "
                                              "point stays whole.")));
            ASSERT_EQ(int(setFolders().size()), before + 1);
            EXPECT_TRUE(IsFullSetName(setFolders().last()));
            // Put it back for the next case; the new full set goes.
            write(newest + u'\\' + list, good);
            remove(QStringLiteral("C:\\dst\\Docs\\") + setFolders().last());
            TRemoteCatalogue stored = catalogue();
            stored.MainBackupList.removeLast();
            ASSERT_TRUE(job.SaveRemoteJobFile(QStringLiteral("C:\\dst\\Docs.bmj"), stored));
        }
    }
}

// The ways a set list gets damaged that its format alone cannot always tell: cut at a line end,
// one byte changed in a name, a line appended, emptied. Each is found by the check, and the
// restore reads the set folder instead and ends with errors: never a retry, never a folder the
// backup did not hold, never "finished" with less than the point held.
class SetListDamageTest : public DamagedStorageTest {
protected:
    using State = std::map<QString, QByteArray>;

    // A full set and an increment that changes a file, adds a folder with a file and an empty
    // folder, and removes a file and a folder with its file.
    void twoRuns() {
        Options.Processing.IfDestinationNotAvailable_Retry_Times = 2;
        write(QStringLiteral("C:\\src\\a.txt"), "a0");
        write(QStringLiteral("C:\\src\\old.txt"), "old");
        write(QStringLiteral("C:\\src\\d\\n.txt"), "n");
        write(QStringLiteral("C:\\src\\gone\\g.txt"), "g");
        run();
        write(QStringLiteral("C:\\src\\a.txt"), "a1", 1);
        write(QStringLiteral("C:\\src\\new\\x.txt"), "x", 1);
        QDir().mkpath(host(QStringLiteral("C:\\src\\newempty")));
        remove(QStringLiteral("C:\\src\\old.txt"));
        remove(QStringLiteral("C:\\src\\gone"));
        run();
        ASSERT_EQ(setFolders().size(), 2);
        m_expected = state(QStringLiteral("C:\\src"));
    }

    static QByteArray Damage(const QByteArray& good, const char* how) {
        const QByteArray kMark("\xEF\xBB\xBF");
        const QByteArray how8(how);
        if (how8 == "cut at a line end") {
            const qsizetype last = good.lastIndexOf("\r\n", good.size() - 3);
            return last < 0 ? kMark : good.left(last + 2);
        }
        if (how8 == "one byte changed") {
            QByteArray changed = good;
            const qsizetype at = good.size() > kMark.size() ? kMark.size() : 0;
            changed[at] = char(changed[at] ^ 0x01); // "a" becomes "`"
            return changed;
        }
        if (how8 == "a line appended")
            return good + "src\\extra.txt\r\n";
        return {};
    }

    State restoreNewest() {
        const QString out = QStringLiteral("C:\\out");
        remove(out);
        QDir().mkpath(host(out));
        platform.ui().folderAnswer = out;
        platform.ui().pointAnswer = 1;
        job.Restore();
        job.WaitForWorker();
        platform.clock().advanceMs(60000);
        return state(out + QStringLiteral("\\src"));
    }

    void damageEveryList(bool summed) {
        twoRuns();
        const QString sets[] = {QStringLiteral("C:\\dst\\Docs\\") + setFolders().at(0),
                                QStringLiteral("C:\\dst\\Docs\\") + setFolders().at(1)};
        if (!summed)
            for (const QString& set : sets)
                remove(set + QStringLiteral("\\_sums.kwl"));
        ASSERT_TRUE(findings().isEmpty()) << findings().join(u'\n').toStdString();
        ASSERT_EQ(restoreNewest(), m_expected);
        ASSERT_EQ(job.LastJobResult.ErrorsCount, 0);

        for (const QString& set : sets) {
            for (const QString& list :
                 {kCopiedFilesFile, kCreatedDirsFile, kRemovedFilesFile, kRemovedDirsFile}) {
                const QString path = set + u'\\' + list;
                const QByteArray good = read(path);
                for (const char* how :
                     {"cut at a line end", "one byte changed", "a line appended", "emptied"}) {
                    const QByteArray bad = Damage(good, how);
                    if (bad == good)
                        continue; // an empty list has no line to cut
                    SCOPED_TRACE(path.toStdString() + ": " + how);
                    write(path, bad);
                    const QStringList found = findings();
                    if (summed)
                        EXPECT_TRUE(found.contains(QStringLiteral("The list is damaged: ") + path))
                            << found.join(u'\n').toStdString();
                    else
                        EXPECT_FALSE(found.isEmpty());

                    State expected = m_expected;
                    // A damaged list of removals removes nothing: what it named stays.
                    const bool removals = list == kRemovedFilesFile || list == kRemovedDirsFile;
                    // The increment's file removal took old.txt and its folder removal the folder
                    // "gone" (and g.txt in it, which the file removal took too).
                    if (removals && summed && !TextFileLines(good).isEmpty()) {
                        if (list == kRemovedFilesFile)
                            expected[QStringLiteral("old.txt")] = "old";
                        else
                            expected[QStringLiteral("gone\\")] = QByteArray();
                    }
                    const State restored = restoreNewest();
                    const QString logText = log().join(u'\n');
                    EXPECT_FALSE(logText.contains(QStringLiteral("Retry after")));
                    EXPECT_FALSE(job.LastJobResult.Cancelled) << logText.toStdString();
                    if (summed || !removals) {
                        EXPECT_EQ(restored, expected) << logText.toStdString();
                        EXPECT_TRUE(
                            logHas(QStringLiteral("Restore job \"Docs\" is finished with errors.")))
                            << logText.toStdString();
                    }
                    // Nothing but what the point held, whatever the list said.
                    for (const auto& [entry, content] : restored)
                        EXPECT_TRUE(expected.count(entry) || m_expected.count(entry) ||
                                    entry == QStringLiteral("old.txt") ||
                                    entry == QStringLiteral("gone\\"))
                            << entry.toStdString();
                    write(path, good);
                }
            }
        }
    }

    State m_expected;
};

TEST_F(SetListDamageTest, EveryDamageOfASummedListIsFoundAndTheSetFolderServes) {
    damageEveryList(true);
}

// Sets of older versions have no sums: what they hold, the names in their lists and the sets
// before them tell the damage.
TEST_F(SetListDamageTest, EveryDamageOfAListWithoutSumsIsFound) {
    damageEveryList(false);
}

} // namespace
} // namespace zembra::test
