#pragma once

#include "settings/uOptionsTypes.h"

namespace zembra {

// The process-wide options. Main thread only; jobs work on their own copy (JobOptions).
extern TOptions Options;

// The options file "options.kwo" in the application directory.
QString OptionsFilePath();

// Fills Options from the options file. False when the file is missing (no message) or cannot
// be read (the events log gets "Error loading options. Code: 1" or "Code: 2"); the caller then
// applies the defaults.
bool LoadOptions();
// Parses the plain content of an options file into `options`; throws TReadError on data that
// ends early or cannot be right. Fields read before the fault stay in `options`.
void ReadOptions(const QByteArray& plain, TOptions& options);
// Whether the last LoadOptions found the options file there but could not read it. The next
// SaveOptions then keeps the damaged file aside (".damaged" and the time) before it writes.
bool OptionsFileDamaged();
// Writes Options to the options file (version 8). False on any failure; a write failure is not
// reported, a damaged file that cannot be kept aside is (and nothing is written).
bool SaveOptions();
// The plain content SaveOptions writes.
QByteArray WriteOptions(const TOptions& options);

// The language code of the options defaults ("de", "ro", "ru" ...; "en" for any other).
QString DefaultLanguageCode();

// Who may change the start-at-logon entry: only the desktop program writes or removes it; the
// command line reads its true state.
enum class TAutorunRole { WritesEntry, ReadsEntry };

// Sets every option to its default, with the excluded folders read from
// "excluded-directories.txt" of the program's data and the start-at-logon entry written (or,
// for a program that only reads it, the entry's true state).
void SetDefaultOptions(TAutorunRole role = TAutorunRole::WritesEntry);

// Expands one line of "excluded-directories.txt": a leading %NAME% is replaced by the
// variable's value and the line lower-cased; other lines stay as they are.
QString ExpandExcludedDirectoryLine(const QString& line);

// Writes (enable) or deletes the entry that starts the program hidden at logon: on this host an
// XDG autostart file "Zembra Backup.desktop". True when the change was made.
bool SetAutorun(bool enable);
// The autostart file's path on the host.
QString AutorunEntryHostPath();
// Whether the autostart entry is there and not switched off by the desktop ("Hidden=true" or
// "X-GNOME-Autostart-enabled=false"): the true state of the option.
bool AutorunEnabled();
// The Exec line's value that starts `program` hidden, quoted and escaped as desktop entries
// require.
QString AutorunExecValue(const QString& program);

} // namespace zembra
