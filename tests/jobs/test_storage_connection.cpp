/*
 * Tests how a files-and-folders job connects to its backup destination and disconnects from it,
 * for a local folder or a network share, on a fake platform whose shares SetUp creates. Most tests
 * drive TJob_FilesAndFolders through ConnectToStorage and DisconnectFromStorage, then check the
 * returned text, the timestamped log lines and the error count. The others drive
 * TNetworkPathConnection directly. Those tests first install a ScriptedShares through
 * scriptedShares(), which replaces the platform's share service and records every add and cancel
 * request it receives.
 */
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJob.h"
#include "jobs/uNetworkFuncs.h"
#include "tests/support/Fakes.h"

#include <QDir>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

using namespace zembra;

namespace {

// A share service that answers from a script and records what it was asked.
class ScriptedShares final : public IShares {
public:
    // One recorded addConnection call. withCredentials is true only when a user pointer was
    // passed. user and password are copies of what the pointers held, and a null pointer is
    // recorded as an empty string.
    struct Add {
        QString remote;
        bool withCredentials = false;
        QString user;
        QString password;
    };

    // Host translation is not scripted, so every remote name maps to an empty string.
    QString toHost(const QString&) const override { return {}; }
    // Records the request and answers with addAnswer, so a test sets addAnswer before Connect to
    // choose success (0) or a failure code.
    int addConnection(const QString& remoteName, const QString* user,
                      const QString* password) override {
        adds.push_back({remoteName, user != nullptr, user ? *user : QString(),
                        password ? *password : QString()});
        return addAnswer;
    }
    // The call is recorded before anything else, so a throwing cancel still counts. It then throws
    // with cancelThrows when that is set, answers 0 when the script is empty, or takes the next
    // scripted answer.
    int cancelConnection(const QString& remoteName, bool force) override {
        cancels.push_back({remoteName, force});
        if (!cancelThrows.isEmpty())
            throw std::runtime_error(cancelThrows.toStdString());
        if (cancelAnswers.empty())
            return 0;
        const int answer = cancelAnswers.front();
        // The last answer is never popped, so a one-element script such as a single open-files
        // code answers every retry the same way.
        if (cancelAnswers.size() > 1)
            cancelAnswers.pop_front();
        return answer;
    }
    // Only two codes are overridden and the rest come from the host's real service. Code 53's text
    // ends with a blank so a test can see the caller trim it, and 4321 gets no text at all.
    QString errorText(int code) const override {
        if (code == 53)
            return QStringLiteral("The network path was not found. ");
        if (code == 4321)
            return QString(); // a code the system has no text for
        return m_system.errorText(code);
    }

    // The default of 0 makes every add succeed.
    int addAnswer = 0;
    std::deque<int> cancelAnswers; // the last one repeats
    // When not empty, each cancel throws a std::runtime_error carrying this text, line breaks
    // included.
    QString cancelThrows;
    QList<Add> adds;
    QList<std::pair<QString, bool>> cancels;

private:
    // The host's real share service, used here only for error texts.
    HostShares m_system;
};

// Each test gets a fresh TestPlatform and a job named Docs. On success, the job appends that name
// to the destination as its own sub-folder.
class StorageConnectionTest : public ::testing::Test {
protected:
    // Creates the local C:\Backups folder and two share folders under the fake root: \\nas\backup,
    // which wants ann with pw, and \\nas\open, which is registered without credentials.
    void SetUp() override {
        QDir().mkpath(platform.host(QStringLiteral("C:\\Backups")));
        QDir().mkpath(platform.root() + QStringLiteral("/nas/backup"));
        QDir().mkpath(platform.root() + QStringLiteral("/nas/open"));
        platform.shares().addShare(QStringLiteral("\\\\nas\\backup"),
                                   platform.root() + QStringLiteral("/nas/backup"),
                                   ShareCredentials{QStringLiteral("ann"), QStringLiteral("pw")});
        platform.shares().addShare(QStringLiteral("\\\\nas\\open"),
                                   platform.root() + QStringLiteral("/nas/open"));
    }

    // Expected log lines are built with this fixed time prefix, so the test platform's clock must
    // read this time whenever a line is logged.
    static QString timed(const QString& text) { return QStringLiteral("10:00:07 AM: ") + text; }

    // Empty user and password, the defaults, mean a connection without credentials.
    static void useNetwork(TJob& job, const QString& path, const QString& user = QString(),
                           const QString& password = QString()) {
        job.DestinationType = dtNetwork;
        job.DestinationPath = path;
        job.Destination_NetworkUsername = user;
        job.Destination_NetworkPassword = password;
    }

