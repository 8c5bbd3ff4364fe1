/*
 * Drives the new-version window end to end against an HTTPS server run by the test, with the real
 * HTTP client. The server starts once per suite and is shared by all tests. It serves "newer" and
 * "required" folders, each with a version file, what's-new text, an installer and its SHA256SUMS
 * line, plus a "wrongsum" folder whose published sum does not match. Each test installs a CurlHttp
 * client that trusts the server's certificate. It reaches an offer through offer() or ShowOffer,
 * then clicks or presses keys. It judges the result by the Closed, CheckFinished and
 * DownloadFinished signals, the scripted message requests and the fake desktop.
 */
#include "settings/uOptions.h"
#include "settings/uTranslation.h"
#include "tests/support/Fakes.h"
#include "tests/support/HttpsServer.h"
#include "tests/ui/Screenshot.h"
#include "ui/uNewVersionCheck.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace zembra::test {
namespace {

// The installer body is 128 KiB of one byte. These are the bytes the server sends, the bytes
// hashed into SHA256SUMS, and the bytes compared after a download.
QByteArray Installer() {
    return QByteArray(128 * 1024, 'z');
}

// The window against a web server of the test's own on 127.0.0.1 (HTTPS with its own
// certificate), through the real client.
class NewVersionTest : public ::testing::Test {
protected:
    // Runs once before all tests. If start fails, s_started stays false, and each SetUp reports
    // the server's error instead of every test timing out.
    static void SetUpTestSuite() {
        s_server = std::make_unique<HttpsServer>();
        s_started = s_server->start();
        if (!s_started)
            return;
        // The hash is taken over the exact served bytes, so both folders publish a matching line
        // in the "hash  name" form of sha256sum.
        const QByteArray sum =
            QCryptographicHash::hash(Installer(), QCryptographicHash::Sha256).toHex();
        // Both folders serve the same installer and sums and differ only in version and what's-new
        // text. The "required" text carries markup, so a test can check that it is shown as plain
        // text.
        for (const char* folder : {"newer", "required"}) {
            const QString f = QString::fromUtf8(folder) + QLatin1Char('/');
            s_server->put(f + QStringLiteral("version.txt"),
                          QByteArray(folder) == "newer" ? "26/10\n" : "26/26\n");
            s_server->put(f + QStringLiteral("whatsnew.txt"),
                          QByteArray(folder) == "newer"
                              ? "Restore a single file from the window\n\nFaster catalogues\n"
                              : "Safer updates\n\n<b>Faster</b> catalogues\n");
            s_server->put(f + QStringLiteral("zembra-backup_2.6_amd64.deb"), Installer());
            s_server->put(f + QStringLiteral("SHA256SUMS"),
                          sum + "  zembra-backup_2.6_amd64.deb\n");
        }
        // wrongsum has no version.txt, so a check never offers it. The checksum test reaches it
        // through ShowOffer, and its published sum does not match the installer.
        s_server->put(QStringLiteral("wrongsum/zembra-backup_2.6_amd64.deb"), Installer());
        s_server->put(QStringLiteral("wrongsum/SHA256SUMS"),
                      QByteArray(64, '0') + "  zembra-backup_2.6_amd64.deb\n");
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        // Failing fatally here stops the test before it waits on a server that never started.
        ASSERT_TRUE(s_started) << s_server->error().toStdString();
        // Each test owns its own TestPlatform, so the client is installed again for every test.
        platform.platform().http = std::make_unique<CurlHttp>(s_server->caFile());
        // Downloads go under C:\tmp, which downloadFolders reads back through the host mapping to
        // prove nothing was left behind.
        Options.General.PathForTempFiles = QStringLiteral("C:\\tmp");
    }

    // The 1 s read time-out lets the stall test end well inside its 20 s wait. The 5 s connect
    // time-out covers a slow local start.
    static TUpdateService service(const QString& folder) {
        TUpdateService s = TUpdateService::InFolder(s_server->url(folder));
        s.ConnectTimeoutMs = 5000;
        s.ReadTimeoutMs = 1000;
        return s;
    }

    // Checks `folder` and waits for the window that offers its version.
    void offer(const QString& folder) {
        // The spy exists before StartCheck, so a CheckFinished emitted during the call is still
        // counted.
        QSignalSpy finished(&window, &TfrmNewVersion::CheckFinished);
        window.StartCheck(service(folder));
        ASSERT_TRUE(finished.wait(20000));
        // Visibility after the finish is what tells an offer apart from a check that found
        // nothing.
        ASSERT_TRUE(window.isVisible());
    }

