/*
 * Chooses the interface language and translates texts through a table loaded from "transl.dt".
 * LoadTranslation picks a language code, parses the file with ParseTranslationTable into
 * Options.Language.Translations, and sets the row index that Translate passes to LookupTranslation
 * for each text. Row 0 holds the English keys, and text 1 of each row is the code that rows are
 * found by. SetInterfaceLanguage switches the row later, and TranslatedMessageDlg translates
 * dialog captions and buttons.
 */
#include "settings/uTranslation.h"

#include "base/uAppInfo.h"
#include "base/uTextFile.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/RegistryStore.h"
#include "platform/SystemLanguage.h"
#include "settings/uOptions.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace zembra {

namespace {

// The interface language index, mirrored in Options.Language.iLanguage. Kept atomic because
// any thread may translate while the Language menu changes it.
std::atomic<int> g_index{0};
// The code of the interface language; "en" until LoadTranslation or SetInterfaceLanguage changes
// it.
QString g_code = QStringLiteral("en");

} // namespace

QString LanguageCodeOf(int primaryLanguage, TLanguageCodeTable table) {
    // One table for the two uses: the interface knows Czech, the options defaults know
    // Romanian and Russian.
    struct Entry {
        int primary;
        const char* code;
        bool interface;
        bool defaults;
    };
    // Example: primary language 7 gives "de" in both tables. 24 gives "ro" only for Defaults and
    // "en" for Interface, and 5 gives "cs" only for Interface.
    static constexpr Entry kEntries[] = {
        {1, "ar", true, true},   {4, "cn", true, true},  {5, "cs", true, false},
        {7, "de", true, true},   {8, "el", true, true},  {10, "es", true, true},
        {12, "fr", true, true},  {14, "hu", true, true}, {16, "it", true, true},
        {17, "jp", true, true},  {18, "kr", true, true}, {19, "nl", true, true},
        {21, "pl", true, true},  {22, "pt", true, true}, {24, "ro", false, true},
        {25, "ru", false, true}, {31, "tr", true, true},
    };
    // Only the low 8 bits are matched, so 0x0407 and 7 both find "de".
    const int primary = primaryLanguage & 0xFF;
    for (const Entry& e : kEntries)
        if (e.primary == primary &&
            (table == TLanguageCodeTable::Interface ? e.interface : e.defaults))
            return QString::fromLatin1(e.code);
    return QStringLiteral("en");
}

QString SystemLanguageCode() {
    return LanguageCodeOf(Platform::current().language->primaryLanguage(),
                          TLanguageCodeTable::Interface);
}

bool ParseTranslationTable(const QStringList& lines, QList<QStringList>& table) {
    table.clear();
    if (lines.isEmpty())
        return false;
    bool isNumber = false;
    const int n = lines.first().trimmed().toInt(&isNumber);
    // A count larger than the lines that follow cannot even name its languages; refusing it
    // also keeps a damaged count from allocating rows by the billion.
    if (!isNumber || n <= 0 || n > lines.size() - 1)
        return false;
    const qsizetype textsPerRow = (lines.size() - 1) / n;
    table.resize(n);
    for (int row = 0; row < n; ++row) {
        table[row].reserve(textsPerRow);
        for (qsizetype k = 0; k < textsPerRow; ++k)
            table[row].append(lines[1 + k * n + row]);
    }
    return true;
}

