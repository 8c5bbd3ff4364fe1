/*
 * Checks the catalogue's building blocks outside a run: the case-blind name list and its hashed
 * lookup, set-name and kind-marker parsing, time and size texts, list files with the strict
 * set-list check, the hash file and the sums file. Most tests compare a fast routine against a
 * plain reference: a linear search, QDateTime formatting or a whole-buffer check. File tests use a
 * test platform whose host() maps the program's paths to real files, which they then read, append
 * to or overwrite directly.
 */
#include "engine/uBackupRun.h"
#include "engine/uCatalogue.h"
#include "engine/uScan.h"
#include "engine/uSetHashes.h"
#include "engine/uStorageCatalogue.h"
#include "tests/support/Fakes.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace zembra;

TEST(CatalogueList, LookupIsCaseBlindFirstMatchLikeALinearSearch) {
    // Entries probe case folding: an exact and an all-caps duplicate, a non-ASCII capital, a
    // longer path sharing a prefix, an empty string and a letter encoded as a surrogate pair.
    const QStringList lines{QStringLiteral("Docs"),
                            QStringLiteral("Docs\\a.txt"),
                            QStringLiteral("DOCS\\A.TXT"),
                            QStringLiteral("docs\\Über"),
                            QStringLiteral("Docs\\STRASSE\\x"),
                            QString(),
                            QStringLiteral("\U00010400.txt")}; // a letter beyond 16 bits
    TCatalogueList list(lines);
    // The reference: the first index whose Qt case-insensitive compare is equal, or -1 when none
    // is.
    auto linear = [&](const QString& s) -> qsizetype {
        for (qsizetype i = 0; i < list.Count(); ++i)
            if (list.At(i).compare(s, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    // Probes include a duplicate where the first of two must win, a prefix that must not match, an
    // absent name and the empty string.
    for (const QString& probe :
         {QStringLiteral("docs"), QStringLiteral("Docs\\A.txt"), QStringLiteral("DOCS\\ÜBER"),
          QStringLiteral("Docs\\STRASSE"), QStringLiteral("Docs\\missing"), QString(),
          QStringLiteral("\U00010428.TXT")})
        EXPECT_EQ(list.IndexOf(probe), linear(probe)) << probe.toStdString();
    // The lower-case partner of the stored letter beyond 16 bits still finds it, at index 6.
    EXPECT_EQ(list.IndexOf(QStringLiteral("\U00010428.TXT")), 6);
    EXPECT_EQ(list.Lines(), lines); // insertion order kept, nothing sorted
}

TEST(CatalogueList, RandomListsAgreeWithLinearSearch) {
    // A fixed seed makes every failure repeatable.
    QRandomGenerator random(7);
    const QStringList words{QStringLiteral("a"), QStringLiteral("B"),    QStringLiteral("ä"),
                            QStringLiteral("Ä"), QStringLiteral("x\\y"), QStringLiteral("X\\Y")};
    for (int round = 0; round < 50; ++round) {
        TCatalogueList list;
        QStringList plain;
        for (int i = 0; i < 20; ++i) {
            // Pairs from six words, several equal under case folding, so duplicates are frequent
            // and the first-match rule is exercised.
            const QString w = words[random.bounded(qsizetype(words.size()))] +
                              words[random.bounded(qsizetype(words.size()))];
            list.Append(w);
            plain.append(w);
        }
        for (const QString& a : words)
            for (const QString& b : words) {
                qsizetype expected = -1;
                for (qsizetype i = 0; i < plain.size() && expected < 0; ++i)
                    if (plain[i].compare(a + b, Qt::CaseInsensitive) == 0)
                        expected = i;
                ASSERT_EQ(list.IndexOf(a + b), expected);
                // A hint never changes the answer, wherever it points.
                for (qsizetype hint = -1; hint <= plain.size(); ++hint)
                    ASSERT_EQ(list.IndexOf(a + b, TCatalogueList::Hash(a + b), hint), expected);
            }
    }
}

TEST(CatalogueNames, SetKindIsReadFromTheEndOfTheName) {
    struct Case {
        const char* name;
        bool full;
        bool incremental;
    };
    const Case cases[] = {
        {"2024-03-05 14;07;09 (Full)", true, false},
        {"2024-03-05 14;07;09 (Incremental)", false, true},
        {"2024-03-05 14;07;09 (ZIP , Full)", true, false},
        {"2024-03-05 (Full) 14;07;09 (Full)", false, false}, // first "Full)" is not at the end
        {"2024-03-05 14;07;09 (Full) CANCELED", false, false},
        {"Syncronization)", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(IsFullSetName(name), c.full) << c.name;
        EXPECT_EQ(IsIncrementalSetName(name), c.incremental) << c.name;
    }
    const QDateTime start(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(SetName(start, true), QStringLiteral("2024-03-05 14;07;09 (Full)"));
    EXPECT_EQ(SetName(start, false), QStringLiteral("2024-03-05 14;07;09 (Incremental)"));

    EXPECT_EQ(KindMarker(btSync), QStringLiteral("Syncronization)"));
    EXPECT_EQ(KindMarker(btFull), QStringLiteral("Full)"));
    EXPECT_EQ(KindMarker(btInc), QStringLiteral("Incremental)"));
    for (TBackupType type : {btSync, btFull, btInc})
        EXPECT_EQ(KindOfMarker(KindMarker(type)), type);
    // An unknown marker falls back to btSync.
    EXPECT_EQ(KindOfMarker(QStringLiteral("something else")), btSync);
}

TEST(CatalogueTimeText, MatchesLocalTimeFormattingToTheMillisecond) {
    // The separator given goes between hours, minutes, seconds and milliseconds.
    TTimeText text{QStringLiteral(":")};
    QRandomGenerator random(11);
    // Around now, across a year (daylight-saving changes included), and far from 1970.
    QList<qint64> samples{0, -1, 1, 86399999, 951782400123, 4102444800999, -2208988800000};
    const qint64 base = QDateTime::currentMSecsSinceEpoch();
    // 3000 random moments within 366 days before now, with random hour and millisecond offsets.
    for (int i = 0; i < 3000; ++i)
        samples << base - qint64(random.bounded(366 * 24)) * 3600000 - random.bounded(3600000);
    for (qint64 ms : samples) {
        ASSERT_EQ(text(ms), QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime)
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz")))
            << ms;
        // Scratch must produce the same text as the call operator.
        ASSERT_EQ(text.Scratch(ms), text(ms)) << ms;
    }

    TTimeText dotted{QStringLiteral(".")};
    const qint64 ms = 1700000000042;
    EXPECT_EQ(dotted(ms), QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime)
                              .toString(QStringLiteral("yyyy-MM-dd HH.mm.ss.zzz")));
    EXPECT_EQ(TimeSeparator(QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral(":"));
}

TEST(CatalogueSizeText, KilobytesUpWithTwoDecimalsAtMost) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        int64_t size;
        const char* text;
    };
    // Sizes below 1 KB still show in KB; a larger unit is used only once the size exceeds 1024 of
    // the one below, so 1048576 stays 1024 KB and 1048577 is 1 MB. 5000000 / 1048576 = 4.768
    // rounds to 4.77, and whole results drop their decimals.
    const Case cases[] = {
        {0, "0 KB"},
        {500, "0.49 KB"},
        {1024, "1 KB"},
        {1048576, "1024 KB"},
        {1048577, "1 MB"},
        {1572864, "1.5 MB"},
        {5000000, "4.77 MB"},
        {int64_t(1) << 40, "1024 GB"},
        {int64_t(3) << 50, "3 PB"},
        {123456789, "117.74 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SizeText(c.size, english), QString::fromUtf8(c.text)) << c.size;
    EXPECT_EQ(SizeText(1572864, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("1,5 MB"));
    // (1500 << 30) / 1024^4 = 1.4648, shown as 1,46 with the German decimal comma.
    EXPECT_EQ(SizeText(int64_t(1500) << 30, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("1,46 TB")); // no thousands separator
}

TEST(CatalogueFiles, Utf8WithMarkAndCrLfReadTolerantly) {
    test::TestPlatform platform;
    const QString path = QStringLiteral("C:\\_rf.kwl");
    // Writes the mark, then each name in UTF-8 followed by CR LF.
    ASSERT_FALSE(
        WriteListFile(path, {QStringLiteral("Docs\\a.txt"), QStringLiteral("Über")}).failed());
    QFile file(platform.host(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF"
                                         "Docs\\a.txt\r\n\xC3\x9C"
                                         "ber\r\n"));
    file.close();
    // An empty list still writes the mark.
    ASSERT_FALSE(WriteListFile(path, QStringList{}).failed());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF"));
    file.close();

    // The tolerant reader accepts LF, CR and CR LF ends, with or without the mark, and a last line
    // without an end.
    for (const QByteArray& content : {QByteArray("a\nb\rc\r\n"), QByteArray("\xEF\xBB\xBF"
                                                                            "a\r\nb\nc")}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QStringList lines;
        ASSERT_TRUE(ReadListFile(path, lines));
        EXPECT_EQ(lines,
                  (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    }
    QStringList lines;
    // A missing file returns false.
    EXPECT_FALSE(ReadListFile(QStringLiteral("C:\\missing.kwl"), lines));
}

// A set list checked in pieces is judged as the whole would be, wherever the pieces are cut.
TEST(CatalogueFiles, SetListCheckedInPiecesAgreesWithTheWhole) {
    const QByteArray mark("\xEF\xBB\xBF");
    // Sound needs the mark, CR LF after every line and valid UTF-8; a missing mark, a bare CR or
    // LF, a doubled CR, a truncated or invalid sequence or an encoded surrogate each make it
    // damaged.
    const struct {
        QByteArray content;
        TListState state;
    } cases[] = {
        {mark, TListState::Sound},
        {mark + "\r\n", TListState::Sound},
        {mark + "a\r\n\xC3\x9C"
                "ber\\x\r\n",
         TListState::Sound},
        {mark + "\xF0\x9F\x98\x80\r\n", TListState::Sound},
        {QByteArray(), TListState::Damaged},
        {QByteArray("\xEF\xBB"), TListState::Damaged},
        {QByteArray("a\r\n"), TListState::Damaged},
        {mark + "a", TListState::Damaged},
        {mark + "a\r", TListState::Damaged},
        {mark + "a\n", TListState::Damaged},
        {mark + "a\r\r\n", TListState::Damaged},
        {mark + "a\nb\r\n", TListState::Damaged},
        {mark + "\xC3\r\n", TListState::Damaged},
        {mark + "\xC3", TListState::Damaged},
        {mark + "\xFF\r\n", TListState::Damaged},
        {mark + "\xED\xA0\x80\r\n", TListState::Damaged}, // an encoded surrogate
        // A second mark is a name's first character, U+FEFF: cut short without its line end.
        {mark + mark, TListState::Damaged},
        {mark + mark + "x\r\n", TListState::Sound},
    };
    // The name that begins with U+FEFF keeps it, read whole or as a text file.
    const QStringList named{QString(QChar(0xFEFF)) + QLatin1Char('x')};
    QStringList read;
    // A name starting with U+FEFF is written and read back with that character kept, not taken for
    // a mark.
    EXPECT_EQ(SetListState(TextFileContent(named), read), TListState::Sound);
    EXPECT_EQ(read, named);
    EXPECT_EQ(TextFileLines(TextFileContent(named)), named);
    for (const auto& c : cases) {
        QStringList lines;
        EXPECT_EQ(SetListState(c.content, lines), c.state) << c.content.toHex().toStdString();
        // Piece sizes run from 1 to one past the length; the largest feeds the whole buffer at
        // once, and an empty buffer gets no Add at all.
        for (qsizetype cut = 1; cut <= c.content.size() + 1; ++cut) {
            TSetListCheck check;
            for (qsizetype at = 0; at < c.content.size(); at += cut)
                check.Add(QByteArrayView(c.content).sliced(at).first(
                    std::min(cut, c.content.size() - at)));
            EXPECT_EQ(check.Result(), c.state)
                << c.content.toHex().toStdString() << " in pieces of " << cut;
        }
    }

    test::TestPlatform platform;
    const QString path = QStringLiteral("C:\\_rf.kwl");
    // A file that does not exist is Missing, not Damaged.
    EXPECT_EQ(CheckSetList(path), TListState::Missing);
    QStringList many;
    // 100000 lines of about 20 bytes each give a file of roughly two megabytes.
    for (int i = 0; i < 100000; ++i)
        many << QStringLiteral("Ordner\\Datei %1.txt").arg(i);
    ASSERT_FALSE(WriteListFile(path, many).failed());
    EXPECT_EQ(CheckSetList(path), TListState::Sound); // more than one piece
    QFile file(platform.host(path));
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Bytes appended without a line end make the whole file damaged.
    file.write("cut");
    file.close();
    EXPECT_EQ(CheckSetList(path), TListState::Damaged);
}

TEST(CatalogueNames, RelativeRootIsTheLastNameComponent) {
    // The last component names the root; a trailing backslash is ignored and a drive root gives an
    // empty name.
    EXPECT_EQ(TSourceScanner::RelativeRoot(QStringLiteral("D:\\Work\\Reports")),
              QStringLiteral("Reports"));
    EXPECT_EQ(TSourceScanner::RelativeRoot(QStringLiteral("D:\\Work\\Reports\\")),
              QStringLiteral("Reports"));
    EXPECT_EQ(TSourceScanner::RelativeRoot(QStringLiteral("C:\\")), QString());
    EXPECT_EQ(TSourceScanner::RelativeRoot(QStringLiteral("C:")), QString());
}

namespace {

// Builds a hash file in memory: the sink appends each piece and reports success with an empty
// SystemError. Entries go in with their UTF-8 path, hash and size, and the writer is sealed before
// the text writer is finished.
QByteArray HashFileOf(const QList<QPair<QString, QByteArray>>& files) {
    QByteArray content;
    zembra::TTextFileWriter out([&content](QByteArrayView piece) {
        content += piece;
        return zembra::SystemError{};
    });
    zembra::TSetHashesWriter writer(out);
    for (const auto& [path, bytes] : files)
        writer.Add(path.toUtf8(), {zembra::fileHashOf(bytes), bytes.size()});
    writer.Seal();
    out.Finish();
    return content;
}

} // namespace

// The hash file reads back as written (names with ";" and beyond ASCII included), and any
// damage - a cut anywhere, a byte changed in a name, a hash or the seal, line ends or the mark
// lost - makes the whole file damaged, never a wrong hash for a sound file.
TEST(CatalogueFiles, HashFileReadsBackAndTellsItsOwnDamage) {
    using namespace zembra;
    // One name holds a semicolon, the other non-ASCII letters and an empty content.
    const QByteArray good = HashFileOf({{QStringLiteral("Docs\\a;b.txt"), "alpha"},
                                        {QStringLiteral("Docs\\\u00e9t\u00e9\\c.txt"), ""}});
    QHash<QString, TStoredHash> hashes;
    ASSERT_TRUE(ReadSetHashes(good, hashes));
    ASSERT_EQ(hashes.size(), 2);
    EXPECT_EQ(hashes.value(QStringLiteral("Docs\\a;b.txt")).Hash, fileHashOf("alpha"));
    EXPECT_EQ(hashes.value(QStringLiteral("Docs\\a;b.txt")).Size, 5);
    EXPECT_EQ(hashes.value(QStringLiteral("Docs\\\u00e9t\u00e9\\c.txt")).Size, 0);
    // A file with no entries is still sound and yields an empty table.
    ASSERT_TRUE(ReadSetHashes(HashFileOf({}), hashes));
    EXPECT_TRUE(hashes.isEmpty());

    // Positions for changing one byte: inside a name, and in the seal line past its tag.
    const qsizetype nameAt = good.indexOf("a;b");
    const qsizetype sealAt = good.indexOf("seal;") + 6;
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray lf = good;
    lf.replace("\r\n", "\n");
    QByteArray flippedName = good;
    flippedName[nameAt] = 'x';
    QByteArray flippedHash = good;
    // Toggling to 0 or 1 guarantees the byte differs from before while staying a digit.
    flippedHash[16] = flippedHash[16] == '0' ? '1' : '0';
    QByteArray flippedSeal = good;
    flippedSeal[sealAt] = flippedSeal[sealAt] == '0' ? '1' : '0';
    const Case cases[] = {
        {"empty", {}},
        {"cut in half", good.left(good.size() / 2)},
        {"without its seal line", good.left(good.indexOf("seal;"))},
        {"a name changed", flippedName},
        {"a hash changed", flippedHash},
        {"the seal changed", flippedSeal},
        {"LF line ends", lf},
        {"without its mark", good.mid(3)},
        {"a line added after the seal", good + "x;1;y\r\n"},
    };
    // Each kind of damage must be rejected and leave no entries.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ReadSetHashes(c.bytes, hashes));
        EXPECT_TRUE(hashes.isEmpty());
    }
}

// The sums name the hash file in sets that keep one; a fifth line of any other name is damage.
TEST(CatalogueFiles, SumsNameTheHashFileOrNothingMore) {
    using namespace zembra;
    // Four list contents, the first naming one file and the others empty.
    const std::array<QByteArray, 4> lists = {TextFileContent({QStringLiteral("a")}),
                                             TextFileContent({}), TextFileContent({}),
                                             TextFileContent({})};
    const QByteArray hashFile = HashFileOf({{QStringLiteral("a"), "x"}});
    QHash<QString, QString> sums;
    ASSERT_TRUE(ReadSetListSums(SetListSumsContent(lists), sums));
    // Without a hash file, the sums hold no entry for it.
    EXPECT_FALSE(sums.contains(kSetHashesFile));
    ASSERT_TRUE(ReadSetListSums(SetListSumsContent(lists, &hashFile), sums));
    // With one, its entry is the hash file's own sum.
    EXPECT_EQ(sums.value(kSetHashesFile), SetListSum(hashFile));

    QByteArray other = SetListSumsContent(lists, &hashFile);
    // The same line under any other name makes the sums file damaged.
    other.replace("_hashes.kwl", "_others.kwl");
    EXPECT_FALSE(ReadSetListSums(other, sums));
}
