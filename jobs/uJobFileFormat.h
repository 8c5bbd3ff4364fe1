#pragma once

// What the job files of both kinds share: the header, the enumerations, the remote file's
// reading and the builder of a file's blocks.
#include "base/uBinaryStream.h"
#include "jobs/uJob.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "settings/uEncryptor.h"

namespace zembra {

inline constexpr int32_t kJobFileVersion = 5;
// Files before this version carry no kind word.
inline constexpr int32_t kFirstVersionWithKind = 4;

// An enumeration stored in a 32-bit word is taken from its low byte; a value outside the
// enumeration means the file is damaged.
template <typename Enum>
Enum enumFromByte(uint8_t value, Enum last) {
    if (value > uint8_t(last))
        throw TReadError("enumeration out of range");
    return Enum(value);
}

template <typename Enum>
Enum enumFromWord(TBinaryReader& in, Enum last) {
    return enumFromByte(uint8_t(in.Int32() & 0xFF), last);
}

// Reads a remote file whole. False when it is not there; throws when it is there but unreadable.
inline bool ReadRemoteJobFileBytes(const QString& path, QByteArray& plain) {
    IFileSystem& fs = *Platform::current().fileSystem;
    if (!fs.fileExists(path))
        return false;
    TScrambledRead file = ReadScrambledFile(path);
    if (!file.Ok)
        throw TJobFileError(file.Error.text.toStdString());
    plain = std::move(file.Plain);
    return true;
}

template <typename Middle>
inline void TJob::WriteJobFileFields(TBinaryWriter& out, Middle&& middle) const {
    out.Int32(kJobFileVersion);
    out.Int32(KindWord());
    middle(out);
    WriteSettingsBlock(out);
    WriteScheduleBlock(out);
}

template <typename Middle>
inline QByteArray TJob::BuildJobFile(Middle&& middle) const {
    TBinaryWriter out;
    WriteJobFileFields(out, std::forward<Middle>(middle));
    return out.TakeBytes();
}

template <typename Middle>
inline bool TJob::WriteJobFile(const QString& path, Middle&& middle) const {
    return !WriteScrambledFile(path, [&](TBinaryWriter& out) {
                WriteJobFileFields(out, middle);
            }).failed();
}

} // namespace zembra
