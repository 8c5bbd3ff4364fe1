/*
 * Tests how source entries are spelled and read back. A folder entry ends in "\*", and a drive
 * root keeps its one backslash. After Fill, StateOf marks every item as checked, partial or
 * unchecked by path component. Check merges entries under a newly checked folder into one entry,
 * and Uncheck splits a folder entry into its remaining children through a callback.
 * ExistingSourceEntries drops entries that are not found on disk, with files made through
 * TestPlatform.
 */
#include "engine/uSourceSelection.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zembra::test {
namespace {

// Turns a UTF-8 literal into a QString, so that every expectation compares QString with QString.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

TEST(SourceSelectionTest, EntryForms) {
    // A folder gets "\*" added after it. The root "C:\" becomes "C:\*", not "C:\\*", and a file
    // entry keeps its text. SourceEntryPath undoes this, giving "C:\" back for "C:\*" so the
    // root's backslash survives.
    EXPECT_EQ(SourceEntryOf(S("C:\\home\\ann\\Documents"), true), S("C:\\home\\ann\\Documents\\*"));
    EXPECT_EQ(SourceEntryOf(S("C:\\"), true), S("C:\\*"));
    EXPECT_EQ(SourceEntryOf(S("C:\\a.txt"), false), S("C:\\a.txt"));
    EXPECT_EQ(SourceEntryPath(S("C:\\home\\ann\\Documents\\*")), S("C:\\home\\ann\\Documents"));
    EXPECT_EQ(SourceEntryPath(S("C:\\*")), S("C:\\"));
    EXPECT_EQ(SourceEntryPath(S("C:\\a.txt")), S("C:\\a.txt"));
    // A UNC share counts as a folder entry by its trailing "\*" alone.
    EXPECT_TRUE(IsFolderSourceEntry(S("\\\\nas\\share\\*")));
}

// A selection as the tree reads it: each item's mark, whatever the list holds.
TEST(SourceSelectionTest, MarksOfFoldersFilesNestedAndMissingEntries) {
    TSourceSelection selection;
    // Holds a nested folder, a single file, a folder that nothing here creates, and a whole drive.
    const QStringList saved = {S("C:\\docs\\sub\\*"), S("C:\\pics\\c.jpg"), S("C:\\gone\\*"),
                               S("D:\\*")};
    selection.Fill(saved);
    const struct {
        const char* path;
        bool folder;
        TSourceCheck mark;
    } cases[] = {
        {"C:\\", true, TSourceCheck::scPartial},
        {"C:\\docs", true, TSourceCheck::scPartial},
        {"C:\\docs\\sub", true, TSourceCheck::scChecked},
        {"c:\\docs\\sub", true, TSourceCheck::scChecked},   // the drive letter's case aside
        {"C:\\Docs\\sub", true, TSourceCheck::scUnchecked}, // names keep their case
        {"C:\\docs\\sub\\deep\\b.txt", false, TSourceCheck::scChecked},
        {"C:\\docs\\subway", true, TSourceCheck::scUnchecked},
        {"C:\\docs\\a.txt", false, TSourceCheck::scUnchecked},
        {"C:\\pics", true, TSourceCheck::scPartial},
        {"C:\\pics\\c.jpg", false, TSourceCheck::scChecked},
        {"C:\\pics\\c.jpg.bak", false, TSourceCheck::scUnchecked},
        {"D:\\", true, TSourceCheck::scChecked},
        {"D:\\x\\y", true, TSourceCheck::scChecked},
        {"E:\\", true, TSourceCheck::scUnchecked},
    };
    // Ancestors of an entry read as partial, and the entry and anything below it read as checked.
    // Matching is by whole path component: "C:\docs\subway" is not under "C:\docs\sub", and
    // "c.jpg.bak" is not the file "c.jpg".
    for (const auto& c : cases)
        EXPECT_EQ(selection.StateOf(S(c.path), c.folder), c.mark) << c.path;
    // Entries gives back exactly the filled list, with its text and order, and Count gives its 4
    // items.
    EXPECT_EQ(selection.Entries(), saved); // read in and given back unchanged
    EXPECT_EQ(selection.Count(), 4);
}

TEST(SourceSelectionTest, CheckingAFolderTakesInWhatLiesBelowIt) {
    TSourceSelection selection;
    selection.Fill({S("C:\\a.txt"), S("C:\\docs\\sub\\*"), S("C:\\docs\\b.txt"), S("C:\\z\\*")});
    // "C:\docs\sub\*" and "C:\docs\b.txt" both lie under C:\docs, so they give way to the single
    // entry "C:\docs\*". Here that entry lands between "C:\a.txt" and "C:\z\*".
    selection.Check(S("C:\\docs"), true);
    EXPECT_EQ(selection.Entries(), (QStringList{S("C:\\a.txt"), S("C:\\docs\\*"), S("C:\\z\\*")}));
    // A path that a folder entry already covers adds nothing. A path that no entry covers is
    // appended at the end.
    selection.Check(S("C:\\docs\\c.txt"), false); // already part of C:\docs
    selection.Check(S("C:\\new.txt"), false);
    EXPECT_EQ(selection.Entries(),
              (QStringList{S("C:\\a.txt"), S("C:\\docs\\*"), S("C:\\z\\*"), S("C:\\new.txt")}));
}

TEST(SourceSelectionTest, UncheckingInsideASelectedFolderKeepsItsSiblings) {
    // A fake folder tree for the children callback: each child is its path and whether it is a
    // folder.
    const QHash<QString, QList<TSourceChild>> tree = {
        {S("C:\\docs"), {{S("C:\\docs\\a.txt"), false}, {S("C:\\docs\\sub"), true}}},
        {S("C:\\docs\\sub"),
         {{S("C:\\docs\\sub\\b.txt"), false}, {S("C:\\docs\\sub\\c.txt"), false}}},
    };
    const auto children = [&](const QString& folder) { return tree.value(folder); };

    TSourceSelection selection;
    selection.Fill({S("C:\\x.txt"), S("C:\\docs\\*"), S("C:\\y.txt")});
    // Unchecking b.txt inside the selected C:\docs replaces "C:\docs\*" with what remains. That is
    // a.txt, plus sub broken down into c.txt. The replacements stand where the folder entry stood,
    // between x.txt and y.txt.
    selection.Uncheck(S("C:\\docs\\sub\\b.txt"), false, children);
    EXPECT_EQ(selection.Entries(), (QStringList{S("C:\\x.txt"), S("C:\\docs\\a.txt"),
                                                S("C:\\docs\\sub\\c.txt"), S("C:\\y.txt")}));
    // Only c.txt of sub is left, so sub now reads as partial.
    EXPECT_EQ(selection.StateOf(S("C:\\docs\\sub"), true), TSourceCheck::scPartial);

    // An entry of its own just goes; a partly selected folder loses what lies below it.
    selection.Uncheck(S("C:\\x.txt"), false, children);
    // C:\docs is only partly selected through a.txt and sub\c.txt, so unchecking it removes both
    // of them.
    selection.Uncheck(S("C:\\docs"), true, children);
    EXPECT_EQ(selection.Entries(), QStringList{S("C:\\y.txt")});
}

TEST(SourceSelectionTest, ExistingEntriesKeepTheirTextAndOrder) {
    // TestPlatform maps Windows paths into a host folder through host(). Only C:\docs\sub and
    // C:\docs\a.txt are made here.
    TestPlatform platform;
    QDir().mkpath(platform.host(S("C:\\docs\\sub")));
    QFile file(platform.host(S("C:\\docs\\a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The expected list keeps a.txt, the root C:\* and sub\*. It drops gone\* and b.txt, which
    // were never made. It drops "a.txt\*", a folder entry naming a file, and "C:\docs\sub", a file
    // entry naming a folder.
    const QStringList kept = ExistingSourceEntries(
        {S("C:\\docs\\a.txt"), S("C:\\gone\\*"), S("C:\\*"), S("C:\\docs\\sub\\*"),
         S("C:\\docs\\b.txt"), S("C:\\docs\\a.txt\\*"), S("C:\\docs\\sub")});
    EXPECT_EQ(kept, (QStringList{S("C:\\docs\\a.txt"), S("C:\\*"), S("C:\\docs\\sub\\*")}));
}

} // namespace
} // namespace zembra::test
