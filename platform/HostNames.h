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

} // namespace zembra
