// The SMB client against a real Samba server on the loopback address.
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/RoutedFileSystem.h"
#include "platform/Shares.h"
#include "tests/support/SambaServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace zembra {
namespace {

using test::SambaServer;

// The UNC name that SetUp maps to the Samba share's URL.
const QString kShare = QStringLiteral("\\\\nas\\backup");

// One server for the whole suite; each test works in a folder of its own on the share.
class SmbSharesTest : public test::SambaSuite {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RequireServer());
        ASSERT_TRUE(m_local.isValid());
        ASSERT_TRUE(m_shares.addShare(kShare, s_server->shareUrl()));
        // Drive C stands for the temporary folder, so "C:\\name" is a file in m_local.
        m_drives = DriveTable({{QLatin1Char('C'), m_local.path()}});
        m_fs = std::make_unique<RoutedFileSystem>(
            [this](const QString& path) {
                // Extended-length prefixes are removed first; a path beginning with two
                // backslashes is resolved through the share table, any other through the drive
                // table. For an SMB-backed share toHost gives an empty string, as the first test
                // checks.
                const QString bare = stripExtendedLengthPrefix(path);
                return bare.startsWith(QLatin1String("\\\\")) ? m_shares.toHost(bare)
                                                              : m_drives.toHost(bare);
            },
            [this](const QString& path) { return m_shares.smbTarget(path); });
        const QString user = s_server->user();
        const QString password = s_server->password();
        // addConnection returns 0 on success and a NetError code otherwise.
        ASSERT_EQ(m_shares.addConnection(kShare, &user, &password), 0);
        m_folder =
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder named after the running test, created through the file system, so tests never
        // see each other's files.
        m_base = kShare + QLatin1Char('\\') + m_folder;
        ASSERT_FALSE(m_fs->createDirectoryTree(m_base).failed());
    }
    void TearDown() override {
        // Without a started server there is no connection to cancel.
        if (s_started)
            m_shares.cancelConnection(kShare, true);
    }

    // The host file behind a path below the test's folder on the share.
    QString onServer(const QString& relative) const {
        // Reaches the file directly on the server's disk, bypassing SMB, to check what the client
        // did; `relative` uses forward slashes.
        return s_server->shareFolder() + QLatin1Char('/') + m_folder + QLatin1Char('/') + relative;
    }
    QString local(const QString& name) const { return m_local.path() + QLatin1Char('/') + name; }
    static void writeHost(const QString& path, const QByteArray& content,
                          const QDateTime& time = {}) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // The flush comes before setFileTime, so buffered bytes written on close cannot move the
        // time again.
        file.flush();
        if (time.isValid())
            file.setFileTime(time, QFileDevice::FileModificationTime);
    }
    static QByteArray readHost(const QString& path) {
        QFile file(path);
        // A marker that cannot equal any test content, so an absent file never matches an expected
        // empty value.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_local;
    HostShares m_shares;
    DriveTable m_drives;
    std::unique_ptr<IFileSystem> m_fs;
    QString m_folder;
    QString m_base;
};

