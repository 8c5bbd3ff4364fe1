#pragma once

#include <QString>
#include <QStringList>

namespace zembra {

// What the log viewer reads from a run log or a history file, without the window: the count of
// error and warning lines, the way from one to the next, and the window's caption.

struct TLogCounts {
    int Errors = 0;
    int Warnings = 0;
};

// A line that holds `errorMark` anywhere is an error line; otherwise one that holds
// `warningMark` is a warning line. Both compared with their case.
TLogCounts CountLogLines(const QStringList& lines, const QString& errorMark,
                         const QString& warningMark);

// The line to go to from line `current`: the first after it that holds `mark`, else the first
// from the top up to and including `current` (the search wraps). -1 when no line holds it.
int NextMarkedLine(const QStringList& lines, int current, const QString& mark);

// The viewer's caption: for a run log "Log: " and the file name without its last four
// characters (".txt") with every ";" made ":" (the run's start time); for a history "History".
QString LogViewerCaption(const QString& fileName, bool runLog);

// The lines of a log file as the viewer shows them: UTF-8 with or without a byte-order mark,
// lines ended by LF or CR LF (a last line may have no end). Made for files of some hundred
// thousand lines.
QStringList LogLinesOf(const QByteArray& content);

} // namespace zembra
