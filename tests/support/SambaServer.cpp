/*
 * Runs a private smbd for one test suite. prepare() runs once and writes a configuration, its
 * state folders and a Samba user with a random password into the temporary folder. start() forks
 * smbd into a process group of its own and polls its port until it accepts connections; stop()
 * kills that whole group and waits until the port no longer answers. The port, user, password and
 * configuration stay fixed after the first successful prepare(), so a restart reuses them. m_pid
 * is the shared state: positive while a server runs, -1 otherwise, and running(), start() and
 * stop() all decide by it.
 */
#include "tests/support/SambaServer.h"

#include "tests/support/DeepTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zembra::test {

namespace {

// Searched only after PATH fails, since a normal user's PATH may lack the sbin folders where smbd
// and smbpasswd live.
const QStringList kSambaFolders = {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                   QStringLiteral("/sbin"), QStringLiteral("/bin")};
// Preloaded into every Samba program when the tests do not run as root; prepare() stops with an
// error when this file does not exist.
const char kUidWrapper[] = "/usr/lib/x86_64-linux-gnu/libuid_wrapper.so";

// Returns an empty string when neither PATH nor kSambaFolders holds the program, which prepare()
// reports as a missing package.
QString findProgram(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, kSambaFolders);
    return path;
}

// A port that nothing listens on now: the one the system gives a socket bound to port 0.
int freePort() {
    // The kernel picks an unused port for a loopback socket bound to port 0, and getsockname reads
    // it back. The socket is closed before smbd binds, so the port is only known to be free at
    // this moment. Any failing call gives 0, which prepare() treats as no port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A blocking TCP connect to loopback; success means something accepts on the port. start() uses it
// to see smbd ready, stop() to see it gone.
bool answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// Looks up the real uid's name in the password database. It is empty when the uid has no entry,
// and prepare() refuses in that case, since the configuration's valid users line and smbpasswd
// both need the name.
QString currentUser() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// The environment of the Samba programs: run by a normal user, uid_wrapper makes them believe
// they are root, since the server changes identities for every user it serves.
QProcessEnvironment sambaEnvironment() {
    // Starts from the test process's own environment, so PATH and the rest pass through unchanged.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only a non-root run needs the wrapper; as root the variables are left out and smbd really
    // changes identities.
    if (::geteuid() != 0) {
        env.insert(QStringLiteral("LD_PRELOAD"), QString::fromLatin1(kUidWrapper));
        env.insert(QStringLiteral("UID_WRAPPER"), QStringLiteral("1"));
        env.insert(QStringLiteral("UID_WRAPPER_ROOT"), QStringLiteral("1"));
    }
    return env;
}

} // namespace

SambaServer::SambaServer() = default;

// The server is killed before its folder is removed, so no running smbd still holds files in the
// tree being deleted.
SambaServer::~SambaServer() {
    stop();
    RemoveDeepTree(QFile::encodeName(m_dir.path()));
}

QString SambaServer::shareFolder() const {
    return m_dir.path() + QStringLiteral("/share");
}

QString SambaServer::shareUrl() const {
    // The port is part of the URL because the server listens on the free port chosen in prepare(),
    // not on the standard one.
    return QStringLiteral("smb://127.0.0.1:%1/backup").arg(m_port);
}

