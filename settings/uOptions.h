#pragma once

#include "settings/uOptionsTypes.h"

namespace zembra {

// The process-wide options. Main thread only; jobs work on their own copy (JobOptions).
extern TOptions Options;

// The language code of the options defaults ("de", "ro", "ru" ...; "en" for any other).
QString DefaultLanguageCode();

// Sets every option to its default, with the excluded folders read from
// "excluded-directories.txt" beside the executable and the start-at-logon entry written.
void SetDefaultOptions();

// Expands one line of "excluded-directories.txt": a leading %NAME% is replaced by the
// variable's value and the line lower-cased; other lines stay as they are.
QString ExpandExcludedDirectoryLine(const QString& line);

// Writes (enable) or deletes the entry that starts the program hidden at logon: on this host an
// XDG autostart file "Zembra Backup.desktop". True when the change was made.
bool SetAutorun(bool enable);
// The autostart file's path on the host.
QString AutorunEntryHostPath();

} // namespace zembra