    QPushButton* button(const char* name) {
        return window.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QProgressBar* bar() { return window.findChild<QProgressBar*>(QStringLiteral("ProgressBar1")); }
    // Collects, in order, the text of every message the scripted interface was asked to show.
    QStringList shownMessages() const {
        QStringList texts;
        for (const TMessageDialogRequest& r : platform.ui().requests)
            texts << r.Text;
        return texts;
    }
    // Hidden entries are listed too, so an empty result means no partial file or folder survived a
    // failed or aborted download.
    QStringList downloadFolders() const {
        return QDir(platform.host(QStringLiteral("C:\\tmp")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    TestPlatform platform;
    // Declared after platform, so the window is destroyed before the platform it uses.
    TfrmNewVersion window;
    static inline std::unique_ptr<HttpsServer> s_server;
    static inline bool s_started = false;
};

TEST_F(NewVersionTest, AnOptionalUpdateOffersTheVersionAndCancelGoesOn) {
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("newer/")));
    QSignalSpy closed(&window, &TfrmNewVersion::Closed);
    EXPECT_EQ(window.windowTitle(), QStringLiteral(" Zembra Backup"));
    // On an optional offer Tag is 1, and Closed carries 1 after Cancel. Where the program must end
    // (a required update, or a finished or aborted download), Closed carries 0.
    EXPECT_EQ(window.Tag(), 1);
    EXPECT_FALSE(window.MustUpdate);
    EXPECT_EQ(button("btUpdateNow")->text(), QStringLiteral("Update Now"));
    EXPECT_EQ(button("btCancel")->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(bar()->isVisible());
    // Empty lines are gone.
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lblText"))->text(),
              QStringLiteral("The new version 2.6 is available\n\nWhat's new:\n"
                             "Restore a single file from the window\nFaster catalogues\n"));
    QTest::mouseClick(button("btCancel"), Qt::LeftButton);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0][0].toInt(), 1);
    EXPECT_FALSE(window.isVisible());
}

// German words "Cancel" and "Abort" alike ("Abbrechen"); Cancel still closes the window.
TEST_F(NewVersionTest, CancelClosesInALanguageThatWordsCancelAndAbortAlike) {
    QFile table(QCoreApplication::applicationDirPath() + QStringLiteral("/transl.dt"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    platform.writeProgramFile(QStringLiteral("transl.dt"), table.readAll());
    LoadTranslation();
    SetInterfaceLanguage(1);
    // The test proves something only if both words really share one translation. Otherwise the
    // button text alone would tell Cancel from Abort.
    ASSERT_EQ(Translate(QStringLiteral("Abort")), Translate(QStringLiteral("Cancel")));
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("newer/")));
    QSignalSpy closed(&window, &TfrmNewVersion::Closed);
    EXPECT_TRUE(window.Text().startsWith(QStringLiteral("Die neue Version 2.6 ist verfügbar")));
    EXPECT_EQ(button("btUpdateNow")->text(), QStringLiteral("Jetzt aktualisieren"));
    QTest::mouseClick(button("btCancel"), Qt::LeftButton);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0][0].toInt(), 1);
    // Language index 0 is restored, so later tests in the same process see English texts.
    SetInterfaceLanguage(0);
}

TEST_F(NewVersionTest, ARequiredUpdateEndsTheProgramWhateverTheUserDoes) {
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("required/")));
    QSignalSpy closed(&window, &TfrmNewVersion::Closed);
    EXPECT_TRUE(window.MustUpdate);
    EXPECT_TRUE(window.Text().startsWith(
        QStringLiteral("This version of the software is out of date. You must download the "
                       "current version 2.6 to continue using the software.\r\n")));
    // Markup from the server is shown as the text it is.
    const auto* text = window.findChild<QLabel*>(QStringLiteral("lblText"));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->text().endsWith(QStringLiteral("Safer updates\n<b>Faster</b> catalogues\n")));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0][0].toInt(), 0);
}

// Start-up goes on while the server says nothing: the check runs beside the event loop, ends
// with the read time-out, and no window comes.
TEST_F(NewVersionTest, AStalledServerNeitherHoldsTheEventLoopNorShowsAWindow) {
    QSignalSpy finished(&window, &TfrmNewVersion::CheckFinished);
    bool loopRan = false;
    // The timer runs on the first turn of the event loop. It records true only if CheckFinished
    // has not fired yet, which shows the loop turned while the check was still running.
    QTimer::singleShot(0, [&] { loopRan = !finished.count(); });
    window.StartCheck(service(QStringLiteral("stall/")));
    // StartCheck returns before the check ends, so nothing has finished at this point.
    EXPECT_TRUE(finished.isEmpty());
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(loopRan);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(platform.ui().requests.isEmpty());
}