    // The platform takes ownership of the fake, and the returned reference stays valid for as long
    // as the platform keeps it.
    ScriptedShares& scriptedShares() {
        auto shares = std::make_unique<ScriptedShares>();
        ScriptedShares& raw = *shares;
        platform.platform().shares = std::move(shares);
        return raw;
    }

    test::TestPlatform platform;
    TJob_FilesAndFolders job{QStringLiteral("Docs")};
};

// With or without a trailing backslash, the job folder is joined with exactly one backslash. State
// left from an earlier file operation is reset, and a local drive creates no network connection.
TEST_F(StorageConnectionTest, ExternalDriveGivesTheJobFolderOrTheMissingFolderError) {
    for (const QString& destination :
         {QStringLiteral("C:\\Backups"), QStringLiteral("C:\\Backups\\")}) {
        TJob_FilesAndFolders j(QStringLiteral("Docs"));
        j.DestinationPath = destination;
        // Leftover state from a previous operation, which connecting is expected to clear.
        j.CurrentFileOperationType = atCopyFromLocalToRemoteFile;
        j.CurrentFileOperationPath.Set(QStringLiteral("C:\\old"));
        EXPECT_EQ(j.ConnectToStorage().Text(), QStringLiteral("C:\\Backups\\Docs"));
        EXPECT_EQ(
            j.LastJobResult.Log,
            QStringList{timed(QStringLiteral("Connecting to the external drive. Directory: ") +
                              destination)});
        EXPECT_EQ(j.LastJobResult.ErrorsCount, 0);
        EXPECT_EQ(j.CurrentFileOperationType.load(), atNone);
        EXPECT_EQ(j.CurrentFileOperationPath.Text(), QString());
        EXPECT_FALSE(j.NetworkConnection);
    }

    // For a missing folder the error text itself is returned, and it is logged after the
    // connecting line with one error counted.
    job.DestinationPath = QStringLiteral("C:\\Missing");
    const QString error = QStringLiteral("ERROR: The directory does not exist: C:\\Missing");
    EXPECT_EQ(job.ConnectToStorage().Text(), error);
    EXPECT_EQ(job.LastJobResult.Log,
              (QStringList{
                  timed(QStringLiteral("Connecting to the external drive. Directory: C:\\Missing")),
                  timed(error)}));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);

    // Disconnecting still logs its line after a failed connect.
    job.DisconnectFromStorage();
    EXPECT_EQ(job.LastJobResult.Log.last(), timed(QStringLiteral("Disconnecting from device.")));
}

TEST_F(StorageConnectionTest, TextsAreTranslatedForTheJob) {
    job.JobOptions.Language.Translations = {
        {QStringLiteral("English"), QStringLiteral("en"), QStringLiteral("ERROR:"),
         QStringLiteral("The directory does not exist:")},
        {QStringLiteral("Deutsch"), QStringLiteral("de"), QStringLiteral("FEHLER:"),
         QStringLiteral("Das Verzeichnis existiert nicht:")}};
    // iLanguage indexes Translations, so 1 picks the German row. Both the ERROR: prefix and the
    // message text are looked up there.
    job.JobOptions.Language.iLanguage = 1;
    job.DestinationPath = QStringLiteral("C:\\Missing");
    EXPECT_EQ(job.ConnectToStorage().Text(),
              QStringLiteral("FEHLER: Das Verzeichnis existiert nicht: C:\\Missing"));
}

