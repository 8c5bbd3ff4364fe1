/*
 * Tests the interface translation: reading the transl.dt table, choosing the interface language,
 * looking texts up, and translating message-dialog captions and buttons. LoadTranslation reads the
 * file through a test::TestPlatform and picks a row from the registry value, the desktop languages
 * or the system language. It leaves the table and the chosen index in the global Options.Language,
 * which Translate, InterfaceLanguageCode, SetInterfaceLanguage and TranslatedMessageDlg then use.
 * ParseTranslationTable and LookupTranslation are also tested directly on hand-built lines and
 * tables. translationFile turns a table written one entry per line into the file's layout, so each
 * case states its texts the way a person reads them.
 */
#include "settings/uTranslation.h"

#include "settings/uOptions.h"
#include "tests/support/Fakes.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

// gtest looks up a PrintTo for QString so that failing comparisons show the text as quoted UTF-8
// instead of raw bytes.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zembra {
namespace {

// The registry key and value that hold a language code chosen earlier; tests write here to stand
// for a choice already made.
const QString kKey = QStringLiteral("Software\\Zembra Backup");
const QString kValue = QStringLiteral("CurrentLanguage");

// "transl.dt" from a table written as people read it: one entry per line, one column per
// language. The file holds the columns side by side, one text per line.
QByteArray translationFile(const QList<QStringList>& entries, const char* lineBreak = "\n") {
    QByteArray out = QByteArray::number(entries.first().size()) + lineBreak;
    for (const QStringList& entry : entries)
        for (const QString& text : entry)
            out += text.toUtf8() + lineBreak;
    return out;
}

// Row order is English, German, Polish; the first entry names the languages and the second gives
// their codes. "Open" has an empty Polish text and "Copy" is a key twice, both for the lookup
// cases.
const QList<QStringList> kEntries = {
    {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Polski")},
    {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("pl")},
    {QStringLiteral("Warning"), QStringLiteral("Warnung"), QStringLiteral("Ostrzeżenie")},
    {QStringLiteral("Error"), QStringLiteral("Fehler"), QStringLiteral("Błąd")},
    {QStringLiteral("Information"), QStringLiteral("Hinweis"), QStringLiteral("Informacja")},
    {QStringLiteral("Confirm"), QStringLiteral("Bestätigen"), QStringLiteral("Potwierdź")},
    {QStringLiteral("OK"), QStringLiteral("Okay"), QStringLiteral("Dobrze")},
    {QStringLiteral("Cancel"), QStringLiteral("Abbrechen"), QStringLiteral("Anuluj")},
    {QStringLiteral("Yes"), QStringLiteral("Ja"), QStringLiteral("Tak")},
    {QStringLiteral("No"), QStringLiteral("Nein"), QStringLiteral("Nie")},
    {QStringLiteral("No to All"), QStringLiteral("Nein für alle"),
     QStringLiteral("Nie dla wszystkich")},
    {QStringLiteral("Open"), QStringLiteral("Öffnen"), QString()},
    {QStringLiteral("Copy"), QStringLiteral("Kopieren"), QStringLiteral("Kopiuj")},
    {QStringLiteral("Copy"), QStringLiteral("Duplizieren"), QStringLiteral("Duplikuj")},
};

// A file ending in a line break splits into a final empty piece; dropping it hands the parser
// exactly the written lines.
QStringList linesOf(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines "L1" ... "Ln" after the count, so each text names the line it came from.
QStringList numberedLines(int count, int lineCount) {
    QStringList lines{QString::number(count)};
    for (int i = 1; i < lineCount; ++i)
        lines.append(QStringLiteral("L%1").arg(i));
    return lines;
}

TEST(TranslationLoad, ChoosesTheLanguageFromRegistryThenSystemAndFallsBackToEnglish) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file; // no file when empty
        std::optional<QString> stored;  // the registry value
        int primary;
        int index;
    };
    const QByteArray standard = translationFile(kEntries);
    // primary is the value given to the fake system language and index the row expected.
    // standard.mid(2) drops the two bytes "3\n", so each malformed-count case replaces only the
    // count line. Every failure case (missing, empty or badly counted file, or a code no row has)
    // must end in row 0.
    const Case cases[] = {
        {"registry code in other case", standard, QStringLiteral("DE"), 9, 1},
        {"registry wins over the system", standard, QStringLiteral("pl"), 7, 2},
        {"system Polish, nothing stored", standard, std::nullopt, 21, 2},
        {"system German, nothing stored", standard, std::nullopt, 7, 1},
        {"system language without a row", standard, std::nullopt, 5, 0},
        {"code no row has", standard, QStringLiteral("fr"), 7, 0},
        {"missing file", std::nullopt, QStringLiteral("de"), 7, 0},
        {"count not a number", "three\n" + standard.mid(2), QStringLiteral("de"), 7, 0},
        {"count of zero", "0\n" + standard.mid(2), QStringLiteral("de"), 7, 0},
        {"absurd count", "2000000000\n" + standard.mid(2), QStringLiteral("de"), 7, 0},
        {"empty file", QByteArray(), QStringLiteral("de"), 7, 0},
        // Written on Windows: byte-order mark and CR LF must not leak into codes or texts.
        {"CR LF with byte-order mark", "\xEF\xBB\xBF" + translationFile(kEntries, "\r\n"),
         QStringLiteral("de"), 9, 1},
    };
    // Indexed by the expected row, so row 0 expects the key back unchanged, which also holds when
    // no table could be loaded.
    const QString errorIn[] = {QStringLiteral("Error"), QStringLiteral("Fehler"),
                               QStringLiteral("Błąd")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new platform per case keeps the registry value and the program file of one case from
        // reaching the next.
        test::TestPlatform tp;
        tp.language().primary = c.primary;
        if (c.file)
            tp.writeProgramFile(QStringLiteral("transl.dt"), *c.file);
        if (c.stored)
            tp.registry().writeString(kKey, kValue, *c.stored);
        LoadTranslation();
        EXPECT_EQ(Options.Language.iLanguage, c.index);
        EXPECT_EQ(Translate(QStringLiteral("Error")), errorIn[c.index]);
        // A text that is no key comes back as given, whichever row is chosen and whether or not a
        // table loaded.
        EXPECT_EQ(Translate(QStringLiteral("Not a key")), QStringLiteral("Not a key"));
    }
}

// Only the value named by kValue counts; a code stored under another name is ignored, so the
// system-language value picks row 2.
TEST(TranslationLoad, AKeyWithoutTheValueFallsToTheSystemLanguage) {
    test::TestPlatform tp;
    tp.language().primary = 21;
    tp.writeProgramFile(QStringLiteral("transl.dt"), translationFile(kEntries));
    tp.registry().writeString(kKey, QStringLiteral("SomethingElse"), QStringLiteral("de"));
    LoadTranslation();
    EXPECT_EQ(Options.Language.iLanguage, 2);
}

TEST(TranslationLoad, PutsTheTableIntoTheOptions) {
    test::TestPlatform tp;
    tp.writeProgramFile(QStringLiteral("transl.dt"), translationFile(kEntries));
    tp.registry().writeString(kKey, kValue, QStringLiteral("de"));
    LoadTranslation();
    // The table is stored by language: Translations[row][k] equals kEntries[k][row], with each row
    // as long as the entry count (14 here).
    const QList<QStringList>& table = Options.Language.Translations;
    ASSERT_EQ(table.size(), 3);
    for (int row = 0; row < 3; ++row) {
        ASSERT_EQ(table[row].size(), kEntries.size());
        for (int k = 0; k < kEntries.size(); ++k)
            EXPECT_EQ(table[row][k], kEntries[k][row]) << "row " << row << " text " << k;
    }
    // The code is compared after lowering its case.
    EXPECT_EQ(InterfaceLanguageCode().toLower(), QStringLiteral("de"));
}

// The program's folder need not lie on a drive letter: with C: mapped elsewhere, an installed
// program still reads its own table.
TEST(TranslationLoad, ReadsTheTableWhereNoDriveReachesIt) {
    test::TestPlatform tp;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // With the only drive letter pointing at an unrelated temporary folder, a load that went
    // through drive letters would miss transl.dt and fall back to row 0.
    tp.platform().drives = DriveTable({{QLatin1Char('C'), elsewhere.path()}});
    tp.writeProgramFile(QStringLiteral("transl.dt"), translationFile(kEntries));
    tp.registry().writeString(kKey, kValue, QStringLiteral("de"));
    LoadTranslation();
    EXPECT_EQ(Options.Language.iLanguage, 1);
}

// With a count of 3, texts after the count form groups of three and any incomplete last group is
// dropped: 16 lines give 15 texts and 5 per row, 17 and 18 lines still give 5, 19 lines give 6,
// and 4 lines give 1.
TEST(TranslationTable, EveryRowTakesOneTextFromEachCompleteGroup) {
    struct Case {
        int lineCount;
        int textsPerRow;
    };
    for (const Case c : {Case{3 * 5 + 1, 5}, Case{3 * 5 + 2, 5}, Case{3 * 5 + 3, 5},
                         Case{3 * 5 + 4, 6}, Case{3 + 1, 1}}) {
        SCOPED_TRACE(c.lineCount);
        QList<QStringList> table;
        ASSERT_TRUE(ParseTranslationTable(numberedLines(3, c.lineCount), table));
        ASSERT_EQ(table.size(), 3);
        for (int row = 0; row < 3; ++row) {
            ASSERT_EQ(table[row].size(), c.textsPerRow);
            for (int k = 0; k < c.textsPerRow; ++k)
                EXPECT_EQ(table[row][k], QStringLiteral("L%1").arg(1 + k * 3 + row));
        }
    }
}

TEST(TranslationTable, RefusesAMalformedCountWithoutBuildingRows) {
    // The counts cover empty, not a number, a number with trailing characters, zero, negative,
    // larger than the lines can fill, and too large for an int.
    const QStringList counts = {QString(),
                                QStringLiteral("three"),
                                QStringLiteral("3x"),
                                QStringLiteral("0"),
                                QStringLiteral("-3"),
                                QStringLiteral("2000000000"),
                                QStringLiteral("99999999999999999999")};
    for (const QString& count : counts) {
        SCOPED_TRACE(count.toStdString());
        QStringList lines = numberedLines(3, 16);
        lines[0] = count;
        QList<QStringList> table;
        EXPECT_FALSE(ParseTranslationTable(lines, table));
        // Rows for a count no file could fill would cost gigabytes; none may be made.
        EXPECT_LE(table.size(), lines.size());
    }
    QList<QStringList> table;
    // An empty line list has no count line at all and must be refused as well.
    EXPECT_FALSE(ParseTranslationTable({}, table));
}

// Row 0 holds the keys: the lookup finds the first position whose key equals the text exactly and
// returns the chosen row's text there, or the text itself when the key is missing, the row does
// not exist, or that row's text is empty.
TEST(TranslationLookup, FindsTheFirstExactKeyAndFallsBackToTheText) {
    QList<QStringList> table;
    ASSERT_TRUE(ParseTranslationTable(linesOf(translationFile(kEntries)), table));
    struct Case {
        int index;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {1, QStringLiteral("Error"), QStringLiteral("Fehler")},
        {2, QStringLiteral("Error"), QStringLiteral("Błąd")},
        {0, QStringLiteral("Error"), QStringLiteral("Error")},
        {1, QStringLiteral("Not a key"), QStringLiteral("Not a key")},
        {1, QStringLiteral("error"), QStringLiteral("error")}, // keys are case-sensitive
        {1, QString(), QString()},
        {1, QStringLiteral("Copy"), QStringLiteral("Kopieren")}, // the first of two keys wins
        {2, QStringLiteral("Open"), QStringLiteral("Open")},     // empty text stays English
        {1, QStringLiteral("Open"), QStringLiteral("Öffnen")},   // ... in that row only
        {2, QStringLiteral("Yes"), QStringLiteral("Tak")},       // ... and for that text only
        {3, QStringLiteral("Error"), QStringLiteral("Error")},   // no such row
        {-1, QStringLiteral("Error"), QStringLiteral("Error")},
        // Row names and codes are texts like any other.
        {1, QStringLiteral("English"), QStringLiteral("Deutsch")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " in row " + std::to_string(c.index));
        // In the cases above, "Copy" gives "Kopieren" because its first position wins, and "Open"
        // in row 2 stays English because only that cell is empty.
        EXPECT_EQ(LookupTranslation(table, c.index, c.text), c.expected);
    }
    // An empty table has no keys, so every text comes back unchanged.
    EXPECT_EQ(LookupTranslation({}, 1, QStringLiteral("Error")), QStringLiteral("Error"));
    // A row shorter than the keys (a table not built from a file) has no text for later keys.
    QList<QStringList> ragged = {{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("A")}};
    // Key "b" is at position 1, but row 1 holds only one text, so the lookup returns "b" instead
    // of reading past the row.
    EXPECT_EQ(LookupTranslation(ragged, 1, QStringLiteral("b")), QStringLiteral("b"));
}

TEST(TranslationLanguage, SettingTheLanguageSwitchesTheLookup) {
    test::TestPlatform tp;
    tp.writeProgramFile(QStringLiteral("transl.dt"), translationFile(kEntries));
    LoadTranslation();
    // Without a stored code, the fake platform's default language gives row 0 here, so each switch
    // below is visible.
    ASSERT_EQ(Options.Language.iLanguage, 0);

    // Switching the row changes Translate and InterfaceLanguageCode at once, with no reload of the
    // file.
    SetInterfaceLanguage(2);
    EXPECT_EQ(Options.Language.iLanguage, 2);
    EXPECT_EQ(InterfaceLanguageCode(), QStringLiteral("pl"));
    EXPECT_EQ(Translate(QStringLiteral("Error")), QStringLiteral("Błąd"));
    EXPECT_EQ(Translate(QStringLiteral("Open")), QStringLiteral("Open"));

    SetInterfaceLanguage(1);
    EXPECT_EQ(InterfaceLanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(Translate(QStringLiteral("Copy")), QStringLiteral("Kopieren"));

    SetInterfaceLanguage(0);
    EXPECT_EQ(Options.Language.iLanguage, 0);
    EXPECT_EQ(InterfaceLanguageCode(), QStringLiteral("en"));
    EXPECT_EQ(Translate(QStringLiteral("Error")), QStringLiteral("Error"));
}

// With German stored in the registry, every dialog in these tests is built from row 1.
class TranslatedDialog : public ::testing::Test {
protected:
    test::TestPlatform tp;

    void SetUp() override {
        tp.writeProgramFile(QStringLiteral("transl.dt"), translationFile(kEntries));
        tp.registry().writeString(kKey, kValue, QStringLiteral("de"));
        LoadTranslation();
    }
};

TEST_F(TranslatedDialog, CaptionFollowsTheKind) {
    struct Case {
        TMsgDlgType kind;
        QString caption;
    };
    // Only the four standard kinds get a translated caption; mtCustom passes an empty caption.
    const Case cases[] = {
        {TMsgDlgType::mtWarning, QStringLiteral("Warnung")},
        {TMsgDlgType::mtError, QStringLiteral("Fehler")},
        {TMsgDlgType::mtInformation, QStringLiteral("Hinweis")},
        {TMsgDlgType::mtConfirmation, QStringLiteral("Bestätigen")},
        {TMsgDlgType::mtCustom, QString()}, // the platform's own caption
    };
    for (const Case& c : cases)
        TranslatedMessageDlg(QStringLiteral("Something happened."), c.kind, {TMsgDlgBtn::mbOK}, 42);
    // The fake UI records one request per call, in call order, so request i belongs to case i.
    ASSERT_EQ(tp.ui().requests.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < tp.ui().requests.size(); ++i) {
        const TMessageDialogRequest& request = tp.ui().requests[i];
        SCOPED_TRACE(request.Caption.toStdString());
        EXPECT_EQ(request.Kind, cases[i].kind);
        EXPECT_EQ(request.Caption, cases[i].caption);
        // The text is the caller's, translated by the caller where it needs it.
        EXPECT_EQ(request.Text, QStringLiteral("Something happened."));
        EXPECT_EQ(request.HelpContext, 42);
    }
}

TEST_F(TranslatedDialog, ButtonsAreTranslatedAndTheAnswerReturned) {
    // The fake UI answers with the queued results, and TranslatedMessageDlg must return that
    // answer unchanged.
    tp.ui().answers = {TModalResult::mrNo};
    EXPECT_EQ(TranslatedMessageDlg(QStringLiteral("Quit?"), TMsgDlgType::mtConfirmation,
                                   {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}),
              TModalResult::mrNo);
    ASSERT_EQ(tp.ui().requests.size(), 1);
    // Buttons keep the order the caller gave, each paired with its label from the chosen row.
    const QList<std::pair<TMsgDlgBtn, QString>> yesNo = {
        {TMsgDlgBtn::mbYes, QStringLiteral("Ja")}, {TMsgDlgBtn::mbNo, QStringLiteral("Nein")}};
    EXPECT_EQ(tp.ui().requests[0].Buttons, yesNo);

    TranslatedMessageDlg(QStringLiteral("Overwrite?"), TMsgDlgType::mtWarning,
                         {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbNoToAll});
    const QList<std::pair<TMsgDlgBtn, QString>> others = {
        {TMsgDlgBtn::mbOK, QStringLiteral("Okay")},
        {TMsgDlgBtn::mbCancel, QStringLiteral("Abbrechen")},
        {TMsgDlgBtn::mbNoToAll, QStringLiteral("Nein für alle")}};
    ASSERT_EQ(tp.ui().requests.size(), 2);
    EXPECT_EQ(tp.ui().requests[1].Buttons, others);
}

TEST_F(TranslatedDialog, EnglishKeepsTheEnglishWords) {
    // In row 0 the lookup returns each key itself, so captions and buttons keep the English words.
    SetInterfaceLanguage(0);
    TranslatedMessageDlg(QStringLiteral("Failed."), TMsgDlgType::mtError,
                         {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
    ASSERT_EQ(tp.ui().requests.size(), 1);
    EXPECT_EQ(tp.ui().requests[0].Caption, QStringLiteral("Error"));
    const QList<std::pair<TMsgDlgBtn, QString>> yesNo = {{TMsgDlgBtn::mbYes, QStringLiteral("Yes")},
                                                         {TMsgDlgBtn::mbNo, QStringLiteral("No")}};
    EXPECT_EQ(tp.ui().requests[0].Buttons, yesNo);
}

TEST(ShippedTranslation, ParsesIntoEqualRowsThatCoverTheDialogWords) {
    // The shipped table is expected next to the test executable.
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/transl.dt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray bytes = file.readAll();

    QList<QStringList> table;
    ASSERT_TRUE(ParseTranslationTable(linesOf(bytes), table));
    const QStringList codes = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("pl"),
                               QStringLiteral("fr"), QStringLiteral("es")};
    // The shipped file must have exactly five rows, whose code texts are in this order, with every
    // row as long as row 0.
    ASSERT_EQ(table.size(), codes.size());
    for (int row = 0; row < table.size(); ++row) {
        ASSERT_GE(table[row].size(), 2);
        EXPECT_EQ(table[row][1], codes[row]);
        EXPECT_EQ(table[row].size(), table[0].size()) << "row " << row;
    }
    // The words every message dialog asks for; a missing or repeated key is a dead translation.
    const QStringList& keys = table[0];
    for (const char* word :
         {"Warning", "Error", "Information", "Confirm", "OK", "Cancel", "Yes", "No", "No to All"})
        EXPECT_TRUE(keys.contains(QLatin1String(word))) << word;
    // Building a set from the keys removes repeats, so an equal size shows no key appears twice; a
    // repeated key would leave its later texts unreachable because the first match wins.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

    // Loaded as the program does, beside the executable.
    test::TestPlatform tp;
    tp.writeProgramFile(QStringLiteral("transl.dt"), bytes);
    // The same system-language value that picks row 2 in the test table must pick row 2 in the
    // shipped file, so the shipped row order matches.
    tp.language().primary = 21;
    LoadTranslation();
    EXPECT_EQ(Options.Language.iLanguage, 2);
}

TEST(TranslationLoad, FirstStartSpeaksTheFirstDesktopLanguageTheFileHas) {
    // The first preferred desktop language whose language part has a row wins, and a region such
    // as de_AT still matches de; if none matches, the system language decides. A stored code
    // overrides the desktop list, as in the last case.
    const struct {
        QStringList preferred;
        const char* stored; // "CurrentLanguage", or none
        int index;
    } cases[] = {
        {{QStringLiteral("es_ES"), QStringLiteral("pl_PL")}, nullptr, 2}, // no Spanish row
        {{QStringLiteral("de_AT"), QStringLiteral("pl")}, nullptr, 1},
        {{QStringLiteral("en_GB"), QStringLiteral("de")}, nullptr, 0},
        {{QStringLiteral("es")}, nullptr, 0}, // none of them: the system's language, English
        {{QStringLiteral("de")}, "pl", 2},    // a choice made in the menu wins
    };
    for (const auto& c : cases) {
        test::TestPlatform tp;
        tp.language().preferred = c.preferred;
        tp.writeProgramFile(QStringLiteral("transl.dt"), translationFile(kEntries));
        if (c.stored)
            tp.registry().writeString(kKey, kValue, QString::fromLatin1(c.stored));
        LoadTranslation();
        EXPECT_EQ(Options.Language.iLanguage, c.index) << c.preferred.join(u':').toStdString();
    }
}

// The arguments are LANGUAGE, LC_ALL, LC_MESSAGES and LANG. The locale comes from the first
// non-empty of the last three, loses its codeset and modifier (de_DE.UTF-8@euro becomes de_DE),
// and follows any LANGUAGE entries. A locale of C, with or without a codeset, yields no names and
// also cancels LANGUAGE.
TEST(TranslationLoad, DesktopLanguagesAreReadAsGettextReadsThem) {
    const struct {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        QStringList names;
    } cases[] = {
        {"fr_FR:de",
         "",
         "",
         "pl_PL.UTF-8",
         {QStringLiteral("fr_FR"), QStringLiteral("de"), QStringLiteral("pl_PL")}},
        {"", "", "de_DE.UTF-8@euro", "en_US.UTF-8", {QStringLiteral("de_DE")}},
        {"", "es_ES.UTF-8", "de_DE.UTF-8", "", {QStringLiteral("es_ES")}},
        {"fr", "C", "", "", {}}, // the plain locale turns LANGUAGE off
        {"", "", "", "C.UTF-8", {}},
        {"", "", "", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopLanguages(QString::fromLatin1(c.language), QString::fromLatin1(c.lcAll),
                                   QString::fromLatin1(c.lcMessages), QString::fromLatin1(c.lang)),
                  c.names)
            << c.language << "|" << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
}

} // namespace
} // namespace zembra
