/*
 * Tests the events log. AddEvent queues a line stamped with the fake clock's time in the locale's
 * short date and long time format. TakePending drains that queue, and FlushEvents moves pending
 * lines into a TEventsPanel under a line limit, reporting what it appended and what it removed
 * from the top. The panel splits multi-line text into lines and saves through the test platform's
 * drive mapping. The fixture's TestPlatform supplies both the clock and that mapping.
 */
#include "base/uDateTime.h"
#include "base/uEventsLog.h"
#include "tests/support/Fakes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace zembra;

namespace {

class EventsLogTest : public ::testing::Test {
protected:
    test::TestPlatform platform;
};

} // namespace

TEST_F(EventsLogTest, LineIsShortDateLongTimeAndText) {
    // Setting the clock to 15:04:09 shows up as 3:04:09 PM in the en_US line below.
    platform.clock().set(QDateTime(QDate(2026, 12, 7), QTime(15, 4, 9)));
    AddEvent(QStringLiteral("Backup jobs are loaded."));
    const QStringList lines = EventsLog().TakePending();
    ASSERT_EQ(lines.size(), 1);
    // en_US: short date, a blank, the time with seconds and no time-zone name.
    EXPECT_EQ(lines[0], QStringLiteral("12/7/26 3:04:09 PM: Backup jobs are loaded."));
    // TakePending empties the queue, so a second call right after returns nothing.
    EXPECT_TRUE(EventsLog().TakePending().isEmpty());
}

TEST_F(EventsLogTest, LongTimeFormatHasSecondsAndNoZone) {
    for (const QLocale& locale :
         {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Polish, QLocale::Poland),
          QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()}) {
        const QString format = LongTimeFormat(locale);
        EXPECT_TRUE(format.contains(QStringLiteral("ss"))) << format.toStdString();
        // In Qt time formats 't' is the time-zone name, so its absence means no zone is shown.
        EXPECT_FALSE(format.contains(QLatin1Char('t'))) << format.toStdString();
    }
    // German gives day.month.two-digit-year with a 24-hour time: 2 January 2026, 03:04:05 becomes
    // "02.01.26 03:04:05".
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)),
                           QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("02.01.26 03:04:05"));
}

TEST_F(EventsLogTest, FlushKeepsTheNewestLinesOldestFirst) {
    TEventsPanel panel;
    for (int i = 1; i <= 60; ++i)
        AddEvent(QString::number(i));
    const TEventsPanelChange change = FlushEvents(EventsLog(), panel, 50);
    ASSERT_EQ(panel.Lines().size(), 50);
    EXPECT_TRUE(panel.Lines().first().endsWith(QStringLiteral(": 11")));
    EXPECT_TRUE(panel.Lines().last().endsWith(QStringLiteral(": 60")));
    EXPECT_EQ(change.Appended.size(), 60);
    EXPECT_EQ(change.RemovedFromTop, 10);

    // Lowering the limit shortens the panel at the next flush, even with nothing pending.
    const TEventsPanelChange shorter = FlushEvents(EventsLog(), panel, 5);
    // A limit of 5 then removes 45 lines from the top, leaving 56 to 60, with nothing new
    // appended.
    EXPECT_EQ(panel.Lines().size(), 5);
    EXPECT_EQ(shorter.RemovedFromTop, 45);
    EXPECT_TRUE(panel.Lines().first().endsWith(QStringLiteral(": 56")));
}

TEST_F(EventsLogTest, TwoLineTextCountsAsTwoPanelLines) {
    TEventsPanel panel;
    // The CR LF inside one text splits it into two panel lines, and both count against the limit.
    panel.Append({QStringLiteral(
                     "Some jobs are currently running.\r\nDo you want to cancel them and quit?")},
                 50);
    EXPECT_EQ(panel.Lines(), (QStringList{QStringLiteral("Some jobs are currently running."),
                                          QStringLiteral("Do you want to cancel them and quit?")}));
}

TEST_F(EventsLogTest, AddEventFromManyThreadsLosesNothingAndKeepsEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    TEventsPanel panel;
    std::atomic<bool> done{false};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                AddEvent(QStringLiteral("t%1 %2").arg(t).arg(i));
        });
    // The main thread flushes while the others add, as the scheduler tick does.
    std::thread closer([&] {
        for (auto& th : threads)
            th.join();
        done = true;
    });
    // The main thread keeps flushing while the closer thread joins the writers and then sets done,
    // so flushes overlap the additions.
    while (!done)
        FlushEvents(EventsLog(), panel, kThreads * kEach);
    closer.join();
    // One more flush takes lines added after the last flush in the loop.
    FlushEvents(EventsLog(), panel, kThreads * kEach);

    // The limit equals the total of 2000 lines (4 threads × 500), so no line may be dropped.
    ASSERT_EQ(panel.Lines().size(), kThreads * kEach);
    std::vector<int> next(kThreads, 0);
    for (const QString& line : panel.Lines()) {
        // For "…: t2 17", the text is "t2 17", mid(1) gives "2 17", so this is thread 2 with index
        // 17. Each thread's indices must arrive as 0, 1, 2 and so on, with no gap.
        const QString text = line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        const QStringList parts = text.mid(1).split(QLatin1Char(' '));
        const int t = parts[0].toInt();
        EXPECT_EQ(parts[1].toInt(), next[size_t(t)]++) << line.toStdString();
    }
}

TEST_F(EventsLogTest, SaveToFileWritesUtf8WithMarkAndCrLf) {
    TEventsPanel panel;
    panel.Append({QStringLiteral("first"), QStringLiteral("zweite Zeile ü")}, 50);
    ASSERT_TRUE(panel.SaveToFile(QStringLiteral("C:\\events.txt")));
    QFile file(platform.host(QStringLiteral("C:\\events.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file starts with the three-byte mark, and every line ends in CR LF, the last one
    // included. The ü is written as two UTF-8 bytes.
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF"
                                         "first\r\nzweite Zeile \xC3\xBC\r\n"));
    // Saving fails, rather than creating the folder, when the folder does not exist; it also fails
    // on a drive letter with no mapping.
    EXPECT_FALSE(panel.SaveToFile(QStringLiteral("C:\\missing folder\\events.txt")));
    EXPECT_FALSE(panel.SaveToFile(QStringLiteral("Q:\\unmapped.txt")));
}
