#include "engine/uFileVersions.h"
#include "platform/HostNames.h"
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
        // Typed as the host shows paths: "/" separates, and a name's ":" or "|" is the mapped
        // character the stored name holds.
        {"src/deep/a.txt", "src\\deep\\a.txt", true, true},
        {"src/deep", "src\\deep\\a.txt", false, true},
        {"Documents/10:30 notes.txt", "Documents\\10\uF03A30 notes.txt", true, true},
        {"Documents\\*:30*", "Documents\\10\uF03A30 notes.txt", true, true},
        {"a|b<c>.txt", "a\uF07Cb\uF03Cc\uF03E.txt", true, true},
        {"10:30 notes.txt", "10:30 notes.txt", false, false},
        {"*10?30 notes.txt", "Documents\\10\uF03A30 notes.txt", true, true},
    };
    for (const Case& c : cases) {
        const TPathPatterns patterns({QString::fromUtf8(c.pattern)});
        EXPECT_EQ(patterns.Matches(QString::fromUtf8(c.path)), c.matches) << c.pattern;
        EXPECT_EQ(patterns.Chooses(QString::fromUtf8(c.path)), c.chooses) << c.pattern;
    }
}

TEST(PathPatternsTest, NamesShownAsTheHostShowsThem) {
    EXPECT_EQ(dialectToShown(u"Documents\\10\uF03A30 \uF03Cnotes\uF03E.txt"),
              QStringLiteral("Documents\\10:30 <notes>.txt"));
    // A mapped control character or byte stays mapped: it has no text to show.
    EXPECT_EQ(dialectToShown(u"a\uF001b\uF0FF"), QStringLiteral("a\uF001b\uF0FF"));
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
