#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace zembra::cli {

// A byte count for people: "0 B", "512 B", "1.5 KB", "12.3 MB" (powers of 1024, one decimal
// from KB on).
QString HumanSize(int64_t bytes);

// The end of `path` that fits in `width` characters, "..." standing for what was cut off at the
// left: the file name is what a reader wants to see.
QString ShortenFromLeft(const QString& path, int width);

// What the bar shows at one moment of a run.
struct ProgressState {
    std::optional<int> Percent; // of the whole run; nothing while its total is unknown
    QString Path;               // the current file
    int64_t Files = 0;
    int64_t Bytes = 0;
    // The run's expected total; -1 while unknown.
    int64_t FilesTotal = -1;
    int64_t BytesTotal = -1;
    std::optional<int64_t> SecondsLeft;
};

// The one-line bar, exactly `width` characters when the terminal is wide enough (so that a
// redraw after "\r" covers the previous line): the run's percentage, files and bytes (of the
// total when known), the time left when it can be told, then the current file shortened to the
// rest of the width.
QString ProgressLine(const ProgressState& state, int width);

// The width of the terminal on standard output (TIOCGWINSZ, else $COLUMNS, else 80).
int TerminalWidth();

} // namespace zembra::cli
