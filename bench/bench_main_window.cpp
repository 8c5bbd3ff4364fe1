// The main window's once-a-second work:
//   zembra_bench_main_window [JOBS=100] [TICKS=300] [IDLE_JOBS=20] [IDLE_SECONDS=60]
// In a settings area of its own (a temporary folder) it makes JOBS jobs with finished, warned
// and cancelled last runs, opens the main window (offscreen) and times TICKS scheduler ticks on
// the main thread: the rows read again, the jobs list and job files looked at for other
// processes' changes, the command states and the status bar. Then, with IDLE_JOBS jobs, the
// program started hidden (in the notification area) runs its event loop for IDLE_SECONDS, and
// the processor time it used is given as a share of one core.
#include "base/uAppInfo.h"
#include "bench/BenchSupport.h"
#include "core/uJobCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "platform/Platform.h"
#include "ui/uJobList.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <numeric>
#include <vector>

using namespace zembra;
using namespace zembra::bench;

namespace {

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Replaces the jobs of the settings area by `count` idle jobs with varied last results.
void MakeJobs(int count) {
    QDir().mkpath(Platform::current().toHost(ApplicationDirectory()));
    TJobCatalogue catalogue;
    for (int i = 0; i < count; ++i) {
        auto job = std::make_unique<TJob_FilesAndFolders>(QStringLiteral("Job %1").arg(i));
        job->DestinationPath =
            i % 3 ? QStringLiteral("E:\\Backups") : QStringLiteral("\\\\nas\\backup\\Ann");
        job->Settings.Sources.List = {QStringLiteral("C:\\home\\ann\\Documents\\*")};
        if (i % 4) {
            job->LastJobResult.StartTime = 46000 + i;
            job->LastJobResult.EndTime = 46000 + i + 0.01;
            job->LastJobResult.Cancelled = i % 4 == 1;
            job->LastJobResult.WarningsCount = i % 4 == 2 ? 3 : 0;
        }
        if (!job->SaveLocalJobFile(LocalJobFilePath(job->stJobName))) {
            std::fprintf(stderr, "cannot write the job files\n");
            std::exit(1);
        }
        catalogue.Jobs().push_back(std::move(job));
    }
    if (!catalogue.Save()) {
        std::fprintf(stderr, "cannot write the jobs list\n");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir area;
    for (const char* sub : {"home", "config", "data", "run", "tmp"})
        QDir().mkpath(area.filePath(QString::fromLatin1(sub)));
    QFile::setPermissions(area.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(area.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(area.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(area.filePath(QStringLiteral("data"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(area.filePath(QStringLiteral("run"))));
    qputenv("TMPDIR", QFile::encodeName(area.filePath(QStringLiteral("tmp"))));
    QApplication app(argc, argv);
    const int jobs = argc > 1 ? std::atoi(argv[1]) : 100;
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 300;
    const int idleJobs = argc > 3 ? std::atoi(argv[3]) : 20;
    const int idleSeconds = argc > 4 ? std::atoi(argv[4]) : 60;
    std::printf("load average at the start: %s\n", qPrintable(LoadAverage()));

    MakeJobs(jobs);
    {
        TfrmMainZembra window{TCommandLine(QStringList())};
        window.show();
        window.JobList().SelectRow(jobs / 2);
        QApplication::processEvents();
        std::vector<double> times;
        for (int i = 0; i < ticks; ++i) {
            times.push_back(TimeRun([&] { window.SchedulerTick(); }));
            QApplication::processEvents();
        }
        const double mean = std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
        std::printf(
            "tick with %d jobs, window shown: mean %.3f ms, median %.3f ms  (goal < 1 ms)\n", jobs,
            mean * 1000, Median(times) * 1000);
    }

    MakeJobs(idleJobs);
    {
        TfrmMainZembra window{TCommandLine({QStringLiteral("/hide")})};
        QApplication::processEvents();
        const double before = ProcessorSeconds();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(idleSeconds * 1000, &app, &QApplication::quit);
        QApplication::exec();
        const double used = ProcessorSeconds() - before;
        std::printf("hidden with %d jobs for %.0f s: %.3f s of processor time, %.3f %% of one core "
                    "(goal < 0.2 %%)\n",
                    idleJobs, double(wall.elapsed()) / 1000, used,
                    used * 100 / (double(wall.elapsed()) / 1000));
    }
    std::printf("load average at the end: %s\n", qPrintable(LoadAverage()));
    return 0;
}
