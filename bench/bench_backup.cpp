// Whole backup and restore runs through zembra-cli beside cp -a and rsync -a, in one run,
// alternating:
//   zembra_bench_backup ZEMBRA_CLI [WORK_FOLDER] [ROUNDS] [BIG_TREE_FILES]
// It reports the median times, their ratios, the scan rate of an unchanged incremental run (from
// the disk and from the cache), the peak memory of zembra-cli on the 200,000-file tree, a
// restore of the newest of 5 sets, and an unchanged run over a tree of BIG_TREE_FILES files
// (1,000,000 unless given; 0 leaves it out), made once and kept in WORK_FOLDER. It ends with the
// table of the figures.
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace zembra::bench;

namespace {

struct Setup {
    QString cli;
    QString work;
    QStringList env; // the demo area's own settings folders: the user's settings stay untouched
};

QStringList SettingsEnvironment(const QString& area) {
    for (const char* sub : {"config", "data", "tmp", "home", "run"})
        QDir().mkpath(area + QLatin1Char('/') + QLatin1String(sub));
    return {QStringLiteral("XDG_CONFIG_HOME=") + area + QStringLiteral("/config"),
            QStringLiteral("XDG_DATA_HOME=") + area + QStringLiteral("/data"),
            QStringLiteral("TMPDIR=") + area + QStringLiteral("/tmp"),
            QStringLiteral("HOME=") + area + QStringLiteral("/home"),
            QStringLiteral("XDG_RUNTIME_DIR=") + area + QStringLiteral("/run")};
}

ChildRun Cli(const Setup& s, const QStringList& args) {
    // A run of a job waits for a second of its own when the job's last run started in the
    // current one; the benchmark starts each run in a fresh second instead, outside the timing.
    QThread::msleep(unsigned(1005 - QTime::currentTime().msec()));
    const ChildRun run = RunChild(s.cli, args, s.env);
    if (run.status != 0) {
        std::fprintf(stderr, "zembra-cli %s ended with %d\n",
                     qPrintable(args.join(QLatin1Char(' '))), run.status);
        std::exit(1);
    }
    return run;
}

// A fresh settings area with one job of `type` backing up `source` into `dest`; an incremental
// job never turns to a full copy during the benchmark.
Setup NewJob(const QString& cli, const QString& work, const QString& source, const QString& dest,
             const QString& type) {
    const QString area = work + QStringLiteral("/settings");
    QDir(area).removeRecursively();
    QDir(dest).removeRecursively();
    QDir().mkpath(dest);
    Setup s{cli, work, SettingsEnvironment(area)};
    Cli(s, {QStringLiteral("new"), QStringLiteral("Bench"), QStringLiteral("--source"), source,
            QStringLiteral("--to"), dest, QStringLiteral("--type"), type, QStringLiteral("--keep"),
            QStringLiteral("0"), QStringLiteral("--full-every"), QStringLiteral("1000000")});
    return s;
}

// Before every timed run: the disk written back and, where this user may, the page cache
// dropped, so that each tool reads its source from the disk and none pays for another's writes.
void Sync() {
    TimeCommand(QStringLiteral("sync; (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null || true"));
}

// Gives 1% of the files of `tree` a new last-write time.
void TouchOnePercent(const QString& tree, int round) {
    std::mt19937 random(unsigned(100 + round));
    QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
    const QDateTime stamp = QDateTime::currentDateTime().addSecs(round);
    while (it.hasNext()) {
        const QString path = it.next();
        if (random() % 100 == 0) {
            QFile file(path);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(stamp, QFileDevice::FileModificationTime);
        }
    }
}

// The rows of the closing table.
struct Row {
    QString work;
    QString now;
};
std::vector<Row> g_rows;

void AddRow(const QString& work, const QString& now) {
    g_rows.push_back({work, now});
}

QString Ratio(const std::vector<double>& ours, const std::vector<double>& other,
              const char* otherName) {
    const double a = Median(ours);
    const double b = Median(other);
    return QStringLiteral("%1 s, %2× `%3` (%4 s)")
        .arg(a, 0, 'f', 2)
        .arg(a / b, 0, 'f', 2)
        .arg(QLatin1String(otherName))
        .arg(b, 0, 'f', 2);
}

int FileCount(const QString& tree) {
    int n = 0;
    QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: zembra_bench_backup ZEMBRA_CLI [WORK_FOLDER] [ROUNDS]\n");
        return 2;
    }
    const QString cli = QFileInfo(args[1]).absoluteFilePath();
    const QString work =
        QDir(args.value(2, QStringLiteral("/var/tmp/zembra-bench-backup"))).absolutePath();
    const int rounds = args.value(3, QStringLiteral("3")).toInt();
    const int bigFiles = args.value(4, QStringLiteral("1000000")).toInt();
    double unchanged200k = 1;
    if (TimeCommand(QStringLiteral("command -v rsync >/dev/null || (apt-get update -q >/dev/null "
                                   "&& apt-get install -y -q rsync >/dev/null)")) < 0)
        return 1;