// The host is spelled NAS and the path has a trailing backslash. The connection keeps the path as
// given, while the job folder is appended without doubling the backslash.
TEST_F(StorageConnectionTest, ShareWithCredentialsConnectsAndDisconnects) {
    useNetwork(job, QStringLiteral("\\\\NAS\\backup\\"), QStringLiteral("ann"),
               QStringLiteral("pw"));
    EXPECT_EQ(job.ConnectToStorage().Text(), QStringLiteral("\\\\NAS\\backup\\Docs"));
    ASSERT_TRUE(job.NetworkConnection);
    EXPECT_TRUE(job.NetworkConnection->Connected);
    EXPECT_TRUE(job.NetworkConnection->Owned);
    EXPECT_EQ(job.NetworkConnection->RemotePath, QStringLiteral("\\\\NAS\\backup\\"));
    EXPECT_EQ(job.NetworkConnection->User, QStringLiteral("ann"));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);

    // Another user on the same server is refused while this connection is open.
    TJob_FilesAndFolders other(QStringLiteral("Photos"));
    useNetwork(other, QStringLiteral("\\\\nas\\open"), QStringLiteral("bob"), QStringLiteral("x"));
    EXPECT_TRUE(other.ConnectToStorage().Text().startsWith(QLatin1String("ERROR:")));

    job.DisconnectFromStorage();
    EXPECT_EQ(job.LastJobResult.Log.last(), timed(QStringLiteral("Disconnecting from device.")));
    // Disconnecting drops the connection object entirely, not just its Connected flag.
    EXPECT_FALSE(job.NetworkConnection);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 0);

    // Clears the result of the refused attempt so the error count reflects only the new connect.
    other.LastJobResult = TJobResult{};
    EXPECT_EQ(other.ConnectToStorage().Text(), QStringLiteral("\\\\nas\\open\\Photos"));
    EXPECT_EQ(other.LastJobResult.ErrorsCount, 0);
}

// \\nas\open takes anonymous access, so the failure comes from the folder check and reads like a
// missing local folder.
TEST_F(StorageConnectionTest, ShareReachedButTheFolderMissingIsADriveError) {
    useNetwork(job, QStringLiteral("\\\\nas\\open\\missing"));
    const QString error =
        QStringLiteral("ERROR: The directory does not exist: \\\\nas\\open\\missing");
    EXPECT_EQ(job.ConnectToStorage().Text(), error);
    EXPECT_EQ(job.LastJobResult.Log,
              (QStringList{timed(QStringLiteral(
                               "Connecting to the network. Directory: \\\\nas\\open\\missing")),
                           timed(error)}));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
}

// Each row is a path, account and expected text for the fake shares. A user of blanks only is not
// sent as a credential (see CredentialsReachTheSystemOnlyWithAUserName), so the protected share
// answers with access denied instead of a password error.
TEST_F(StorageConnectionTest, RefusedConnectionsGivePrefixedSystemTexts) {
    const struct {
        const char* path;
        const char* user;
        const char* password;
        const char* error;
    } cases[] = {
        {"\\\\nas\\backup", "ann", "wrong",
         "Invalid password: The specified network password is not correct."},
        {"\\\\nas\\backup", "  ", "pw", "Access denied: Access is denied."},
        {"\\\\nas\\nothing", "", "", "Bad network Name: The network name cannot be found."},
        // 1326 has no prefix of its own.
        {"\\\\nas\\backup", "bob", "pw", "The user name or password is incorrect."},
    };
    for (const auto& c : cases) {
        TJob_FilesAndFolders j(QStringLiteral("Docs"));
        useNetwork(j, QString::fromLatin1(c.path), QString::fromLatin1(c.user),
                   QString::fromLatin1(c.password));
        const QString result = QStringLiteral("ERROR: ") + QString::fromLatin1(c.error);
        EXPECT_EQ(j.ConnectToStorage().Text(), result) << c.error;
        EXPECT_EQ(j.LastJobResult.Log,
                  (QStringList{timed(QStringLiteral("Connecting to the network. Directory: ") +
                                     QString::fromLatin1(c.path)),
                               timed(result)}));
        EXPECT_EQ(j.LastJobResult.ErrorsCount, 1);
        EXPECT_FALSE(j.NetworkConnection);

        // Nothing to close: only the line of the disconnection.
        j.DisconnectFromStorage();
        // The three lines are connecting, the error and disconnecting. The error count stays at 1
        // because there was no connection to close.
        EXPECT_EQ(j.LastJobResult.Log.size(), 3);
        EXPECT_EQ(j.LastJobResult.Log.last(), timed(QStringLiteral("Disconnecting from device.")));
        EXPECT_EQ(j.LastJobResult.ErrorsCount, 1);
    }
}

