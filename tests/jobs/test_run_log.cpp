#include "jobs/uJobLogs.h"
#include "jobs/uRunLog.h"

#include <gtest/gtest.h>

#include <utility>

using namespace zembra;

namespace {

// Lines of every kind a log meets: ASCII, other scripts and a pair of surrogates, empty ones
// (also before anything else is stored), and lines on both sides of the own-block threshold
// and longer than a whole block, with short lines after them.
QStringList MixedLines() {
    return {QString(),
            QStringLiteral("10:00:07 AM: Copying C:\\src\\a.txt"),
            QStringLiteral("Grüße aus Köln — 日本語 \U0001F600"),
            QString(),
            QString(TLineStore::kOwnBlockThreshold, QLatin1Char('t')),
            QString(TLineStore::kOwnBlockThreshold + 1, QLatin1Char('o')),
            QStringLiteral("after the long ones"),
            QString(TLineStore::kBlockSize / 2, QChar(0x00E9)) + QStringLiteral("x"), // 1 MiB + 1
            QStringLiteral("-----------------------------")};
}

} // namespace

TEST(RunLogTest, LinesComeBackAsTheyWent) {
    const QStringList lines = MixedLines();
    TRunLog log;
    for (const QString& line : lines)
        log << line;

    ASSERT_EQ(log.size(), lines.size());
    EXPECT_FALSE(log.isEmpty());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(log.at(i), lines[i]) << i;
        EXPECT_EQ(log[i], lines[i]) << i;
    }
    EXPECT_EQ(log.last(), lines.last());
    EXPECT_EQ(log.toStringList(), lines);
    QStringList iterated;
    for (const QString& line : log)
        iterated << line;
    EXPECT_EQ(iterated, lines);
}

TEST(RunLogTest, LoneSurrogatesAreKeptAsToUtf8WritesThem) {
    const QStringList lines = {QString(QChar(0xD800)), QStringLiteral("a") + QChar(0xDC00),
                               QString(QChar(0xDBFF)) + QStringLiteral("b")};
    const TRunLog log(lines);
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(log.at(i), QString::fromUtf8(lines[i].toUtf8())) << i;
    EXPECT_EQ(log, lines); // compared in UTF-8, a log still equals the list it was made from
    EXPECT_EQ(log.lastIndexOf(lines[1]), 1);
}

TEST(RunLogTest, ManyLinesAcrossBlocksStayCompact) {
    QStringList lines;
    qsizetype utf8Bytes = 0;
    for (int i = 0; i < 40000; ++i) {
        // Lengths vary so that lines end at every offset of a block.
        lines << QStringLiteral("10:00:07 AM: C:\\src\\folder %1\\Datei-ä %2.txt")
                     .arg(i)
                     .arg(QString(i % 97, QLatin1Char('x')));
        utf8Bytes += lines.last().toUtf8().size();
    }
    ASSERT_GT(utf8Bytes, 3 * TLineStore::kBlockSize);

    TRunLog log;
    for (const QString& line : lines)
        log.append(line);
    EXPECT_EQ(log, lines);
    EXPECT_EQ(log.lastIndexOf(lines[12345]), 12345);
    // Not more than the text, one part-filled block and a small index per line.
    EXPECT_LT(log.allocatedBytes(), utf8Bytes + TLineStore::kBlockSize + 32 * lines.size());
}

TEST(RunLogTest, ClearFreesAndTheLogCanBeUsedAgain) {
    TRunLog log(MixedLines());
    log.clear();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(log.size(), 0);
    EXPECT_EQ(log.allocatedBytes(), 0);
    EXPECT_EQ(log.lastIndexOf(QString()), -1);
    log << QStringLiteral("again");
    EXPECT_EQ(log, QStringList{QStringLiteral("again")});

    // A copy is its own; a log moved from starts empty.
    TRunLog copy = log;
    copy << QStringLiteral("only in the copy");
    EXPECT_EQ(log.size(), 1);
    TRunLog moved = std::move(log);
    log << QStringLiteral("after the move");
    EXPECT_EQ(log, QStringList{QStringLiteral("after the move")});
    EXPECT_EQ(moved, QStringList{QStringLiteral("again")});
    EXPECT_EQ(copy, (QStringList{QStringLiteral("again"), QStringLiteral("only in the copy")}));
}

TEST(RunLogTest, FileContentIsTheListsByteForByte) {
    const QStringList lone = {QStringLiteral("x") + QChar(0xD800)};
    for (const QStringList& lines : {QStringList(), QStringList{QString()}, MixedLines(), lone})
        EXPECT_EQ(TextFileContent(TRunLog(lines)), TextFileContent(lines)) << lines.size();
}

