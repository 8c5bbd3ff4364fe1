// The restore window on a large backup:
//   zembra_bench_restore_window [WORK_FOLDER] [FILES=200000] [ROUNDS=5]
// It writes the catalogue of a job whose sets name FILES files (two full sets and five
// incremental sets after each, 500 changed files in each incremental set) and times, as
// medians of ROUNDS: opening the newest point's tree in the window (the sets' lists read, the
// top drawn and the largest folder opened), and the versions of one file (every set's lists
// read) as the window asks for them the first time and again.
#include "base/uTextFile.h"
#include "bench/BenchSupport.h"
#include "engine/uCatalogue.h"
#include "engine/uPointTree.h"
#include "platform/Platform.h"
#include "ui/uRestoreContents.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>
#include <vector>

using namespace zembra;
using namespace zembra::bench;

namespace {

void WriteList(const QString& folder, const QString& name, const QStringList& lines) {
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(TextFileContent(lines)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// A file of the tree: 200 folders of projects, each with folders of 100 files.
QString FileOf(int i) {
    return QStringLiteral("Documents\\project %1\\chapter %2\\report %3.odt")
        .arg(i / 1000)
        .arg(i / 100 % 10)
        .arg(i);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const int files = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const QString jobFolder = QDir(work).filePath(QStringLiteral("Bench"));
    QDir(jobFolder).removeRecursively();

    QStringList all;
    QStringList folders{QStringLiteral("Documents")};
    for (int i = 0; i < files; ++i) {
        all << FileOf(i);
        if (i % 100 == 0) {
            const QString file = all.last();
            const QString part = file.left(file.lastIndexOf(QLatin1Char('\\')));
            if (i % 1000 == 0)
                folders << part.left(part.lastIndexOf(QLatin1Char('\\')));
            folders << part;
        }
    }
    QStringList sets{kMarkerIncremental};
    int minute = 0;
    for (int full = 0; full < 2; ++full) {
        const QString name =
            QStringLiteral("2026-12-01 10;%1;00 (Full)").arg(minute++, 2, 10, QLatin1Char('0'));
        const QString folder = QDir(jobFolder).filePath(name);
        WriteList(folder, kCopiedFilesFile, all);
        WriteList(folder, kCreatedDirsFile, folders);
        WriteList(folder, kRemovedFilesFile, {});
        WriteList(folder, kRemovedDirsFile, {});
        sets << name;
        for (int inc = 0; inc < 5; ++inc) {
            const QString incName = QStringLiteral("2026-12-01 10;%1;00 (Incremental)")
                                        .arg(minute++, 2, 10, QLatin1Char('0'));
            QStringList changed;
            for (int i = 0; i < 500; ++i)
                changed << FileOf((inc * 7919 + i * 397) % files);
            const QString incFolder = QDir(jobFolder).filePath(incName);
            WriteList(incFolder, kCopiedFilesFile, changed);
            WriteList(incFolder, kCreatedDirsFile, {});
            WriteList(incFolder, kRemovedFilesFile, {});
            WriteList(incFolder, kRemovedDirsFile, {});
            sets << incName;
        }
    }
    std::printf("%d files, %lld sets (load average %s)\n", files, qsizetype(sets.size() - 1),
                qPrintable(LoadAverage()));

    TJob_FilesAndFolders job(QStringLiteral("Bench"));
    job.DestinationType = dtExternalDevice;
    job.DestinationPath = Platform::current().toWindows(work);
    TRemoteCatalogue catalogue;
    catalogue.MainBackupList = sets;
    const QString probe = FileOf(397 * 3 % files);

    std::vector<double> open, read, index, firstVersions, versions;
    for (int round = 0; round < rounds; ++round) {
        {
            // The parts of opening: the lists read into the point's files, and the top of the
            // tree made from them.
            TRestoreBrowser alone(job, catalogue);
            QString error;
            std::shared_ptr<TPointTree> tree;
            read.push_back(TimeRun([&] { tree = alone.Tree(int(sets.size()) - 2, error); }));
            index.push_back(TimeRun([&] { tree->Children(QString()); }));
        }
        TRestoreBrowser browser(job, catalogue);
        TRestoreContents contents(browser);
        contents.resize(800, 600);
        contents.show();
        open.push_back(TimeRun([&] {
            contents.ShowPoint(int(sets.size()) - 2);
            contents.Select(QStringLiteral("Documents\\project 100\\chapter 5"));
            contents.tvContents->expand(contents.tvContents->currentIndex());
            contents.repaint();
            QApplication::processEvents();
        }));
        firstVersions.push_back(TimeRun([&] {
            QString error;
            browser.Versions(probe, error);
        }));
        versions.push_back(TimeRun([&] {
            contents.Select(probe);
            contents.repaint();
            QApplication::processEvents();
        }));
    }
    Report("open the newest point's tree, a folder opened", open);
    Report("  of which: the sets' lists read into the point", read);
    Report("  of which: the top of the tree", index);
    Report("versions of a file, first look (every list read)", firstVersions);
    Report("versions of a file in the window, lists read", versions);
    QDir(jobFolder).removeRecursively();
    return 0;
}