TEST_F(SmbSharesTest, ConnectionsAnswerWithTheCodesOfWindows) {
    HostShares shares;
    ASSERT_TRUE(shares.addShare(QStringLiteral("\\\\nas\\backup"), s_server->shareUrl()));
    // The server is reachable but has no share of that name.
    ASSERT_TRUE(shares.addShare(QStringLiteral("\\\\nas\\nosuch"),
                                QStringLiteral("smb://127.0.0.1:%1/nosuch").arg(s_server->port())));
    // A port nothing listens on: the server is not there.
    ASSERT_TRUE(shares.addShare(QStringLiteral("\\\\gone\\backup"),
                                QStringLiteral("smb://127.0.0.1:1/backup")));
    ASSERT_TRUE(shares.addShare(QStringLiteral("\\\\other\\backup"), s_server->shareUrl()));
    const QString user = s_server->user();
    const QString right = s_server->password();
    const QString wrong = right + QStringLiteral("x");
    const QString stranger = QStringLiteral("stranger");
    // The cases run in order: the credential conflict depends on the successful connection to the
    // same server just before it, and "other" succeeds because it is a different server name even
    // though it has the same URL.
    const struct {
        const char* remote;
        const QString* user;
        const QString* password;
        int expected;
    } cases[] = {
        {"\\\\nas\\backup", &user, &wrong, NetError::InvalidPassword},
        {"\\\\nas\\backup", nullptr, nullptr, NetError::AccessDenied},
        {"\\\\nas\\nosuch", &user, &right, NetError::BadNetName},
        {"\\\\gone\\backup", &user, &right, NetError::BadNetPath},
        {"\\\\nas\\backup\\folder", &user, &right, 0},
        // Windows holds one user name per server while a connection to it is open.
        {"\\\\nas\\nosuch", &stranger, &right, NetError::SessionCredentialConflict},
        {"\\\\other\\backup", &user, &right, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shares.addConnection(QString::fromLatin1(c.remote), c.user, c.password),
                  c.expected)
            << c.remote;
    EXPECT_EQ(shares.errorText(NetError::BadNetPath),
              QStringLiteral("The network path was not found."));
    EXPECT_TRUE(shares.toHost(QStringLiteral("\\\\nas\\backup\\x")).isEmpty());
}

TEST_F(SmbSharesTest, TableEntriesNameSmbTargetsWithoutCredentials) {
    HostShares shares;
    QString error;
    // The trailing slash of the URL is dropped in the stored entry.
    EXPECT_TRUE(shares.addEntry(QStringLiteral("\\\\nas\\b = smb://127.0.0.1:4455/b/"), &error));
    EXPECT_EQ(shares.shares().last().smbUrl, QByteArray("smb://127.0.0.1:4455/b"));
    // Refused: credentials in the entry, port 0, no share name, a path below the share, and a user
    // in the URL.
    for (const char* bad : {"\\\\nas\\b = smb://127.0.0.1:4455/b | ann | pw",
                            "\\\\nas\\b = smb://127.0.0.1:0/b", "\\\\nas\\b = smb://host/",
                            "\\\\nas\\b = smb://host/b/deeper", "\\\\nas\\b = smb://ann@host/b"})
        EXPECT_FALSE(shares.addEntry(QString::fromLatin1(bad), &error)) << bad;
    // The error text holds the message of the last refusal.
    EXPECT_TRUE(error.contains(QLatin1String("smb://"))) << error.toStdString();
}

TEST_F(SmbSharesTest, FoldersFilesTimesAndAttributesOnTheShare) {
    // The 500 ms part checks that times keep their milliseconds across the share.
    const QDateTime time(QDate(2024, 5, 6), QTime(7, 8, 9, 500), QTimeZone::utc());
    // Names that a URL would misread unless they are encoded.
    const QString name = QStringLiteral("a %20 #1 x;y@z ü.txt");
    writeHost(local(QStringLiteral("src.bin")), "content", time);
    const QString folder = m_base + QStringLiteral("\\one\\two");
    ASSERT_FALSE(m_fs->createDirectoryTree(folder).failed());
    EXPECT_FALSE(m_fs->createDirectoryTree(folder).failed()); // there already
    // createDirectory makes no parents, so a missing parent gives "path not found".
    EXPECT_EQ(m_fs->createDirectory(m_base + QStringLiteral("\\x\\y")).code,
              WinError::PathNotFound);

    const QString file = folder + QLatin1Char('\\') + name;
    const SystemError copied = m_fs->copyFile(QStringLiteral("C:\\src.bin"), file, CopyOptions{});
    ASSERT_FALSE(copied.failed()) << copied.text.toStdString();
    EXPECT_EQ(readHost(onServer(QStringLiteral("one/two/") + name)), QByteArray("content"));
    DirectoryEntry entry;
    ASSERT_TRUE(m_fs->entryInfo(file, entry));
    // "content" is 7 bytes.
    EXPECT_EQ(entry.size, 7);
    EXPECT_EQ(entry.lastWriteMs, time.toMSecsSinceEpoch());
    EXPECT_TRUE(m_fs->fileExists(file));
    EXPECT_TRUE(m_fs->directoryExists(folder));
    EXPECT_FALSE(m_fs->directoryExists(file));

    QStringList names;
    ASSERT_FALSE(m_fs->listDirectory(m_base + QStringLiteral("\\one"),
                                     [&](const DirectoryEntry& e) {
                                         names << e.name + (e.isDirectory() ? QStringLiteral("\\")
                                                                            : QString());
                                     })
                     .failed());
    // Only the one subfolder is listed, with no "." or ".." entries; the trailing backslash marks
    // a folder.
    EXPECT_EQ(names, QStringList{QStringLiteral("two\\")});
    EXPECT_EQ(m_fs->listDirectory(m_base + QStringLiteral("\\none"), [](const auto&) {}).code,
              WinError::PathNotFound);

    ASSERT_FALSE(m_fs->setAttributes(file, FILE_ATTRIBUTE_READONLY).failed());
    EXPECT_TRUE(m_fs->attributes(file) & FILE_ATTRIBUTE_READONLY);
    // The read-only attribute shows on the server as a file that cannot be written, except for
    // root, who passes trivially.
    EXPECT_FALSE(QFileInfo(onServer(QStringLiteral("one/two/") + name)).isWritable() &&
                 ::geteuid() != 0);
    ASSERT_FALSE(m_fs->setAttributes(file, 0).failed());
    EXPECT_FALSE(m_fs->attributes(file) & FILE_ATTRIBUTE_READONLY);

    // Back to the host, byte for byte and with its time.
    ASSERT_FALSE(m_fs->copyFile(file, QStringLiteral("C:\\back.bin"), CopyOptions{}).failed());
    EXPECT_EQ(readHost(local(QStringLiteral("back.bin"))), QByteArray("content"));
    // The copy back keeps the share's time to the millisecond.
    EXPECT_EQ(QFileInfo(local(QStringLiteral("back.bin"))).lastModified(), time);

    ASSERT_FALSE(m_fs->replaceFileContent(file, "replaced").failed());
    QByteArray content;
    ASSERT_FALSE(m_fs->readWholeFile(file, content).failed());
    EXPECT_EQ(content, QByteArray("replaced"));
}

TEST_F(SmbSharesTest, MovesNeverReplaceAndTreesGoWhateverTheyHold) {
    writeHost(onServer(QStringLiteral("a.txt")), "a");
    writeHost(onServer(QStringLiteral("b.txt")), "b");
    writeHost(onServer(QStringLiteral("set/sub/c.txt")), "c");
    writeHost(onServer(QStringLiteral("set/ro.txt")), "ro");
    const auto at = [this](const char* relative) {
        return m_base + QLatin1Char('\\') + QString::fromLatin1(relative);
    };
    // A read-only file inside the tree that forceDelete must still remove.
    ASSERT_FALSE(m_fs->setAttributes(at("set\\ro.txt"), FILE_ATTRIBUTE_READONLY).failed());
    ASSERT_TRUE(m_fs->attributes(at("set\\ro.txt")) & FILE_ATTRIBUTE_READONLY);

    // A move never replaces: the target keeps its content and the call reports AlreadyExists.
    EXPECT_EQ(m_fs->moveFile(at("a.txt"), at("b.txt")).code, WinError::AlreadyExists);
    EXPECT_EQ(readHost(onServer(QStringLiteral("b.txt"))), QByteArray("b"));
    EXPECT_EQ(m_fs->moveFile(at("none.txt"), at("n.txt")).code, WinError::FileNotFound);
    ASSERT_FALSE(m_fs->moveFile(at("a.txt"), at("moved.txt")).failed());
    EXPECT_EQ(readHost(onServer(QStringLiteral("moved.txt"))), QByteArray("a"));
    // From the share to the host and back: a copy, then the source goes.
    ASSERT_FALSE(m_fs->moveFile(at("moved.txt"), QStringLiteral("C:\\moved.txt")).failed());
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("moved.txt"))));
    EXPECT_EQ(readHost(local(QStringLiteral("moved.txt"))), QByteArray("a"));

    EXPECT_EQ(m_fs->moveDirectory(at("set"), at("b.txt")).code, WinError::AlreadyExists);
    // Missing parents of the destination are created as part of the move.
    ASSERT_FALSE(m_fs->moveDirectory(at("set"), at("new\\parent\\set")).failed());
    EXPECT_EQ(readHost(onServer(QStringLiteral("new/parent/set/sub/c.txt"))), QByteArray("c"));

    ASSERT_FALSE(m_fs->removeDirectoryTree(at("new\\parent\\set\\sub")).failed());
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("new/parent/set/sub"))));
    // A file where a folder is expected gives "path not found".
    EXPECT_EQ(m_fs->removeDirectoryTree(at("b.txt")).code, WinError::PathNotFound);
    ASSERT_FALSE(m_fs->forceDelete(at("new")).failed());
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("new"))));
    ASSERT_FALSE(m_fs->forceDelete(at("b.txt")).failed());
    EXPECT_FALSE(QFileInfo::exists(onServer(QStringLiteral("b.txt"))));
    // A missing single folder gives "file not found", unlike the tree removal above.
    EXPECT_EQ(m_fs->removeDirectory(at("none")).code, WinError::FileNotFound);
}

