// Copies generated trees through FileOperation and, alternating in the same run, with cp -a;
// prints the median times and their ratio.
//   zembra_bench_fileops [WORK_FOLDER] [ROUNDS]
#include "bench/BenchSupport.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJob.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace zembra;
using namespace zembra::bench;

namespace {

// Copies the tree below `from` to `to` (Windows paths) the way a backup run does: a folder
// operation per folder, a file operation per file, every file logged.
void CopyTree(TJob& job, const QString& from, const QString& to) {
    IFileSystem& fs = *Platform::current().fileSystem;
    job.FileOperation(atCreateRemoteFolder, QString(), to, 0, true);
    std::vector<DirectoryEntry> entries;
    fs.listDirectory(from, [&](const DirectoryEntry& e) { entries.push_back(e); });
    for (const DirectoryEntry& e : entries) {
        const QString source = from + QLatin1Char('\\') + e.name;
        const QString target = to + QLatin1Char('\\') + e.name;
        if (e.isDirectory())
            CopyTree(job, source, target);
        else
            job.FileOperation(atCopyFromLocalToRemoteFile, source, target, 0, true);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString work = QDir(args.value(1, QStringLiteral("/tmp/zembra-bench"))).absolutePath();
    const int rounds = args.value(2, QStringLiteral("5")).toInt();
    const qint64 largeBytes = qint64(1) << 30;
    const int smallFiles = 20000;

    std::printf("generating data in %s ...\n", qPrintable(work));
    std::fflush(stdout);
    MakeLargeTree(work + QStringLiteral("/data"), largeBytes);
    MakeSmallTree(work + QStringLiteral("/data"), smallFiles);
    Platform& platform = Platform::current();
    const QString data = platform.toWindows(work + QStringLiteral("/data"));
    const QString out = work + QStringLiteral("/out");

    for (const QString& tree : {QStringLiteral("large"), QStringLiteral("small")}) {
        std::vector<double> ours;
        std::vector<double> cp;
        for (int round = 0; round < rounds; ++round) {
            TJob_FilesAndFolders job(QStringLiteral("Bench"));
            job.OptionsToJobOptions();
            auto runOurs = [&] {
                ours.push_back(TimeRun([&] {
                    CopyTree(job, data + QLatin1Char('\\') + tree,
                             platform.toWindows(out) + QStringLiteral("\\ours"));
                }));
            };
            auto runCp = [&] {
                cp.push_back(
                    TimeCommand(QStringLiteral("cp -a '%1/data/%2' '%3/cp'").arg(work, tree, out)));
            };
            // Each run starts with the disk written back, and the order alternates, so neither
            // pays for the other's dirty pages.
            RemoveTree(out);
            QDir().mkpath(out);
            TimeCommand(QStringLiteral("sync"));
            if (round % 2)
                runOurs();
            else
                runCp();
            TimeCommand(QStringLiteral("sync"));
            if (round % 2)
                runCp();
            else
                runOurs();
            if (job.LastJobResult.ErrorsCount != 0) {
                std::fprintf(stderr, "the copy reported %d errors\n",
                             job.LastJobResult.ErrorsCount);
                return 1;
            }
        }
        const double medianOurs = Median(ours);
        const double medianCp = Median(cp);
        std::printf("%-6s FileOperation %.3f s   cp -a %.3f s   ratio %.2f  (median of %d)\n",
                    qPrintable(tree), medianOurs, medianCp, medianOurs / medianCp, rounds);
        std::fflush(stdout);
    }
    RemoveTree(out);
    return 0;
}
