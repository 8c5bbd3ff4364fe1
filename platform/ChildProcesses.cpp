#include "platform/ChildProcesses.h"

#include "platform/SystemError.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zembra {

namespace {

// A child starts with every signal delivered and at its default: the program blocks the stop
// signals in its own threads, and a child that inherited that could not be stopped.
struct CleanSignals {
    CleanSignals() {
        ::posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT})
            sigaddset(&defaults, signal);
        ::posix_spawnattr_setsigdefault(&attributes, &defaults);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~CleanSignals() { ::posix_spawnattr_destroy(&attributes); }
    CleanSignals(const CleanSignals&) = delete;
    CleanSignals& operator=(const CleanSignals&) = delete;
    posix_spawnattr_t attributes;
};

// argv for posix_spawn, kept alive with its strings.
struct Argv {
    explicit Argv(const QString& program, const QStringList& arguments) {
        storage.push_back(QFile::encodeName(program));
        for (const QString& a : arguments)
            storage.push_back(a.toLocal8Bit());
        for (QByteArray& s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;
};

class HostPipedProcess final : public IPipedProcess {
public:
    HostPipedProcess(pid_t pid, int readFd) : m_pid(pid), m_fd(readFd) {}
    ~HostPipedProcess() override {
        if (m_fd >= 0)
            ::close(m_fd);
        // A tool that is being stopped ends in its own time; nobody waits for it here.
        if (!m_ended)
            std::thread([pid = m_pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }

    bool waitForExit(int ms) override {
        for (int waited = 0; !m_ended; waited += 10) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_ended = true;
                break;
            }
            if (waited >= ms)
                break;
            ::usleep(10000);
        }
        return m_ended;
    }
    qint64 bytesWaiting() override {
        int n = 0;
        return ::ioctl(m_fd, FIONREAD, &n) == 0 ? n : 0;
    }
    QByteArray read(qint64 max) override {
        QByteArray bytes(max, '\0');
        const ssize_t n = ::read(m_fd, bytes.data(), size_t(max));
        bytes.resize(n > 0 ? qsizetype(n) : 0);
        return bytes;
    }

private:
    pid_t m_pid;
    int m_fd;
    bool m_ended = false;
};

// A "-password:" argument goes to the program through its standard input, never on its
// command line, which every user of the computer can read in the process list (and pkexec
// shows in its prompt). The argument becomes "-password:-" and the password the first line
// of the input.
class PasswordChannel {
public:
    explicit PasswordChannel(const QStringList& arguments) : arguments(arguments) {
        static const QLatin1String kOption("-password:");
        for (QString& a : this->arguments) {
            if (!a.startsWith(kOption, Qt::CaseInsensitive))
                continue;
            int fds[2];
            if (m_readFd < 0 && ::pipe2(fds, O_CLOEXEC) == 0) {
                // The pipe holds far more than a password: this never waits.
                const QByteArray line = a.mid(kOption.size()).toLocal8Bit() + '\n';
                if (::write(fds[1], line.constData(), size_t(line.size())) == line.size())
                    m_readFd = fds[0];
                else
                    ::close(fds[0]);
                ::close(fds[1]);
            }
            a = QStringLiteral("-password:-");
        }
    }
    ~PasswordChannel() {
        if (m_readFd >= 0)
            ::close(m_readFd);
    }
    PasswordChannel(const PasswordChannel&) = delete;
    PasswordChannel& operator=(const PasswordChannel&) = delete;

    // What the child's standard input is to be, or -1 for none.
    int input() const { return m_readFd; }

    QStringList arguments;

private:
    int m_readFd = -1;
};

// Starts a program that nobody waits for: the child in between ends at once, so the program
// never stays behind as a zombie of this process.
bool spawnDetached(const QString& program, const QStringList& plainArguments) {
    const PasswordChannel channel(plainArguments);
    const QStringList& arguments = channel.arguments;
    const QString path =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty() || ::access(QFile::encodeName(path).constData(), X_OK) != 0)
        return false;
    Argv argv(path, arguments);
    const pid_t middle = ::fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        ::setsid();
        // Nobody reads what it says: its output must not land on this program's terminal.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(channel.input() >= 0 ? channel.input() : null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        pid_t pid = 0;
        const CleanSignals clean;
        const int result = ::posix_spawn(&pid, argv.pointers[0], nullptr, &clean.attributes,
                                         argv.pointers.data(), environ);
        ::_exit(result == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(middle, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// pkexec asks for the password, then becomes the program (same process, new name). The
// launch counts once the process no longer calls itself "pkexec"; a declined or failed prompt
// ends pkexec instead. Like the Windows prompt, this waits while the user answers.
int launchThroughPkexec(const QString& program, const QStringList& plainArguments) {
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty())
        return 2;
    const PasswordChannel channel(plainArguments);
    Argv argv(pkexec, QStringList{program} + channel.arguments);
    // pkexec becomes the program and keeps its standard input.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (channel.input() >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, channel.input(), STDIN_FILENO);
    CleanSignals clean;
    // Its own session: the elevated program outlives this one, which closes next.
    short flags = 0;
    ::posix_spawnattr_getflags(&clean.attributes, &flags);
    ::posix_spawnattr_setflags(&clean.attributes, short(flags | POSIX_SPAWN_SETSID));
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv.pointers[0], &actions, &clean.attributes,
                                      argv.pointers.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return 2;
    const QString comm = QStringLiteral("/proc/%1/comm").arg(pid);
    constexpr int kPollMs = 100;
    constexpr int kLongestPromptMs = 10 * 60 * 1000;
    for (int waited = 0; waited < kLongestPromptMs; waited += kPollMs) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return 5; // declined (126), not authorised (127) or failed: access denied
        QFile name(comm);
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() != "pkexec") {
            std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
            return 42;
        }
        ::usleep(kPollMs * 1000);
    }
    // Nobody answered: the prompt goes away and the work stays here.
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return 5;
}

bool writeStub(const QByteArray& variable, const QString& line) {
    QFile file(QFile::decodeName(qgetenv(variable.constData())));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    file.write(line.toUtf8() + '\n');
    return true;
}

} // namespace

