#include "engine/uPointTree.h"
#include "tests/engine/BackupFixture.h"
#include "tests/ui/Screenshot.h"
#include "ui/uRestoreContents.h"
#include "ui/uRestoreList.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <deque>

namespace zembra::test {

namespace {

// A user interface that shows the real restore window, browsing, and has the test act on it;
// the questions the window asks are answered from the test's lists.
class BrowsingChooser final : public IUserInterface {
public:
    TModalResult MessageDialog(const TMessageDialogRequest& request) override {
        requests << request;
        if (answers.empty())
            return TModalResult::mrNone;
        const TModalResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> ChooseFolder(const QString&, const QString&) override {
        if (folders.empty())
            return std::nullopt;
        const QString folder = folders.front();
        folders.pop_front();
        return folder;
    }
    std::optional<TRestoreSelection> ChooseRestoreSelection(const QStringList& points,
                                                            IRestoreBrowsing& browsing) override {
        TfrmRestoreList window;
        window.Fill(points);
        window.Browse(dynamic_cast<TRestoreBrowser&>(browsing));
        window.show();
        act(window);
        return window.Selection();
    }
    std::deque<TModalResult> answers;
    std::deque<QString> folders;
    QList<TMessageDialogRequest> requests;
    std::function<void(TfrmRestoreList&)> act;
};

class RestoreContentsTest : public BackupFixture {
protected:
    void SetUp() override {
        BackupFixture::SetUp();
        job.Settings.Backup.BackupType = btInc;
        job.Settings.Backup.PerformFullBackup_EveryCopies = 10;
        auto ui = std::make_unique<BrowsingChooser>();
        chooser = ui.get();
        m_previous = InstallUserInterface(std::move(ui));
    }
    void TearDown() override { InstallUserInterface(std::move(m_previous)); }

    // The tree's index of `path`, its folders opened on the way as a user opens them.
    static QModelIndex Open(TfrmRestoreList& window, const QString& path) {
        auto* model = static_cast<TPointTreeModel*>(window.Contents->tvContents->model());
        const QModelIndex index = model->IndexOf(path);
        for (QModelIndex at = index.parent(); at.isValid(); at = at.parent())
            window.Contents->tvContents->expand(at);
        return index;
    }

