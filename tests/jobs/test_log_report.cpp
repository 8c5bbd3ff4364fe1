/*
 * Tests the helpers behind the log viewer. They count lines that carry an error or warning mark,
 * find the next line with a given mark, make the window caption from a log's file name, and split
 * a log file's bytes into lines. The marks are passed in by the caller, so the tests fix them as
 * ERROR: and WARNING:.
 */
#include "jobs/uLogReport.h"

#include <gtest/gtest.h>

using namespace zembra;

namespace {

const QString kError = QStringLiteral("ERROR:");
const QString kWarning = QStringLiteral("WARNING:");

TEST(LogReportTest, CountsErrorAndWarningLines) {
    const QStringList lines = {
        QStringLiteral("10:00:07: Starting"),
        QStringLiteral("10:00:08: ERROR: Access is denied. WARNING: retried"), // one error only
        QStringLiteral("10:00:09: WARNING: The file was skipped."),
        QStringLiteral("10:00:10: error: lower case is not a mark"),
        QStringLiteral("10:00:11: Copied ERROR:.txt"), // anywhere in the line
    };
    // The match is case-sensitive and may sit anywhere in the line, and a line with both marks
    // counts as an error but not as a warning.
    const TLogCounts counts = CountLogLines(lines, kError, kWarning);
    EXPECT_EQ(counts.Errors, 2);
    EXPECT_EQ(counts.Warnings, 1);
    const TLogCounts none = CountLogLines({QStringLiteral("all well")}, kError, kWarning);
    EXPECT_EQ(none.Errors, 0);
    EXPECT_EQ(none.Warnings, 0);
}

TEST(LogReportTest, NextMarkedLineWrapsAround) {
    const QStringList lines = {
        QStringLiteral("ERROR: first"),  // 0
        QStringLiteral("plain"),         // 1
        QStringLiteral("ERROR: second"), // 2
        QStringLiteral("WARNING: only"), // 3
        QStringLiteral("ERROR: last"),   // 4
        QStringLiteral("plain"),         // 5
    };
    // The search starts on the line after the caret and wraps from the end to the start, so the
    // caret's own line is checked last; the result is -1 when no line has the mark.
    const struct {
        int caret;
        const QString& mark;
        int expected;
    } cases[] = {
        {0, kError, 2},   // right after opening the caret is on line 0: line 0 comes last
        {2, kError, 4},   //
        {4, kError, 0},   // from the last error line to the first
        {5, kError, 0},   // past the last one
        {3, kWarning, 3}, // the only one: the search lands on the caret's own line
        {0, kWarning, 3}, //
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextMarkedLine(lines, c.caret, c.mark), c.expected) << c.caret;
    EXPECT_EQ(NextMarkedLine({QStringLiteral("plain")}, 0, kError), -1);
    EXPECT_EQ(NextMarkedLine({}, 0, kError), -1);
}

TEST(LogReportTest, CaptionShowsTheRunStartTime) {
    // With true the semicolons of the time turn back into colons and .txt is dropped; with false
    // the caption is History whatever the name.
    EXPECT_EQ(LogViewerCaption(QStringLiteral("2024-05-01 10;20;30.txt"), true),
              QStringLiteral("Log: 2024-05-01 10:20:30"));
    EXPECT_EQ(LogViewerCaption(QStringLiteral("history - Docs.txt"), false),
              QStringLiteral("History"));
    // A name too short to hold a date and time gives the prefix alone.
    EXPECT_EQ(LogViewerCaption(QStringLiteral("a"), true), QStringLiteral("Log: "));
}

TEST(LogReportTest, LinesOfALogFile) {
    const struct {
        QByteArray content;
        QStringList lines;
    } cases[] = {
        {"\xEF\xBB\xBF"
         "a\r\nb\r\n",
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"a\nb", {QStringLiteral("a"), QStringLiteral("b")}}, // a last line without its end
        {"a\r\n\r\nb\r\n", {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"caf\xC3\xA9 r\n", {QStringLiteral("caf\u00e9 r")}},
        {"", {}},
    };
    // The leading mark is dropped, both CR LF and LF end a line, an empty line inside is kept, the
    // bytes are read as UTF-8, and empty content gives no lines.
    for (const auto& c : cases)
        EXPECT_EQ(LogLinesOf(c.content), c.lines) << c.content.toStdString();
}

} // namespace
