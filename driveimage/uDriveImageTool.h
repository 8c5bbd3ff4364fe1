#pragma once

// What the program exchanges with the system imaging tool: its command lines and the sorting of
// its console output into the run log, the error count and the progress.
#include "driveimage/uJob_DriveImage.h"

#include <QString>
#include <QStringList>

namespace zembra {

// The drive part of a path: "E:" for "E:\Backups", "\\nas\share" for "\\nas\share\x".
QString DrivePartOf(const QString& path);
// The drive part of every source line, joined by "," ("C:,D:").
QString DriveListOf(const QStringList& sourceDrives);

// The parameters of "start backup" (P1) and of "delete backup" (P2: after a run, keeping the
// job's number of versions, or for Remove, keeping none).
QString StartBackupParameters(const TJob_DriveImage& job);
QString DeleteBackupParameters(const TJob_DriveImage& job, bool removeAll);

// A parameter text split as a Windows program's command line is: at blanks outside double
// quotes, the quotes taken away.
QStringList SplitParameters(const QString& parameters);

// The two places the tool is started from, in the order they are tried: beside the program,
// then by its name on PATH.
QStringList ToolCandidates();

// Sorts one chunk of the tool's output into the job: log lines, errors, progress.
void SortToolOutput(TJob& job, const QStringList& chunk);

} // namespace zembra
