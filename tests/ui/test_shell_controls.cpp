#include "platform/Shares.h"
#include "tests/support/Fakes.h"
#include "tests/ui/Screenshot.h"
#include "ui/shell/uDriveList.h"
#include "ui/shell/uFolderBrowser.h"
#include "ui/shell/uShellCheckTree.h"
#include "ui/shell/uShellTreeModel.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace zembra::test {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// C: is a temporary folder with a small tree; D: a second folder standing for a stick.
class ShellControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"C:\\docs\\a.txt", "C:\\docs\\.hidden", "C:\\docs\\sub\\b.txt",
                                 "C:\\docs\\sub\\c.txt", "C:\\pics\\p.jpg"}) {
            const QString host = platform.host(S(file));
            QDir().mkpath(QFileInfo(host).path());
            QFile f(host);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QDir().mkpath(platform.root() + S("/stick"));
        platform.platform().drives =
            DriveTable({{QLatin1Char('C'), platform.root()},
                        {QLatin1Char('D'), platform.root() + S("/stick")}});
    }

    // The mark the tree shows for a path (the item is looked up as the tree opens to it).
    static Qt::CheckState mark(TShellCheckTree& tree, const QString& path) {
        const QModelIndex index = tree.Model()->IndexOfWindowsPath(path);
        EXPECT_TRUE(index.isValid()) << path.toStdString();
        return Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    }
    static void click(TShellCheckTree& tree, const QString& path, Qt::CheckState to) {
        const QModelIndex index = tree.Model()->IndexOfWindowsPath(path);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        ASSERT_TRUE(tree.Model()->setData(index, to, Qt::CheckStateRole));
    }

    TestPlatform platform;
};

TEST_F(ShellControlsTest, CheckTreeTurnsASourceListIntoMarksAndBack) {
    TShellCheckTree tree;
    const QStringList saved = {S("C:\\docs\\sub\\*"), S("C:\\pics\\p.jpg"), S("C:\\gone\\*"),
                               S("C:\\docs\\old.txt")};
    tree.FillSelection(saved);
    tree.Refresh();
    EXPECT_EQ(mark(tree, S("C:\\")), Qt::PartiallyChecked);
    EXPECT_EQ(mark(tree, S("C:\\docs")), Qt::PartiallyChecked);
    EXPECT_EQ(mark(tree, S("C:\\docs\\sub")), Qt::Checked);
    EXPECT_EQ(mark(tree, S("C:\\docs\\sub\\b.txt")), Qt::Checked);
    EXPECT_EQ(mark(tree, S("C:\\docs\\a.txt")), Qt::Unchecked);
    EXPECT_EQ(mark(tree, S("C:\\docs\\.hidden")), Qt::Unchecked); // hidden files are listed
    EXPECT_EQ(mark(tree, S("C:\\pics")), Qt::PartiallyChecked);
    EXPECT_EQ(mark(tree, S("C:\\pics\\p.jpg")), Qt::Checked);
    EXPECT_EQ(mark(tree, S("D:\\")), Qt::Unchecked);
    EXPECT_EQ(tree.SelectedEntries(), saved); // nothing lost, the missing entries included
    EXPECT_EQ(tree.SelectedCount(), 4);

    // A click inside a selected folder keeps the rest of it; checking a folder takes in what
    // was selected below it.
    click(tree, S("C:\\docs\\sub\\b.txt"), Qt::Unchecked);
    EXPECT_EQ(tree.SelectedEntries(), (QStringList{S("C:\\docs\\sub\\c.txt"), S("C:\\pics\\p.jpg"),
                                                   S("C:\\gone\\*"), S("C:\\docs\\old.txt")}));
    EXPECT_EQ(mark(tree, S("C:\\docs\\sub")), Qt::PartiallyChecked);
    click(tree, S("C:\\docs"), Qt::Checked);
    click(tree, S("D:\\"), Qt::Checked);
    EXPECT_EQ(tree.SelectedEntries(),
              (QStringList{S("C:\\docs\\*"), S("C:\\pics\\p.jpg"), S("C:\\gone\\*"), S("D:\\*")}));
    EXPECT_EQ(mark(tree, S("C:\\docs\\a.txt")), Qt::Checked);

    tree.ClearSelection();
    EXPECT_EQ(tree.SelectedCount(), 0);
    EXPECT_EQ(mark(tree, S("C:\\")), Qt::Unchecked);
}