TEST_F(SmbSharesTest, ACancelledOrFailedCopyLeavesTheOldTargetAndNoPart) {
    const QByteArray big(128 << 20, 'x');
    writeHost(local(QStringLiteral("big.bin")), big);
    writeHost(onServer(QStringLiteral("big.bin")), "old");
    const QString target = m_base + QStringLiteral("\\big.bin");

    std::atomic<int32_t> cancel{0};
    qint64 seen = 0;
    CopyOptions options;
    options.cancel = &cancel;
    // The first progress call requests cancellation, so the copy stops after its first piece; the
    // amount seen must be more than zero and less than the whole.
    options.progress = [&](qint64 transferred, qint64 total) {
        seen = transferred;
        EXPECT_EQ(total, big.size());
        cancel = 1;
    };
    EXPECT_EQ(m_fs->copyFile(QStringLiteral("C:\\big.bin"), target, options).code,
              WinError::RequestAborted);
    EXPECT_GT(seen, 0);
    EXPECT_LT(seen, big.size());
    EXPECT_EQ(readHost(onServer(QStringLiteral("big.bin"))), QByteArray("old"));
    // The old target is intact and no partial file is left beside it.
    EXPECT_EQ(QDir(onServer(QString())).entryList(QDir::Files),
              QStringList{QStringLiteral("big.bin")});

    // A source that is not there fails on its side, before the target is touched.
    const SystemError missing = m_fs->copyFile(QStringLiteral("C:\\none"), target, CopyOptions{});
    EXPECT_EQ(missing.code, WinError::FileNotFound);
    // sourceSide marks the source as the side that failed.
    EXPECT_TRUE(missing.sourceSide);
    // A target folder that is not there: "path not found", and nothing is left.
    EXPECT_EQ(m_fs->copyFile(QStringLiteral("C:\\big.bin"), m_base + QStringLiteral("\\no\\f"),
                             CopyOptions{})
                  .code,
              WinError::PathNotFound);

    cancel = 0;
    options.progress = {};
    // With the flag cleared and no callback the same copy completes and replaces the old target.
    ASSERT_FALSE(m_fs->copyFile(QStringLiteral("C:\\big.bin"), target, options).failed());
    EXPECT_EQ(readHost(onServer(QStringLiteral("big.bin"))), big);
}