// carl holds a connection to nas when ann asks for the same server spelled NAS. The refusal is
// logged as a multiple-connections error plus a hint line without a time prefix and an empty line,
// and the returned text only points to the log.
TEST_F(StorageConnectionTest, AnotherUserOnAConnectedServerGetsTheAddressHint) {
    TJob_FilesAndFolders first(QStringLiteral("First"));
    useNetwork(first, QStringLiteral("\\\\nas\\open"), QStringLiteral("carl"));
    ASSERT_EQ(first.ConnectToStorage().Text(), QStringLiteral("\\\\nas\\open\\First"));

    useNetwork(job, QStringLiteral("\\\\NAS\\backup"), QStringLiteral("ann"), QStringLiteral("pw"));
    EXPECT_EQ(job.ConnectToStorage().Text(), QStringLiteral("ERROR: Read the log for details."));
    const TRunLog& log = job.LastJobResult.Log;
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[0],
              timed(QStringLiteral("Connecting to the network. Directory: \\\\NAS\\backup")));
    EXPECT_TRUE(log[1].startsWith(timed(QStringLiteral("ERROR: Multiple connections to "))));
    EXPECT_EQ(log[2],
              QStringLiteral("***** Try to use the IP address of the remote server (instead "
                             "of the hostname) in the UNC path. For example: "
                             "\\\\IP_Address\\folder\\"));
    EXPECT_EQ(log[3], QString());
    EXPECT_EQ(job.LastJobResult.ErrorsCount, 1);
    EXPECT_FALSE(job.NetworkConnection);
}

// The remote name is trimmed, but a user is sent only if it has a non-blank character, and then
// user and password are sent exactly as typed.
TEST_F(StorageConnectionTest, CredentialsReachTheSystemOnlyWithAUserName) {
    ScriptedShares& shares = scriptedShares();
    const struct {
        const char* user;
        bool withCredentials;
    } cases[] = {{"", false}, {"   ", false}, {" ann ", true}};
    for (const auto& c : cases) {
        // Declared inside the loop so it is destroyed at the end of each pass, which produces the
        // three cancels checked after the loop.
        TNetworkPathConnection connection;
        ASSERT_TRUE(connection.Connect(QStringLiteral(" \\\\srv\\x "), QString::fromLatin1(c.user),
                                       QStringLiteral(" pw ")));
        const ScriptedShares::Add add = shares.adds.takeLast();
        EXPECT_EQ(add.remote, QStringLiteral("\\\\srv\\x"));
        EXPECT_EQ(add.withCredentials, c.withCredentials) << '"' << c.user << '"';
        if (c.withCredentials) {
            // As typed, blanks and all.
            EXPECT_EQ(add.user, QStringLiteral(" ann "));
            EXPECT_EQ(add.password, QStringLiteral(" pw "));
        }
        EXPECT_EQ(connection.URI, QStringLiteral("\\\\srv\\x"));
        // UNCData holds the trimmed remote name as a zero-terminated UTF-16 array.
        EXPECT_EQ(QString::fromUtf16(connection.UNCData.data()), QStringLiteral("\\\\srv\\x"));
    }
    // Each connection was closed, forced, when its object went.
    EXPECT_EQ(shares.cancels.size(), 3);
    EXPECT_TRUE(shares.cancels.last().second);
}

TEST_F(StorageConnectionTest, FailedConnectLeavesNothingBehind) {
    ScriptedShares& shares = scriptedShares();
    TNetworkPathConnection connection;

    // A code outside the prefix table: the system's text alone, trimmed.
    shares.addAnswer = 53;
    EXPECT_FALSE(connection.Connect(QStringLiteral("\\\\srv\\x"), QString(), QString()));
    EXPECT_EQ(connection.LastError, QStringLiteral("The network path was not found."));
    EXPECT_TRUE(connection.Failed);
    EXPECT_FALSE(connection.Connected);
    EXPECT_TRUE(connection.URI.isEmpty());
    // A failed connect leaves the array empty, with the terminator as its first element.
    EXPECT_EQ(connection.UNCData[0], u'\0');

    // A code without any text leaves no error in words, so it does not count as failed.
    shares.addAnswer = 4321;
    EXPECT_FALSE(connection.Connect(QStringLiteral("\\\\srv\\x"), QString(), QString()));
    EXPECT_TRUE(connection.LastError.isEmpty());
    EXPECT_FALSE(connection.Failed);

    // The remote name fills the array up to its last element, which stays the terminating zero.
    shares.addAnswer = 0;
    // The prefix is six characters (two backslashes, srv, one backslash), so the name is exactly
    // 4096 characters: elements 0 to 4095 hold the name and 4096 the terminator.
    const QString longest = QStringLiteral("\\\\srv\\") + QString(4096 - 6, QLatin1Char('a'));
    EXPECT_TRUE(connection.Connect(longest, QString(), QString()));
    EXPECT_EQ(shares.adds.last().remote, longest);
    EXPECT_EQ(connection.UNCData[4095], u'a');
    EXPECT_EQ(connection.UNCData[4096], u'\0');

    // Connecting again closes the open connection first; a longer path is refused unsent.
    const qsizetype added = shares.adds.size();
    // One character over the limit: the open connection is cancelled once, no add is sent, and the
    // error names the limit 4096.
    EXPECT_FALSE(connection.Connect(longest + QLatin1Char('b'), QString(), QString()));
    EXPECT_EQ(shares.adds.size(), added);
    EXPECT_EQ(shares.cancels.size(), 1);
    EXPECT_TRUE(connection.Failed);
    EXPECT_TRUE(connection.LastError.contains(QLatin1String("4096")));
    EXPECT_FALSE(connection.Connected);

    // The same over-long path through a job comes back as a too-long error with one error counted.
    TJob_FilesAndFolders j(QStringLiteral("Docs"));
    useNetwork(j, longest + QLatin1Char('b'));
    EXPECT_TRUE(j.ConnectToStorage().Text().startsWith(
        QLatin1String("ERROR: The network path is too long")));
    EXPECT_EQ(j.LastJobResult.ErrorsCount, 1);
}

