// Full backups to a network share through the program's SMB client beside smbclient's recursive
// mput of the same tree, to a Samba server of the benchmark's own on the loopback address:
//   zembra_bench_smb ZEMBRA_CLI [WORK_FOLDER] [ROUNDS] [LARGE_MiB] [SMALL_FILES]
// Two trees: 20,000 files of 1-64 KiB in nested folders, and one file of 1 GiB; a size of 0
// leaves its tree out.
#include "bench/BenchSupport.h"
#include "tests/support/SambaServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTime>

#include <cstdio>

using namespace zembra::bench;
using zembra::test::SambaServer;

namespace {

// The server, stopped before a failure ends the benchmark (exit() runs no destructors).
SambaServer* g_server = nullptr;

[[noreturn]] void Fail(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (g_server)
        g_server->stop();
    std::exit(1);
}

struct Setup {
    QString cli;
    QStringList env;
};

// Before every timed run the disk is written back and, where this user may, the page cache
// dropped, so that both read their source from the disk.
void Sync() {
    TimeCommand(QStringLiteral("sync; (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null || true"));
}

// A fresh settings area whose share table names the server, and one full-copy job of `source`
// to the share, its password handed over on standard input.
Setup NewJob(const QString& cli, const QString& work, const SambaServer& server,
             const QString& source) {
    const QString area = work + QStringLiteral("/settings");
    QDir(area).removeRecursively();
    QStringList env;
    for (const char* sub : {"config", "data", "tmp", "home", "run"}) {
        QDir().mkpath(area + QLatin1Char('/') + QLatin1String(sub));
    }
    env << QStringLiteral("XDG_CONFIG_HOME=") + area + QStringLiteral("/config")
        << QStringLiteral("XDG_DATA_HOME=") + area + QStringLiteral("/data")
        << QStringLiteral("TMPDIR=") + area + QStringLiteral("/tmp")
        << QStringLiteral("HOME=") + area + QStringLiteral("/home")
        << QStringLiteral("XDG_RUNTIME_DIR=") + area + QStringLiteral("/run")
        << QStringLiteral("ZEMBRA_SHARES=\\\\nas\\backup = ") + server.shareUrl();
    QProcess make;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& e : env)
        environment.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    make.setProcessEnvironment(environment);
    make.start(cli, {QStringLiteral("new"), QStringLiteral("Bench"), QStringLiteral("--source"),
                     source, QStringLiteral("--to"), QStringLiteral("\\\\nas\\backup\\zembra"),
                     QStringLiteral("--type"), QStringLiteral("full"), QStringLiteral("--keep"),
                     QStringLiteral("0"), QStringLiteral("--user"), server.user()});
    make.write(server.password().toUtf8() + '\n');
    make.closeWriteChannel();
    if (!make.waitForFinished(60000) || make.exitCode() != 0)
        Fail(QStringLiteral("zembra-cli new failed: ") + QString::fromLocal8Bit(make.readAll()));
    return {cli, env};
}

double OurRun(const Setup& s) {
    // A run waits for a second of its own after the previous one; outside the timing.
    QThread::msleep(unsigned(1005 - QTime::currentTime().msec()));
    Sync();
    const ChildRun run =
        RunChild(s.cli, {QStringLiteral("backup"), QStringLiteral("Bench")}, s.env);
    if (run.status != 0)
        Fail(QStringLiteral("zembra-cli backup ended with %1").arg(run.status));
    return run.seconds;
}

double SmbclientRun(const QString& smbclient, const SambaServer& server, const QString& tree) {
    Sync();
    // The password in the environment (PASSWD), not on the command line.
    const ChildRun run = RunChild(
        smbclient,
        {QStringLiteral("//127.0.0.1/backup"), QStringLiteral("-p"), QString::number(server.port()),
         QStringLiteral("-U"), server.user(), QStringLiteral("-c"),
         QStringLiteral("prompt; recurse; mkdir smbclient; cd smbclient; lcd \"%1\"; mput *")
             .arg(tree)},
        {QStringLiteral("PASSWD=") + server.password()});
    if (run.status != 0)
        Fail(QStringLiteral("smbclient ended with %1").arg(run.status));
    return run.seconds;
}

void Compare(const char* what, const QString& cli, const QString& smbclient, const QString& work,
             const SambaServer& server, const QString& tree, int rounds) {
    std::vector<double> ours, theirs;
    // One copy of the tree before the rounds, not timed: the first large copy after a large
    // tree was freed runs at a third of the speed on some virtual machines (the memory it
    // takes is slow to come back), and that must not fall on whichever side comes first.
    SmbclientRun(smbclient, server, tree);
    RemoveTree(server.shareFolder() + QStringLiteral("/smbclient"));
    for (int round = 0; round < rounds; ++round) {
        const Setup s = NewJob(cli, work, server, tree);
        RemoveTree(server.shareFolder() + QStringLiteral("/zembra"));
        // The destination folder is there before a run, as a job expects.
        QDir().mkpath(server.shareFolder() + QStringLiteral("/zembra"));
        RemoveTree(server.shareFolder() + QStringLiteral("/smbclient"));
        Alternate(
            round, [&] { ours.push_back(OurRun(s)); },
            [&] { theirs.push_back(SmbclientRun(smbclient, server, tree)); });
        RemoveTree(server.shareFolder() + QStringLiteral("/smbclient"));
        RemoveTree(server.shareFolder() + QStringLiteral("/zembra"));
    }
    Report(what, std::move(ours), "smbclient mput", std::move(theirs));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: zembra_bench_smb ZEMBRA_CLI [WORK_FOLDER] [ROUNDS] [LARGE_MiB] "
                     "[SMALL_FILES]\n");
        return 2;
    }
    const QString cli = QFileInfo(args[1]).absoluteFilePath();
    const QString work =
        QDir(args.value(2, QStringLiteral("/var/tmp/zembra-bench-smb"))).absolutePath();
    const int rounds = args.value(3, QStringLiteral("3")).toInt();
    const qint64 largeBytes = args.value(4, QStringLiteral("1024")).toLongLong() << 20;
    // 0 leaves a side out.
    const int smallFiles = args.value(5, QStringLiteral("20000")).toInt();
    const QString smbclient = QStandardPaths::findExecutable(QStringLiteral("smbclient"));
    if (smbclient.isEmpty()) {
        std::fprintf(stderr, "smbclient is missing (scripts/deps installs it)\n");
        return 1;
    }
    SambaServer server;
    g_server = &server;
    if (!server.start()) {
        std::fprintf(stderr, "the Samba server did not start: %s\n", qPrintable(server.error()));
        return 1;
    }
    std::printf("generating data in %s ...\n", qPrintable(work));
    std::fflush(stdout);
    if (smallFiles > 0) {
        MakeSmallTree(work, smallFiles, 64);
        const QByteArray what = QStringLiteral("full, %L1 small files").arg(smallFiles).toUtf8();
        Compare(what.constData(), cli, smbclient, work, server, work + QStringLiteral("/small"),
                rounds);
    }
    if (largeBytes > 0) {
        MakeLargeTree(work, largeBytes);
        Compare("full, one large file", cli, smbclient, work, server,
                work + QStringLiteral("/large"), rounds);
    }
    return 0;
}
