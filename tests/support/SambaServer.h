#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/types.h>

namespace zembra::test {

// A Samba server of a test's own: smbd as a child process on 127.0.0.1 at a free high port,
// with its configuration, state, user database and one share "backup" in a temporary folder,
// and one user (the user running the tests, which the server needs to exist on the host) with a
// random password. Run by a normal user, the server runs under uid_wrapper, which lets it take
// the identities it believes it needs. Stopped when the object goes.
class SambaServer {
public:
    SambaServer();
    ~SambaServer();
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    // Lines added to the share's section of the configuration (before the first start).
    void setShareOptions(const QString& lines) { m_shareOptions = lines; }

    // Writes the configuration and the user on first use, then starts smbd and waits until it
    // answers; false with the reason in error(). Starting again after stop() keeps the port, the
    // share and the user.
    bool start();
    // Ends the server and every process it started, at once, as a server that goes away does.
    void stop();
    bool running() const { return m_pid > 0; }
    QString error() const { return m_error; }

    int port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // The host folder the share "backup" serves.
    QString shareFolder() const;
    // "smb://127.0.0.1:<port>/backup", for an entry of the share table.
    QString shareUrl() const;

private:
    bool prepare();
    bool runSmbPasswd();
    bool waitUntilListening();

    QTemporaryDir m_dir;
    QString m_configFile;
    QString m_user;
    QString m_password;
    QString m_error;
    QString m_shareOptions;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_prepared = false;
};

// One server for a whole suite of tests: started before the first, stopped after the last.
// Each test's SetUp starts with ASSERT_NO_FATAL_FAILURE(RequireServer()).
class SambaSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<SambaServer>();
        s_started = s_server->start();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    static void RequireServer() {
        ASSERT_TRUE(s_started) << "the test's Samba server did not start: "
                               << s_server->error().toStdString();
    }

    static inline std::unique_ptr<SambaServer> s_server;
    static inline bool s_started = false;
};

} // namespace zembra::test