// Runs its work at most once: after success m_prepared makes later calls return true at once. Each
// failing step leaves its reason in m_error and m_prepared false, so a later start() tries again
// from the top.
bool SambaServer::prepare() {
    if (m_prepared)
        return true;
    if (findProgram(QStringLiteral("smbd")).isEmpty() ||
        findProgram(QStringLiteral("smbpasswd")).isEmpty()) {
        m_error = QStringLiteral("smbd or smbpasswd is missing: install the Debian package "
                                 "\"samba\" (scripts/deps does)");
        return false;
    }
    // The wrapper is required only when the effective uid is not 0, which matches the condition in
    // sambaEnvironment().
    if (::geteuid() != 0 && !QFileInfo::exists(QString::fromLatin1(kUidWrapper))) {
        m_error = QStringLiteral("a Samba server run by a normal user needs uid_wrapper: "
                                 "install the Debian package \"libuid-wrapper\" (scripts/deps "
                                 "does)");
        return false;
    }
    m_user = currentUser();
    // Chosen once here and reused by every start(), so a server restarted after stop() is found at
    // the same URL.
    m_port = freePort();
    if (!m_dir.isValid() || m_user.isEmpty() || m_port == 0) {
        m_error = QStringLiteral("no temporary folder, user name or free port for the server");
        return false;
    }
    // 64 random bits written in base 36 give at most 13 characters of digits and lower-case
    // letters, for example "0" when all the bits are zero.
    m_password = QString::number(QRandomGenerator::system()->generate64(), 36);
    const QString root = m_dir.path();
    // Every folder the configuration names is created before smbd or smbpasswd reads it; the
    // result of mkpath is not checked.
    for (const char* folder : {"share", "private", "lock", "state", "cache", "pid", "log", "rpc"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    QFile config(root + QStringLiteral("/smb.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = config.errorString();
        return false;
    }
    // %1 is the port, %2 the temporary folder and %3 the user. The server binds to loopback only,
    // never maps failed logins to a guest, and serves the share only to that one user.
    const QString text = QStringLiteral("[global]\n"
                                        "server role = standalone server\n"
                                        "smb ports = %1\n"
                                        "interfaces = 127.0.0.1\n"
                                        "bind interfaces only = yes\n"
                                        "disable netbios = yes\n"
                                        "private dir = %2/private\n"
                                        "lock directory = %2/lock\n"
                                        "state directory = %2/state\n"
                                        "cache directory = %2/cache\n"
                                        "pid directory = %2/pid\n"
                                        "ncalrpc dir = %2/rpc\n"
                                        "log file = %2/log/smbd.log\n"
                                        "passdb backend = tdbsam:%2/private/passdb.tdb\n"
                                        "usershare path =\n"
                                        "load printers = no\n"
                                        "printcap name = /dev/null\n"
                                        "disable spoolss = yes\n"
                                        "rpc start on demand helpers = no\n"
                                        "map to guest = never\n"
                                        "store dos attributes = no\n"
                                        "map readonly = yes\n"
                                        "map archive = no\n"
                                        "map hidden = no\n"
                                        "map system = no\n"
                                        "kernel oplocks = no\n"
                                        "kernel change notify = no\n"
                                        "server min protocol = SMB2_10\n"
                                        "[backup]\n"
                                        "path = %2/share\n"
                                        "read only = no\n"
                                        "create mask = 0644\n"
                                        "directory mask = 0755\n"
                                        "valid users = %3\n");
    // arg(root, m_user) fills every %2 and the %3 in one pass. m_shareOptions is appended after
    // the text, which ends inside [backup], so its lines land in the share's section; they must be
    // set before the first start(), since prepare() writes the file only once.
    config.write((text.arg(m_port).arg(root, m_user) + m_shareOptions).toUtf8());
    config.close();
    m_configFile = config.fileName();
    // The user is added only after the configuration exists, because smbpasswd reads the passdb
    // location from it.
    if (!runSmbPasswd())
        return false;
    m_prepared = true;
    return true;
}

// "-c" points smbpasswd at the test's configuration, so the user lands in the passdb inside the
// temporary folder. "-a" adds the user and "-s" makes it read the password from standard input
// without prompting.
bool SambaServer::runSmbPasswd() {
    // The password goes through standard input, never the command line.
    QProcess smbpasswd;
    smbpasswd.setProcessEnvironment(sambaEnvironment());
    smbpasswd.setProcessChannelMode(QProcess::MergedChannels);
    smbpasswd.start(
        findProgram(QStringLiteral("smbpasswd")),
        {QStringLiteral("-c"), m_configFile, QStringLiteral("-a"), QStringLiteral("-s"), m_user});
    if (!smbpasswd.waitForStarted()) {
        m_error = QStringLiteral("smbpasswd does not start: ") + smbpasswd.errorString();
        return false;
    }
    const QByteArray line = m_password.toUtf8() + '\n';
    // The password is written twice, once as the new password and once as its confirmation.
    // Closing the channel then gives smbpasswd end of input.
    smbpasswd.write(line + line);
    smbpasswd.closeWriteChannel();
    // A run that takes longer than 30 seconds or exits non-zero fails; its merged output becomes
    // the error text.
    if (!smbpasswd.waitForFinished(30000) || smbpasswd.exitCode() != 0) {
        m_error =
            QStringLiteral("smbpasswd failed: ") + QString::fromLocal8Bit(smbpasswd.readAll());
        return false;
    }
    return true;
}

// Returns true at once when a server already runs. Otherwise prepare() runs (a no-op after its
// first success), then smbd is forked and the call blocks until it answers or has failed.
bool SambaServer::start() {
    if (running())
        return true;
    if (!prepare())
        return false;
    const QString smbd = findProgram(QStringLiteral("smbd"));
    const QByteArray program = QFile::encodeName(smbd);
    const QByteArray configOption = "--configfile=" + QFile::encodeName(m_configFile);
    const QByteArray logOption =
        "--log-basename=" + QFile::encodeName(m_dir.path() + QStringLiteral("/log"));
    // The environment and argv are built before fork, so the child only passes ready pointers to
    // execve; the byte arrays stay alive in the child's copy of this frame.
    QList<QByteArray> environment;
    const QProcessEnvironment env = sambaEnvironment();
    for (const QString& key : env.keys())
        environment.append((key + QLatin1Char('=') + env.value(key)).toLocal8Bit());
    // "--foreground" keeps smbd as the forked child itself, so waitpid sees its exit.
    // "--no-process-group" stops smbd from making a group of its own, which would move it out of
    // the group that stop() kills.
    std::vector<char*> argv = {
        const_cast<char*>(program.constData()),   const_cast<char*>("--foreground"),
        const_cast<char*>("--no-process-group"),  const_cast<char*>(configOption.constData()),
        const_cast<char*>(logOption.constData()), nullptr};
    std::vector<char*> envp;
    for (const QByteArray& entry : environment)
        envp.push_back(const_cast<char*>(entry.constData()));
    envp.push_back(nullptr);
    // Forked by hand so that the server and every process it forks form a process group of
    // their own, which stop() ends at once. The child only calls what is safe after a fork.
    const pid_t pid = ::fork();
    if (pid < 0) {
        m_error = QStringLiteral("fork failed");
        return false;
    }
    // Both the child here and the parent just below call setpgid, so the new group exists
    // whichever runs first, before the parent can ever signal it.
    if (pid == 0) {
        ::setpgid(0, 0);
        // A test that dies does not leave its server behind.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Standard input, output and error go to /dev/null, so smbd neither reads from nor writes
        // to the test's terminal. If execve fails, exit code 127 ends the child at once, and
        // waitUntilListening() reports it as ended at start-up.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    // From here running() is true and stop() can end the group.
    m_pid = pid;
    // A server that never answers is killed, so a failed start() leaves no process behind.
    if (!waitUntilListening()) {
        stop();
        return false;
    }
    return true;
}

// 300 rounds 50 ms apart give the 15 seconds named in the error. Each round first checks with
// WNOHANG whether smbd has exited; if so, its pid is already reaped, so m_pid is cleared to keep
// stop() from signalling it, and the log becomes the error.
bool SambaServer::waitUntilListening() {
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            QFile log(m_dir.path() + QStringLiteral("/log/smbd.log"));
            m_error = QStringLiteral("smbd ended at start-up; its log:\n") +
                      (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll())
                                                     : QStringLiteral("(none)"));
            return false;
        }
        if (answers(m_port))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("smbd does not answer on port %1 after 15 seconds").arg(m_port);
    return false;
}

// A call with no server is a no-op, so the destructor may follow an explicit stop(). The negative
// pid signals the whole process group. waitpid then reaps smbd, and the loop polls for at most 100
// × 20 ms = 2 seconds until the port refuses connections, so a restart can bind it again.
void SambaServer::stop() {
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    // The processes the server forked are reaped by the system once their parent is gone; wait
    // until the port is free for a restart.
    for (int i = 0; i < 100 && answers(m_port); ++i)
        QThread::msleep(20);
}

} // namespace zembra::test