    const QString loadAtStart = LoadAverage();
    std::printf("load average at the start: %s\n", qPrintable(loadAtStart));
    std::printf("generating data in %s ...\n", qPrintable(work));
    std::fflush(stdout);
    const QString tree20k = work + QStringLiteral("/tree20k");
    MakeSmallTree(tree20k, 20000, 64);
    MakeLargeFiles(tree20k + QStringLiteral("/large"), 3, qint64(100) << 20);
    const QString tree200k = work + QStringLiteral("/tree200k");
    MakeSmallTree(tree200k, 200000, 4);
    const QString dest = work + QStringLiteral("/dest");
    const QString other = work + QStringLiteral("/other");

    // Full runs against cp -a: the small files alone, then with the large ones.
    auto fullRuns = [&](const QString& source, const char* label, const QString& row) {
        std::vector<double> ours, cp, cpSync;
        for (int round = 0; round < rounds; ++round) {
            const Setup s = NewJob(cli, work, source, dest, QStringLiteral("full"));
            QDir(other).removeRecursively();
            QDir().mkpath(other);
            auto runOurs = [&] {
                Sync();
                ours.push_back(Cli(s, {QStringLiteral("backup"), QStringLiteral("Bench")}).seconds);
            };
            auto runCp = [&] {
                Sync();
                cp.push_back(
                    TimeCommand(QStringLiteral("cp -a '%1' '%2/copy'").arg(source, other)));
                QDir(other + QStringLiteral("/copy")).removeRecursively();
                // A backup puts its set on the disk before it calls it complete; cp leaves that
                // to the system, so it is also timed with the same flush at its end.
                Sync();
                cpSync.push_back(
                    TimeCommand(QStringLiteral("cp -a '%1' '%2/copy' && sync").arg(source, other)));
            };
            Alternate(round, runOurs, runCp);
        }
        Report(label, ours, "cp -a", cp);
        Report("  the same", ours, "cp -a; sync", cpSync);
        AddRow(row, Ratio(ours, cpSync, "cp -a; sync") +
                        QStringLiteral("; %1× `cp -a`").arg(Median(ours) / Median(cp), 0, 'f', 2));
    };
    fullRuns(tree20k + QStringLiteral("/small"), "full run, 20,000 small files",
             QStringLiteral("full run, 20,000 small files (1–64 KB), cold cache"));
    fullRuns(tree20k, "full run, 20,000 files + 300 MB",
             QStringLiteral("full run, 20,000 files + 3×100 MB, cold cache"));

