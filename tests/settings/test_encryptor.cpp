#include "settings/uEncryptor.h"

#include "tests/support/Fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <random>

namespace zembra {
namespace {

// The cipher written out plainly from its description, to check the production code against
// something that shares none of its helpers.
QByteArray referenceEncrypt(const QByteArray& plain) {
    unsigned k = 9036;
    QByteArray out;
    for (char c : plain) {
        const unsigned in = uint8_t(c);
        out.append(char(in ^ (k >> 8)));
        k = ((((in + (k & 0xFF)) % 256) * 101) + 19999) % 65536;
    }
    return out;
}

QByteArray referenceScramble(const QByteArray& plain) {
    QByteArray out = referenceEncrypt(plain);
    for (char& c : out)
        c = char(255 - uint8_t(c));
    return out;
}

QByteArray randomBytes(std::mt19937& rng, qsizetype size) {
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = char(byte(rng));
    return out;
}

QByteArray encrypted(const QByteArray& plain) {
    QByteArray out(plain.size(), '\0');
    EXPECT_TRUE(Encrypt(reinterpret_cast<const uint8_t*>(plain.constData()), plain.size(),
                        reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

QByteArray decrypted(const QByteArray& cipher) {
    QByteArray out(cipher.size(), '\0');
    EXPECT_TRUE(Decrypt(reinterpret_cast<const uint8_t*>(cipher.constData()), cipher.size(),
                        reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

TEST(Encryptor, InvertBytesFlipsEveryBitAndIsItsOwnInverse) {
    QByteArray stream("abc");
    InvertBytes(stream);
    EXPECT_EQ(stream, QByteArray::fromHex("9E9D9C"));
    InvertBytes(stream);
    EXPECT_EQ(stream, QByteArray("abc"));

    QByteArray edges = QByteArray::fromHex("00FF7F80");
    InvertBytes(edges);
    EXPECT_EQ(edges, QByteArray::fromHex("FF00807F"));
}

TEST(Encryptor, KnownPlainTextGivesPinnedBytes) {
    // Pinned by hand so that a change of key or of the running-key rule cannot go unnoticed.
    EXPECT_EQ(encrypted("abc"), QByteArray::fromHex("42F0F9"));
    EXPECT_EQ(Scramble("abc"), QByteArray::fromHex("BD0F06"));
    // Every options file starts with version 8 as a little-endian 32-bit integer.
    EXPECT_EQ(Scramble(QByteArray::fromHex("08000000")), QByteArray::fromHex("D4909779"));

    // Longer texts against the reference, across every byte value so the byte sum wraps.
    std::mt19937 rng(20261207);
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.append(char(b));
    for (const QByteArray& plain :
         {QByteArray("Zembra Backup options"), allBytes, randomBytes(rng, 4096)}) {
        EXPECT_EQ(encrypted(plain), referenceEncrypt(plain));
        EXPECT_EQ(Scramble(plain), referenceScramble(plain));
        EXPECT_EQ(Unscramble(referenceScramble(plain)), plain);
    }
}

TEST(Encryptor, DecryptUndoesEncryptForAnyBytes) {
    std::mt19937 rng(7);
    for (qsizetype size : {0, 1, 2, 3, 255, 256, 257, 65537}) {
        const QByteArray plain = randomBytes(rng, size);
        EXPECT_EQ(decrypted(encrypted(plain)), plain) << "size " << size;
        EXPECT_EQ(Unscramble(Scramble(plain)), plain) << "size " << size;
    }
}

// Large contents are scrambled and unscrambled in lanes that start from a computed or a guessed
// key; whatever the content, the bytes must be those of the single key chain. A warm-up of one
// byte makes nearly every guess wrong, so the undoing of a wrong lane runs too.
TEST(Encryptor, LanesGiveTheBytesOfTheSingleChain) {
    std::mt19937 rng(20261213);
    QByteArray text;
    while (text.size() < (qsizetype(3) << 20))
        text += QByteArray("C:\\Users\\ann\\Documents\\report ") + QByteArray::number(text.size());
    struct Case {
        const char* what;
        QByteArray plain;
    };
    const Case cases[] = {
        {"random, just above the lane size", randomBytes(rng, (qsizetype(256) << 10) + 13)},
        {"random, several megabytes", randomBytes(rng, (qsizetype(5) << 20) + 7)},
        {"text", text},
        {"zeros", QByteArray((qsizetype(1) << 20) + 3, '\0')},
        {"one byte value repeated", QByteArray((qsizetype(1) << 20), '\xA5')},
    };
    for (const Case& c : cases) {
        const QByteArray stored = referenceScramble(c.plain);
        EXPECT_EQ(Scramble(c.plain), stored) << c.what;
        for (qsizetype warmUp : {qsizetype(1), qsizetype(64), kUnscrambleWarmUp}) {
            QByteArray back = stored;
            const uint16_t end =
                UnscrambleStored(reinterpret_cast<uint8_t*>(back.data()), back.size(),
                                 kScrambleKey.K0, kScrambleKey, warmUp);
            EXPECT_TRUE(back == c.plain) << c.what << ", warm-up " << warmUp;
            // The key handed on is the one the next piece needs.
            QByteArray next = referenceScramble(c.plain + "next").right(4);
            UnscrambleStored(reinterpret_cast<uint8_t*>(next.data()), next.size(), end);
            EXPECT_EQ(next, QByteArray("next")) << c.what << ", warm-up " << warmUp;
        }
    }
}

TEST(Encryptor, DifferingLengthsFailAndLeaveTheDestinationUntouched) {
    const QByteArray source("plain text");
    using Cipher = bool (*)(const uint8_t*, qsizetype, uint8_t*, qsizetype, const TScrambleKey&);
    for (Cipher cipher : {Cipher(&Encrypt), Cipher(&Decrypt)}) {
        for (qsizetype destinationLength : {source.size() - 1, source.size() + 1}) {
            QByteArray destination(source.size() + 1, '\x5A');
            EXPECT_FALSE(cipher(reinterpret_cast<const uint8_t*>(source.constData()), source.size(),
                                reinterpret_cast<uint8_t*>(destination.data()), destinationLength,
                                kScrambleKey));
            EXPECT_EQ(destination, QByteArray(source.size() + 1, '\x5A'));
        }
    }
}

TEST(Encryptor, APlainByteChangesOnlyTheBytesFromItOn) {
    std::mt19937 rng(11);
    const QByteArray plain = randomBytes(rng, 64);
    const QByteArray stored = Scramble(plain);

    QByteArray lastChanged = plain;
    lastChanged[63] = char(lastChanged[63] ^ 0x01);
    const QByteArray storedLast = Scramble(lastChanged);
    EXPECT_EQ(storedLast.left(63), stored.left(63));
    EXPECT_NE(storedLast[63], stored[63]);

    // The running key follows the plain bytes, so an early change spreads through the rest.
    QByteArray firstChanged = plain;
    firstChanged[0] = char(firstChanged[0] ^ 0x01);
    const QByteArray storedFirst = Scramble(firstChanged);
    int differing = 0;
    for (qsizetype i = 0; i < stored.size(); ++i)
        differing += storedFirst[i] != stored[i];
    EXPECT_GT(differing, 56);
}

class ScrambledFile : public ::testing::Test {
protected:
    test::TestPlatform tp;
    const QString path = QStringLiteral("C:\\data\\options.kwo");

    void SetUp() override { QDir().mkpath(tp.host(QStringLiteral("C:\\data"))); }

    QByteArray storedBytes() const {
        QFile file(tp.host(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Every settings file can be told from a damaged one; a file another version wrote without the
// check reads as it is.
TEST_F(ScrambledFile, ContentCheckTellsADamagedFile) {
    std::mt19937 rng(5);
    const QByteArray plain = randomBytes(rng, 5000);
    ASSERT_FALSE(WriteScrambledFile(path, plain).failed());
    const QByteArray stored = storedBytes();
    for (const qsizetype at : {qsizetype(0), qsizetype(2500), stored.size() - 13, stored.size() - 5,
                               stored.size() - 1}) {
        QByteArray damaged = stored;
        damaged[at] = char(damaged[at] ^ 0x10);
        QFile file(tp.host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        const TScrambledRead read = ReadScrambledFile(path);
        EXPECT_TRUE(read.Opened);
        EXPECT_FALSE(read.Ok) << "byte " << at;
        EXPECT_EQ(read.Error.code, WinError::InvalidData) << "byte " << at;
    }
    QFile file(tp.host(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(referenceScramble(plain));
    file.close();
    const TScrambledRead read = ReadScrambledFile(path);
    EXPECT_TRUE(read.Ok);
    EXPECT_EQ(read.Plain, plain);
}

TEST_F(ScrambledFile, WriteThenReadGivesThePlainContentBack) {
    std::mt19937 rng(3);
    // Past one copy chunk of 1 MiB, so content that spans chunks is joined in order.
    for (qsizetype size : {0, 1, 1000, 1048576 + 17}) {
        const QByteArray plain = randomBytes(rng, size);
        ASSERT_FALSE(WriteScrambledFile(path, plain).failed()) << "size " << size;
        QByteArray checked = referenceScramble(plain);
        AppendContentCheck(checked);
        EXPECT_EQ(storedBytes(), checked) << "size " << size;

        const TScrambledRead read = ReadScrambledFile(path);
        EXPECT_TRUE(read.Opened);
        EXPECT_TRUE(read.Ok);
        EXPECT_FALSE(read.Error.failed());
        EXPECT_EQ(read.Plain, plain) << "size " << size;
    }
}

// Written as it is made, the file holds the same bytes as written whole: pieces of the stream
// end at any byte, not only at the hash's 8-byte words.
TEST_F(ScrambledFile, WrittenAsItIsMadeEqualsWrittenWhole) {
    for (int count : {0, 1, 5, 70000}) {
        const auto build = [count](TBinaryWriter& out) {
            for (int i = 0; i < count; ++i) {
                out.Text(QString(i % 23, QChar(u'a' + i % 26)));
                out.Byte(uint8_t(i));
            }
            out.Int32(count);
        };
        TBinaryWriter whole;
        build(whole);
        QByteArray expected = referenceScramble(whole.Bytes());
        AppendContentCheck(expected);
        ASSERT_FALSE(WriteScrambledFile(path, build).failed()) << count;
        EXPECT_EQ(storedBytes(), expected) << count;
        EXPECT_EQ(ReadScrambledFile(path).Plain, whole.Bytes()) << count;
    }
    // A content that comes out longer the second time would carry a wrong check: not written.
    int calls = 0;
    const QByteArray before = storedBytes();
    EXPECT_TRUE(WriteScrambledFile(path, [&calls](TBinaryWriter& out) {
                    for (int i = 0, n = ++calls; i < n; ++i)
                        out.Byte(1);
                }).failed());
    EXPECT_EQ(storedBytes(), before);
}

// Read in pieces, the file gives the same content, and the check covers all of it: a damaged
// byte the parse never reached, or one that derails the parse, reads as a damaged file.
TEST_F(ScrambledFile, ReadInPiecesChecksTheWholeFile) {
    constexpr int kCount = 70000; // about 2 MB: more than one piece
    const auto build = [](TBinaryWriter& out) {
        out.Int32(kCount);
        for (int i = 0; i < kCount; ++i)
            out.Text(QString(i % 23, QChar(u'a' + i % 26)));
    };
    ASSERT_FALSE(WriteScrambledFile(path, build).failed());
    const auto readAll = [](TBinaryReader& in) {
        const int32_t count = in.Int32();
        for (int i = 0; i < count; ++i)
            if (in.Text() != QString(i % 23, QChar(u'a' + i % 26)))
                throw TReadError("wrong text");
    };
    const auto readFirst = [](TBinaryReader& in) { in.Int32(); };
    EXPECT_TRUE(ReadScrambledFile(path, readAll).Ok);
    EXPECT_TRUE(ReadScrambledFile(path, readFirst).Ok);

    const QByteArray stored = storedBytes();
    const auto damage = [&](qsizetype at) {
        QByteArray damaged = stored;
        damaged[at] = char(damaged[at] ^ 0x40);
        QFile file(tp.host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    };
    for (const qsizetype at : {qsizetype(1), stored.size() / 2, stored.size() - 14}) {
        damage(at);
        const TScrambledRead read = ReadScrambledFile(path, readFirst);
        EXPECT_FALSE(read.Ok) << at;
        EXPECT_EQ(read.Error.code, WinError::InvalidData) << at;
        EXPECT_EQ(ReadScrambledFile(path, readAll).Error.code, WinError::InvalidData) << at;
    }

    // Written by another version, without the check: read as it is, and a parse error is the
    // parse's.
    QFile file(tp.host(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    TBinaryWriter whole;
    build(whole);
    file.write(referenceScramble(whole.Bytes()));
    file.close();
    EXPECT_TRUE(ReadScrambledFile(path, readAll).Ok);
    EXPECT_THROW(ReadScrambledFile(path,
                                   [](TBinaryReader& in) {
                                       for (;;)
                                           in.Int64(); // past the end
                                   }),
                 TReadError);
}

// A replacement dropped before its commit leaves the old file and nothing beside it.
TEST_F(ScrambledFile, AnUncommittedReplacementLeavesTheOldFile) {
    ASSERT_FALSE(WriteScrambledFile(path, "old").failed());
    const QByteArray before = storedBytes();
    {
        const auto writer = tp.platform().fileSystem->replaceFileWriter(path);
        ASSERT_FALSE(writer->write("new content").failed());
    }
    EXPECT_EQ(storedBytes(), before);
    EXPECT_EQ(QDir(QFileInfo(tp.host(path)).path()).entryList(QDir::Files),
              QStringList{QFileInfo(tp.host(path)).fileName()});
}

TEST_F(ScrambledFile, AFileThatCannotBeOpenedReadsAsNotOpened) {
    for (const QString& missing :
         {QStringLiteral("C:\\data\\missing.kwo"), QStringLiteral("C:\\no such folder\\x.kwo"),
          QStringLiteral("Q:\\unmapped drive.kwo")}) {
        const TScrambledRead read = ReadScrambledFile(missing);
        EXPECT_FALSE(read.Opened) << missing.toStdString();
        EXPECT_FALSE(read.Ok) << missing.toStdString();
        EXPECT_TRUE(read.Error.failed()) << missing.toStdString();
        EXPECT_TRUE(read.Plain.isEmpty());
    }
}

TEST_F(ScrambledFile, AFailedWriteReportsAnErrorAndCreatesNothing) {
    const QString inMissingFolder = QStringLiteral("C:\\no such folder\\options.kwo");
    EXPECT_TRUE(WriteScrambledFile(inMissingFolder, "content").failed());
    EXPECT_FALSE(QFile::exists(tp.host(inMissingFolder)));

    EXPECT_TRUE(WriteScrambledFile(QStringLiteral("Q:\\options.kwo"), "content").failed());

    const QString folder = QStringLiteral("C:\\data\\a folder");
    QDir().mkpath(tp.host(folder));
    EXPECT_TRUE(WriteScrambledFile(folder, "content").failed());
    EXPECT_TRUE(QFileInfo(tp.host(folder)).isDir());
}

// Bytes added after the check make the file damaged, read whole or in pieces, wherever the
// check falls against the pieces; without its check (another version) a file reads as it is.
TEST_F(ScrambledFile, BytesAddedAfterTheCheckMakeTheFileDamaged) {
    std::mt19937 rng(7);
    const auto writeRawFile = [&](const QByteArray& bytes) {
        QFile file(tp.host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const QString added = QStringLiteral("The file is damaged: bytes were added after its check.");
    const auto readNothing = [](TBinaryReader&) {};
    for (const qsizetype size :
         {qsizetype(0), qsizetype(5), qsizetype(1048574), qsizetype(1048576 + 3)}) {
        const QByteArray plain = randomBytes(rng, size);
        ASSERT_FALSE(WriteScrambledFile(path, plain).failed());
        const QByteArray stored = storedBytes();
        for (const QByteArray& tail :
             {QByteArray("\n"), QByteArray(11, 'a'), QByteArray("ZBK1"), randomBytes(rng, 3000)}) {
            writeRawFile(stored + tail);
            const TScrambledRead whole = ReadScrambledFile(path);
            EXPECT_FALSE(whole.Ok) << size << " + " << tail.size();
            EXPECT_EQ(whole.Error.text, added) << size << " + " << tail.size();
            // What can be told from the start of a damaged file is still given.
            EXPECT_EQ(whole.Plain, plain);
            const TScrambledRead pieces = ReadScrambledFile(path, readNothing);
            EXPECT_FALSE(pieces.Ok) << size << " + " << tail.size();
            EXPECT_EQ(pieces.Error.text, added) << size << " + " << tail.size();
        }
        writeRawFile(referenceScramble(plain) + "tail");
        EXPECT_TRUE(ReadScrambledFile(path).Ok) << size;
        EXPECT_TRUE(ReadScrambledFile(path, readNothing).Ok) << size;
    }
}

} // namespace
} // namespace zembra
