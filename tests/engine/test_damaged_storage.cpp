// Damaged catalogue files and set lists on the storage end either in a correct result or in a
// reported error: never in a finished run with wrong or missing data, never in a damaged file
// written over.
#include "engine/uCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "engine/uStorageCatalogue.h"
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

} // namespace
} // namespace zembra::test
