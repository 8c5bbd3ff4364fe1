#pragma once

#include "platform/SystemError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

namespace zembra {

class IFileSystem;

// Text files of the program: UTF-8 with byte-order mark and CR LF after every line.
QByteArray TextFileContent(const QStringList& lines);

// Makes such a file line by line and hands its bytes on in pieces of about a mebibyte, so that
// a list of many lines is never held a second time as one block of bytes. After a piece fails,
// the rest is dropped and Finish gives that error.
class TTextFileWriter {
public:
    using TSink = std::function<SystemError(QByteArrayView piece)>;
    explicit TTextFileWriter(TSink sink);
    void Line(QByteArrayView utf8);
    void Line(const QString& line) { Line(QByteArrayView(line.toUtf8())); }
    SystemError Finish();

private:
    void Pass();

    TSink m_sink;
    QByteArray m_piece;
    SystemError m_error;
};
// Replaces the text file `path` with the lines that `lines` gives the writer: written beside
// it and put in its place only when whole.
SystemError WriteTextFile(IFileSystem& fs, const QString& path,
                          const std::function<void(TTextFileWriter&)>& lines);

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
