/*
 * Tests the restore-point list window: first directly, then through a real restore job. The direct
 * test covers the loading state, how OK is enabled by the selection, and Tag and Result across two
 * showings of the same window. The fixture runs one full backup, then installs WindowChooser as
 * the user interface. job.Restore() therefore opens the real window, the test's click lambda acts
 * on it, and Result goes back to the engine. TearDown reinstalls the previous interface.
 */
#include "tests/engine/BackupFixture.h"
#include "ui/uRestoreList.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zembra::test {

namespace {

TEST(RestoreListTest, LoadingStateThenChoosing) {
    TfrmRestoreList window;
    // The loading state shows Panel2 instead of Panel3 and sets a wait override cursor.
    window.ShowLoading();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral(" Restore"));
    EXPECT_TRUE(window.Panel2->isVisible());
    EXPECT_FALSE(window.Panel3->isVisible());
    EXPECT_EQ(window.Panel2->findChild<QLabel*>()->text(),
              QStringLiteral("Loading the list of backups..."));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // Closing undoes the loading state: Panel3 is back and the cursor stack is empty. isVisibleTo
    // is used because the window itself is now hidden.
    window.close();
    EXPECT_FALSE(window.Panel2->isVisibleTo(&window));
    EXPECT_TRUE(window.Panel3->isVisibleTo(&window));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The choice, driven without its modal loop: OK only with a point selected.
    window.Fill({QStringLiteral("2026-12-07 10:00:07 (Full)"),
                 QStringLiteral("2026-12-07 10:01:07 (Incremental)")});
    window.show();
    EXPECT_EQ(window.findChild<QListWidget*>(QStringLiteral("ListBox1"))->count(), 2);
    EXPECT_EQ(window.Label1->text(), QStringLiteral("Please choose a restore point:"));
    EXPECT_EQ(window.Button1->text(), QStringLiteral("OK"));
    EXPECT_EQ(window.Button2->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // OK is enabled only while a point is selected, and is disabled again when the selection is
    // cleared.
    EXPECT_FALSE(window.Button1->isEnabled());
    window.ListBox1->item(1)->setSelected(true);
    EXPECT_TRUE(window.Button1->isEnabled());
    window.ListBox1->clearSelection();
    EXPECT_FALSE(window.Button1->isEnabled());
    window.ListBox1->item(1)->setSelected(true);
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.Tag, 1);
    // Result is the selected row, here index 1.
    EXPECT_EQ(window.Result(), std::optional<int>(1));

    // Shown again: the tag starts at 0; Cancel leaves it so.
    window.Fill({QStringLiteral("2026-12-07 10:00:07 (Full)")});
    window.show();
    // Showing the window again resets Tag to 0.
    EXPECT_EQ(window.Tag, 0);
    window.ListBox1->item(0)->setSelected(true);
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    // Cancel gives no result even though nothing was selected yet.
    EXPECT_EQ(window.Result(), std::nullopt);
}

// A user interface that shows the real chooser and has the test's `click` act on it.
class WindowChooser final : public IUserInterface {
public:
    // Every message is answered OK and every folder request with C:\out, which SetUp creates.
    TModalResult MessageDialog(const TMessageDialogRequest&) override { return TModalResult::mrOk; }
    std::optional<QString> ChooseFolder(const QString&, const QString&) override {
        return QStringLiteral("C:\\out");
    }
    std::optional<int> ChooseRestorePoint(const QStringList& points) override {
        TfrmRestoreList window;
        window.Fill(points);
        window.show();
        // Read before the lambda runs, so the test can check that OK starts disabled.
        buttonWasEnabled = window.Button1->isEnabled();
        click(window);
        // Read after the lambda, so it reflects the test's selection and button click.
        return window.Result();
    }
    bool buttonWasEnabled = true;
    std::function<void(TfrmRestoreList&)> click;
};

class RestoreChooserTest : public BackupFixture {
protected:
    // The single full backup run here leaves one restore point, so the list holds row 0 only.
    void SetUp() override {
        BackupFixture::SetUp();
        job.Settings.Backup.BackupType = btFull;
        QDir().mkpath(host(QStringLiteral("C:\\out")));
        write(QStringLiteral("C:\\src\\a.txt"), "a");
        run();
        auto ui = std::make_unique<WindowChooser>();
        chooser = ui.get();
        // InstallUserInterface hands back the interface it replaces, and TearDown puts that one
        // back.
        m_previous = InstallUserInterface(std::move(ui));
    }
    void TearDown() override { InstallUserInterface(std::move(m_previous)); }

    WindowChooser* chooser = nullptr;

private:
    std::unique_ptr<IUserInterface> m_previous;
};

TEST_F(RestoreChooserTest, CancelEndsTheRestoreCancelled) {
    chooser->click = [](TfrmRestoreList& window) {
        window.ListBox1->item(0)->setSelected(true);
        QTest::mouseClick(window.Button2, Qt::LeftButton);
    };
    job.Restore();
    job.WaitForWorker();
    // OK was disabled before anything was selected.
    EXPECT_FALSE(chooser->buttonWasEnabled);
    EXPECT_EQ(job.JobStatus, jsNone);
    EXPECT_TRUE(job.LastJobResult.Cancelled);
    EXPECT_EQ(log().last(), QStringLiteral("Restore is cancelled."));
    // A cancelled restore writes nothing into the output folder.
    EXPECT_TRUE(tree(QStringLiteral("C:\\out")).isEmpty());
}

TEST_F(RestoreChooserTest, OkRestoresTheSelectedPoint) {
    chooser->click = [](TfrmRestoreList& window) {
        window.ListBox1->item(0)->setSelected(true);
        QTest::mouseClick(window.Button1, Qt::LeftButton);
    };
    job.Restore();
    job.WaitForWorker();
    EXPECT_EQ(job.JobStatus, jsNone);
    EXPECT_FALSE(job.LastJobResult.Cancelled) << log().join(u'\n').toStdString();
    // Point 0 is restored under C:\out, keeping the source's relative path src\a.txt.
    EXPECT_EQ(read(QStringLiteral("C:\\out\\src\\a.txt")), "a");
}

} // namespace

} // namespace zembra::test