    BrowsingChooser* chooser = nullptr;

private:
    std::unique_ptr<IUserInterface> m_previous;
};

// Choose a point, open a folder, check two files, restore: exactly those two arrive, each
// with its content; a search narrows the tree to what it names.
TEST_F(RestoreContentsTest, CheckedFilesAloneAreRestored) {
    write(QStringLiteral("C:\\src\\a.txt"), "alpha");
    write(QStringLiteral("C:\\src\\e.txt"), "echo");
    write(QStringLiteral("C:\\src\\docs\\b.txt"), "bravo");
    write(QStringLiteral("C:\\src\\docs\\c.txt"), "charlie");
    run();
    write(QStringLiteral("C:\\src\\docs\\b.txt"), "bravo, later", 3);
    run();
    QDir().mkpath(host(QStringLiteral("C:\\out")));
    chooser->folders = {QStringLiteral("C:\\out")};
    chooser->act = [](TfrmRestoreList& window) {
        window.ListBox1->item(1)->setSelected(true);
        QTreeView* view = window.Contents->tvContents;
        QAbstractItemModel* model = view->model();
        ASSERT_EQ(model->rowCount({}), 1);
        const QModelIndex b = Open(window, QStringLiteral("src\\docs\\b.txt"));
        ASSERT_TRUE(b.isValid());
        EXPECT_EQ(model->rowCount(b.parent()), 2);
        EXPECT_TRUE(model->setData(b, Qt::Checked, Qt::CheckStateRole));
        EXPECT_TRUE(model->setData(Open(window, QStringLiteral("src\\a.txt")), Qt::Checked,
                                   Qt::CheckStateRole));
        // The folders on the way show that part of them is checked.
        EXPECT_EQ(b.parent().data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
        EXPECT_EQ(b.parent().parent().data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
        SaveScreenshotIfAsked(window, "restore-tree");

        window.Contents->edSearch->setText(QStringLiteral("c.t"));
        ASSERT_EQ(model->rowCount({}), 1);
        const QModelIndex src = model->index(0, 0, {});
        ASSERT_EQ(model->rowCount(src), 1);
        const QModelIndex docs = model->index(0, 0, src);
        ASSERT_EQ(model->rowCount(docs), 1);
        EXPECT_EQ(model->index(0, 0, docs).data().toString(), QStringLiteral("c.txt"));
        window.Contents->edSearch->clear();
        EXPECT_EQ(model->rowCount(model->index(0, 0, {})), 3);

        QTest::mouseClick(window.Button1, Qt::LeftButton);
    };
    job.Restore();
    job.WaitForWorker();
    EXPECT_FALSE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
    EXPECT_EQ(tree(QStringLiteral("C:\\out")),
              QStringList({QStringLiteral("src\\"), QStringLiteral("src\\a.txt"),
                           QStringLiteral("src\\docs\\"), QStringLiteral("src\\docs\\b.txt")}));
    EXPECT_EQ(read(QStringLiteral("C:\\out\\src\\docs\\b.txt")), "bravo, later");
    EXPECT_EQ(read(QStringLiteral("C:\\out\\src\\a.txt")), "alpha");
    EXPECT_TRUE(logHas(QStringLiteral("Only what was checked: src\\docs\\b.txt; src\\a.txt")));
}

// A file changed in three runs shows three versions; restoring the middle one into a folder
// gives its content, and the window's restore is then cancelled without harm.
TEST_F(RestoreContentsTest, VersionsOfAFileAndTheMiddleOneRestored) {
    write(QStringLiteral("C:\\src\\notes.txt"), "first");
    run();
    write(QStringLiteral("C:\\src\\notes.txt"), "second version", 2);
    run();
    write(QStringLiteral("C:\\src\\notes.txt"), "third", 3);
    run();
    QDir().mkpath(host(QStringLiteral("C:\\out")));
    QDir().mkpath(host(QStringLiteral("C:\\chosen")));
    // Opened on a path, the window asks for no output folder before it shows: only the version's.
    chooser->folders = {QStringLiteral("C:\\chosen")};
    chooser->answers = {TModalResult::mrNo}; // "Into a folder..."
    job.RestoreStartPath = QStringLiteral("src\\notes.txt");
    chooser->act = [this](TfrmRestoreList& window) {
        // Opened on a path, as the file managers' action opens it.
        TRestoreBrowser& browser = window.Contents->Browser();
        ASSERT_EQ(browser.StartPath, QStringLiteral("src\\notes.txt"));
        window.ListBox1->item(2)->setSelected(true);
        window.Contents->Select(browser.StartPath);
        QTreeWidget* versions = window.Contents->lvVersions;
        ASSERT_EQ(versions->topLevelItemCount(), 3);
        EXPECT_EQ(versions->topLevelItem(0)->text(0),
                  QStringLiteral("2026-12-07 10:02:07 (Incremental)"));
        versions->setCurrentItem(versions->topLevelItem(1));
        SaveScreenshotIfAsked(window, "restore-versions");
        ASSERT_TRUE(window.Contents->btnRestoreVersion->isEnabled());
        QTest::mouseClick(window.Contents->btnRestoreVersion, Qt::LeftButton);
        EXPECT_EQ(read(QStringLiteral("C:\\chosen\\notes.txt")), "second version");
        EXPECT_EQ(read(QStringLiteral("C:\\src\\notes.txt")), "third");
        QTest::mouseClick(window.Button2, Qt::LeftButton);
    };
    job.Restore();
    job.WaitForWorker();
    ASSERT_FALSE(chooser->requests.isEmpty());
    EXPECT_EQ(chooser->requests.first().Text,
              QStringLiteral("Where should the version of 2026-12-07 10:01:07 (Incremental) of "
                             "\"notes.txt\" go?"));
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    EXPECT_TRUE(tree(QStringLiteral("C:\\out")).isEmpty());
    EXPECT_TRUE(chooser->folders.empty());
    EXPECT_TRUE(job.RestoreStartPath.isEmpty());
}

// Opened on a path, OK asks for the output folder only then, and restores what was chosen.
TEST_F(RestoreContentsTest, OpenedOnAPathAsksForTheFolderAtOk) {
    write(QStringLiteral("C:\\src\\a.txt"), "alpha");
    write(QStringLiteral("C:\\src\\b.txt"), "bravo");
    run();
    QDir().mkpath(host(QStringLiteral("C:\\out")));
    job.RestoreStartPath = QStringLiteral("src\\b.txt");
    chooser->act = [this](TfrmRestoreList& window) {
        EXPECT_EQ(chooser->folders.size(), 1u); // not asked yet
        window.ListBox1->item(0)->setSelected(true);
        QTest::mouseClick(window.Button1, Qt::LeftButton);
    };
    chooser->folders = {QStringLiteral("C:\\out")};
    job.Restore();
    job.WaitForWorker();
    EXPECT_TRUE(chooser->folders.empty());
    EXPECT_FALSE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
    EXPECT_EQ(read(QStringLiteral("C:\\out\\src\\a.txt")), "alpha");
    EXPECT_EQ(read(QStringLiteral("C:\\out\\src\\b.txt")), "bravo");
}

} // namespace

} // namespace zembra::test
