// The log viewer on a large run log:
//   zembra_bench_log_viewer [WORK_FOLDER] [LINES=200000] [ROUNDS=5]
// It writes a run log of LINES timed lines (one error line in 1,000, one warning line in 500)
// and times, as medians of ROUNDS: opening it in the viewer until the window is drawn, a jump to
// the next error and to the next warning, and the longest jump there is (a log whose only error
// is on line 0, so that the search runs to the end and wraps).
#include "base/uTextFile.h"
#include "bench/BenchSupport.h"
#include "platform/Platform.h"
#include "ui/uLogTextView.h"
#include "ui/uLogViewer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace zembra;
using namespace zembra::bench;

namespace {

QString WriteLog(const QString& folder, const QString& name, int lines, bool onlyFirstError) {
    QStringList text;
    text.reserve(lines);
    for (int i = 0; i < lines; ++i) {
        const QString time = QStringLiteral("%1:%2:%3: ")
                                 .arg(10 + i / 3600 % 10, 2, 10, QLatin1Char('0'))
                                 .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(i % 60, 2, 10, QLatin1Char('0'));
        if (onlyFirstError ? i == 0 : i % 1000 == 999)
            text << time + QStringLiteral("ERROR: Access is denied. C:\\home\\ann\\Documents\\") +
                        QString::number(i) + QStringLiteral(".odt");
        else if (!onlyFirstError && i % 500 == 250)
            text << time + QStringLiteral("WARNING: The file is locked: C:\\home\\ann\\") +
                        QString::number(i) + QStringLiteral(".db");
        else
            text << time +
                        QStringLiteral("Copying the file: C:\\home\\ann\\Documents\\Projects\\"
                                       "report ") +
                        QString::number(i) + QStringLiteral(".odt");
    }
    const QString host = QDir(folder).filePath(name);
    QFile file(host);
    if (!file.open(QIODevice::WriteOnly) || file.write(TextFileContent(text)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(host));
        std::exit(1);
    }
    return Platform::current().toWindows(host);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const int lines = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    QDir().mkpath(work);
    const QString log = WriteLog(work, QStringLiteral("2026-12-13 10;00;00.txt"), lines, false);
    const QString single = WriteLog(work, QStringLiteral("2026-12-13 11;00;00.txt"), lines, true);
    std::printf("%d lines, %.1f MB\n", lines,
                double(QFile(Platform::current().toHost(log)).size()) / 1e6);

    TfrmLog window;
    std::vector<double> open, nextError, nextWarning, wrap;
    for (int round = 0; round < rounds; ++round) {
        open.push_back(TimeRun([&] {
            window.Load(log, true);
            window.show();
            window.repaint();
            QApplication::processEvents();
        }));
        for (int jump = 0; jump < 20; ++jump) {
            nextError.push_back(TimeRun([&] {
                window.NextError();
                window.Memo1->viewport()->repaint();
            }));
            nextWarning.push_back(TimeRun([&] {
                window.NextWarning();
                window.Memo1->viewport()->repaint();
            }));
        }
        window.Load(single, true);
        window.Memo1->MoveCaret(1, false); // line 1: the only error lies behind
        wrap.push_back(TimeRun([&] {
            window.NextError();
            window.Memo1->viewport()->repaint();
        }));
        window.hide();
    }
    Report("open and draw", open);
    Report("next error", nextError);
    Report("next warning", nextWarning);
    Report("next error, search through the whole log", wrap);
    return 0;
}
