// An instance that pkexec started as root works for the user who asked: their folders, and
// files created as theirs.
#include "platform/InvokingUser.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zembra {
namespace {

// Runs `check` in a child process (the identity change is for good) and gives its exit code.
template <typename Check>
int InChild(Check check) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(check());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(InvokingUserTest, AnElevatedStartWorksForTheUserWhoAskedForIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, as a start through pkexec has";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t uid = nobody->pw_uid;
    const QByteArray home = nobody->pw_dir;
    char folder[] = "/tmp/zembra-invoking-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::chmod(folder, 0777);
    const QByteArray file = QByteArray(folder) + "/made";

    // Without PKEXEC_UID nothing changes.
    EXPECT_EQ(InChild([] {
                  ::unsetenv("PKEXEC_UID");
                  ::setenv("HOME", "/root", 1);
                  AdoptInvokingUser();
                  return QByteArray(std::getenv("HOME")) == "/root" ? 0 : 1;
              }),
              0);
    EXPECT_EQ(InChild([&] {
                  ::setenv("PKEXEC_UID", QByteArray::number(uid).constData(), 1);
                  ::setenv("XDG_CONFIG_HOME", "/root/.config", 1);
                  AdoptInvokingUser();
                  if (QByteArray(std::getenv("HOME")) != home || std::getenv("XDG_CONFIG_HOME"))
                      return 1;
                  const int fd = ::open(file.constData(), O_CREAT | O_WRONLY, 0600);
                  if (fd < 0)
                      return 2;
                  ::close(fd);
                  return 0;
              }),
              0);
    struct stat st {};
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    ::unlink(file.constData());
    ::rmdir(folder);
}

} // namespace
} // namespace zembra
