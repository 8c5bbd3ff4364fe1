#pragma once

#include <QString>

namespace zembra {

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
