/*
 * Checks the restore browser against a small source backed up three times: the tree of each point,
 * the filter, the list of a file's versions, and restoring or opening one version. SetUp makes the
 * three runs for each test and then opens a TRestoreBrowser on the stored catalogue. Each test
 * asks the browser for a point's TPointTree, for one file's versions, or for a restore of a single
 * version. Tree paths are relative to the source root and use backslashes. A last test without the
 * fixture checks the free functions that map source paths and name version copies.
 */
#include "engine/uPointTree.h"
#include "tests/engine/BackupFixture.h"

namespace zembra::test {
namespace {

// Turns one listing level into display names, giving a folder a trailing backslash, so a whole
// level compares as one string list in its listed order.
QStringList Names(const QList<TPointItem>& items) {
    QStringList names;
    for (const TPointItem& item : items)
        names << item.Name + (item.Folder ? QStringLiteral("\\") : QString());
    return names;
}

// Three runs over a small tree: a full set, then two incremental ones that change, add and
// delete files and a folder.
class PointTreeTest : public BackupFixture {
protected:
    void SetUp() override {
        BackupFixture::SetUp();
        // The job is incremental, with a full set only every ten copies. The three runs below
        // therefore give one full set and two increments, which is the order setName(i, full)
        // expects.
        job.Settings.Backup.BackupType = btInc;
        job.Settings.Backup.PerformFullBackup_EveryCopies = 10;
        write(QStringLiteral("C:\\src\\b.txt"), "b1");
        write(QStringLiteral("C:\\src\\A.txt"), "a1");
        write(QStringLiteral("C:\\src\\old\\gone.txt"), "g");
        write(QStringLiteral("C:\\src\\docs\\x.txt"), "x");
        run(); // 0: full
        // Point 1: b.txt changes, and a new folder two levels deep appears under docs.
        write(QStringLiteral("C:\\src\\b.txt"), "b2-second", 2);
        write(QStringLiteral("C:\\src\\docs\\deep\\new.txt"), "n", 2);
        run(); // 1: incremental
        // Point 2: b.txt changes again, and both a whole folder and a top-level file are deleted.
        write(QStringLiteral("C:\\src\\b.txt"), "b3", 3);
        remove(QStringLiteral("C:\\src\\old"));
        remove(QStringLiteral("C:\\src\\A.txt"));
        run(); // 2: incremental
        // The browser is built after the last run, so it reads a catalogue that holds all three
        // points.
        browser = std::make_unique<TRestoreBrowser>(job, catalogue());
    }
    void TearDown() override {
        // The browser is dropped first, before the fixture it was built from is torn down.
        browser.reset();
        BackupFixture::TearDown();
    }
    std::shared_ptr<TPointTree> tree(int point) {
        QString error;
        // Tree reports failure through error. The helper fails the test on any error text but
        // still returns the pointer.
        auto found = browser->Tree(point, error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return found;
    }

    std::unique_ptr<TRestoreBrowser> browser;
};

TEST_F(PointTreeTest, EachPointHoldsWhatItsRunSaw) {
    ASSERT_EQ(browser->Points().size(), 3);
    const auto first = tree(0);
    // The root level holds only src, because tree paths start at the source folder's own name.
    EXPECT_EQ(Names(first->Children(QString())), QStringList({QStringLiteral("src\\")}));
    // Folders come first, then files, and A.txt sorts before b.txt, so the order ignores case.
    EXPECT_EQ(Names(first->Children(QStringLiteral("src"))),
              QStringList({QStringLiteral("docs\\"), QStringLiteral("old\\"),
                           QStringLiteral("A.txt"), QStringLiteral("b.txt")}));
    // HolderOf names the set that holds the file's content at that point. At point 0 every file is
    // in the full set.
    EXPECT_EQ(first->HolderOf(QStringLiteral("src\\b.txt")), setName(0, true));

    const auto second = tree(1);
    EXPECT_EQ(Names(second->Children(QStringLiteral("src\\docs"))),
              QStringList({QStringLiteral("deep\\"), QStringLiteral("x.txt")}));
    // b.txt changed in run 1, so the first increment holds it.
    EXPECT_EQ(second->HolderOf(QStringLiteral("src\\b.txt")), setName(1, false));
    // The unchanged x.txt is still held by the full set, and the upper-case path shows that lookup
    // ignores case.
    EXPECT_EQ(second->HolderOf(QStringLiteral("SRC\\DOCS\\X.TXT")), setName(0, true));

    // The deleted folder goes with what it held, the deleted file alone.
    const auto last = tree(2);
    EXPECT_EQ(Names(last->Children(QStringLiteral("src"))),
              QStringList({QStringLiteral("docs\\"), QStringLiteral("b.txt")}));
    EXPECT_FALSE(last->HoldsFile(QStringLiteral("src\\old\\gone.txt")));
    EXPECT_EQ(last->HolderOf(QStringLiteral("src\\b.txt")), setName(2, false));
    // Three files remain at point 2: b.txt, docs\x.txt and docs\deep\new.txt. A.txt and
    // old\gone.txt no longer count.
    EXPECT_EQ(last->FileCount(), 3);
}

TEST_F(PointTreeTest, FilterKeepsMatchesAndTheirWay) {
    // Point 1 still has old and A.txt, so the filters that match everything show them.
    const auto t = tree(1);
    struct Case {
        const char* filter;
        std::vector<const char*> top; // what src shows
        std::vector<const char*> docs;
    };
    // Each case lists what src and src\docs show under one filter. A match deep down keeps the
    // folders on its way, so new.txt keeps docs and deep. The wildcard ignores case, a pattern
    // with forward slashes matches against the relative path, and an empty filter shows everything
    // again.
    const Case cases[] = {
        {"new", {"docs\\"}, {"deep\\"}},
        {"*.TXT", {"docs\\", "old\\", "A.txt", "b.txt"}, {"deep\\", "x.txt"}},
        {"src/docs/x*", {"docs\\"}, {"x.txt"}},
        // A folder that matches keeps all it holds.
        {"docs", {"docs\\"}, {"deep\\", "x.txt"}},
        {"nothing", {}, {}},
        {"", {"docs\\", "old\\", "A.txt", "b.txt"}, {"deep\\", "x.txt"}},
    };
    const auto list = [](const std::vector<const char*>& texts) {
        QStringList result;
        for (const char* text : texts)
            result << QString::fromUtf8(text);
        return result;
    };
    // The same tree serves every case, and each SetFilter replaces the one before; the empty case
    // after "nothing" shows this.
    for (const Case& c : cases) {
        t->SetFilter(QString::fromUtf8(c.filter));
        EXPECT_EQ(Names(t->Children(QStringLiteral("src"))), list(c.top)) << c.filter;
        EXPECT_EQ(Names(t->Children(QStringLiteral("src\\docs"))), list(c.docs)) << c.filter;
    }
}

// The versions pane: every change of the file, newest first; the middle one comes back with
// its own content wherever it is put, and never over a file without the user's word.
TEST_F(PointTreeTest, VersionsAndRestoringOne) {
    QString error;
    // Versions lists one entry per run that changed the file, newest first, even when the path is
    // given in another case. b.txt changed in all three runs, so index 1 is run 1's version, whose
    // content b2-second is 9 bytes.
    const QList<TFileVersion> versions = browser->Versions(QStringLiteral("src\\B.TXT"), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(versions.size(), 3);
    EXPECT_EQ(versions[1].SetName, setName(1, false));
    EXPECT_EQ(versions[1].Size, 9);

    QDir().mkpath(host(QStringLiteral("C:\\out")));
    EXPECT_TRUE(browser
                    ->RestoreVersion(QStringLiteral("src\\b.txt"), versions[1],
                                     QStringLiteral("C:\\out\\b.txt"), false)
                    .isEmpty());
    EXPECT_EQ(read(QStringLiteral("C:\\out\\b.txt")), "b2-second");

    // Beside the original, with the run's time in its name; a second copy gets a number.
    const QString beside = browser->BesideOriginalPath(QStringLiteral("src\\b.txt"), versions[1]);
    // BesideOriginalPath puts the copy next to the source file, with the run's time in parentheses
    // before the extension.
    EXPECT_EQ(beside, QStringLiteral("C:\\src\\b (2026-12-07 10.01.07).txt"));
    EXPECT_TRUE(browser->RestoreVersion(QStringLiteral("src\\b.txt"), versions[1], beside, false)
                    .isEmpty());
    EXPECT_EQ(read(beside), "b2-second");
    // Once that copy exists, the next beside path adds a counter, 2, inside the parentheses.
    EXPECT_EQ(browser->BesideOriginalPath(QStringLiteral("src\\b.txt"), versions[1]),
              QStringLiteral("C:\\src\\b (2026-12-07 10.01.07 2).txt"));

    const QString original = browser->OriginalPath(QStringLiteral("src\\b.txt"));
    EXPECT_EQ(original, QStringLiteral("C:\\src\\b.txt"));
    // Without the overwrite flag, the restore refuses an existing file and returns an error text,
    // leaving b3 in place.
    EXPECT_FALSE(browser->RestoreVersion(QStringLiteral("src\\b.txt"), versions[2], original, false)
                     .isEmpty());
    EXPECT_EQ(read(original), "b3");
    // With the flag set, the oldest version, b1, replaces the file.
    EXPECT_TRUE(browser->RestoreVersion(QStringLiteral("src\\b.txt"), versions[2], original, true)
                    .isEmpty());
    EXPECT_EQ(read(original), "b1");

    // A deleted file's point, and a path that would lead out of the set, restore nothing.
    EXPECT_FALSE(browser
                     ->RestoreVersion(QStringLiteral("src\\A.txt"),
                                      TFileVersion{setName(2, false), true, -1, {}, {}, {}},
                                      QStringLiteral("C:\\out\\A.txt"), false)
                     .isEmpty());
    // A relative path that climbs above the set is refused, even with a real version.
    EXPECT_FALSE(browser
                     ->RestoreVersion(QStringLiteral("..\\Docs.bmj"), versions[0],
                                      QStringLiteral("C:\\out\\x.bmj"), false)
                     .isEmpty());
}

// "Open": a read-only copy in a private folder, handed to the desktop; the folder goes when
// the copies' owner ends.
TEST_F(PointTreeTest, OpenedVersionIsAReadOnlyPrivateCopy) {
    QString error;
    const QList<TFileVersion> versions = browser->Versions(QStringLiteral("src\\b.txt"), error);
    ASSERT_EQ(versions.size(), 3);
    QString folder;
    {
        // TOpenedVersions owns the private folder. Its scope ends at the closing brace, which the
        // last check relies on.
        TOpenedVersions opened;
        EXPECT_TRUE(opened
                        .Open(*browser, QStringLiteral("C:\\tmp"), QStringLiteral("src\\b.txt"),
                              versions[1])
                        .isEmpty());
        folder = platform.host(opened.Folder());
        ASSERT_EQ(platform.desktop().openedFiles.size(), 1);
        const QFileInfo copy(platform.desktop().openedFiles.first());
        EXPECT_EQ(copy.fileName(), QStringLiteral("b (2026-12-07 10.01.07).txt"));
        EXPECT_EQ(copy.absolutePath(), folder);
        // The copy has no owner write bit, and the folder is closed to group and others.
        EXPECT_EQ(copy.permissions() & QFile::WriteOwner, 0);
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
        QFile file(copy.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "b2-second");
    }
    // Destroying the owner has removed the whole folder.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(PointTreeRulesTest, SourcePathsAndVersionNames) {
    // The sources here are two folder globs and one single file.
    TJob_FilesAndFolders job{QStringLiteral("J")};
    job.Settings.Sources.List = {QStringLiteral("C:\\home\\ann\\Work\\*"), QStringLiteral("D:\\*"),
                                 QStringLiteral("C:\\notes.txt")};
    struct Case {
        const char* path;
        const char* relative;
    };
    // A folder source maps to a path that starts at its last folder name, spelt as in the source
    // even when the path's case differs. Workshop shares only a prefix, not a whole folder name,
    // so it gives empty. A drive-root glob keeps just the path below the drive, a file source
    // gives its own name, and a path under no source gives empty.
    const Case cases[] = {
        {"C:\\home\\ann\\Work\\a\\b.txt", "Work\\a\\b.txt"},
        {"c:\\HOME\\ann\\work", "Work"},
        {"C:\\home\\ann\\Workshop\\x", ""},
        {"D:\\top.txt", "top.txt"},
        {"C:\\notes.txt", "notes.txt"},
        {"E:\\x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelativePathOfSource(job, QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.relative))
            << c.path;
    // VersionFileName splits only at the last dot, drops the set's kind and shows the semicolons
    // of the set time as dots.
    EXPECT_EQ(VersionFileName(QStringLiteral("report.2026.odt"),
                              QStringLiteral("2026-03-05 14;07;09 (Full)")),
              QStringLiteral("report.2026 (2026-03-05 14.07.09).odt"));
    // A name whose only dot comes first counts as having no extension, so the time and the counter
    // 3 follow the whole name.
    EXPECT_EQ(
        VersionFileName(QStringLiteral(".bashrc"), QStringLiteral("2026-03-05 14;07;09 (Full)"), 3),
        QStringLiteral(".bashrc (2026-03-05 14.07.09 3)"));
}

} // namespace
} // namespace zembra::test
