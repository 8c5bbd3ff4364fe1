// The imaging tool beside tar, in one run, alternating:
//   zembra_bench_image WORK_FOLDER [MIB] [ROUNDS]
// It makes about MIB MiB (default 1024) of mixed files in WORK_FOLDER/source (a third in small
// files of 1 to 64 KiB, the rest in four large files), then times an uncompressed image of it
// (ZEMBRA_WBADMIN_COMPRESSION=none) against `tar -cf` of the same tree, and against `tar -cf`
// followed by a sync of the archive, since the tool syncs its archives before it calls a version
// complete, and both once more into memory (/dev/shm) to leave the disk out. It prints the medians
// and their ratios, and one zstd image for comparison.
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStorageInfo>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace zembra::bench;

namespace {

struct Area {
    QString source;
    QString target;
    QStringList env;
};

qint64 TreeBytes(const QString& root) {
    qint64 total = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

double ImageOnce(const Area& area, bool compress, qint64* archiveBytes = nullptr) {
    QStringList env = area.env;
    env << (compress ? QStringLiteral("ZEMBRA_WBADMIN_COMPRESSION=zstd")
                     : QStringLiteral("ZEMBRA_WBADMIN_COMPRESSION=none"));
    // The progress lines go to /dev/null; the shell's exec costs a millisecond.
    const ChildRun run =
        RunChild(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" >/dev/null"),
                  QStringLiteral(ZEMBRA_WBADMIN_EXE), QStringLiteral("start"),
                  QStringLiteral("backup"), QStringLiteral("-backupTarget:E:"),
                  QStringLiteral("-include:C:"), QStringLiteral("-quiet")},
                 env);
    if (run.status != 0) {
        std::fprintf(stderr, "wbadmin ended with %d\n", run.status);
        std::exit(1);
    }
    if (archiveBytes)
        *archiveBytes = TreeBytes(area.target);
    RemoveTree(area.target + QStringLiteral("/WindowsImageBackup"));
    return run.seconds;
}

void Report(const char* what, double ours, double other) {
    std::printf("%-28s wbadmin %.3f s   %.3f s   ratio %.2f\n", what, ours, other, ours / other);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zembra_bench_image WORK_FOLDER [MIB] [ROUNDS]\n");
        return 2;
    }
    const QString work = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const qint64 mib = argc > 2 ? std::atoll(argv[2]) : 1024;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (mib < 8 || rounds < 1) {
        std::fprintf(stderr, "MIB is at least 8, ROUNDS at least 1\n");
        return 2;
    }

    Area area;
    area.source = work + QStringLiteral("/source");
    area.target = work + QStringLiteral("/target");
    const QString run = work + QStringLiteral("/run");
    for (const QString& dir : {area.source, area.target, run})
        QDir().mkpath(dir);
    QFile::setPermissions(run,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    area.env = {QStringLiteral("ZEMBRA_DRIVES=C:=%1;E:=%2").arg(area.source, area.target),
                QStringLiteral("XDG_RUNTIME_DIR=") + run};

    // A third in small files (32.5 KiB on average), the rest in four large files.
    const qint64 bytes = mib << 20;
    const int smallFiles = int(bytes / 3 / (33 * 1024));
    std::printf("generating about %lld MiB in %s ...\n", static_cast<long long>(mib),
                qPrintable(area.source));
    std::fflush(stdout);
    MakeSmallTree(area.source, smallFiles);
    MakeLargeFiles(area.source + QStringLiteral("/large"), 4, (bytes - bytes / 3) / 4);
    const qint64 total = TreeBytes(area.source);
    std::printf("source: %lld bytes, %d small files and 4 large ones\n",
                static_cast<long long>(total), smallFiles);

    // One untimed round of each warms the page cache for both.
    ImageOnce(area, false);
    const auto tarInto = [&area](const QString& target) {
        return QStringLiteral("tar -cf '%1/tree.tar' -C '%2' .").arg(target, area.source);
    };
    TimeCommand(tarInto(area.target) + QStringLiteral(" && rm -f '%1/tree.tar'").arg(area.target));

    std::vector<double> ours;
    std::vector<double> plain;
    std::vector<double> synced;
    for (int i = 0; i < rounds; ++i) {
        TimeCommand(QStringLiteral("sync"));
        ours.push_back(ImageOnce(area, false));
        TimeCommand(QStringLiteral("sync"));
        plain.push_back(TimeCommand(tarInto(area.target)));
        QFile::remove(area.target + QStringLiteral("/tree.tar"));
        TimeCommand(QStringLiteral("sync"));
        synced.push_back(TimeCommand(tarInto(area.target) +
                                     QStringLiteral(" && sync '%1/tree.tar'").arg(area.target)));
        QFile::remove(area.target + QStringLiteral("/tree.tar"));
    }
    const double image = Median(ours);
    std::printf("%d rounds, medians (MB/s of the image: %.0f)\n", rounds, total / image / 1e6);
    Report("image vs tar -cf", image, Median(plain));
    Report("image vs tar -cf + sync", image, Median(synced));

    // Both into memory (tmpfs, where a sync costs nothing): the tool's own work beside tar's,
    // without the disk.
    const QStorageInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isValid() && shm.bytesAvailable() > 2 * total) {
        Area memory = area;
        memory.target = QStringLiteral("/dev/shm/zembra-bench-image-%1").arg(getpid());
        QDir().mkpath(memory.target);
        memory.env[0] = QStringLiteral("ZEMBRA_DRIVES=C:=%1;E:=%2").arg(area.source, memory.target);
        std::vector<double> oursMem;
        std::vector<double> tarMem;
        for (int i = 0; i < rounds; ++i) {
            oursMem.push_back(ImageOnce(memory, false));
            tarMem.push_back(TimeCommand(tarInto(memory.target)));
            QFile::remove(memory.target + QStringLiteral("/tree.tar"));
        }
        RemoveTree(memory.target);
        Report("in memory: image vs tar -cf", Median(oursMem), Median(tarMem));
    }

    TimeCommand(QStringLiteral("sync"));
    qint64 zstdBytes = 0;
    const double zstd = ImageOnce(area, true, &zstdBytes);
    std::printf("%-28s wbadmin %.3f s   archive %lld bytes (%.0f%% of the source)\n",
                "zstd image, one run", zstd, static_cast<long long>(zstdBytes),
                100.0 * double(zstdBytes) / double(total));
    return 0;
}
