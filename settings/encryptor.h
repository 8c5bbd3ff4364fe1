#pragma once

#include "platform/SystemError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace zembra {

// The key of the settings files' scrambling: multiplier, increment, initial running key.
struct TScrambleKey {
    uint16_t M;
    uint16_t A;
    uint16_t K0;
};

inline constexpr TScrambleKey kScrambleKey{101, 19999, 9036};

// The keyed byte stream cipher. False, with nothing written, when the lengths differ.
bool Encrypt(const uint8_t* source, qsizetype sourceLength, uint8_t* destination,
             qsizetype destinationLength, const TScrambleKey& key = kScrambleKey);
bool Decrypt(const uint8_t* source, qsizetype sourceLength, uint8_t* destination,
             qsizetype destinationLength, const TScrambleKey& key = kScrambleKey);

// Replaces every byte b by 255 - b.
void InvertBytes(QByteArray& stream);

// Plain content to the bytes a settings file holds, and back.
QByteArray Scramble(QByteArray plain);
QByteArray Unscramble(QByteArray stored);
// The same on the caller's buffer, without a copy.
void ScrambleInPlace(QByteArray& content, const TScrambleKey& key = kScrambleKey);
void UnscrambleInPlace(QByteArray& content, const TScrambleKey& key = kScrambleKey);

// The check a settings file carries after its scrambled content: appended after scrambling,
// and taken off before unscrambling (false when it does not match; a file without one passes
// as it is).
void AppendContentCheck(QByteArray& stored);
bool TakeContentCheck(QByteArray& stored);

// Reads a whole scrambled file (a Windows path) and gives its plain content. The error tells
// "cannot be opened" (the file's "Code: 2") from a failure once it was open.
struct TScrambledRead {
    bool Opened = false;
    bool Ok = false;
    QByteArray Plain;
    SystemError Error;
};
TScrambledRead ReadScrambledFile(const QString& path);

// Scrambles `plain` with its check and writes it as the file `path`. The content goes to a new file
// beside the old one that replaces it only once it is complete and flushed, so a crash or a full
// disk half way leaves the previous file as it was.
SystemError WriteScrambledFile(const QString& path, QByteArray plain);

} // namespace zembra
