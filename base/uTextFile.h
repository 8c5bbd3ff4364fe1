#pragma once

#include "platform/SystemError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace zembra {

// Text files of the program: UTF-8 with byte-order mark and CR LF after every line.
QByteArray TextFileContent(const QStringList& lines);
// Reads the lines of such a file: the mark is optional and CR, LF or CR LF end a line.
QStringList TextFileLines(const QByteArray& content);
// Whether `content` is whole as the program writes it: the mark, valid UTF-8 without NUL bytes,
// and CR LF after the last line. The program replaces such a file whole, so anything else was
// cut or damaged on the disk.
bool IsWholeTextFile(const QByteArray& content);

// Moves a file that failed to load out of the way before its name is written again, so that
// what may still be saved from it is never written over: to its name followed by ".damaged "
// and the time ("yyyy-mm-dd hh;nn;ss"), with " (2)", " (3)" ... when that name is taken.
// Gives the new path, or an empty text (and `error`) when the file could not be moved.
QString KeepDamagedFileAside(const QString& path, SystemError* error = nullptr);
// The same before a save of `path` that must not write over a damaged file: the events log
// says where it was kept, or that it could not be moved (then the caller writes nothing and
// gets false). `translate` turns the English texts into the user's language.
bool KeepDamagedFileAsideBeforeSave(const QString& path,
                                    const std::function<QString(const QString&)>& translate);

} // namespace zembra