TEST_F(NewVersionTest, UpdateNowDownloadsWithProgressAndHandsTheInstallerToTheDesktop) {
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("slow/60/newer/")));
    QSignalSpy closed(&window, &TfrmNewVersion::Closed);
    QSignalSpy finished(&window, &TfrmNewVersion::DownloadFinished);
    QList<int> values;
    bool pictured = false;
    // Every progress value is recorded. If pictures are asked for, one is taken the first time the
    // bar reaches 40.
    QObject::connect(bar(), &QProgressBar::valueChanged, [&](int value) {
        values << value;
        if (value >= 40 && !pictured) {
            pictured = true;
            SaveScreenshotIfAsked(window, "new-version-download");
        }
    });
    QTest::mouseClick(button("btUpdateNow"), Qt::LeftButton);
    // Clicking Update Now sets MustUpdate, so any ending of the download reports 0 through Closed.
    EXPECT_TRUE(window.MustUpdate);
    EXPECT_EQ(button("btCancel")->text(), QStringLiteral("Abort"));
    EXPECT_FALSE(button("btUpdateNow")->isEnabled());
    EXPECT_TRUE(bar()->isVisible());
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(finished[0][0].toBool());
    // At least three values show the bar moved in steps rather than jumping straight to the end,
    // and the last one must be 100.
    EXPECT_GE(values.size(), 3);
    EXPECT_EQ(values.last(), 100);
    EXPECT_TRUE(shownMessages().isEmpty()) << shownMessages().join(u'|').toStdString();
    ASSERT_EQ(platform.desktop().openedFiles.size(), 1);
    QFile installer(platform.desktop().openedFiles[0]);
    ASSERT_TRUE(installer.open(QIODevice::ReadOnly));
    EXPECT_EQ(installer.readAll(), Installer());
    EXPECT_TRUE(platform.desktop().openedUrls.isEmpty());
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0][0].toInt(), 0);
}

TEST_F(NewVersionTest, AbortReportsTheCancelledDownloadOpensTheSiteAndEnds) {
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("slow/100/newer/")));
    QSignalSpy closed(&window, &TfrmNewVersion::Closed);
    QSignalSpy finished(&window, &TfrmNewVersion::DownloadFinished);
    // Abort is clicked from inside the progress handler at the first nonzero value, so the
    // download is surely under way. The text check keeps the handler from clicking before the
    // button turns into Abort, and from clicking again afterwards.
    QObject::connect(bar(), &QProgressBar::valueChanged, &window, [&](int value) {
        if (value > 0 && button("btCancel")->text() == QStringLiteral("Abort"))
            QTest::mouseClick(button("btCancel"), Qt::LeftButton);
    });
    QTest::mouseClick(button("btUpdateNow"), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(window.AbortButtonIsClicked);
    EXPECT_EQ(shownMessages(),
              QStringList{QStringLiteral("Failed to download update.\r\n\r\nDownload is "
                                         "cancelled. Please download manually.")});
    EXPECT_EQ(platform.ui().requests[0].Kind, TMsgDlgType::mtError);
    EXPECT_TRUE(platform.desktop().openedFiles.isEmpty());
    // After an abort, the server's root address is opened so the user can download by hand. No
    // installer is opened.
    EXPECT_EQ(platform.desktop().openedUrls, QStringList{s_server->url()});
    EXPECT_TRUE(downloadFolders().isEmpty());
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0][0].toInt(), 0);
}

TEST_F(NewVersionTest, AnInstallerThatFailsItsChecksumOrComesOverHttpIsNeverStarted) {
    // A second server speaking plain HTTP. The refusal is expected from the scheme alone, so no
    // installer from it is ever started.
    HttpsServer plain(HttpsServer::Scheme::Http);
    ASSERT_TRUE(plain.start()) << plain.error().toStdString();
    struct Case {
        TUpdateService service;
        QString reason;
    };
    const Case cases[] = {
        {service(QStringLiteral("wrongsum/")),
         QStringLiteral("The downloaded file does not match its published SHA-256 checksum.")},
        {TUpdateService::InFolder(plain.url(QStringLiteral("newer/"))),
         QStringLiteral("The update is offered over plain HTTP. Only an update downloaded over "
                        "HTTPS is started.")},
    };
    for (const Case& c : cases) {
        platform.ui().requests.clear();
        // A fresh dialog per case, so state from the first failure cannot leak into the second.
        TfrmNewVersion dialog;
        QSignalSpy finished(&dialog, &TfrmNewVersion::DownloadFinished);
        // ShowOffer skips the version check and shows the given offer directly, which is how
        // wrongsum gets offered at all.
        dialog.ShowOffer(c.service, TNewVersionOffer{false, 26, {}});
        dialog.btUpdateNowClick();
        ASSERT_TRUE(finished.wait(30000));
        EXPECT_EQ(shownMessages(),
                  QStringList{QStringLiteral("Failed to download update.\r\n\r\n") + c.reason});
        // A failed download leaves Tag at 0, the same as the other endings that stop the program.
        EXPECT_EQ(dialog.Tag(), 0);
    }
    EXPECT_TRUE(platform.desktop().openedFiles.isEmpty());
    EXPECT_TRUE(downloadFolders().isEmpty());
}

// An answer in chunks has no length to measure against: the bar stays at 0 until the end.
TEST_F(NewVersionTest, ADownloadInChunksLeavesTheBarAtZero) {
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("chunked/newer/")));
    QSignalSpy finished(&window, &TfrmNewVersion::DownloadFinished);
    QList<int> values;
    QObject::connect(bar(), &QProgressBar::valueChanged, [&](int value) { values << value; });
    window.btUpdateNowClick();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(finished[0][0].toBool());
    // Without a length, the bar either never changes or is set once to 0, while the download
    // itself still succeeds.
    EXPECT_TRUE(values.isEmpty() || values == QList<int>{0}) << values.size();
    EXPECT_EQ(platform.desktop().openedFiles.size(), 1);
}

} // namespace
} // namespace zembra::test