TEST_F(ShellControlsTest, CheckTreeShowsThePlacesAndOpensLazily) {
    TShellCheckTree tree;
    tree.resize(360, 420);
    tree.show();
    TShellTreeModel& model = *tree.Model();
    ASSERT_EQ(model.rowCount(), 2); // C: and D: (the home folder is on no drive here)
    EXPECT_EQ(model.WindowsPath(model.index(0, 0)), S("C:\\"));
    EXPECT_EQ(model.WindowsPath(model.index(1, 0)), S("D:\\"));
    tree.FillSelection({S("C:\\docs\\sub\\*"), S("C:\\pics\\p.jpg")});
    tree.Refresh();
    ASSERT_TRUE(tree.Reveal(S("C:\\docs\\sub\\b.txt")));
    ASSERT_TRUE(tree.Reveal(S("C:\\pics\\p.jpg")));
    // The folders are read in the background as they are opened.
    // Persistent: the file-system model sorts the rows it reads, which moves them.
    const QPersistentModelIndex docs = model.IndexOfWindowsPath(S("C:\\docs"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount(docs) == 3; }, 5000));
    const QPersistentModelIndex sub = model.IndexOfWindowsPath(S("C:\\docs\\sub"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount(sub) == 2; }, 5000));
    EXPECT_EQ(model.parent(sub), QModelIndex(docs));
    QStringList names;
    for (int row = 0; row < model.rowCount(sub); ++row)
        names << model.WindowsPath(model.index(row, 0, sub));
    names.sort();
    EXPECT_EQ(names, (QStringList{S("C:\\docs\\sub\\b.txt"), S("C:\\docs\\sub\\c.txt")}));
    QTest::qWait(200); // let the icons arrive before the picture
    SaveScreenshotIfAsked(tree, "source-tree");
    tree.FullCollapse();
    EXPECT_FALSE(tree.isExpanded(docs));
}

// The home folder lies on C: as well: both places show it, and both follow the disk.
TEST_F(ShellControlsTest, AFolderShownInTwoPlacesFollowsTheDiskInBoth) {
    TShellTreeModel model(TShellTreeModel::TContent::FoldersAndFiles);
    model.SetPlaces({{S("Home"), platform.root() + S("/docs"), QString(), QIcon()},
                     {S("C:"), platform.root(), S("C:\\"), QIcon()}});
    ASSERT_EQ(model.rowCount(), 2);
    const QPersistentModelIndex home = model.index(0, 0);
    EXPECT_EQ(model.WindowsPath(home), S("C:\\docs"));
    const QPersistentModelIndex viaDrive = model.IndexOfWindowsPath(S("C:\\pics"));
    EXPECT_EQ(model.parent(viaDrive), model.index(1, 0));
    // The place that holds a path most closely shows it.
    EXPECT_EQ(model.parent(model.IndexOfWindowsPath(S("C:\\docs\\sub"))), QModelIndex(home));

    const QPersistentModelIndex docs = model.IndexOfWindowsPath(S("C:\\docs"));
    const QPersistentModelIndex docsOnDrive = model.index(docs.row(), 0, model.index(1, 0));
    ASSERT_TRUE(docsOnDrive.isValid());
    model.fetchMore(home);
    model.fetchMore(docsOnDrive);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.rowCount(home) == 3 && model.rowCount(docsOnDrive) == 3; }, 5000));
    QFile added(platform.host(S("C:\\docs\\new.txt")));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.close();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return model.rowCount(home) == 4 && model.rowCount(docsOnDrive) == 4; }, 5000));
    QStringList underHome, underDrive;
    for (int row = 0; row < 4; ++row) {
        underHome << model.WindowsPath(model.index(row, 0, home));
        underDrive << model.WindowsPath(model.index(row, 0, docsOnDrive));
    }
    EXPECT_EQ(underHome, underDrive);
    EXPECT_TRUE(underHome.contains(S("C:\\docs\\new.txt")));
    ASSERT_TRUE(QFile::remove(platform.host(S("C:\\docs\\new.txt"))));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return model.rowCount(home) == 3 && model.rowCount(docsOnDrive) == 3; }, 5000));
}

// The network places come from whatever share table the platform holds, through its interface:
// a share that stands for a host folder is shown, one the SMB client reaches is not.
TEST_F(ShellControlsTest, NetworkPlacesAreTheSharesOfAnyShareTable) {
    class ListedShares final : public IShares {
    public:
        explicit ListedShares(QList<ShareMapping> shares) : m_shares(std::move(shares)) {}
        QString toHost(const QString&) const override { return {}; }
        int addConnection(const QString&, const QString*, const QString*) override { return 0; }
        int cancelConnection(const QString&, bool) override { return 0; }
        QString errorText(int) const override { return {}; }
        QList<ShareMapping> shares() const override { return m_shares; }

    private:
        QList<ShareMapping> m_shares;
    };
    const QString folder = platform.root() + S("/stick");
    platform.platform().shares = std::make_unique<ListedShares>(QList<ShareMapping>{
        {S("nas"), S("docs"), folder, {}, {}},
        {S("far"), S("music"), QString(), QByteArray("smb://127.0.0.1:4450/music"), {}}});
    const QList<TShellPlace> places = NetworkPlaces();
    ASSERT_EQ(places.size(), 1);
    EXPECT_EQ(places[0].WindowsRoot, S("\\\\nas\\docs"));
    EXPECT_EQ(places[0].HostRoot, folder);
}