TEST_F(SmbSharesTest, FilesOfManyPiecesArriveWholeInOrderAndWithTheirTime) {
    // More than two pieces of a copy and a tail, every word different, so that a piece lost,
    // sent twice or out of turn shows.
    QByteArray content((9 << 20) + 12345, Qt::Uninitialized);
    // Each 4-byte word comes from its own offset, so all words differ; (9 << 20) + 12345 leaves 1
    // byte after the last whole word, and the min writes only that one.
    for (qsizetype at = 0; at < content.size(); at += 4) {
        const quint32 word = quint32(at) * 2654435761u;
        std::memcpy(content.data() + at, &word,
                    size_t(std::min<qsizetype>(4, content.size() - at)));
    }
    const QDateTime time(QDate(2023, 1, 2), QTime(3, 4, 5, 250), QTimeZone::utc());
    writeHost(local(QStringLiteral("many.bin")), content, time);
    // An existing target, so the second pass writes beside it and then replaces it.
    writeHost(onServer(QStringLiteral("aside.bin")), "old");

    // Written in place into a new file, and aside then over an old one.
    for (const bool targetIsNew : {true, false}) {
        const QString name = targetIsNew ? QStringLiteral("new.bin") : QStringLiteral("aside.bin");
        SCOPED_TRACE(name.toStdString());
        CopyOptions options;
        options.targetIsNew = targetIsNew;
        qint64 last = 0;
        options.progress = [&](qint64 transferred, qint64 total) {
            // Progress must rise strictly and end at the file size, so no piece is repeated or
            // skipped.
            EXPECT_GT(transferred, last);
            EXPECT_EQ(total, content.size());
            last = transferred;
        };
        // Every piece is hashed in order, those the helper writes on its own connection too.
        FileHasher hash;
        options.hash = &hash;
        const QString target = m_base + QLatin1Char('\\') + name;
        const SystemError copied = m_fs->copyFile(QStringLiteral("C:\\many.bin"), target, options);
        ASSERT_FALSE(copied.failed()) << copied.text.toStdString();
        EXPECT_EQ(last, content.size());
        // The digest equals that of the source only if every piece was hashed once and in order.
        EXPECT_EQ(hash.digest(), fileHashOf(content));
        EXPECT_TRUE(readHost(onServer(name)) == content);
        DirectoryEntry entry;
        ASSERT_TRUE(m_fs->entryInfo(target, entry));
        EXPECT_EQ(entry.lastWriteMs, time.toMSecsSinceEpoch());
    }
    // Only the two targets remain: no piece written beside a copy is left over.
    EXPECT_EQ(QDir(onServer(QString())).entryList(QDir::Files),
              (QStringList{QStringLiteral("aside.bin"), QStringLiteral("new.bin")}));

    // Back to the host: the share is now the side read ahead.
    FileHasher back;
    CopyOptions hashed;
    hashed.hash = &back;
    ASSERT_FALSE(
        m_fs->copyFile(m_base + QStringLiteral("\\new.bin"), QStringLiteral("C:\\back.bin"), hashed)
            .failed());
    EXPECT_EQ(back.digest(), fileHashOf(content));
    EXPECT_TRUE(readHost(local(QStringLiteral("back.bin"))) == content);
    EXPECT_EQ(QFileInfo(local(QStringLiteral("back.bin"))).lastModified(), time);
}

} // namespace
} // namespace zembra