TEST(RunLogTest, RemoveLastGivesTheRoomBackToTheNextLine) {
    TRunLog log{QStringLiteral("kept"), QStringLiteral("dropped")};
    const qsizetype held = log.allocatedBytes();
    log.removeLast();
    log << QStringLiteral("next");
    EXPECT_EQ(log, (QStringList{QStringLiteral("kept"), QStringLiteral("next")}));
    EXPECT_EQ(log.allocatedBytes(), held);
    log.removeLast();
    log.removeLast();
    log.removeLast(); // on an empty log: nothing
    EXPECT_TRUE(log.isEmpty());
}

// The file is handed on in pieces; together they are the whole file, and a piece that cannot be
// written ends the writing with its error.
TEST(RunLogTest, TextFileIsWrittenInPiecesThatMakeTheWhole) {
    QStringList lines;
    for (int i = 0; i < 60000; ++i)
        lines << QStringLiteral("line %1 with ümlaut and some more text").arg(i);
    QByteArray expected("\xEF\xBB\xBF");
    for (const QString& line : std::as_const(lines))
        expected += line.toUtf8() + "\r\n";

    QByteArray joined;
    int pieces = 0;
    TTextFileWriter writer([&](QByteArrayView piece) {
        ++pieces;
        joined += piece;
        return SystemError{};
    });
    for (const QString& line : std::as_const(lines))
        writer.Line(line);
    EXPECT_FALSE(writer.Finish().failed());
    EXPECT_EQ(joined, expected);
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(TextFileContent(lines), expected);

    int calls = 0;
    TTextFileWriter failing([&](QByteArrayView) {
        ++calls;
        return SystemError{112, QStringLiteral("disk full")};
    });
    for (const QString& line : std::as_const(lines))
        failing.Line(line);
    EXPECT_EQ(failing.Finish().code, 112);
    EXPECT_EQ(calls, 1);
}

TEST(RunLogTest, ComparesAssignsAndSearchesAsAList) {
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("ü");
    TRunLog log;
    log = {a, b, a};
    EXPECT_EQ(log, (QStringList{a, b, a}));
    EXPECT_EQ((QStringList{a, b, a}), log);
    EXPECT_NE(log, (QStringList{a, b}));
    EXPECT_NE(log, (QStringList{a, b, b}));
    EXPECT_EQ(log, TRunLog({a, b, a}));
    EXPECT_NE(log, TRunLog({a, a, a}));
    EXPECT_EQ(testing::PrintToString(log), "{ \"a\", \"\xC3\xBC\", \"a\" }");

    const QStringList list = {a, b, a, QString()};
    log = list;
    EXPECT_EQ(log, list);
    for (const QString& wanted : {a, b, QString(), QStringLiteral("none")})
        for (qsizetype from : {-10, -4, -2, -1, 0, 1, 2, 3, 4, 10})
            EXPECT_EQ(log.lastIndexOf(wanted, from), list.lastIndexOf(wanted, from))
                << wanted.toStdString() << " from " << from;
}

// A run's lines mostly repeat the one before: they are kept as what they add, and still come
// back whole from any index, after lines were dropped at and around the whole lines too.
TEST(RunLogTest, RepeatingLinesComeBackWholeAndCostLittle) {
    QStringList lines;
    qsizetype utf8Bytes = 0;
    for (int i = 0; i < 40000; ++i) {
        lines << QStringLiteral(
                     "13 Dec 2026 22:44:%1: Copying the file: C:\\Daten\\Größe\\d%2\\f%3.txt")
                     .arg(i / 100 % 60, 2, 10, QLatin1Char('0'))
                     .arg(i / 20)
                     .arg(i);
        if (i % 7 == 0)
            lines << QString(); // a line that shares nothing
        if (i % 11 == 0)
            lines << lines.last().left(10); // one that is all shared
    }
    TRunLog log;
    for (const QString& line : lines) {
        log << line;
        utf8Bytes += line.toUtf8().size();
    }
    EXPECT_EQ(log, lines);
    EXPECT_EQ(log.lastIndexOf(lines[4321]), 4321);
    // A quarter of the text at most, beside one part-filled block and the index.
    EXPECT_LT(log.allocatedBytes(), utf8Bytes / 4 + TLineStore::kBlockSize + 16 * lines.size());

    // Dropped from the end across whole lines and put back: the lines kept against them match.
    for (const int drop : {1, 15, 16, 17, 33}) {
        for (int i = 0; i < drop; ++i) {
            log.removeLast();
            lines.removeLast();
        }
        log << QStringLiteral("13 Dec 2026 22:44:59: Copying the file: C:\\Daten\\neu.txt");
        lines << QStringLiteral("13 Dec 2026 22:44:59: Copying the file: C:\\Daten\\neu.txt");
        ASSERT_EQ(log, lines) << drop;
    }
    EXPECT_EQ(TRunLog(log), lines);
}
