/*
 * Tests how HostShares builds its share table from a shares.conf file with ZEMBRA_SHARES entries
 * on top, maps UNC paths into host folders, checks simulated connections and their credentials,
 * and reports error texts, and how Platform uses that table. The SharesTest fixture clears
 * ZEMBRA_SHARES for each test and gives it a temporary directory. folder() creates host folders
 * there, and writeConf() writes the configuration file that HostShares reads in its constructor.
 */
#include "platform/Platform.h"
#include "platform/Shares.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zembra {
namespace {

// Saves an environment variable and puts it back afterwards, so the developer's own settings
// neither leak into the tests nor get lost.
class SavedVariable {
public:
    // qgetenv gives an empty value both for an unset variable and for one set to empty, so
    // m_wasSet is read first to tell the two cases apart. The variable is then removed so the test
    // starts without it.
    explicit SavedVariable(const char* name)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)) {
        m_saved = qgetenv(name);
        qunsetenv(name);
    }
    // A variable that was set to an empty value is set back to empty, not removed.
    ~SavedVariable() {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable when it is destroyed, while the original is still in scope
    // and the test may rely on its own value.
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    // Only the pointer is kept. Every caller in this file passes a string literal, which lives for
    // the whole run.
    const char* m_name;
    bool m_wasSet = false;
    QByteArray m_saved;
};

class SharesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // mkpath's result is ignored. A test that needs a missing folder builds its path by hand
    // instead of calling this.
    QString folder(const QString& name) const {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    // Each call overwrites the same shares.conf. If the file cannot be opened, nothing is written
    // and the path is still returned.
    QString writeConf(const QByteArray& content) const {
        const QString path = m_dir.path() + QStringLiteral("/shares.conf");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }

    // Declared before m_dir, so ZEMBRA_SHARES is already cleared when the fixture's directory
    // exists, and it is restored only after that directory is gone.
    SavedVariable m_env{"ZEMBRA_SHARES"};
    QTemporaryDir m_dir;
};

TEST_F(SharesTest, FileEntriesWithCommentsBadLinesAndTheEnvironmentOnTop) {
    const QString nas = folder(QStringLiteral("nas"));
    const QString team = folder(QStringLiteral("team"));
    const QString other = folder(QStringLiteral("other"));
    const QByteArray conf = "\xEF\xBB\xBF# the backup box\n"
                            "\n"
                            "  \\\\nas\\backup = " +
                            nas.toUtf8() +
                            "/\r\n"
                            "\\\\files\\team=" +
                            team.toUtf8() +
                            " | Ann |  p|a ss \n"
                            "   # an indented comment\n"
                            "\\\\nas\\backup " +
                            nas.toUtf8() +
                            "\n"                           // line 6: no "="
                            "\\\\nas = /srv\n"             // line 7: no share name
                            "\\\\nas\\x = srv/relative\n"  // line 8: relative folder
                            "\\\\nas\\y = /srv | | pw\n"   // line 9: empty user
                            "\\\\nas\\z\\deeper = /srv\n"; // line 10: below a share
    // Entries are separated by ";". The empty entry between ";;" is skipped without a warning, and
    // "bad" earns one. "\\FILES\\TEAM" matches the file's "\\files\\team" regardless of case.
    qputenv("ZEMBRA_SHARES",
            (QStringLiteral("\\\\FILES\\TEAM = ") + other + QStringLiteral(";;bad;\\\\new\\s = ") +
             nas + QStringLiteral(" | bob"))
                .toUtf8());

    QStringList warnings;
    const HostShares shares(writeConf(conf), &warnings);

    const QList<ShareMapping> table = shares.shares();
    // Two shares come from the file and "\\new\s" from the environment, which makes three. The
    // replaced team entry keeps its place at index 1.
    ASSERT_EQ(table.size(), 3);
    EXPECT_EQ(table[0].server, QStringLiteral("nas"));
    EXPECT_EQ(table[0].hostFolder, nas); // the trailing "/" is dropped
    EXPECT_FALSE(table[0].credentials);
    // The environment's entry replaced the file's, credentials and all.
    EXPECT_EQ(table[1].hostFolder, other);
    EXPECT_FALSE(table[1].credentials);
    ASSERT_TRUE(table[2].credentials);
    EXPECT_EQ(table[2].credentials->user, QStringLiteral("bob"));
    EXPECT_EQ(table[2].credentials->password, QString());

    ASSERT_EQ(warnings.size(), 6) << warnings.join(QLatin1Char('\n')).toStdString();
    for (const char* line : {"line 6:", "line 7:", "line 8:", "line 9:", "line 10:"})
        EXPECT_TRUE(warnings.join(QLatin1Char('\n')).contains(QLatin1String(line))) << line;
    EXPECT_TRUE(warnings.last().startsWith(QLatin1String("ZEMBRA_SHARES: \"bad\"")));
    for (const QString& w : warnings)
        EXPECT_FALSE(w.contains(QLatin1Char('\n')));

    // The password is everything after the second "|", blanks around it ignored.
    qunsetenv("ZEMBRA_SHARES");
    // A null warning list is accepted. Without the environment the file's own team entry stays,
    // with its credentials.
    HostShares again(writeConf(conf), nullptr);
    ASSERT_EQ(again.shares().size(), 2);
    ASSERT_TRUE(again.shares()[1].credentials);
    EXPECT_EQ(again.shares()[1].credentials->user, QStringLiteral("Ann"));
    EXPECT_EQ(again.shares()[1].credentials->password, QStringLiteral("p|a ss"));
}

