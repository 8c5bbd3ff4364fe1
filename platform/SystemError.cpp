/*
 * Translates host errno values into the Windows codes the header defines, attaches a message to
 * each, and sorts codes by how far a failure reaches. systemErrorFromErrno pairs the translated
 * code with the host's strerror text, while systemError gives fixed English text for codes that
 * have no errno behind them. failureScopeOf works on the code from either path, so a caller can
 * decide whether to skip one item or wait on the whole destination.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace zembra {

namespace {

// Several errno values fold into one code, so the mapping cannot be reversed. Any value not
// listed, such as EMFILE, becomes GenFailure, which failureScopeOf treats as a destination
// failure.
int winCodeFromErrno(int err) {
    switch (err) {
    // errno 0 gives Success, so failed() is false even though systemErrorFromErrno still fills the
    // text from strerror(0).
    case 0:
        return WinError::Success;
    case ENOENT:
        return WinError::FileNotFound;
    case ENOTDIR:
        return WinError::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
        return WinError::AccessDenied;
    case EROFS:
        return WinError::WriteProtect;
    case EEXIST:
        return WinError::AlreadyExists;
    case ENOTEMPTY:
        return WinError::DirNotEmpty;
    case ENOSPC:
    case EDQUOT:
        return WinError::DiskFull;
    case EWOULDBLOCK:
        return WinError::LockViolation;
    case EBUSY:
    case ETXTBSY:
        return WinError::SharingViolation;
    case EFBIG:
        return WinError::FileTooLarge;
    case ENAMETOOLONG:
        return WinError::FilenameExcedRange;
    case EINVAL:
        return WinError::InvalidParameter;
    case EILSEQ:
        return WinError::InvalidName;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
        return WinError::NotReady;
    case EIO:
        return WinError::WriteFault;
    // A network file system that went away, as the SMB client reports a lost server.
    case ESTALE:
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
    case ENOTCONN:
    case EPIPE:
    case ECOMM:
    case EREMOTEIO:
        return WinError::NetNameDeleted;
    case ECANCELED:
        return WinError::RequestAborted;
    case EOPNOTSUPP:
        return WinError::NotSupported;
    default:
        return WinError::GenFailure;
    }
}

} // namespace

// Disk full, not ready, network loss, WriteFault and GenFailure are not listed, so they fall to
// Destination. The two not-found codes need the caller to check whether the parent folder still
// exists.
FailureScope failureScopeOf(int winCode) {
    switch (winCode) {
    case WinError::AccessDenied:
    case WinError::SharingViolation:
    case WinError::LockViolation:
    case WinError::InvalidParameter:
    case WinError::InvalidName:
    case WinError::FilenameExcedRange:
    case WinError::FileTooLarge:
    case WinError::FileExists:
    case WinError::AlreadyExists:
    case WinError::DirNotEmpty:
    case WinError::Crc:
        return FailureScope::OneItem;
    case WinError::FileNotFound:
    case WinError::PathNotFound:
        return FailureScope::NotFound;
    default:
        return FailureScope::Destination;
    }
}

SystemError systemErrorFromErrno(int err) {
    // The text is decoded with the local 8-bit encoding. ENOTEMPTY, for example, yields
    // DirNotEmpty (145) with the host's own wording.
    return {winCodeFromErrno(err), QString::fromLocal8Bit(std::strerror(err))};
}

SystemError systemError(int winCode) {
    switch (winCode) {
    case WinError::Success:
        // A default SystemError has code Success and empty text.
        return {};
    case WinError::FileNotFound:
        return {winCode, QStringLiteral("The system cannot find the file specified.")};
    case WinError::PathNotFound:
        return {winCode, QStringLiteral("The system cannot find the path specified.")};
    case WinError::AccessDenied:
        return {winCode, QStringLiteral("Access is denied.")};
    case WinError::LockViolation:
        return {winCode, QStringLiteral("The process cannot access the file because another "
                                        "process has locked a portion of the file.")};
    case WinError::RequestAborted:
        return {winCode, QStringLiteral("The request was aborted.")};
    case WinError::Crc:
        return {winCode, QStringLiteral("Data error (cyclic redundancy check).")};
    default:
        // Codes without a fixed message get a numbered one; DiskFull, for example, gives "System
        // error 112.".
        return {winCode, QStringLiteral("System error %1.").arg(winCode)};
    }
}

} // namespace zembra
