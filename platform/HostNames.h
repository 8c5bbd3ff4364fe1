#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace zembra {

// Host names and the program's path dialect. A Linux name may hold characters that a dialect
// name cannot (" * : < > ? | \ and control characters) and bytes that are no valid UTF-8. Each
// such character or byte becomes the private-use code point U+F000 plus its value, as POSIX
// layers on Windows do it, so every host name reads as a valid dialect name and writes back as
// its original bytes. A host name that itself holds a code point of U+F000..U+F0FF is read byte
// by byte too, so the mapping stays exact for every name the host can hold.

// The dialect text of host bytes. A '/' stays a '/', so a whole host path can go through.
QString hostToDialect(const char* bytes, qsizetype size);
inline QString hostToDialect(const QByteArray& bytes) {
    return hostToDialect(bytes.constData(), bytes.size());
}

// The host bytes of dialect text (the inverse of hostToDialect).
QByteArray dialectToHost(QStringView text);

// A name on a share in the dialect. A share holds what a Windows name cannot hold in the mapped
// form itself (U+F000 plus the character), as Windows clients store such names, so the mapped
// code points stay as they are, but for dots and blanks that end the name, which stand for
// themselves; anything else a dialect name cannot hold is mapped as for host names.
QString shareToDialect(const char* bytes, qsizetype size);

// Text a user typed as the host shows names (a pattern, a path below a job's sources), in the
// dialect: each character a dialect name cannot hold becomes its mapped code point, but for
// those in `keep` (a pattern's wildcards and separators). The mapping of names, applied to text.
QString hostTextToDialect(QStringView text, QStringView keep);

// A dialect name or relative path as the host shows it: the mapped printable characters back as
// themselves (": " not "U+F03A"); mapped control characters and bytes stay as they are.
QString dialectToShown(QStringView text);

// The name a share stores for a dialect name: its text, mapped characters and all, and the dots
// and blanks that end it mapped too (a Windows server drops them).
QByteArray dialectToShare(QStringView name);

} // namespace zembra