pid_t StartWithChannel(const QString& program, const QStringList& arguments, int channel) {
    Argv argv(program, arguments);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, channel, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, channel, STDOUT_FILENO);
    // The connections and files of this program are not the child's to hold open.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const CleanSignals clean;
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv.pointers[0], &actions, &clean.attributes,
                                      argv.pointers.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

QString MaskedCommandLine(const QString& program, const QStringList& arguments) {
    QStringList parts{program};
    for (const QString& a : arguments)
        parts << (a.startsWith(QLatin1String("-password:"), Qt::CaseInsensitive)
                      ? QStringLiteral("-password:***")
                      : a);
    return parts.join(QLatin1Char(' '));
}

std::unique_ptr<IPipedProcess> HostChildProcesses::startPiped(const QString& program,
                                                              const QStringList& plainArguments,
                                                              QString& error) {
    const PasswordChannel channel(plainArguments);
    const QStringList& arguments = channel.arguments;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = systemErrorFromErrno(errno).text;
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (channel.input() >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, channel.input(), STDIN_FILENO);
    else
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    Argv argv(program, arguments);
    pid_t pid = 0;
    const CleanSignals clean;
    const int result = ::posix_spawnp(&pid, argv.pointers[0], &actions, &clean.attributes,
                                      argv.pointers.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (result != 0) {
        ::close(fds[0]);
        error = systemErrorFromErrno(result).text;
        return nullptr;
    }
    return std::make_unique<HostPipedProcess>(pid, fds[0]);
}

int HostChildProcesses::startElevated(const QString& program, const QStringList& arguments) {
    if (qEnvironmentVariableIsSet("ZEMBRA_ELEVATION_STUB")) {
        if (!writeStub("ZEMBRA_ELEVATION_STUB",
                       QStringLiteral("runas ") + MaskedCommandLine(program, arguments)))
            return 5;
        return spawnDetached(program, arguments) ? 42 : 2;
    }
    if (::geteuid() == 0)
        return spawnDetached(program, arguments) ? 42 : 2;
    const QString path =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return 2;
    return launchThroughPkexec(path, arguments);
}

bool HostPower::restartToStartupOptions() {
    if (qEnvironmentVariableIsSet("ZEMBRA_POWER_STUB"))
        return writeStub("ZEMBRA_POWER_STUB", QStringLiteral("restart to startup options"));
    return spawnDetached(QStringLiteral("systemctl"),
                         {QStringLiteral("reboot"), QStringLiteral("--boot-loader-menu=60")});
}

bool HostPower::powerOff() {
    if (qEnvironmentVariableIsSet("ZEMBRA_POWER_STUB"))
        return writeStub("ZEMBRA_POWER_STUB", QStringLiteral("power off"));
    return spawnDetached(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
}

} // namespace zembra
