#pragma once

#include "base/uDateTime.h"
#include "base/uTextFile.h"
#include "jobs/uRunLog.h"

#include <QString>
#include <QStringList>

#include <concepts>

namespace zembra {

class TJob;

// A run-log line: the current time in the locale's long time format, ": " and the text.
QString TimedLine(const QString& text);
// The name of a run's log file without ".txt": its start time as "yyyy-mm-dd hh;nn;ss".
QString LogFileName(TDateTime startTime);
// When a new run of `job` starts: now, or, when a run of the job is already logged under this
// second, the start of the next second that is free. Logs and sets are named by the second a
// run starts, so two runs never share one.
TDateTime RunStartTime(const TJob& job);
// Waits on the platform clock until `moment` (at most a second or two for a run's start).
void WaitUntil(TDateTime moment);
// The job's log folder: the log folder of its options joined with its name.
QString JobLogFolder(const TJob& job);

// A text file's bytes, as TextFileContent of the lines gives them, line by line from a run
// log. A template only so that a braced list of lines, as in TextFileContent({line}),
// keeps meaning a QStringList.
template <std::same_as<TRunLog> Log>
QByteArray TextFileContent(const Log& lines);
extern template QByteArray TextFileContent(const TRunLog& lines);

// Saves the run's log into the job's log folder when that folder exists, adds its name to
// LogList and trims old logs. Returns false when nothing was saved.
bool SaveRunLog(TJob& job);
// The same, named by `start` (a restore's log, say, while the job's StartTime stays that of its
// last backup).
bool SaveRunLog(TJob& job, TDateTime start);

// Writes the job's history to "history - <job name>.txt" in the program's log folder and gives
// the file's path, or an empty text when it cannot be written.
QString ExportBackupHistory(const TJob& job);

} // namespace zembra