TEST_F(StorageConnectionTest, DisconnectClosesOnlyItsOwnConnectionAndRetriesOpenFiles) {
    ScriptedShares& shares = scriptedShares();

    // This connection was never made by Connect, so Disconnect, even forced, sends no cancel and
    // leaves it marked connected.
    TNetworkPathConnection foreign;
    foreign.Connected = true;
    foreign.Disconnect(true);
    EXPECT_TRUE(shares.cancels.isEmpty());
    EXPECT_TRUE(foreign.Connected);
    foreign.Connected = false;

    // Open files: two more tries, then the close goes through.
    TNetworkPathConnection connection;
    ASSERT_TRUE(connection.Connect(QStringLiteral("\\\\srv\\x"), QStringLiteral("ann"),
                                   QStringLiteral("pw")));
    // Two OpenFiles answers, then success: three cancels with two 100 ms waits, 200 ms in total on
    // the fake clock.
    shares.cancelAnswers = {NetError::OpenFiles, NetError::OpenFiles, 0};
    connection.Disconnect(false);
    EXPECT_EQ(shares.cancels.size(), 3);
    EXPECT_EQ(platform.clock().slept, 200);
    EXPECT_FALSE(connection.Connected);

    // Files that stay open: 99 retries 100 ms apart, then it counts as closed regardless.
    shares.cancels.clear();
    platform.clock().slept = 0;
    // A one-element script repeats, so every cancel reports open files.
    shares.cancelAnswers = {NetError::OpenFiles};
    useNetwork(job, QStringLiteral("\\\\srv\\x"), QStringLiteral("ann"), QStringLiteral("pw"));
    ASSERT_FALSE(job.ConnectToStorage().Text().isEmpty());
    ASSERT_TRUE(job.NetworkConnection && job.NetworkConnection->Connected);
    const int errors = job.LastJobResult.ErrorsCount;
    job.DisconnectFromStorage();
    // A first try and 99 retries make 100 cancels, and the waits fall only between tries: 99 × 100
    // ms.
    EXPECT_EQ(shares.cancels.size(), 100);
    EXPECT_FALSE(shares.cancels.first().second); // not forced
    EXPECT_EQ(shares.cancels.first().first, QStringLiteral("\\\\srv\\x"));
    EXPECT_EQ(platform.clock().slept, 99 * 100);
    EXPECT_FALSE(job.NetworkConnection);
    EXPECT_EQ(job.LastJobResult.ErrorsCount, errors); // a refused close is not reported
}

// The exception text's CR and LF are removed, not replaced by blanks, giving "Refused.Try later."
// The error is counted and the connection is dropped anyway.
TEST_F(StorageConnectionTest, AnErrorWhileDisconnectingIsLoggedOnOneLine) {
    ScriptedShares& shares = scriptedShares();
    useNetwork(job, QStringLiteral("\\\\srv\\x"));
    job.ConnectToStorage().Text();
    ASSERT_TRUE(job.NetworkConnection);
    const int errors = job.LastJobResult.ErrorsCount;
    shares.cancelThrows = QStringLiteral("Refused.\r\nTry later.");
    job.DisconnectFromStorage();
    EXPECT_EQ(job.LastJobResult.Log.last(), timed(QStringLiteral("ERROR: Refused.Try later.")));
    EXPECT_EQ(job.LastJobResult.ErrorsCount, errors + 1);
    EXPECT_FALSE(job.NetworkConnection);
}

} // namespace
