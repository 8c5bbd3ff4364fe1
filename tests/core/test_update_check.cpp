/*
 * Exercises the update check and the installer download: parsing the version and checksum texts,
 * building every service address from one folder, choosing between no offer, an optional update
 * and a required one, and writing a verified installer into a private folder. The pure functions
 * run against the fake HTTP client of test::TestPlatform. That client records sessions and
 * requests and answers only the addresses a test has registered. The UpdateServiceTest fixture
 * instead starts one HTTPS server for the whole suite and reaches it through CurlHttp, so
 * redirects, time-outs, certificate checks and progress go through a real client. The last test
 * drives TUpdateCheck and TUpdateDownload, which report through Qt signals, so it waits on
 * QSignalSpy rather than on return values.
 */
#include "core/uUpdateCheck.h"
#include "settings/uOptions.h"
#include "tests/support/Fakes.h"
#include "tests/support/HttpsServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace zembra;

namespace {

// The folder that every fake-client test builds its service from; the fake client answers only the
// addresses derived from it that a test registers.
const QString kFolder = QStringLiteral("https://updates.example/zembra/");

// Gives the lower-case hex digest, which is the form ParseInstallerChecksum returns even for a
// file written in upper case.
QByteArray Sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// 96 KiB of varying bytes, large enough for the progress test to see at least three distinct
// percentages. Each call yields the same bytes, so the served file and its published digest agree.
QByteArray InstallerBytes() {
    QByteArray data;
    for (int i = 0; i < 96 * 1024; ++i)
        data.append(char((i * 7 + i / 251) & 0xff));
    return data;
}

// The entries of a folder, hidden ones included.
QStringList Entries(const QString& hostFolder) {
    // Hidden entries count too, so a leftover dot-file would still fail the emptiness checks.
    return QDir(hostFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Only ASCII digits on both sides of exactly one slash are accepted. Blanks, a sign, a missing
// side, a third part, fullwidth digits or a number too large for int (9999999999) give no result.
// VersionDisplay puts a dot before the last digit, so 26 reads 2.6 and 105 reads 10.5.
TEST(UpdateCheck, VersionTextIsLatestSlashMinimumInDecimalDigits) {
    struct Case {
        const char* line;
        std::optional<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {"26/20", std::pair{26, 20}},
        {"25/10", std::pair{25, 10}},
        {"105/0", std::pair{105, 0}},
        {"26 /10", {}},
        {"26/ 10", {}},
        {"2610", {}},
        {"", {}},
        {"a/10", {}},
        {"26/10/3", {}},
        {"+26/10", {}},
        {"-1/10", {}},
        {"26/", {}},
        {"9999999999/1", {}},
        {"２６/10", {}},
    };
    // ASSERT stops at the first mismatch in presence, so the dereferences below never touch an
    // empty optional.
    for (const Case& c : cases) {
        const auto parsed = ParseVersionText(QString::fromUtf8(c.line));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.line;
        if (parsed) {
            EXPECT_EQ(parsed->Latest, c.expected->first) << c.line;
            EXPECT_EQ(parsed->Minimum, c.expected->second) << c.line;
        }
    }
    EXPECT_EQ(VersionDisplay(26), QStringLiteral("2.6"));
    EXPECT_EQ(VersionDisplay(105), QStringLiteral("10.5"));
}

TEST(UpdateCheck, TheServiceLiesInOneFolderAddressThatTheEnvironmentCanReplace) {
    // User info and port stay in the file addresses, and a folder without a trailing slash still
    // gets one before each file name. WebSite keeps only scheme, host and port.
    const TUpdateService service =
        TUpdateService::InFolder(QStringLiteral("https://user@updates.example:8443/zembra"));
    ASSERT_TRUE(service.Configured());
    EXPECT_EQ(service.VersionAddress,
              QStringLiteral("https://user@updates.example:8443/zembra/version.txt"));
    EXPECT_EQ(service.ChangeListAddress,
              QStringLiteral("https://user@updates.example:8443/zembra/whatsnew.txt"));
    EXPECT_EQ(service.ChecksumAddress,
              QStringLiteral("https://user@updates.example:8443/zembra/SHA256SUMS"));
    EXPECT_EQ(service.WebSite, QStringLiteral("https://updates.example:8443/"));
    // Blank text, non-web schemes and text that is no URL leave the service unconfigured; plain
    // http is not among them, which the plain-HTTP test relies on.
    for (const char* off : {"", "  ", "ftp://updates.example/", "file:///tmp/x/", "no address"})
        EXPECT_FALSE(TUpdateService::InFolder(QString::fromUtf8(off)).Configured()) << off;

    // The tests run with the variable set and empty: no check.
    EXPECT_FALSE(ConfiguredUpdateService().Configured());
    // The variable is saved and restored so that later tests in the process still see it set and
    // empty.
    const QByteArray saved = qgetenv("ZEMBRA_UPDATE_URL");
    qputenv("ZEMBRA_UPDATE_URL", "https://mirror.example/z/");
    EXPECT_EQ(ConfiguredUpdateService().Folder, QStringLiteral("https://mirror.example/z/"));
    qputenv("ZEMBRA_UPDATE_URL", saved);
}

// The cases imply that the running version is 25 (2.5). A latest above it makes an offer, and a
// minimum above it makes that offer required; a minimum equal to it does not. Only the first line
// counts, line endings are ignored and a UTF-8 byte order mark before the digits still parses.
TEST(UpdateCheck, TheAnswerDecidesBetweenNothingAnOptionalAndARequiredUpdate) {
    struct Case {
        const char* version;
        bool offered;
        bool must;
    };
    const Case cases[] = {
        {"25/10\r\nsecond line\r\n", false, false}, // equal: nothing
        {"24/10", false, false},
        {"26/10", true, false},
        {"30/25", true, false}, // a minimum equal to this version does not force
        {"26/26", true, true},
        {"25/26", true, true}, // below the minimum even without a newer latest
        {"\xEF\xBB\xBF"
         "26/10\n",
         true, false},
        {"26 /10", false, false},
        {"2610", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // A fresh platform for each case, so the session and request counts start from zero.
        test::TestPlatform platform;
        const TUpdateService service = TUpdateService::InFolder(kFolder);
        platform.http().answer(service.VersionAddress, QByteArray(c.version));
        platform.http().answer(service.ChangeListAddress, "Faster\n\n\r\nSafer\n");
        TNewVersionOffer offer;
        // The offer is filled only when true comes back, so MustUpdate is compared only then.
        EXPECT_EQ(NewAppVersionExists(platform.http(), service, offer), c.offered) << c.version;
        if (c.offered) {
            EXPECT_EQ(offer.MustUpdate, c.must) << c.version;
        }
        // One session, the two requests in order, as the service expects them.
        ASSERT_EQ(platform.http().sessions.size(), 1);
        EXPECT_EQ(platform.http().sessions[0].userAgent, kUpdateUserAgent);
        // The session allows ten redirects and a ten-second read time-out; the real-server test
        // below shows an eleventh redirect failing.
        EXPECT_EQ(platform.http().sessions[0].maxRedirects, 10);
        EXPECT_EQ(platform.http().sessions[0].readTimeoutMs, 10000);
        EXPECT_EQ(platform.http().requests(),
                  (QStringList{service.VersionAddress, service.ChangeListAddress}));
    }
}

// Blank lines, including CR-only ones, are dropped from the change list. With MustUpdate the text
// demands the download, and without it the text only announces the version. Both forms end with
// the changes joined by CRLF.
TEST(UpdateCheck, TextsNameTheVersionAndListTheChangesWithoutEmptyLines) {
    test::TestPlatform platform;
    const TUpdateService service = TUpdateService::InFolder(kFolder);
    platform.http().answer(service.VersionAddress, "105/26");
    platform.http().answer(service.ChangeListAddress, "\nFaster copies\r\n\r\n\nSafer updates");
    TNewVersionOffer offer;
    ASSERT_TRUE(NewAppVersionExists(platform.http(), service, offer));
    EXPECT_EQ(offer.Changes,
              (QStringList{QStringLiteral("Faster copies"), QStringLiteral("Safer updates")}));
    EXPECT_EQ(NewVersionText(offer),
              QStringLiteral("This version of the software is out of date. You must download the "
                             "current version 10.5 to continue using the software.\r\n\r\nWhat's "
                             "new:\r\nFaster copies\r\nSafer updates\r\n"));
    offer.MustUpdate = false;
    EXPECT_TRUE(NewVersionText(offer).startsWith(
        QStringLiteral("The new version 10.5 is available\r\n\r\nWhat's new:\r\n")));
}

// An unanswered address fails in the fake client. A failure of either request means no offer, even
// when the version text alone would give one.
TEST(UpdateCheck, AFailedRequestOrNoServiceOffersNothing) {
    test::TestPlatform platform;
    const TUpdateService service = TUpdateService::InFolder(kFolder);
    TNewVersionOffer offer;
    EXPECT_FALSE(NewAppVersionExists(platform.http(), service, offer)); // version: 404
    platform.http().answer(service.VersionAddress, "26/10");
    EXPECT_FALSE(NewAppVersionExists(platform.http(), service, offer)); // change list: 404

    // Nothing configured: not a single request, and the answer still comes.
    platform.http().sessions.clear();
    TUpdateCheck check(platform.http(), TUpdateService{});
    QSignalSpy offered(&check, &TUpdateCheck::Offered);
    QSignalSpy finished(&check, &TUpdateCheck::Finished);
    check.Start();
    // Finished arrives through the event loop even without a service, so the spy has to wait for
    // it.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_TRUE(platform.http().sessions.isEmpty());
}

// A checksum line is 64 hex digits, then two spaces or a space and an asterisk, then a bare file
// name. The first non-empty line is used, and upper-case digits come back lower-case. Names with
// separators, a leading dot or dash, or blanks are refused. So are a single space, a non-hex
// digit, a short digest and empty text.
TEST(UpdateCheck, PublishedChecksumNamesOnePlainFile) {
    const QByteArray hex(64, 'a');
    struct Case {
        QByteArray text;
        const char* name; // nullptr: refused
    };
    const Case cases[] = {
        {hex + "  zembra-backup_2.6_amd64.deb\n", "zembra-backup_2.6_amd64.deb"},
        {hex + " *Zembra-2.6.AppImage\r\n", "Zembra-2.6.AppImage"},
        {"\n" + hex.toUpper() + "  setup.run\n" + hex + "  other\n", "setup.run"},
        {hex + "  ../../.bashrc\n", nullptr},
        {hex + "  sub/setup.run\n", nullptr},
        {hex + "  .hidden\n", nullptr},
        {hex + "  -rf\n", nullptr},
        {hex + "  name with blanks\n", nullptr},
        {hex + " setup.run\n", nullptr},
        {hex.left(63) + "g  setup.run\n", nullptr},
        {hex.left(60) + "  setup.run\n", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseInstallerChecksum(c.text);
        ASSERT_EQ(parsed.has_value(), c.name != nullptr) << c.text.constData();
        if (parsed) {
            EXPECT_EQ(parsed->Name, QString::fromUtf8(c.name));
            EXPECT_EQ(parsed->Sha256, hex);
        }
    }
}

// 199 of 200 gives 99, so the value is not rounded up before the end. A zero or negative length,
// or a chunked transfer encoding in any letter case or list position, gives no percent. 2^40 of
// 2^41 gives 50 without overflowing.
TEST(UpdateCheck, ProgressShowsOnlyForAnAnswerWithALength) {
    struct Case {
        qint64 received;
        qint64 length;
        QByteArray encoding;
        std::optional<int> percent;
    };
    const Case cases[] = {
        {0, 200, {}, 0},
        {50, 200, {}, 25},
        {199, 200, {}, 99},
        {200, 200, {}, 100},
        {50, 0, {}, {}},
        {50, -1, {}, {}},
        {50, 200, "chunked", {}},
        {50, 200, "Chunked", {}},
        {50, 200, "gzip, chunked", {}},
        {qint64(1) << 40, (qint64(1) << 41), {}, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadPercent(HttpProgress{c.received, c.length, c.encoding}), c.percent)
            << c.received << "/" << c.length << " " << c.encoding.constData();
}

TEST(UpdateCheck, TheInstallerIsWrittenOnlyIntoAFolderOfThisComputer) {
    test::TestPlatform platform;
    const TUpdateService service = TUpdateService::InFolder(kFolder);
    platform.http().answer(service.ChecksumAddress, Sha256Hex("x") + "  setup.run\n");
    platform.http().answer(service.InstallerAddress(QStringLiteral("setup.run")), "x");
    // An empty folder and a relative one are both refused with the same message.
    for (const QString& folder : {QString(), QStringLiteral("relative/tmp")}) {
        const TInstallerDownload got = DownloadInstaller(platform.http(), service, folder, {});
        EXPECT_EQ(got.Error,
                  QStringLiteral("The folder for temporary files is not on this computer."));
    }
    const TInstallerDownload got = DownloadInstaller(platform.http(), service, platform.root(), {});
    ASSERT_TRUE(got.Ok) << got.Error.toStdString();
    // The installer lands in a new subfolder of the given folder, named with the update prefix.
    EXPECT_TRUE(got.HostPath.startsWith(platform.root() + QStringLiteral("/zembra-update-")));
}

// Against a web server of the test's own on 127.0.0.1, over HTTPS with a certificate made for
// it, through the real client.
class UpdateServiceTest : public ::testing::Test {
protected:
    // One server serves every test of the suite, and its folders are filled once here, each
    // version folder with the same change list. If start fails the sites are skipped, and each
    // SetUp reports the server's error.
    static void SetUpTestSuite() {
        s_server = std::make_unique<test::HttpsServer>();
        s_started = s_server->start();
        if (!s_started)
            return;
        const auto site = [](const char* folder, const QByteArray& version) {
            s_server->put(QString::fromUtf8(folder) + QStringLiteral("/version.txt"), version);
            s_server->put(QString::fromUtf8(folder) + QStringLiteral("/whatsnew.txt"),
                          "Faster copies\n\n\nSafer updates\n");
        };
        site("newer", "26/10\n");
        site("required", "27/26\n");
        site("equal", "25/10\n");
        site("malformed", "26 / 10\n");
        // setup holds the installer with its true checksum; wrongsum holds the same installer with
        // the digest of other bytes, for the mismatch test.
        s_server->put(QStringLiteral("setup/zembra-setup.run"), InstallerBytes());
        s_server->put(QStringLiteral("setup/SHA256SUMS"),
                      Sha256Hex(InstallerBytes()) + "  zembra-setup.run\n");
        s_server->put(QStringLiteral("wrongsum/zembra-setup.run"), InstallerBytes());
        s_server->put(QStringLiteral("wrongsum/SHA256SUMS"),
                      Sha256Hex("something else") + "  zembra-setup.run\n");
    }
    static void TearDownTestSuite() { s_server.reset(); }

    // PathForTempFiles is a Windows-style path, and platform.host maps it to the host folder that
    // the downloads really use.
    void SetUp() override {
        ASSERT_TRUE(s_started) << s_server->error().toStdString();
        Options.General.PathForTempFiles = QStringLiteral("C:\\tmp");
        tempFolder = platform.host(Options.General.PathForTempFiles);
    }

    // Short time-outs keep the stall test from holding up the suite: the one-second read limit
    // ends it.
    static TUpdateService service(const QString& folder) {
        TUpdateService s = TUpdateService::InFolder(s_server->url(folder));
        s.ConnectTimeoutMs = 5000;
        s.ReadTimeoutMs = 1000;
        return s;
    }

    test::TestPlatform platform;
    // The client trusts the server's own CA file; the null check keeps a fixture without a server
    // from dereferencing it.
    CurlHttp http{s_server ? s_server->caFile() : QString()};
    QString tempFolder;
    static inline std::unique_ptr<test::HttpsServer> s_server;
    static inline bool s_started = false;
};

TEST_F(UpdateServiceTest, ServedVersionTextsDecideTheOffer) {
    struct Case {
        const char* folder;
        bool offered;
        bool must;
    };
    for (const Case& c : {Case{"newer/", true, false}, Case{"required/", true, true},
                          Case{"equal/", false, false}, Case{"malformed/", false, false}}) {
        TNewVersionOffer offer;
        EXPECT_EQ(NewAppVersionExists(http, service(QString::fromUtf8(c.folder)), offer), c.offered)
            << c.folder;
        EXPECT_EQ(offer.MustUpdate, c.must) << c.folder;
        if (c.offered) {
            EXPECT_EQ(offer.Changes, (QStringList{QStringLiteral("Faster copies"),
                                                  QStringLiteral("Safer updates")}));
        }
    }
    const QStringList requests = s_server->requests();
    ASSERT_FALSE(requests.isEmpty());
    // The server logs each request as path, tab, user agent, so this also checks the agent the
    // real client sends.
    EXPECT_EQ(requests.first(),
              QStringLiteral("/newer/version.txt\tMozilla/4.0 (compatible; MyApp)"));
}

TEST_F(UpdateServiceTest, TenRedirectsAreFollowedAndAnEleventhFailsTheCheck) {
    TNewVersionOffer offer;
    // The folder prefix asks the test server for that many redirects before the files. The
    // client's limit of ten lets ten through and refuses the eleventh.
    EXPECT_TRUE(NewAppVersionExists(http, service(QStringLiteral("redirect/10/newer/")), offer));
    EXPECT_FALSE(NewAppVersionExists(http, service(QStringLiteral("redirect/11/newer/")), offer));
}

TEST_F(UpdateServiceTest, AServerThatStallsOrCannotBeVerifiedOffersNothing) {
    TNewVersionOffer offer;
    // The read time-out ends the wait.
    EXPECT_FALSE(NewAppVersionExists(http, service(QStringLiteral("stall/")), offer));
    // The system's trust store does not know the test's certificate.
    CurlHttp untrusting;
    // Built without the CA file, this client has only the system trust store.
    EXPECT_FALSE(NewAppVersionExists(untrusting, service(QStringLiteral("newer/")), offer));
}

TEST_F(UpdateServiceTest, TheInstallerArrivesWithProgressIntoAPrivateFolder) {
    QList<int> percents;
    const TInstallerDownload got = DownloadInstaller(
        http, service(QStringLiteral("slow/20/setup/")), tempFolder, [&](const HttpProgress& p) {
            if (const auto percent = DownloadPercent(p);
                percent && (percents.isEmpty() || percents.last() != *percent))
                percents << *percent;
            return true;
        });
    ASSERT_TRUE(got.Ok) << got.Error.toStdString();
    QFile file(got.HostPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), InstallerBytes());
    EXPECT_EQ(QFileInfo(got.HostPath).fileName(), QStringLiteral("zembra-setup.run"));
    // Nobody else can enter the folder, let alone put something in the installer's place.
    const QFileInfo folder(QFileInfo(got.HostPath).path());
    EXPECT_EQ(folder.path(), tempFolder);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.filePath()).constData(), &st), 0);
    // Only the permission bits are compared: the owner gets everything and everyone else nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // At least three rising values ending at 100 show that progress came during the transfer and
    // not only at its end.
    ASSERT_GE(percents.size(), 3) << "the progress seen: " << percents.size();
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.last(), 100);
}

TEST_F(UpdateServiceTest, AnAbortedDownloadOrAChecksumMismatchLeavesNothingBehind) {
    int calls = 0;
    const TInstallerDownload aborted = DownloadInstaller(
        http, service(QStringLiteral("slow/20/setup/")), tempFolder, [&](const HttpProgress& p) {
            // Calls for small answers such as the checksum file, or with nothing received yet,
            // always continue. During the installer, the third counted call returns false and
            // cancels.
            return p.contentLength < 1000 || p.received == 0 || ++calls < 3;
        });
    EXPECT_FALSE(aborted.Ok);
    EXPECT_EQ(aborted.Error, QStringLiteral("Download is cancelled. Please download manually."));

    const TInstallerDownload mismatch =
        DownloadInstaller(http, service(QStringLiteral("wrongsum/")), tempFolder, {});
    EXPECT_FALSE(mismatch.Ok);
    EXPECT_EQ(mismatch.Error, QStringLiteral("The downloaded file does not match its published "
                                             "SHA-256 checksum."));
    // Neither the cancelled file nor the mismatched one, nor their folders, may remain.
    EXPECT_TRUE(Entries(tempFolder).isEmpty()) << Entries(tempFolder).join(u' ').toStdString();
}

TEST_F(UpdateServiceTest, AnInstallerOverPlainHttpIsNeverFetched) {
    // A second server speaking plain HTTP, started only for this test.
    test::HttpsServer plain(test::HttpsServer::Scheme::Http);
    ASSERT_TRUE(plain.start()) << plain.error().toStdString();
    plain.put(QStringLiteral("setup/version.txt"), "26/10\n");
    plain.put(QStringLiteral("setup/whatsnew.txt"), "More\n");
    plain.put(QStringLiteral("setup/zembra-setup.run"), InstallerBytes());
    plain.put(QStringLiteral("setup/SHA256SUMS"),
              Sha256Hex(InstallerBytes()) + "  zembra-setup.run\n");
    const TUpdateService over = TUpdateService::InFolder(plain.url(QStringLiteral("setup/")));
    // The offer itself may come over HTTP; the installer may not.
    TNewVersionOffer offer;
    EXPECT_TRUE(NewAppVersionExists(http, over, offer));
    const TInstallerDownload got = DownloadInstaller(http, over, tempFolder, {});
    EXPECT_FALSE(got.Ok);
    EXPECT_TRUE(got.Error.contains(QStringLiteral("plain HTTP"))) << got.Error.toStdString();
    // The checksum and the installer must not even have been requested from the plain server.
    for (const QString& request : plain.requests())
        EXPECT_FALSE(request.contains(QStringLiteral("SHA256SUMS")) ||
                     request.contains(QStringLiteral("zembra-setup")))
            << request.toStdString();
    EXPECT_TRUE(Entries(tempFolder).isEmpty());

    // Nor is one that an HTTPS address redirects to plain HTTP.
    const TInstallerDownload redirected = DownloadInstaller(
        http, service(QStringLiteral("plain/%1/setup/").arg(QUrl(plain.url()).port())), tempFolder,
        {});
    EXPECT_FALSE(redirected.Ok);
    EXPECT_TRUE(redirected.Error.contains(QStringLiteral("Protocol \"http\" not supported")))
        << redirected.Error.toStdString();
    EXPECT_TRUE(Entries(tempFolder).isEmpty());
    for (const QString& request : plain.requests())
        EXPECT_FALSE(request.contains(QStringLiteral("SHA256SUMS"))) << request.toStdString();
}

// The start-up check and the download run on threads of their own and report on the thread
// that owns them; destroying one under way stops it.
TEST_F(UpdateServiceTest, CheckAndDownloadRunBesideTheEventLoopAndReportOnIt) {
    // The required site makes the check emit Offered once, with MustUpdate set, before Finished.
    TUpdateCheck check(http, service(QStringLiteral("required/")));
    QSignalSpy offered(&check, &TUpdateCheck::Offered);
    QSignalSpy checked(&check, &TUpdateCheck::Finished);
    check.Start();
    ASSERT_TRUE(checked.wait(20000));
    ASSERT_EQ(offered.size(), 1);
    // The offer travels as a QVariant, so value<TNewVersionOffer>() needs the type registered as a
    // Qt metatype.
    EXPECT_TRUE(offered[0][0].value<TNewVersionOffer>().MustUpdate);

    TUpdateDownload download(http, service(QStringLiteral("slow/20/setup/")), tempFolder);
    QSignalSpy progress(&download, &TUpdateDownload::Progress);
    QSignalSpy done(&download, &TUpdateDownload::Done);
    download.Start();
    // Running is true right after Start and false once Done has been delivered.
    EXPECT_TRUE(download.Running());
    ASSERT_TRUE(done.wait(30000));
    EXPECT_FALSE(download.Running());
    const auto result = done[0][0].value<TInstallerDownload>();
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last()[0].toInt(), 100);

    {
        // The stall route and a slow download keep both objects busy past the 300 ms wait, so the
        // end of this scope destroys them while they are still working.
        TUpdateCheck stalled(http, service(QStringLiteral("stall/")));
        stalled.Start();
        TUpdateDownload slow(http, service(QStringLiteral("slow/500/setup/")), tempFolder);
        slow.Start();
        QTest::qWait(300);
    }
    // The download stopped under way left nothing but the finished one.
    EXPECT_EQ(Entries(tempFolder).size(), 1);
}