TEST_F(SharesTest, AMissingFileIsAnEmptyTableWithoutWarning) {
    QStringList warnings;
    const HostShares shares(m_dir.path() + QStringLiteral("/none.conf"), &warnings);
    EXPECT_TRUE(shares.shares().isEmpty());
    EXPECT_TRUE(warnings.isEmpty());
}

// Server and share names match regardless of case, and a "\\?\UNC\" prefix is accepted. "." and
// ".." are resolved, but never above the share folder, and doubled separators collapse. Paths on
// unknown shares, a bare server, or a drive path map to an empty string.
TEST_F(SharesTest, UncPathsMapIntoTheirShareFolderOnly) {
    HostShares shares;
    ASSERT_TRUE(shares.addShare(QStringLiteral("\\\\Nas\\Backup"), QStringLiteral("/srv/nas")));
    ASSERT_TRUE(shares.addShare(QStringLiteral("\\\\root\\all"), QStringLiteral("/")));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\\\\nas\\backup", "/srv/nas"},
        {"\\\\NAS\\BACKUP\\", "/srv/nas"},
        {"\\\\nas\\backup\\Jobs\\Docs\\a.txt", "/srv/nas/Jobs/Docs/a.txt"},
        {"\\\\?\\UNC\\nas\\backup\\Jobs", "/srv/nas/Jobs"},
        {"\\\\?\\unc\\nas\\backup\\Jobs", "/srv/nas/Jobs"},
        {"\\\\nas\\backup\\a\\.\\b\\..\\c", "/srv/nas/a/c"},
        {"\\\\nas\\backup\\..\\..\\etc\\passwd", "/srv/nas/etc/passwd"},
        {"\\\\nas\\backup\\a\\..\\..\\..", "/srv/nas"},
        {"\\\\nas\\backup\\a\\\\b", "/srv/nas/a/b"},
        {"\\\\root\\all\\etc", "/etc"},
        {"\\\\nas\\other\\x", ""},
        {"\\\\nas", ""},
        {"\\\\other\\backup", ""},
        {"C:\\x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shares.toHost(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;

    // The platform hands UNC paths (also extended ones) to its share table.
    Platform platform;
    // platform.shares holds a base-class pointer, so it is cast back to HostShares to call
    // addShare.
    platform.shares = std::make_unique<HostShares>();
    static_cast<HostShares&>(*platform.shares)
        .addShare(QStringLiteral("\\\\nas\\backup"), QStringLiteral("/srv/nas"));
    EXPECT_EQ(platform.toHost(QStringLiteral("\\\\?\\UNC\\NAS\\backup\\x")),
              QStringLiteral("/srv/nas/x"));
}

// Results traced case by case: no user, or an empty one, on a share with credentials gives
// AccessDenied, and an unknown user gives LogonFailure. "ANN" is accepted for "ann", but the
// password "secret" fails against "Secret", so user names ignore case and passwords do not. An
// unknown share and a share whose folder is missing both give BadNetName.
TEST_F(SharesTest, ConnectionsCheckTheShareAndItsCredentials) {
    HostShares shares;
    ASSERT_TRUE(shares.addShare(QStringLiteral("\\\\nas\\secure"), folder(QStringLiteral("s")),
                                ShareCredentials{QStringLiteral("ann"), QStringLiteral("Secret")}));
    ASSERT_TRUE(shares.addShare(QStringLiteral("\\\\nas\\open"), folder(QStringLiteral("o"))));
    ASSERT_TRUE(
        shares.addShare(QStringLiteral("\\\\nas\\gone"), m_dir.path() + QStringLiteral("/gone")));
    const QString empty;
    const QString ann = QStringLiteral("ANN");
    const QString bob = QStringLiteral("bob");
    const QString secret = QStringLiteral("Secret");
    const QString wrong = QStringLiteral("secret");
    const struct {
        const char* remote;
        const QString* user;
        const QString* password;
        int expected;
    } cases[] = {
        {"\\\\nas\\secure\\jobs", nullptr, nullptr, NetError::AccessDenied},
        {"\\\\nas\\secure\\jobs", &empty, &secret, NetError::AccessDenied},
        {"\\\\nas\\secure\\jobs", &bob, &secret, NetError::LogonFailure},
        {"\\\\nas\\secure\\jobs", &ann, &wrong, NetError::InvalidPassword},
        {"\\\\nas\\secure\\jobs", &ann, nullptr, NetError::InvalidPassword},
        {"\\\\nas\\unknown", nullptr, nullptr, NetError::BadNetName},
        {"\\\\nas\\gone", nullptr, nullptr, NetError::BadNetName}, // folder not there
        {"\\\\nas\\secure\\jobs", &ann, &secret, 0},
        {"\\\\?\\UNC\\nas\\open", &ann, &wrong, 0}, // any user on a share without credentials
    };
    for (const auto& c : cases)
        EXPECT_EQ(shares.addConnection(QString::fromLatin1(c.remote), c.user, c.password),
                  c.expected)
            << c.remote << " " << (c.user ? c.user->toStdString() : "(null)");

    // Only one connection to "\\nas\secure\jobs" succeeded, so the first cancel, whose spelling
    // differs in case and trailing "\", closes it. The second cancel then finds nothing and
    // returns NotConnected.
    EXPECT_EQ(shares.cancelConnection(QStringLiteral("\\\\NAS\\secure\\jobs\\"), false), 0);
    EXPECT_EQ(shares.cancelConnection(QStringLiteral("\\\\nas\\secure\\jobs"), false),
              NetError::NotConnected);
    EXPECT_EQ(shares.cancelConnection(QStringLiteral("\\\\nas\\open"), true), 0);
}

// While ann is connected to server nas, bob and an anonymous connection are refused on another
// share of that server, while server other stays independent. Each connection is counted, so after
// ann connects twice it takes two cancels before bob may connect.
TEST_F(SharesTest, OneUserNamePerServerWhileConnected) {
    HostShares shares;
    ASSERT_TRUE(shares.addShare(QStringLiteral("\\\\nas\\a"), folder(QStringLiteral("a"))));
    ASSERT_TRUE(shares.addShare(QStringLiteral("\\\\nas\\b"), folder(QStringLiteral("b"))));
    ASSERT_TRUE(shares.addShare(QStringLiteral("\\\\other\\c"), folder(QStringLiteral("c"))));
    const QString ann = QStringLiteral("ann");
    const QString bob = QStringLiteral("bob");

    ASSERT_EQ(shares.addConnection(QStringLiteral("\\\\nas\\a"), &ann, &ann), 0);
    EXPECT_EQ(shares.addConnection(QStringLiteral("\\\\NAS\\b"), &bob, &bob),
              NetError::SessionCredentialConflict);
    EXPECT_EQ(shares.addConnection(QStringLiteral("\\\\nas\\b"), nullptr, nullptr),
              NetError::SessionCredentialConflict);
    EXPECT_EQ(shares.addConnection(QStringLiteral("\\\\other\\c"), &bob, &bob), 0);
    // The same user may connect again; each connection is closed on its own.
    ASSERT_EQ(shares.addConnection(QStringLiteral("\\\\nas\\a"), &ann, &ann), 0);
    ASSERT_EQ(shares.cancelConnection(QStringLiteral("\\\\nas\\a"), false), 0);
    EXPECT_EQ(shares.addConnection(QStringLiteral("\\\\nas\\b"), &bob, &bob),
              NetError::SessionCredentialConflict);
    ASSERT_EQ(shares.cancelConnection(QStringLiteral("\\\\nas\\a"), false), 0);
    EXPECT_EQ(shares.addConnection(QStringLiteral("\\\\nas\\b"), &bob, &bob), 0);

    // Only the start of the text is checked.
    EXPECT_TRUE(shares.errorText(NetError::SessionCredentialConflict)
                    .startsWith(QLatin1String("Multiple connections to a server or shared "
                                              "resource by the same user, using more than one "
                                              "user name, are not allowed.")));
}

// Even the unknown code 1234 yields a non-empty text.
TEST_F(SharesTest, ErrorTextsReadAsTheSystemWritesThem) {
    const HostShares shares;
    EXPECT_EQ(shares.errorText(NetError::InvalidPassword),
              QStringLiteral("The specified network password is not correct."));
    EXPECT_EQ(shares.errorText(NetError::BadNetName),
              QStringLiteral("The network name cannot be found."));
    for (const int code : {NetError::AccessDenied, NetError::LogonFailure, NetError::NotConnected,
                           NetError::OpenFiles, 1234})
        EXPECT_FALSE(shares.errorText(code).isEmpty()) << code;
}

TEST_F(SharesTest, TheHostPlatformReadsTheTableOfTheApplicationDirectory) {
    const SavedVariable config("XDG_CONFIG_HOME");
    const SavedVariable drives("ZEMBRA_DRIVES");
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    const QString appDir = folder(QStringLiteral("Zembra Backup"));
    QFile file(appDir + QStringLiteral("/shares.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\\\\nas\\backup = /srv/nas\nnonsense\n");
    file.close();

    QString warning;
    const auto platform = Platform::createHost(&warning);
    EXPECT_EQ(platform->toHost(QStringLiteral("\\\\nas\\backup\\x")), QStringLiteral("/srv/nas/x"));
    EXPECT_TRUE(warning.startsWith(QLatin1String("shares.conf line 2:"))) << warning.toStdString();
}

} // namespace
} // namespace zembra