namespace zembra {
namespace {

// A Linux server cannot reach a path below its share longer than its own disk takes whole, and
// says "not found". Deep down, with the folders on the way there, that is one path the share
// cannot take ("file name too long", the failure of one file), never the answer of a share or a
// folder that is gone; a path within reach that is missing stays "not found".
TEST_F(SmbSharesTest, APathDeeperThanTheServerReachesIsTooLongNotMissing) {
    QFile source(local(QStringLiteral("s.txt")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("abc");
    source.close();
    QString path = m_base;
    // 22 folders of 200 letters, each a different letter from 'a' on, each with its backslash.
    for (int i = 0; i < 22; ++i) // 4,422 bytes below the test's folder
        path += QLatin1Char('\\') + QString(200, QLatin1Char('a' + i));
    const SystemError made = m_fs->createDirectoryTree(path);
    // The server may stop part way, so creation either succeeds or already reports the name as too
    // long.
    EXPECT_TRUE(!made.failed() || made.code == WinError::FilenameExcedRange) << made.code;
    const SystemError copied = m_fs->copyFile(QStringLiteral("C:\\s.txt"),
                                              path + QStringLiteral("\\c.txt"), CopyOptions{});
    EXPECT_EQ(copied.code, WinError::FilenameExcedRange) << copied.text.toStdString();
    // The fault lies with the target path, not the source.
    EXPECT_FALSE(copied.sourceSide);
    EXPECT_EQ(m_fs->replaceFileContent(path + QStringLiteral("\\r.txt"), "r").code,
              WinError::FilenameExcedRange);
    EXPECT_EQ(m_fs->listDirectory(path, [](const DirectoryEntry&) {}).code,
              WinError::FilenameExcedRange);

    const QString missing = m_base + QStringLiteral("\\nosuch");
    EXPECT_EQ(m_fs->listDirectory(missing, [](const DirectoryEntry&) {}).code,
              WinError::PathNotFound);
    // A missing folder within reach must give an error other than "name too long".
    EXPECT_NE(m_fs->copyFile(QStringLiteral("C:\\s.txt"), missing + QStringLiteral("\\c.txt"),
                             CopyOptions{})
                  .code,
              WinError::FilenameExcedRange);
}

} // namespace
} // namespace zembra
