/*
 * Builds repeatable benchmark data on disk, times programs and prints the medians of the timings.
 * The data makers seed fixed generators. They skip their work when a file of the right size or a
 * completion marker already exists, so later runs reuse the trees. RunChild spawns a program
 * directly and collects wall time, peak memory and exit code through wait4. TimeCommand goes
 * through the shell and ends the benchmark on failure. Report prints medians, either alone or
 * beside another tool's with their ratio.
 */
#include "bench/BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace zembra::bench {

void MakeLargeTree(const QString& root, qint64 largeBytes) {
    const QString folder = root + QStringLiteral("/large");
    QFile file(folder + QStringLiteral("/one.bin"));
    // An existing file is reused only when its size matches exactly; any other size is rewritten
    // from the start.
    if (file.exists() && file.size() == largeBytes)
        return;
    QDir().mkpath(folder);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    // Fixed seed 1 gives the same bytes every run; each 1 MiB block is refilled from the
    // generator, 8 bytes per draw.
    std::mt19937_64 random(1);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < largeBytes; written += block.size()) {
        for (qsizetype i = 0; i + 8 <= block.size(); i += 8) {
            const quint64 v = random();
            std::memcpy(block.data() + i, &v, 8);
        }
        // The last write is cut to what remains: for 2.5 MiB the third pass writes 0.5 MiB.
        file.write(block.constData(), std::min<qint64>(block.size(), largeBytes - written));
    }
}

void MakeSmallTree(const QString& root, int smallFiles, int maxKiB) {
    const QString folder = root + QStringLiteral("/small");
    // The marker's name carries both the count and the size, so a different request rebuilds the
    // tree; the marker is written only after every file.
    const QString marker = folder + QStringLiteral("/.complete-%1-%2").arg(smallFiles).arg(maxKiB);
    if (QFile::exists(marker))
        return;
    // Clears a partial tree or one built with other counts before it is regenerated.
    QDir(folder).removeRecursively();
    std::mt19937 random(2);
    QByteArray content(64 * 1024, Qt::Uninitialized);
    for (char& c : content)
        c = char(random());
    for (int i = 0; i < smallFiles; ++i) {
        // 20 files a folder, folders three levels deep.
        const int f = i / 20;
        // For example, file 12345 lands in folder 617, which gives d6/e1/f7.
        const QString dir =
            folder + QStringLiteral("/d%1/e%2/f%3").arg(f / 100).arg(f / 10 % 10).arg(f % 10);
        if (i % 20 == 0)
            QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/file%1.dat").arg(i));
        // Each size is 1 KiB plus a random amount below (maxKiB-1) KiB: with maxKiB 4, from 1024
        // to 4095 bytes.
        if (file.open(QIODevice::WriteOnly))
            file.write(content.constData(), 1024 + qint64(random() % ((maxKiB - 1) * 1024)));
    }
    QFile done(marker);
    done.open(QIODevice::WriteOnly);
}

void MakeLargeFiles(const QString& folder, int count, qint64 bytes) {
    for (int i = 0; i < count; ++i) {
        const QString name = folder + QStringLiteral("/large%1.bin").arg(i);
        // Files already of the right size are kept; a missing one is built by MakeLargeTree in a
        // scratch folder and moved into place, so all of them share the seed-1 content.
        if (QFile(name).size() == bytes)
            continue;
        QDir().mkpath(folder);
        MakeLargeTree(folder + QStringLiteral("/tmp-large"), bytes);
        QFile::rename(folder + QStringLiteral("/tmp-large/large/one.bin"), name);
        QDir(folder + QStringLiteral("/tmp-large")).removeRecursively();
    }
}

// storage keeps the byte arrays alive while argv points into them, until posix_spawn has copied
// them.
ChildRun RunChild(const QString& program, const QStringList& args, const QStringList& env) {
    QList<QByteArray> storage;
    std::vector<char*> argv;
    storage << QFile::encodeName(program);
    for (const QString& a : args)
        storage << a.toLocal8Bit();
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    QList<QByteArray> envStorage;
    // The child's environment is this process's entries followed by the added KEY=VALUE entries.
    for (char** e = environ; *e; ++e)
        envStorage << QByteArray(*e);
    for (const QString& e : env)
        envStorage << e.toLocal8Bit();
    std::vector<char*> envp;
    for (QByteArray& s : envStorage)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    ChildRun result;
    QElapsedTimer timer;
    timer.start();
    // The programs' own lines would bury the figures; ZEMBRA_BENCH_VERBOSE shows them.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!qEnvironmentVariableIsSet("ZEMBRA_BENCH_VERBOSE")) {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    // A failed spawn returns the defaults: status -1 and zero time and memory.
    if (spawned != 0)
        return result;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    // On Linux, ru_maxrss is in kilobytes.
    result.maxRssKiB = usage.ru_maxrss;
    // A child ended by a signal reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

double TimeCommand(const QString& command) {
    QElapsedTimer timer;
    timer.start();
    // Any nonzero result ends the benchmark, including the negative codes QProcess gives when the
    // shell cannot start or crashes.
    const int status =
        QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (status != 0) {
        std::fprintf(stderr, "command failed (%d): %s\n", status, qPrintable(command));
        std::exit(1);
    }
    return seconds;
}

double TimeRun(const std::function<void()>& run) {
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // With {3,1,2} the median is 2; with {4,1,3,2} it is 2.5; an empty list gives 0.
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void RemoveTree(const QString& hostPath) {
    QDir(hostPath).removeRecursively();
}

void Report(const char* what, std::vector<double> seconds) {
    std::printf("%-52s %9.2f ms\n", what, Median(std::move(seconds)) * 1000);
}

void Report(const char* what, std::vector<double> ours, const char* otherName,
            std::vector<double> other) {
    const double a = Median(std::move(ours));
    const double b = Median(std::move(other));
    // A ratio above 1 means zembra took longer; the flush shows each line while long runs
    // continue.
    std::printf("%-34s zembra %.3f s   %s %.3f s   ratio %.2f\n", what, a, otherName, b, a / b);
    std::fflush(stdout);
}

QString LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Keeps the first field of the line, the one-minute average.
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 0);
}

} // namespace zembra::bench