void LoadTranslation() {
    Platform& platform = Platform::current();
    std::optional<QString> chosen;
    if (platform.registry->keyExists(kRegistryKey))
        chosen = platform.registry->readString(kRegistryKey, QStringLiteral("CurrentLanguage"));
    g_code = chosen.value_or(SystemLanguageCode());
    // English and an empty table are set before the file is read, so each early return leaves
    // English.
    g_index = 0;
    Options.Language.iLanguage = 0;
    Options.Language.Translations.clear();

    QByteArray content;
    if (!ReadProgramDataFile(QStringLiteral("transl.dt"), content))
        return;
    const QStringList lines = TextFileLines(content);
    QList<QStringList> table;
    if (!ParseTranslationTable(lines, table))
        return;
    // Matches text 1 of a row without regard to case; a row with fewer than two texts never
    // matches.
    const auto rowOf = [&table](const QString& code) {
        for (int row = 0; row < table.size(); ++row)
            if (table[row].size() > 1 && table[row][1].compare(code, Qt::CaseInsensitive) == 0)
                return row;
        return -1;
    };
    // Until a language is chosen in the menu, the first of the desktop's languages that the
    // file has.
    if (!chosen) {
        // Each desktop language is turned into an interface code, and codes the file has no row
        // for are skipped. When none matches, g_code keeps the system code.
        for (const QString& name : platform.language->preferredLanguages()) {
            const QString code = LanguageCodeOf(windowsPrimaryLanguage(QLocale(name).language()),
                                                TLanguageCodeTable::Interface);
            if (rowOf(code) >= 0) {
                g_code = code;
                break;
            }
        }
    }
    // A code with no row falls back to row 0, which is English.
    const int index = std::max(rowOf(g_code), 0);
    // The table is stored before the index that selects a row of it is set.
    Options.Language.Translations = table;
    Options.Language.iLanguage = index;
    g_index = index;
}

QString LookupTranslation(const QList<QStringList>& table, int index, const QString& text) {
    if (index <= 0 || index >= table.size())
        return text;
    // Keys are searched in row 0, and the first equal key decides.
    const qsizetype k = table.first().indexOf(text);
    if (k < 0)
        return text;
    const QStringList& row = table[index];
    // A row shorter than row 0, or an empty text, falls back to the English text.
    if (k >= row.size() || row[k].isEmpty())
        return text;
    return row[k];
}

QString Translate(const QString& text) {
    return LookupTranslation(Options.Language.Translations, g_index.load(std::memory_order_relaxed),
                             text);
}

void SetInterfaceLanguage(int index) {
    const auto& table = Options.Language.Translations;
    // The bound is at least 1, so index 0 (English) is accepted even when no table is loaded.
    if (index < 0 || index >= std::max<qsizetype>(table.size(), 1))
        return;
    g_index = index;
    Options.Language.iLanguage = index;
    // A row without a code text leaves g_code as it was, except row 0, which gives "en".
    if (index < table.size() && table[index].size() > 1)
        g_code = table[index][1];
    else if (index == 0)
        g_code = QStringLiteral("en");
}

QString InterfaceLanguageCode() {
    return g_code;
}

TModalResult TranslatedMessageDlg(const QString& text, TMsgDlgType kind,
                                  const QList<TMsgDlgBtn>& buttons, int helpContext) {
    TMessageDialogRequest request;
    request.Text = text;
    request.Kind = kind;
    request.HelpContext = helpContext;
    switch (kind) {
    case TMsgDlgType::mtWarning:
        request.Caption = Translate(QStringLiteral("Warning"));
        break;
    case TMsgDlgType::mtError:
        request.Caption = Translate(QStringLiteral("Error"));
        break;
    case TMsgDlgType::mtInformation:
        request.Caption = Translate(QStringLiteral("Information"));
        break;
    case TMsgDlgType::mtConfirmation:
        request.Caption = Translate(QStringLiteral("Confirm"));
        break;
    case TMsgDlgType::mtCustom:
        break;
    }
    // Button captions are English names run through Translate, kept in the caller's order.
    for (TMsgDlgBtn button : buttons) {
        QString caption;
        switch (button) {
        case TMsgDlgBtn::mbOK:
            caption = QStringLiteral("OK");
            break;
        case TMsgDlgBtn::mbCancel:
            caption = QStringLiteral("Cancel");
            break;
        case TMsgDlgBtn::mbYes:
            caption = QStringLiteral("Yes");
            break;
        case TMsgDlgBtn::mbNo:
            caption = QStringLiteral("No");
            break;
        case TMsgDlgBtn::mbNoToAll:
            caption = QStringLiteral("No to All");
            break;
        }
        request.Buttons.append({button, Translate(caption)});
    }
    return UserInterface().MessageDialog(request);
}

} // namespace zembra
