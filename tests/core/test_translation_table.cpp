/*
 * Checks the shipped translation table against the sources. The source scan finds each lookup call
 * whose argument is a string literal, joins adjacent literals into one text, and adds the keys
 * that are looked up through tables. In the table, the first column gives the keys and each
 * further column gives a language named in the header line. The test fails with readable lists of
 * texts that have no row and of rows that lack a language.
 */
#include "core/uWindowState.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Adjacent literals are one text, as the compiler joins them.
QString JoinedLiterals(const QString& literals) {
    // Matches one quoted literal and captures its inside. The \\. branch lets an escaped quote
    // pass without ending the match, so a literal holding \"%s\" stays one piece.
    static const QRegularExpression piece(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QString text;
    for (auto it = piece.globalMatch(literals); it.hasNext();) {
        QString part = it.next().captured(1);
        // Only escaped quotes and backslashes are undone; other escapes such as \n stay as two
        // characters. Pieces are appended with nothing between them, so "Backup " followed by
        // "jobs" becomes "Backup jobs".
        part.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        part.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        text += part;
    }
    return text;
}

// Every English text the program's sources hand to the lookup by its words.
QSet<QString> TextsTheCodeTranslates() {
    // Matches Translate, Tr or TranslateText, then an optional string wrapper and its parenthesis,
    // then one or more literals separated by whitespace, newlines included, and captures that run
    // of literals. Calls whose first argument is not a literal are not matched, which is why the
    // table-driven keys are added below.
    static const QRegularExpression call(QStringLiteral(
        R"re(\b(?:Translate|Tr|TranslateText)\(\s*(?:QStringLiteral|QString::fromLatin1|QLatin1String|QString::fromUtf8)?\(?\s*((?:"(?:[^"\\]|\\.)*"\s*)+))re"));
    QSet<QString> texts;
    for (const char* folder :
         {"platform", "base", "settings", "jobs", "engine", "driveimage", "core", "ui", "app"}) {
        // ZEMBRA_SOURCE_DIR must expand to a string literal, because it is joined to "/" by
        // adjacency. Headers and sources in every subfolder are read.
        QDirIterator files(QStringLiteral(ZEMBRA_SOURCE_DIR "/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // A file that cannot be opened is skipped without failing the test.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString source = QString::fromUtf8(file.readAll());
            for (auto it = call.globalMatch(source); it.hasNext();)
                texts.insert(JoinedLiterals(it.next().captured(1)));
        }
    }
    // Texts looked up through tables rather than by their words at the call.
    for (const zembra::TCommandCaption& caption : zembra::MainWindowCommandCaptions())
        texts.insert(QString::fromLatin1(caption.Key));
    // These keys are compared exactly as written, so each must match a table row character for
    // character, spelling included.
    for (const char* key : {"File",
                            "Edit",
                            "Run",
                            "Tools",
                            "Help",
                            "Language",
                            "Title",
                            "Operation",
                            "Status",
                            "Last Result",
                            "Jobs",
                            "Running",
                            "Cancelled",
                            "Pause",
                            "Resume",
                            "Iddle",
                            "Normal",
                            "High",
                            "Realtime",
                            "Cancel the job",
                            "Pause and wait for your action",
                            "Choose a folder for the temporary files",
                            "Choose a folder for the log files"})
        texts.insert(QString::fromLatin1(key));
    return texts;
}

} // namespace

// The shipped table: every text the code translates has a row, and every row has a text in
// every language. Texts added without their row are listed plainly, to be filled in.
TEST(TranslationTableTest, EveryTranslatedTextHasACompleteRow) {
    QFile table(QStringLiteral(ZEMBRA_SOURCE_DIR "/data/translations.tsv"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'));
    // The header line lists the languages, with the key column at index 0, so the language loop
    // below starts at 1.
    const QStringList languages = lines.value(0).split(QLatin1Char('\t'));
    QSet<QString> keys;
    QStringList incomplete;
    // Starting at index 2 means the line after the header is never read as a row. Empty lines,
    // such as the one after a final newline, are skipped. cells.value gives an empty text for a
    // missing cell, so a short row counts as lacking those languages rather than failing.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        keys.insert(cells[0]);
        QStringList lacking;
        for (qsizetype lang = 1; lang < languages.size(); ++lang)
            if (cells.value(lang).isEmpty())
                lacking << languages[lang];
        if (!lacking.isEmpty())
            incomplete << QStringLiteral("  \"%1\" lacks: %2")
                              .arg(cells[0], lacking.join(QStringLiteral(", ")));
    }
    const QSet<QString> translated = TextsTheCodeTranslates();
    // The scan reads the calls, literals joined across lines included.
    EXPECT_TRUE(translated.contains(QStringLiteral("Backup jobs are loaded.")));
    EXPECT_TRUE(translated.contains(
        QStringLiteral("Unable to set the same path for temporary files and log files.")));
    // Checks that the escaped quotes in a literal come back as plain quotes, matching the table's
    // key.
    EXPECT_TRUE(translated.contains(QStringLiteral(
        "The job \"%s\" was missing from the jobs list; it was found again from its file.")));
    QStringList missing;
    for (const QString& text : translated)
        if (!keys.contains(text))
            missing << QStringLiteral("  \"") + text + QLatin1Char('"');
    // QSet order is unspecified, so the list is sorted to keep the report stable.
    std::sort(missing.begin(), missing.end());
    EXPECT_TRUE(missing.isEmpty())
        << "Texts the code translates without a row in data/translations.tsv:\n"
        << missing.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(incomplete.isEmpty()) << "Rows of data/translations.tsv without every language:\n"
                                      << incomplete.join(QLatin1Char('\n')).toStdString();
    // The header must name French and Spanish columns, so a table without them fails even when
    // every row is complete.
    EXPECT_TRUE(languages.contains(QStringLiteral("Français")));
    EXPECT_TRUE(languages.contains(QStringLiteral("Español")));
}
