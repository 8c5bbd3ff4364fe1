#pragma once

#include <QString>

#include <optional>

namespace zembra {

// The rules the small job dialogs check, without their windows. Each gives back either the
// record the dialog hands to its caller or the message it shows while it stays open.

// The file pattern of a job file on the storage ("*.bmj"): the import dialog's filter and the
// text of its message.
QString JobFilePattern();

// The import dialog's path: accepted when it contains ".bmj" anywhere (case-sensitive, so
// "Daily.bmj.old" passes and "Daily.BMJ" does not); otherwise the translated message.
struct TOpenJobCheck {
    bool Accepted = false;
    QString Message;
};
TOpenJobCheck CheckOpenJobPath(const QString& path);

// The set-password dialog's two entries, compared with blanks trimmed at both ends: the
// trimmed password when they match (two empty entries clear it), otherwise the message.
struct TPasswordCheck {
    std::optional<QString> Password;
    QString Message;
};
TPasswordCheck CheckPasswordEntries(const QString& password, const QString& confirmation);

// The folder browser's OK: only an existing folder (looked up in its long-path form).
bool IsExistingFolder(const QString& path);

// A new folder made in the folder browser: a single name that does not exist yet in `parent`.
// Empty when it may be created, else the translated message.
QString CheckNewFolderName(const QString& parent, const QString& name);

} // namespace zembra
