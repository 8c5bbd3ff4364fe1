#include "engine/uFileVersions.h"
#include "tests/engine/BackupFixture.h"

namespace zembra::test {
namespace {

TEST(PathPatternsTest, WildcardsAndLetterCase) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
        bool chooses;
    };
    const Case cases[] = {
        {"src\\report.txt", "SRC\\Report.TXT", true, true},
        {"*.txt", "src\\deep\\a.txt", true, true},
        {"src\\?.txt", "src\\a.txt", true, true},
        {"src\\?.txt", "src\\ab.txt", false, false},
        {"src\\d*", "src\\deep\\a.txt", true, true},
        {"src\\deep", "src\\deep\\a.txt", false, true},
        {"src\\dee", "src\\deep\\a.txt", false, false},
        {"a+b(1).txt", "a+b(1).txt", true, true},
        {"*.pdf", "src\\a.txt", false, false},
    };
    for (const Case& c : cases) {
        const TPathPatterns patterns({QString::fromUtf8(c.pattern)});
        EXPECT_EQ(patterns.Matches(QString::fromUtf8(c.path)), c.matches) << c.pattern;
        EXPECT_EQ(patterns.Chooses(QString::fromUtf8(c.path)), c.chooses) << c.pattern;
    }
}

using FileVersionsTest = BackupFixture;

// A full set holds every file again; only a change makes a version of its own.
TEST_F(FileVersionsTest, FullSetsDoNotRepeatAnUnchangedVersion) {
    job.Settings.Backup.BackupType = btInc;
    job.Settings.Backup.PerformFullBackup_EveryCopies = 1;
    job.Settings.Backup.NumberFullCopiesToKeep = 0;
    write(QStringLiteral("C:\\src\\a.txt"), "one");
    write(QStringLiteral("C:\\src\\b.txt"), "b");
    run(); // full
    run(); // incremental, nothing changed
    run(); // full again: a.txt unchanged
    write(QStringLiteral("C:\\src\\a.txt"), "three", 5);
    run(); // incremental
    QString error;
    const QList<TFileHistory> found =
        FileVersions(job, QStringLiteral("C:\\dst\\Docs"), QStringLiteral("C:\\tmp\\v.bmj"),
                     TPathPatterns({QStringLiteral("*A.TXT")}), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].Path, QStringLiteral("src\\a.txt"));
    ASSERT_EQ(found[0].Versions.size(), 2);
    EXPECT_EQ(found[0].Versions[0].SetName, setName(3, false));
    EXPECT_EQ(found[0].Versions[0].Size, 5);
    EXPECT_EQ(found[0].Versions[1].SetName, setName(0, true));
    EXPECT_EQ(found[0].Versions[1].Size, 3);
}

} // namespace
} // namespace zembra::test
