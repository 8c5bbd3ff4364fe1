#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zembra::bench {

// Writes the benchmark trees under `root` unless they are there already:
// root/large/one.bin (one file of `largeBytes`) and root/small/... (`smallFiles` files of 1 to
// 64 KiB in nested folders, the same every time for the same count).
void MakeLargeTree(const QString& root, qint64 largeBytes);
void MakeSmallTree(const QString& root, int smallFiles, int maxKiB = 64);
// Writes `count` files of `bytes` each into `folder` (created).
void MakeLargeFiles(const QString& folder, int count, qint64 bytes);

// A child process run to its end: wall-clock seconds and its peak resident memory.
struct ChildRun {
    double seconds = 0;
    long maxRssKiB = 0;
    int status = -1;
};
// Runs `program` with `args` in the environment `env` (KEY=VALUE entries added to this one's).
ChildRun RunChild(const QString& program, const QStringList& args, const QStringList& env = {});

// Runs a shell command and returns its wall-clock seconds; a failing command ends the
// benchmark with a message.
double TimeCommand(const QString& command);
// Times `run` in seconds.
double TimeRun(const std::function<void()>& run);

double Median(std::vector<double> values);
// The machine's load average over the last minute, as /proc/loadavg gives it ("?" without it):
// figures taken on a busy machine say so.
QString LoadAverage();
// One line of a table of times: the median, in milliseconds.
void Report(const char* what, std::vector<double> seconds);
// One line of a side-by-side table: the medians of both and their ratio.
void Report(const char* what, std::vector<double> ours, const char* otherName,
            std::vector<double> other);
// Removes a folder tree (host path) before the next round.
void RemoveTree(const QString& hostPath);

// Runs the two sides of a round, in turns first: neither always meets the other's leftovers.
template <typename Ours, typename Other>
void Alternate(int round, Ours&& ours, Other&& other) {
    if (round % 2) {
        other();
        ours();
    } else {
        ours();
        other();
    }
}

} // namespace zembra::bench
