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
void MakeSmallTree(const QString& root, int smallFiles);

// Runs a shell command and returns its wall-clock seconds; a failing command ends the
// benchmark with a message.
double TimeCommand(const QString& command);
// Times `run` in seconds.
double TimeRun(const std::function<void()>& run);

double Median(std::vector<double> values);
// Removes a folder tree (host path) before the next round.
void RemoveTree(const QString& hostPath);

} // namespace zembra::bench