    // Incremental runs against rsync -a: nothing changed, then 1% changed.
    for (const QString& tree : {tree20k, tree200k}) {
        const int files = FileCount(tree);
        const Setup s = NewJob(cli, work, tree, dest, QStringLiteral("inc"));
        Cli(s, {QStringLiteral("backup"), QStringLiteral("Bench")});
        QDir(other).removeRecursively();
        TimeCommand(QStringLiteral("rsync -a '%1/' '%2/'").arg(tree, other));
        std::vector<double> ours, rsync;
        for (int round = 0; round < rounds; ++round) {
            Sync();
            ours.push_back(Cli(s, {QStringLiteral("backup"), QStringLiteral("Bench")}).seconds);
            Sync();
            rsync.push_back(TimeCommand(QStringLiteral("rsync -a '%1/' '%2/'").arg(tree, other)));
        }
        const QString label = QStringLiteral("unchanged incremental, %1 files").arg(files);
        Report(qPrintable(label), ours, "rsync -a", rsync);
        std::printf("%-34s %.0f files/s\n", "  scan rate", files / Median(ours));
        if (tree == tree200k) {
            AddRow(label + QStringLiteral(", cold cache"), Ratio(ours, rsync, "rsync -a"));
            unchanged200k = Median(ours);
        }
        // The same with the metadata in the cache: what the walk itself costs.
        std::vector<double> oursWarm, rsyncWarm;
        for (int round = 0; round < rounds; ++round) {
            oursWarm.push_back(Cli(s, {QStringLiteral("backup"), QStringLiteral("Bench")}).seconds);
            rsyncWarm.push_back(
                TimeCommand(QStringLiteral("rsync -a '%1/' '%2/'").arg(tree, other)));
        }
        Report("  the same, warm cache", oursWarm, "rsync -a", rsyncWarm);
        std::printf("%-34s %.0f files/s\n", "  scan rate, warm cache", files / Median(oursWarm));
        if (tree == tree200k)
            AddRow(label + QStringLiteral(", warm cache"),
                   Ratio(oursWarm, rsyncWarm, "rsync -a") +
                       QStringLiteral(", %1 k files/s")
                           .arg(files / Median(oursWarm) / 1000, 0, 'f', 0));

        std::vector<double> oursChanged, rsyncChanged;
        for (int round = 0; round < rounds; ++round) {
            TouchOnePercent(tree, round + 1);
            Sync();
            oursChanged.push_back(
                Cli(s, {QStringLiteral("backup"), QStringLiteral("Bench")}).seconds);
            Sync();
            rsyncChanged.push_back(
                TimeCommand(QStringLiteral("rsync -a '%1/' '%2/'").arg(tree, other)));
        }
        const QString changed = QStringLiteral("1% changed incremental, %1 files").arg(files);
        Report(qPrintable(changed), oursChanged, "rsync -a", rsyncChanged);
        if (tree == tree200k)
            AddRow(changed, Ratio(oursChanged, rsyncChanged, "rsync -a"));

        // Every version of one file: the catalogue and the set lists of 30 sets, no file data.
        if (tree != tree200k)
            continue;
        for (int set = 1 + 3 * rounds; set < 30; ++set) {
            TouchOnePercent(tree, 100 + set);
            Cli(s, {QStringLiteral("backup"), QStringLiteral("Bench")});
        }
        QDirIterator one(tree, QDir::Files, QDirIterator::Subdirectories);
        const QString pattern = QStringLiteral("*") + QFileInfo(one.next()).fileName();
        std::vector<double> versions;
        for (int round = 0; round < rounds; ++round) {
            Sync();
            versions.push_back(
                Cli(s, {QStringLiteral("versions"), QStringLiteral("Bench"), pattern}).seconds);
        }
        std::printf("%-34s %.3f s\n", "versions of one file, 30 sets", Median(versions));
    }

    // Peak memory of a full run over 200,000 files.
    {
        const Setup s = NewJob(cli, work, tree200k, dest, QStringLiteral("full"));
        const ChildRun run = Cli(s, {QStringLiteral("backup"), QStringLiteral("Bench")});
        std::printf("%-34s %.1f MB peak resident, %.3f s\n", "full run, 200,000 files",
                    run.maxRssKiB / 1024.0, run.seconds);
        AddRow(QStringLiteral("full run of 200,000 files: peak memory"),
               QStringLiteral("%1 MB").arg(run.maxRssKiB / 1024.0, 0, 'f', 1));
    }

