#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zembra {

// Text files of the program: UTF-8 with byte-order mark and CR LF after every line.
QByteArray TextFileContent(const QStringList& lines);
// Reads the lines of such a file: the mark is optional and CR, LF or CR LF end a line.
QStringList TextFileLines(const QByteArray& content);

} // namespace zembra
