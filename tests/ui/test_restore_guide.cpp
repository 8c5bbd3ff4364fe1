/*
 * Checks the drive-image restore guide window: its fixed texts, its bold italic tip and its fixed
 * size. It then checks its two buttons on the same window: Cancel only hides it, while Restart
 * sets the quitting flag and sends one power request through the fake platform. When the
 * screenshot variable is set, it also saves a picture in English and, if a translation table is
 * found, one in German.
 */
#include "base/uAppFlags.h"
#include "settings/uTranslation.h"
#include "tests/support/Fakes.h"
#include "ui/uRestore_DriveImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zembra::test {
namespace {

TEST(RestoreGuideTest, StepsTipAndButtons) {
    TestPlatform platform;
    TfrmRestore_DriveImage window;
    window.show();
    EXPECT_EQ(window.objectName(), QStringLiteral("frmRestore_DriveImage"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral(" Restore Drive Image"));
    EXPECT_EQ(window.LabelTop->text(),
              QStringLiteral("To restore drive image you have to start your computer in the "
                             "Advanced startup mode.\r\nThen you must go through the following "
                             "steps:"));
    EXPECT_EQ(window.LabelStep[0]->text(), QStringLiteral("Troubleshoot"));
    EXPECT_EQ(window.LabelStep[1]->text(), QStringLiteral("Advanced Options"));
    EXPECT_EQ(window.LabelStep[2]->text(), QStringLiteral("System Image Recovery"));
    EXPECT_EQ(window.LabelTip->text(), QStringLiteral("Tip: make a photo of this diagram"));
    EXPECT_TRUE(window.LabelTip->font().bold() && window.LabelTip->font().italic());
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(window.minimumSize(), window.maximumSize()); // a fixed size
    // The repository's screenshot script asks for a picture of the window.
    if (const QString dir = qEnvironmentVariable("ZEMBRA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        window.grab().save(QDir(dir).filePath(QStringLiteral("restore-drive-image.png")));
        // And in German, whose texts are the longest, to see that nothing is cut off.
        QFile table(QCoreApplication::applicationDirPath() + QStringLiteral("/transl.dt"));
        // If transl.dt is not next to the test binary, the German picture is skipped without
        // failing.
        if (table.open(QIODevice::ReadOnly)) {
            // The table is copied to where the fake platform serves program files before
            // LoadTranslation runs.
            platform.writeProgramFile(QStringLiteral("transl.dt"), table.readAll());
            LoadTranslation();
            SetInterfaceLanguage(1);
            window.Translate();
            window.grab().save(QDir(dir).filePath(QStringLiteral("restore-drive-image-de.png")));
            // Language 0 is restored and the window retranslated, so later tests see the default
            // language state.
            SetInterfaceLanguage(0);
            window.Translate();
        }
    }

    // Cancel only hides the window: no quitting flag and no power request.
    QTest::mouseClick(window.ButtonCancel, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(AppFlags().Quitting);
    EXPECT_TRUE(platform.power().requests.isEmpty());

    // The window is shown again because Cancel hid it.
    window.show();
    QTest::mouseClick(window.ButtonRestart, Qt::LeftButton);
    EXPECT_TRUE(AppFlags().Quitting);
    // Exactly one request, with this text.
    EXPECT_EQ(platform.power().requests, QStringList{QStringLiteral("restart to startup options")});
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace zembra::test
