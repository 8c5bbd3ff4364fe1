#pragma once
// The copy primitive of HostFileSystem (FileSystem.cpp), which the SMB copies share: the
// stand-in for CopyFileExW and the folder copy. Host paths as the bytes the system calls take;
// nothing above platform/ uses it.

#include "platform/FileSystem.h"
#include "platform/HostFiles.h"

#include <QByteArray>

#include <sys/stat.h>

namespace zembra::hostfs {

// The suffix of the name a copy writes to before it takes the target's place.
inline constexpr char kPartSuffix[] = ".zembra-part";

// Marks a failure as one of the copy's source.
SystemError sourceError(SystemError error);
// Opens the regular file `from` for a copy: a folder, a device, or a file that another process
// holds a lock on fails (33 for the lock), marked as the source's failure.
SystemError openSource(const QByteArray& from, ScopedFd& src, struct stat& st);
// "<to>.zembra-part", its name shortened when the suffix would make it longer than a name may
// be (cut on a character boundary, so that the name stays valid UTF-8).
QByteArray partPathFor(const QByteArray& to);
// Creates the part file afresh (a leftover of an interrupted copy is replaced).
SystemError openPart(const QByteArray& part, ScopedFd& dst);
// The failure to create a copy's file (a missing folder is "path not found", as on Windows).
SystemError openPartError(int err);

// The copy's hash, when it has one, asked to accept the bytes moved: a refusal is a data error
// (WinError::Crc) on the source's side.
SystemError acceptedBytes(const CopyOptions& options);

// Renames `from` to `to` unless `to` exists (EEXIST then). Returns 0 or the errno value.
int renameNoReplace(const QByteArray& from, const QByteArray& to);

// Whether a copy may replace an existing target or must fail with 183 when there is one.
enum class ExistingTarget { Replace, Fail };

// Copies the regular file `from` to `to` through a temporary file beside `to` that takes its
// place only when complete (see IFileSystem::copyFile).
SystemError copyHostFile(const QByteArray& from, const QByteArray& to, const CopyOptions& options,
                         ExistingTarget existing);

// Copies the folder `from` with all its content to `to`, which must not exist yet (183). Symbolic
// links are copied as links; sockets, pipes and devices cannot be copied (50). A failure removes
// what was copied.
SystemError copyHostTree(const QByteArray& from, const QByteArray& to);

} // namespace zembra::hostfs
