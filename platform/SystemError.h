#pragma once

#include <QString>

namespace zembra {

// The Windows error codes the logic above the platform layer reasons about. The host's errno
// values are translated into these so that every caller sees one vocabulary.
namespace WinError {
inline constexpr int Success = 0;
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int AccessDenied = 5;
inline constexpr int WriteProtect = 19;
inline constexpr int NotReady = 21;
inline constexpr int WriteFault = 29;
inline constexpr int ReadFault = 30;
inline constexpr int GenFailure = 31;
inline constexpr int InvalidData = 13;
inline constexpr int Crc = 23; // data error: the bytes are not what was stored
inline constexpr int SharingViolation = 32;
inline constexpr int LockViolation = 33;
inline constexpr int HandleDiskFull = 39;
inline constexpr int NotSupported = 50;
inline constexpr int BadNetPath = 53;     // the server cannot be reached
inline constexpr int NetNameDeleted = 64; // the connection to the server was lost
inline constexpr int BadNetName = 67;
inline constexpr int FileExists = 80;
inline constexpr int InvalidParameter = 87;
inline constexpr int DiskFull = 112;
inline constexpr int InvalidName = 123;
inline constexpr int DirNotEmpty = 145;
inline constexpr int AlreadyExists = 183;
inline constexpr int FilenameExcedRange = 206;
inline constexpr int FileTooLarge = 223;
inline constexpr int RequestAborted = 1235;
} // namespace WinError

// Windows error codes of the share connection (WNetAddConnection2W / WNetCancelConnectionW).
namespace NetError {
inline constexpr int AccessDenied = 5;
inline constexpr int BadNetPath = 53;
inline constexpr int BadNetName = 67;
inline constexpr int InvalidPassword = 86;
inline constexpr int SessionCredentialConflict = 1219;
inline constexpr int LogonFailure = 1326;
inline constexpr int NotConnected = 2250;
inline constexpr int OpenFiles = 2401;
} // namespace NetError

// A failed system call: the Windows code the logic tests against and the host's own text.
struct SystemError {
    int code = WinError::Success;
    QString text;
    // A copy failed on its source (it could not be opened, was locked or could not be read)
    // rather than on its target: callers treat an unreadable source apart from a failing
    // destination.
    bool sourceSide = false;

    bool failed() const { return code != WinError::Success; }
};

// What a failed call on the destination says: whether the one file or folder it concerned is
// refused there, or the destination itself is gone. A run leaves a refused item out with one
// error and goes on; only a destination that is gone is waited for, retried or given up on.
enum class FailureScope {
    OneItem,     // its name, its size or its access is refused; the rest can go on
    NotFound,    // the path is not there: one item when its folder still is, else the destination
    Destination, // no device, network failure, stale handle, I/O error, full disk, anything else
};
FailureScope failureScopeOf(int winCode);

// Maps an errno value to the nearest Windows code; the text is the host's strerror.
SystemError systemErrorFromErrno(int err);

// A plain text for a Windows code that has no errno behind it (for example a path that no drive
// maps to).
SystemError systemError(int winCode);

} // namespace zembra