    // A restore of the newest of 5 sets (a full copy and 4 increments of 1% each) of 20,000
    // files against cp -a of the same tree.
    {
        const QString small = tree20k + QStringLiteral("/small");
        const Setup s = NewJob(cli, work, small, dest, QStringLiteral("inc"));
        Cli(s, {QStringLiteral("backup"), QStringLiteral("Bench")});
        for (int set = 1; set < 5; ++set) {
            TouchOnePercent(small, 200 + set);
            Cli(s, {QStringLiteral("backup"), QStringLiteral("Bench")});
        }
        const QString restored = work + QStringLiteral("/restored");
        std::vector<double> ours, cp;
        for (int round = 0; round < rounds; ++round) {
            QDir(restored).removeRecursively();
            QDir(other).removeRecursively();
            QDir().mkpath(other);
            auto runOurs = [&] {
                Sync();
                ours.push_back(Cli(s, {QStringLiteral("restore"), QStringLiteral("Bench"),
                                       QStringLiteral("--to"), restored})
                                   .seconds);
            };
            auto runCp = [&] {
                Sync();
                cp.push_back(TimeCommand(QStringLiteral("cp -a '%1' '%2/copy'").arg(small, other)));
            };
            Alternate(round, runOurs, runCp);
        }
        Report("restore of the newest of 5 sets", ours, "cp -a", cp);
        AddRow(QStringLiteral("restore of the newest of 5 sets, %1 files").arg(FileCount(small)),
               Ratio(ours, cp, "cp -a"));
        QDir(restored).removeRecursively();
    }

    // An unchanged incremental run over the big tree: its time beside the 200,000-file one, and
    // its memory. The tree and its first (full) run are made once and kept.
    if (bigFiles > 0) {
        const QString big = work + QStringLiteral("/tree%1").arg(bigFiles);
        std::printf("generating %d files in %s ...\n", bigFiles, qPrintable(big));
        std::fflush(stdout);
        MakeSmallTree(big, bigFiles, 4);
        const QString bigDest = work + QStringLiteral("/dest-big");
        const QString bigArea = work + QStringLiteral("/settings-big");
        const QString ready = bigDest + QStringLiteral("/.first-run-done");
        Setup s{cli, work, SettingsEnvironment(bigArea)};
        if (!QFile::exists(ready)) {
            QDir(bigArea).removeRecursively();
            QDir(bigDest).removeRecursively();
            QDir().mkpath(bigDest);
            s = Setup{cli, work, SettingsEnvironment(bigArea)};
            Cli(s, {QStringLiteral("new"), QStringLiteral("Bench"), QStringLiteral("--source"), big,
                    QStringLiteral("--to"), bigDest, QStringLiteral("--type"),
                    QStringLiteral("inc"), QStringLiteral("--keep"), QStringLiteral("0"),
                    QStringLiteral("--full-every"), QStringLiteral("1000000")});
            const ChildRun first = Cli(s, {QStringLiteral("backup"), QStringLiteral("Bench")});
            std::printf("%-34s %.1f s, %.1f MB peak resident\n", "  its first (full) run",
                        first.seconds, first.maxRssKiB / 1024.0);
            QFile done(ready);
            done.open(QIODevice::WriteOnly);
        }
        std::vector<double> times;
        long peakKiB = 0;
        for (int round = 0; round < rounds; ++round) {
            Sync();
            const ChildRun run = Cli(s, {QStringLiteral("backup"), QStringLiteral("Bench")});
            times.push_back(run.seconds);
            peakKiB = std::max(peakKiB, run.maxRssKiB);
        }
        const double t = Median(times);
        std::printf("%-34s %.3f s (%.2f× the 200,000-file run), %.1f MB peak resident\n",
                    qPrintable(QStringLiteral("unchanged incremental, %1 files").arg(bigFiles)), t,
                    t / unchanged200k, peakKiB / 1024.0);
        AddRow(QStringLiteral("%1 files, unchanged incremental, cold cache").arg(bigFiles),
               QStringLiteral("%1 s, %2× the 200,000-file run; %3 MB peak")
                   .arg(t, 0, 'f', 2)
                   .arg(t / unchanged200k, 0, 'f', 2)
                   .arg(peakKiB / 1024.0, 0, 'f', 1));
    }
    QDir(dest).removeRecursively();
    QDir(other).removeRecursively();
    const QString loadAtEnd = LoadAverage();
    std::printf("load average at the end: %s\n", qPrintable(loadAtEnd));
    std::printf("\n%s, load average %s at the start and %s at the end\n\n",
                qPrintable(QDate::currentDate().toString(Qt::ISODate)), qPrintable(loadAtStart),
                qPrintable(loadAtEnd));
    std::printf("| work | now |\n|---|---|\n");
    for (const Row& row : g_rows)
        std::printf("| %s | %s |\n", qPrintable(row.work), qPrintable(row.now));
    return 0;
}