TEST_F(ShellControlsTest, FolderBrowserTakesExistingFoldersAndMakesNewOnes) {
    QDir().mkpath(platform.host(S("C:\\out")));
    TfrmFolderBrowser browser;
    browser.Setup({S("Choose an output directory"), S("Choose an output directory"),
                   TBrowseRoot::brDrives, S("C:\\out"), true});
    browser.show();
    EXPECT_EQ(browser.windowTitle(), S("Choose an output directory"));
    EXPECT_EQ(browser.edPath->text(), S("C:\\out"));
    EXPECT_TRUE(browser.Button1->isEnabled());
    EXPECT_EQ(browser.btnNewFolder->text(), S("Make New Folder"));

    browser.edPath->setText(S("C:\\missing"));
    EXPECT_FALSE(browser.Button1->isEnabled()); // only an existing folder
    browser.edPath->setText(S("C:\\docs\\a.txt"));
    EXPECT_FALSE(browser.Button1->isEnabled());

    // A new folder inside the chosen one; a name that is no single name is refused.
    browser.edPath->setText(S("C:\\out"));
    platform.ui().inputAnswer = S("..\\x");
    browser.MakeNewFolder();
    ASSERT_EQ(platform.ui().requests.size(), 1);
    EXPECT_EQ(platform.ui().requests[0].Kind, TMsgDlgType::mtError);
    EXPECT_FALSE(QDir(platform.host(S("C:\\x"))).exists());
    platform.ui().inputAnswer = S("2026");
    browser.MakeNewFolder();
    EXPECT_EQ(platform.ui().inputValues.last(), S("New Folder"));
    EXPECT_TRUE(QDir(platform.host(S("C:\\out\\2026"))).exists());
    EXPECT_EQ(browser.edPath->text(), S("C:\\out\\2026"));
    EXPECT_EQ(browser.tvFolders->currentIndex().data().toString(), S("2026"));
    QTest::qWait(200);
    SaveScreenshotIfAsked(browser, "folder-browser");

    // Choosing in the tree puts the folder's path in the field.
    const auto* model = static_cast<const TShellTreeModel*>(browser.tvFolders->model());
    browser.tvFolders->setCurrentIndex(model->IndexOfWindowsPath(S("C:\\pics")));
    EXPECT_EQ(browser.edPath->text(), S("C:\\pics"));
    QTest::mouseClick(browser.Button1, Qt::LeftButton);
    EXPECT_EQ(browser.Result(), std::optional<QString>(S("C:\\pics")));

    browser.Setup({S("t"), S("t"), TBrowseRoot::brDrives, QString(), true});
    browser.show();
    QTest::mouseClick(browser.Button2, Qt::LeftButton);
    EXPECT_EQ(browser.Result(), std::nullopt);
}

TEST_F(ShellControlsTest, DriveListAndPickerOfTheDriveTable) {
    TDriveList list;
    ASSERT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(list.topLevelItem(0)->text(0), S("C:"));
    EXPECT_EQ(list.topLevelItem(1)->text(1), S("stick"));  // the folder's name as its label
    EXPECT_FALSE(list.topLevelItem(0)->text(3).isEmpty()); // free space
    list.CheckDrives({S("d:"), S("Q:\\")});
    EXPECT_EQ(list.CheckedDrives(), QStringList{S("D:\\")});
    list.Refresh();
    EXPECT_EQ(list.CheckedDrives(), QStringList{S("D:\\")});
    list.CheckDrives({S("C:\\")});
    EXPECT_EQ(list.CheckedDrives(), (QStringList{S("C:\\"), S("D:\\")}));
    list.UncheckAll();
    EXPECT_TRUE(list.CheckedDrives().isEmpty());

    TDrivePicker picker;
    EXPECT_EQ(picker.objectName(), S("cbLocalExtDrive"));
    EXPECT_EQ(picker.count(), 2);
    EXPECT_EQ(picker.SelectedPath(), QString()); // nothing selected at first
    EXPECT_EQ(picker.IndexOfPath(S("d:\\")), 1);
    EXPECT_EQ(picker.IndexOfPath(S("E:\\")), -1); // a drive no longer there
    picker.SelectIndex(picker.IndexOfPath(S("D:\\")));
    EXPECT_EQ(picker.SelectedPath(), S("D:\\"));
    picker.Refresh();
    EXPECT_EQ(picker.SelectedPath(), S("D:\\"));
    picker.SelectIndex(-1);
    EXPECT_EQ(picker.SelectedPath(), QString());
}

} // namespace
} // namespace zembra::test
