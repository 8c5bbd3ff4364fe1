#pragma once

#include <QString>

#include <stdexcept>

namespace zembra {

// A path joined from pieces holding characters no path may hold.
class TPathError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The extended-length form of a long path: from 247 characters for a folder and 260 for a file,
// "\\?\" in front ("\\?\UNC\" for a UNC path). Shorter paths, and paths that already carry the
// prefix, come back unchanged.
QString ExtendedLengthPath(const QString& path, bool isFolder);

// Joins two path pieces with exactly one backslash; an absolute second piece wins. Throws
// TPathError when a piece holds a character that no path may hold.
QString CombinePath(const QString& first, const QString& second);

// The size of a file in bytes, or -1 when there is no such file.
qint64 FileSizeOf(const QString& path);

// Deletes a file, or a folder whatever it holds, permanently and without asking. Throws
// std::runtime_error ("Failed to create shell item: ...") for a path that is not there.
bool ForceDeleteShell(const QString& path);

// The percentage of a copy, rounded to the nearest integer, a tie going to the even one.
int CopyPercentage(qint64 transferred, qint64 total);

// The program's own files on the destination (remote job files and catalogue files), by their
// extension, compared with its case.
bool IsInternalFile(const QString& path);

} // namespace zembra
