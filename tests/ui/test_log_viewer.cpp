/*
 * Tests the log viewer window and its line view against log files written into the fake platform's
 * folders. The fixture makes the logs folder, and writeLog writes lines through the host path
 * while handing back the Windows-style path that Load takes. The first test loads a run log and
 * checks its title, counts, wrap-around jumps and Save As copy. The second checks a log with no
 * errors and then a history loaded into the same window. The last drives TLogTextView alone by
 * mouse and keys.
 */
#include "base/uTextFile.h"
#include "tests/support/Fakes.h"
#include "tests/ui/Screenshot.h"
#include "ui/uLogTextView.h"
#include "ui/uLogViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zembra::test {
namespace {

class LogViewerTest : public ::testing::Test {
protected:
    // The logs folder has to exist on the host before writeLog opens a file in it.
    void SetUp() override { QDir().mkpath(platform.host(QStringLiteral("C:\\logs"))); }

    // EXPECT_TRUE is used because gtest's ASSERT_* macros only work in functions returning void;
    // the returned path is the Windows-style one that TfrmLog::Load is given.
    QString writeLog(const QString& name, const QStringList& lines) const {
        const QString path = QStringLiteral("C:\\logs\\") + name;
        QFile file(platform.host(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(TextFileContent(lines));
        return path;
    }
    static int caretLine(const TfrmLog& window) { return window.Memo1->CaretLine(); }

    TestPlatform platform;
};

TEST_F(LogViewerTest, RunLogCountsAndJumpsFromErrorToError) {
    const QString path =
        writeLog(QStringLiteral("2024-05-01 10;20;30.txt"),
                 {QStringLiteral("10:20:30: ERROR: The destination is not available."), // 0
                  QStringLiteral("10:20:31: Copying the file: C:\\src\\a.txt"),
                  QStringLiteral("10:20:32: WARNING: The file is locked: C:\\src\\b.txt"), // 2
                  QStringLiteral("10:20:33: ERROR: Access is denied. WARNING: retried"),   // 3
                  QStringLiteral("10:20:34: Backup job is finished with errors.")});
    TfrmLog window;
    // A true second argument loads a run log with counts; the history below is loaded with false.
    ASSERT_TRUE(window.Load(path, true));
    window.show();
    // The title shows the semicolons of the file name as colons, while LogFileName keeps the name
    // as it is on disk.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Log: 2024-05-01 10:20:30"));
    EXPECT_EQ(window.LogFileName, QStringLiteral("2024-05-01 10;20;30.txt"));
    EXPECT_EQ(window.lbErrors->text(), QStringLiteral("Errors: 2"));
    EXPECT_EQ(window.lbWarnings->text(), QStringLiteral("Warnings: 1"));
    EXPECT_EQ(window.btnFont->text(), QStringLiteral("Font..."));
    EXPECT_EQ(window.btnSaveAs->text(), QStringLiteral("Save As..."));
    EXPECT_TRUE(window.pnlErrorsWarnings->isVisible());
    EXPECT_TRUE(window.btnNextError->isEnabled() && window.btnNextWarning->isEnabled());
    EXPECT_EQ(caretLine(window), 0);
    EXPECT_FALSE(window.Memo1->HasSelection());

    // The caret starts on line 0, so its error is reached only after the end of the file.
    QTest::mouseClick(window.btnNextError, Qt::LeftButton);
    // A jump selects the whole line it stops on.
    EXPECT_EQ(caretLine(window), 3);
    EXPECT_EQ(window.Memo1->SelectedText(),
              QStringLiteral("10:20:33: ERROR: Access is denied. WARNING: retried"));
    SaveScreenshotIfAsked(window, "log-viewer");
    QTest::mouseClick(window.btnNextError, Qt::LeftButton);
    EXPECT_EQ(caretLine(window), 0); // wrapped
    QTest::mouseClick(window.btnNextWarning, Qt::LeftButton);
    EXPECT_EQ(caretLine(window), 2);
    // The jump looks for the mark alone: the error line that also holds "WARNING:" is a stop.
    QTest::mouseClick(window.btnNextWarning, Qt::LeftButton);
    EXPECT_EQ(caretLine(window), 3);
    QTest::mouseClick(window.btnNextWarning, Qt::LeftButton);
    EXPECT_EQ(caretLine(window), 2);

    // Save As writes the lines shown.
    ASSERT_TRUE(window.SaveTo(QStringLiteral("C:\\logs\\copy.txt")));
    QFile copy(platform.host(QStringLiteral("C:\\logs\\copy.txt")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QFile original(platform.host(path));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // A byte-for-byte match means SaveTo writes the same line endings as TextFileContent did.
    EXPECT_EQ(copy.readAll(), original.readAll());
}

TEST_F(LogViewerTest, CleanLogAndHistoryShowWhatTheyShould) {
    TfrmLog window;
    // The font is set before Load so the test can show that loading keeps it.
    window.Memo1->setFont(QFont(QStringLiteral("Serif"), 15)); // as a user's choice of font
    window.Load(writeLog(QStringLiteral("2024-05-02 08;00;00.txt"),
                         {QStringLiteral("08:00:00: Backup job is finished.")}),
                true);
    window.show();
    EXPECT_EQ(window.lbErrors->text(), QStringLiteral("Errors: 0"));
    EXPECT_FALSE(window.btnNextError->isEnabled());
    EXPECT_FALSE(window.btnNextWarning->isEnabled());
    QTest::mouseClick(window.btnNextError, Qt::LeftButton);
    EXPECT_EQ(caretLine(window), 0);

    // A history shows no counts, whatever its lines hold; the font chosen stays.
    window.Load(writeLog(QStringLiteral("history - Docs.txt"),
                         {QStringLiteral("2024-05-01 10:20:34 ERROR: finished with errors")}),
                false);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("History"));
    EXPECT_FALSE(window.pnlErrorsWarnings->isVisible());
    EXPECT_EQ(window.Memo1->font().pointSize(), 15);
    EXPECT_EQ(window.Memo1->Lines(),
              QStringList{QStringLiteral("2024-05-01 10:20:34 ERROR: finished with errors")});
}

TEST(LogTextViewTest, CaretAndWholeLineSelectionByMouseAndKeys) {
    TLogTextView view;
    view.resize(400, 200);
    view.SetLines({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                   QStringLiteral("four")});
    view.show();
    // A click at two line heights plus 2 pixels lands inside the third row, index 2.
    const int height = view.fontMetrics().lineSpacing();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, height * 2 + 2));
    EXPECT_EQ(view.CaretLine(), 2);
    EXPECT_FALSE(view.HasSelection());
    QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(view.CaretLine(), 1);
    EXPECT_EQ(view.SelectedText(), QStringLiteral("two\nthree"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("two\nthree"));
    // Ctrl+End goes to the last line, index 3, and drops the selection.
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.CaretLine(), 3);
    EXPECT_FALSE(view.HasSelection());
    QTest::keyClick(&view, Qt::Key_Down); // stays on the last line
    EXPECT_EQ(view.CaretLine(), 3);
    view.SetLines({});
    // With no lines the caret stays at 0 and the selection is empty.
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.CaretLine(), 0);
    EXPECT_EQ(view.SelectedText(), QString());
}

} // namespace
} // namespace zembra::test
