#pragma once

#include "base/uUserInterface.h"
#include "settings/uOptionsTypes.h"

#include <QString>

namespace zembra {

// The language code of a Windows primary language number (its low 8 bits count): the table of
// the interface language, or the table of the options defaults; "en" for any other.
enum class TLanguageCodeTable { Interface, Defaults };
QString LanguageCodeOf(int primaryLanguage, TLanguageCodeTable table);

// The code of the system's interface language ("de", "pl" ...; "en" for any other).
QString SystemLanguageCode();

// Chooses the interface language (registry value "CurrentLanguage", else the system's) and
// loads the table from "transl.dt" of the program's data into Options.Language. Start-up only,
// before any worker thread exists. Any fault leaves English.
void LoadTranslation();

// Builds the table from the lines of a translation file. False for a malformed count; the rows
// built so far are kept in `table`.
bool ParseTranslationTable(const QStringList& lines, QList<QStringList>& table);

// The interface lookup: `text` in the chosen language, or `text` itself.
QString Translate(const QString& text);

// The lookup rule on a given table: the first key of row 0 equal to `text`, its text in row
// `index`, or `text` when the index is 0, there is no such key or its text is empty.
QString LookupTranslation(const QList<QStringList>& table, int index, const QString& text);

// Makes row `index` the interface language (the Language menu).
void SetInterfaceLanguage(int index);
// The code of the interface language (text 1 of its row, or the code asked for).
QString InterfaceLanguageCode();

// The modal message dialog of every part of the program, with translated captions.
TModalResult TranslatedMessageDlg(const QString& text, TMsgDlgType kind,
                                  const QList<TMsgDlgBtn>& buttons, int helpContext = 0);

} // namespace zembra
