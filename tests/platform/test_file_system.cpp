#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "tests/support/Fakes.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/FileLimit.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <ostream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Lets gtest print QString values in failure messages as quoted text instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace zembra {
namespace {

using test::FsOp;

// Converts narrow literals as UTF-8, so names such as "Grüße ✓.txt" keep their characters.
QString operator""_q(const char* text, std::size_t size) {
    return QString::fromUtf8(text, qsizetype(size));
}

// Content that differs at every offset, so a chunk copied twice or skipped shows.
QByteArray pattern(qsizetype size, quint32 seed = 1) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        // A linear congruential step, with the top byte of each state becoming the next byte, so
        // different seeds give different contents.
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

// The host side of the tests, reached without the file system under test.
class FileSystemTest : public ::testing::Test {
protected:
    // The file system under test as the platform holds it. In FaultyFileSystemTest this is the
    // fault injector itself.
    IFileSystem& fs() const { return *platform.platform().fileSystem; }
    // Host path of a Windows-style path, encoded for POSIX calls.
    QByteArray host(const QString& windowsPath) const {
        return QFile::encodeName(platform.host(windowsPath));
    }

    // The mode is set explicitly after writing, so the process umask does not decide it. A failed
    // ASSERT here only leaves the helper, not the test.
    void write(const QString& path, const QByteArray& bytes, mode_t mode = 0644) const {
        QFile file(platform.host(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        ASSERT_EQ(::chmod(host(path).constData(), mode), 0);
    }
    QByteArray read(const QString& path) const {
        QFile file(platform.host(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void mkdir(const QString& path, mode_t mode = 0755) const {
        ASSERT_TRUE(QDir().mkpath(platform.host(path))) << path.toStdString();
        ASSERT_EQ(::chmod(host(path).constData(), mode), 0);
    }
    // Sets the access time to 1000 s and the modification time as given, on a link itself rather
    // than on its target.
    void setTimes(const QString& path, timespec mtime) const {
        const timespec times[2] = {{1000, 0}, mtime};
        ASSERT_EQ(::utimensat(AT_FDCWD, host(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    // Uses lstat, so a link is described as a link and not as what it points to.
    struct stat statOf(const QString& path) const {
        struct stat st {};
        EXPECT_EQ(::lstat(host(path).constData(), &st), 0) << path.toStdString();
        return st;
    }
    bool exists(const QString& path) const {
        struct stat st {};
        return ::lstat(host(path).constData(), &st) == 0;
    }
    // What lies in a folder, by name, as the host lists it.
    QStringList names(const QString& folder) const {
        return QDir(platform.host(folder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

    test::TestPlatform platform;
};

// A dot name makes an entry hidden and a mode without write bits (0444, 0555) makes it read-only.
// Links add the reparse flag even when dangling. Missing paths, a path below a file and an
// unmapped drive all give INVALID_FILE_ATTRIBUTES.
TEST_F(FileSystemTest, AttributesFollowModeAndName) {
    write("C:\\plain.txt"_q, "x");
    write("C:\\locked.txt"_q, "x", 0444);
    write("C:\\.profile"_q, "x");
    mkdir("C:\\folder"_q);
    mkdir("C:\\.git"_q, 0555);
    // Relative link targets resolve inside the folder behind C:.
    ASSERT_EQ(::symlink("plain.txt", host("C:\\link.txt"_q).constData()), 0);
    ASSERT_EQ(::symlink("gone.txt", host("C:\\dangling.txt"_q).constData()), 0);
    struct Case {
        QString path;
        uint32_t attributes;
    };
    const Case cases[] = {
        {"C:\\plain.txt"_q, FILE_ATTRIBUTE_NORMAL},
        {"\\\\?\\C:\\plain.txt"_q, FILE_ATTRIBUTE_NORMAL},
        {"C:\\locked.txt"_q, FILE_ATTRIBUTE_READONLY},
        {"C:\\.profile"_q, FILE_ATTRIBUTE_HIDDEN},
        {"C:\\folder"_q, FILE_ATTRIBUTE_DIRECTORY},
        {"C:\\folder\\"_q, FILE_ATTRIBUTE_DIRECTORY},
        {"C:\\.git"_q, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
        {"C:\\"_q, FILE_ATTRIBUTE_DIRECTORY},
        {"C:\\link.txt"_q, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT},
        {"C:\\dangling.txt"_q, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT},
        {"C:\\missing.txt"_q, INVALID_FILE_ATTRIBUTES},
        {"C:\\plain.txt\\below"_q, INVALID_FILE_ATTRIBUTES},
        {"Q:\\unmapped"_q, INVALID_FILE_ATTRIBUTES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs().attributes(c.path), c.attributes) << c.path.toStdString();
}

// Setting READONLY clears every write bit, turning 0666 into 0444. Clearing it restores only the
// owner's write bit, giving 0644.
TEST_F(FileSystemTest, ReadOnlyIsTheWriteBits) {
    write("C:\\f.txt"_q, "x", 0666);
    EXPECT_FALSE(fs().setAttributes("C:\\f.txt"_q, FILE_ATTRIBUTE_READONLY).failed());
    EXPECT_EQ(statOf("C:\\f.txt"_q).st_mode & 07777, 0444u);
    EXPECT_EQ(fs().attributes("C:\\f.txt"_q), FILE_ATTRIBUTE_READONLY);
    // Clearing gives the owner back the write bit, and only the owner.
    EXPECT_FALSE(fs().setAttributes("C:\\f.txt"_q, FILE_ATTRIBUTE_HIDDEN).failed());
    EXPECT_EQ(statOf("C:\\f.txt"_q).st_mode & 07777, 0644u);
    EXPECT_EQ(fs().attributes("C:\\f.txt"_q), FILE_ATTRIBUTE_NORMAL);

    // A missing file on a mapped drive is FileNotFound, while the unmapped drive Q: gives
    // PathNotFound.
    EXPECT_EQ(fs().setAttributes("C:\\none.txt"_q, 0).code, WinError::FileNotFound);
    EXPECT_EQ(fs().setAttributes("Q:\\none.txt"_q, 0).code, WinError::PathNotFound);
}

TEST_F(FileSystemTest, ListingGivesEveryEntryOnceAsStatSeesIt) {
    mkdir("C:\\src"_q);
    write("C:\\src\\empty"_q, {});
    write("C:\\src\\big.bin"_q, pattern(100000));
    write("C:\\src\\.hidden"_q, "h", 0400);
    write("C:\\src\\Grüße ✓.txt"_q, "utf-8 name");
    write("C:\\src\\old.txt"_q, "before 1970");
    mkdir("C:\\src\\sub"_q);
    write("C:\\src\\sub\\inner.txt"_q, "not listed");
    ASSERT_EQ(::symlink("sub", host("C:\\src\\to-sub"_q).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", host("C:\\src\\dangling"_q).constData()), 0);
    // 1700000000 s and 987654321 ns should be listed in whole milliseconds as 1700000000987.
    setTimes("C:\\src\\big.bin"_q, {1700000000, 987654321});
    setTimes("C:\\src\\old.txt"_q, {-2, 500000000}); // 1.5 s before 1970

    QMap<QString, DirectoryEntry> seen;
    const SystemError error = fs().listDirectory("C:\\src"_q, [&](const DirectoryEntry& e) {
        EXPECT_FALSE(seen.contains(e.name)) << e.name.toStdString();
        seen.insert(e.name, e);
    });
    ASSERT_FALSE(error.failed()) << error.text.toStdString();
    // Every name the host lists appears, and the duplicate check in the callback ensures each
    // appears once. The contents of sub are not listed.
    EXPECT_EQ(seen.keys(), names("C:\\src"_q));

    EXPECT_EQ(seen["big.bin"_q].lastWriteMs, 1700000000987);
    // Seconds times 1000 plus nanoseconds divided by a million: -2000 + 500 = -1500, so pre-1970
    // times keep their sign.
    EXPECT_EQ(seen["old.txt"_q].lastWriteMs, -1500);
    // Mode 0400 and a dot name make .hidden both hidden and read-only.
    EXPECT_EQ(seen[".hidden"_q].attributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    // A link to a folder reports the directory flag plus the reparse flag. A dangling link reports
    // a plain file of size 0.
    EXPECT_EQ(seen["to-sub"_q].attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(seen["to-sub"_q].link, LinkKind::ToFolder);
    EXPECT_EQ(seen["dangling"_q].attributes, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(seen["dangling"_q].link, LinkKind::Dangling);
    EXPECT_EQ(seen["dangling"_q].size, 0);
    EXPECT_EQ(seen["big.bin"_q].link, LinkKind::None);
    // A folder reached through a link is the same folder.
    EXPECT_EQ(seen["to-sub"_q].inode, seen["sub"_q].inode);
    EXPECT_EQ(seen["to-sub"_q].device, seen["sub"_q].device);
    for (const DirectoryEntry& e : seen) {
        SCOPED_TRACE(e.name.toStdString());
        const QString path = "C:\\src\\"_q + e.name;
        struct stat st {};
        // stat follows links, so link entries are compared with their targets. The dangling link
        // fails stat and is checked only against entryInfo.
        if (::stat(host(path).constData(), &st) == 0) {
            EXPECT_EQ(e.size, S_ISDIR(st.st_mode) ? 0 : st.st_size);
            EXPECT_EQ(e.lastWriteMs,
                      qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
            EXPECT_EQ(e.isDirectory(), S_ISDIR(st.st_mode));
        }
        // A look-up of one entry says the same as the listing.
        DirectoryEntry one;
        ASSERT_TRUE(fs().entryInfo(path, one));
        EXPECT_EQ(one.name, e.name);
        EXPECT_EQ(one.attributes, e.attributes);
        EXPECT_EQ(one.size, e.size);
        EXPECT_EQ(one.lastWriteMs, e.lastWriteMs);
    }

    DirectoryEntry none;
    EXPECT_FALSE(fs().entryInfo("C:\\src\\missing"_q, none));
    const auto noVisit = [](const DirectoryEntry&) { ADD_FAILURE() << "visited"; };
    EXPECT_EQ(fs().listDirectory("C:\\missing"_q, noVisit).code, WinError::PathNotFound);
    // Listing a file is answered like listing a missing folder.
    EXPECT_EQ(fs().listDirectory("C:\\src\\empty"_q, noVisit).code, WinError::PathNotFound);
    EXPECT_EQ(fs().listDirectory("Q:\\"_q, noVisit).code, WinError::PathNotFound);
}

// A trailing backslash is accepted and an existing folder counts as success. A file in the way, or
// a path below it, fails without touching the file.
TEST_F(FileSystemTest, CreateDirectoryTreeMakesEveryMissingParent) {
    EXPECT_FALSE(fs().createDirectoryTree("C:\\a\\b\\c\\"_q).failed());
    EXPECT_TRUE(fs().directoryExists("C:\\a\\b\\c"_q));
    EXPECT_FALSE(fs().createDirectoryTree("C:\\a\\b"_q).failed()) << "an existing folder";

    write("C:\\a\\file"_q, "in the way");
    EXPECT_TRUE(fs().createDirectoryTree("C:\\a\\file"_q).failed());
    EXPECT_TRUE(fs().createDirectoryTree("C:\\a\\file\\below"_q).failed());
    EXPECT_EQ(read("C:\\a\\file"_q), "in the way");
    EXPECT_EQ(fs().createDirectoryTree("Q:\\x"_q).code, WinError::PathNotFound);
    // The single-level call still wants its parent.
    EXPECT_EQ(fs().createDirectory("C:\\x\\y"_q).code, WinError::PathNotFound);
}

// A tree with every kind of entry a deletion meets, and a link out of it that must not be
// followed.
class TreeRemovalTest : public FileSystemTest {
protected:
    // sub and deeper become 0555 only after their files are written, since a 0555 folder refuses
    // new entries. closed gets mode 0, so a non-root user can neither list nor enter it.
    void SetUp() override {
        mkdir("C:\\outside"_q);
        write("C:\\outside\\keep.txt"_q, "keep");
        mkdir("C:\\tree\\sub\\deeper"_q);
        write("C:\\tree\\a.txt"_q, "a");
        write("C:\\tree\\readonly.txt"_q, "r", 0444);
        write("C:\\tree\\sub\\deeper\\b.txt"_q, "b", 0444);
        // An absolute link from the tree to C:\outside, whose keep.txt must survive every removal.
        ASSERT_EQ(::symlink(host("C:\\outside"_q).constData(),
                            host("C:\\tree\\sub\\out-link"_q).constData()),
                  0);
        mkdir("C:\\tree\\closed"_q);
        write("C:\\tree\\closed\\c.txt"_q, "c");
        ASSERT_EQ(::chmod(host("C:\\tree\\sub\\deeper"_q).constData(), 0555), 0);
        ASSERT_EQ(::chmod(host("C:\\tree\\sub"_q).constData(), 0555), 0);
        ASSERT_EQ(::chmod(host("C:\\tree\\closed"_q).constData(), 0), 0);
    }
};

TEST_F(TreeRemovalTest, ForceDeleteTakesReadOnlyContentAndNeverFollowsLinks) {
    const SystemError error = fs().forceDelete("C:\\tree"_q);
    EXPECT_FALSE(error.failed()) << error.text.toStdString();
    EXPECT_FALSE(exists("C:\\tree"_q));
    EXPECT_EQ(read("C:\\outside\\keep.txt"_q), "keep");

    // A link given itself goes, and only the link.
    ASSERT_EQ(::symlink(host("C:\\outside"_q).constData(), host("C:\\link"_q).constData()), 0);
    // removeDirectoryTree refuses a link given as the root, while forceDelete removes just the
    // link and leaves its target alone.
    EXPECT_TRUE(fs().removeDirectoryTree("C:\\link"_q).failed());
    EXPECT_FALSE(fs().forceDelete("C:\\link"_q).failed());
    EXPECT_FALSE(exists("C:\\link"_q));
    EXPECT_EQ(read("C:\\outside\\keep.txt"_q), "keep");

    write("C:\\single.txt"_q, "x", 0444);
    EXPECT_FALSE(fs().forceDelete("C:\\single.txt"_q).failed());
    EXPECT_FALSE(exists("C:\\single.txt"_q));
    // Deleting the same file a second time reports FileNotFound.
    EXPECT_EQ(fs().forceDelete("C:\\single.txt"_q).code, WinError::FileNotFound);
}

// Keeps a file from being removed, even by root, while it lives.
class ImmutableFile {
public:
    // Reads the inode flags and adds FS_IMMUTABLE_FL. m_set records whether that worked, which
    // needs privilege and a file system that supports the flag.
    explicit ImmutableFile(const QByteArray& path)
        : m_fd(::open(path.constData(), O_RDONLY | O_CLOEXEC)) {
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &m_flags) == 0) {
            int on = m_flags | FS_IMMUTABLE_FL;
            m_set = ::ioctl(m_fd, FS_IOC_SETFLAGS, &on) == 0;
        }
    }
    // Puts back the original flags only when they were changed, so the tree can be removed
    // afterwards.
    ~ImmutableFile() {
        if (m_set)
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool set() const { return m_set; }

private:
    int m_fd = -1;
    int m_flags = 0;
    bool m_set = false;
};

TEST_F(TreeRemovalTest, RemoveDirectoryTreeGoesOnPastAFailure) {
    // The file that cannot go: in a read-only folder for a user, immutable for root, whom
    // permissions do not stop.
    SystemError error;
    // Root ignores permissions, so a read-only folder alone would not stop the removal. The
    // immutable flag does that instead and must stay set while removeDirectoryTree runs, hence the
    // scope.
    if (::geteuid() == 0) {
        const ImmutableFile stuck(host("C:\\tree\\sub\\deeper\\b.txt"_q));
        if (!stuck.set())
            GTEST_SKIP() << "this file system has no immutable files";
        error = fs().removeDirectoryTree("C:\\tree"_q);
    } else {
        error = fs().removeDirectoryTree("C:\\tree"_q);
    }
    // The failure is reported as AccessDenied, yet a.txt and readonly.txt are gone, so the removal
    // went on past it.
    EXPECT_EQ(error.code, WinError::AccessDenied);
    EXPECT_TRUE(exists("C:\\tree\\sub\\deeper\\b.txt"_q));
    EXPECT_FALSE(exists("C:\\tree\\a.txt"_q));
    EXPECT_FALSE(exists("C:\\tree\\readonly.txt"_q));
    EXPECT_EQ(read("C:\\outside\\keep.txt"_q), "keep");
    // What is left goes the forced way.
    EXPECT_FALSE(fs().forceDelete("C:\\tree"_q).failed());
    EXPECT_FALSE(exists("C:\\tree"_q));
}

TEST_F(FileSystemTest, RemoveDirectoryWantsAnEmptyFolder) {
    mkdir("C:\\full"_q);
    write("C:\\full\\x"_q, "x");
    EXPECT_EQ(fs().removeDirectory("C:\\full"_q).code, WinError::DirNotEmpty);
    ASSERT_FALSE(fs().deleteFile("C:\\full\\x"_q).failed());
    EXPECT_FALSE(fs().removeDirectory("C:\\full"_q).failed());
    EXPECT_FALSE(exists("C:\\full"_q));
}

// Member pointers let every case run the same checks. A plain rename would replace both the target
// file and the empty dir-to, and the layer must refuse these with AlreadyExists.
TEST_F(FileSystemTest, MovesNeverReplaceAnExistingTarget) {
    write("C:\\from.txt"_q, "from");
    write("C:\\to.txt"_q, "to");
    mkdir("C:\\dir-from"_q);
    write("C:\\dir-from\\x"_q, "x");
    mkdir("C:\\dir-to"_q); // empty: a plain rename would replace it
    struct Case {
        const char* what;
        SystemError (IFileSystem::*move)(const QString&, const QString&);
        QString from;
        QString to;
    };
    const Case cases[] = {
        {"file onto file", &IFileSystem::moveFile, "C:\\from.txt"_q, "C:\\to.txt"_q},
        {"file onto folder", &IFileSystem::moveFile, "C:\\from.txt"_q, "C:\\dir-to"_q},
        {"folder onto empty folder", &IFileSystem::moveDirectory, "C:\\dir-from"_q, "C:\\dir-to"_q},
        {"folder onto file", &IFileSystem::moveDirectory, "C:\\dir-from"_q, "C:\\to.txt"_q},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((fs().*c.move)(c.from, c.to).code, WinError::AlreadyExists);
        EXPECT_EQ(read("C:\\from.txt"_q), "from");
        EXPECT_EQ(read("C:\\to.txt"_q), "to");
        EXPECT_EQ(read("C:\\dir-from\\x"_q), "x");
        // dir-to stays empty in every case.
        EXPECT_EQ(names("C:\\dir-to"_q), QStringList());
    }
}

TEST_F(FileSystemTest, MovesWithinTheDrive) {
    write("C:\\a.txt"_q, "a");
    mkdir("C:\\folder\\sub"_q);
    write("C:\\folder\\sub\\b.txt"_q, "b");

    // The target differs only in case, which the host treats as another name. The content arrives
    // as A.TXT and a.txt is gone.
    EXPECT_FALSE(fs().moveFile("C:\\a.txt"_q, "C:\\folder\\A.TXT"_q).failed());
    EXPECT_EQ(read("C:\\folder\\A.TXT"_q), "a");
    EXPECT_FALSE(exists("C:\\a.txt"_q));
    // The parents of a folder's new place are made on the way.
    EXPECT_FALSE(fs().moveDirectory("C:\\folder"_q, "C:\\new\\parents\\folder"_q).failed());
    EXPECT_EQ(read("C:\\new\\parents\\folder\\sub\\b.txt"_q), "b");
    EXPECT_FALSE(exists("C:\\folder"_q));

    EXPECT_EQ(fs().moveFile("C:\\gone.txt"_q, "C:\\x.txt"_q).code, WinError::FileNotFound);
    // Unlike a folder's new place, a file's missing target folder is not created and gives
    // PathNotFound.
    EXPECT_EQ(fs().moveFile("C:\\new\\parents\\folder\\A.TXT"_q, "C:\\no\\x.txt"_q).code,
              WinError::PathNotFound);
    EXPECT_EQ(fs().moveDirectory("C:\\gone"_q, "C:\\y"_q).code, WinError::FileNotFound);
    EXPECT_FALSE(exists("C:\\y"_q));
}

// E: on a file system of its own (tmpfs), where rename cannot go: moves copy and delete, and
// copies cannot use copy_file_range between the two.
class OtherFileSystemTest : public FileSystemTest {
protected:
    // Skips unless /dev/shm lies on a different device from the platform root. Otherwise E: maps
    // onto a temporary folder there.
    void SetUp() override {
        struct stat shm {
        }, root{};
        if (!m_other.isValid() ||
            ::stat(QFile::encodeName(m_other.path()).constData(), &shm) != 0 ||
            ::stat(QFile::encodeName(platform.root()).constData(), &root) != 0 ||
            shm.st_dev == root.st_dev)
            GTEST_SKIP() << "no second file system at /dev/shm";
        // The new table replaces the platform's mapping, so C: has to be listed again.
        platform.platform().drives =
            DriveTable({{QLatin1Char('C'), platform.root()}, {QLatin1Char('E'), m_other.path()}});
    }

    // Read-only folders moved there would stop the temporary folder's own clean-up.
    void TearDown() override { fs().forceDelete("E:\\"_q); }

    // QTemporaryDir replaces XXXXXX with a unique suffix.
    QTemporaryDir m_other{QStringLiteral("/dev/shm/zembra-fs-XXXXXX")};
};

TEST_F(OtherFileSystemTest, MovesCopyThenDelete) {
    // 3 MiB of patterned data, so a lost or repeated chunk in the copy would show.
    const QByteArray content = pattern(3 << 20);
    write("C:\\file.bin"_q, content, 0640);
    setTimes("C:\\file.bin"_q, {1600000000, 123456789});
    mkdir("C:\\tree\\sub"_q);
    write("C:\\tree\\sub\\x.txt"_q, "x", 0444);
    ASSERT_EQ(::symlink("sub/x.txt", host("C:\\tree\\link"_q).constData()), 0);
    ASSERT_EQ(::chmod(host("C:\\tree\\sub"_q).constData(), 0555), 0);
    // The folder time is set last, because creating x.txt inside sub would have changed it.
    setTimes("C:\\tree\\sub"_q, {1500000000, 5});

    ASSERT_FALSE(fs().moveFile("C:\\file.bin"_q, "E:\\file.bin"_q).failed());
    EXPECT_FALSE(exists("C:\\file.bin"_q));
    EXPECT_EQ(read("E:\\file.bin"_q), content);
    EXPECT_EQ(statOf("E:\\file.bin"_q).st_mode & 07777, 0640u);
    // The nanosecond part of the time must survive the move, not just the seconds.
    EXPECT_EQ(statOf("E:\\file.bin"_q).st_mtim.tv_nsec, 123456789);

    const SystemError error = fs().moveDirectory("C:\\tree"_q, "E:\\new\\tree"_q);
    ASSERT_FALSE(error.failed()) << error.text.toStdString();
    EXPECT_FALSE(exists("C:\\tree"_q));
    EXPECT_EQ(read("E:\\new\\tree\\sub\\x.txt"_q), "x");
    // Read through the link to show it still resolves. The next check shows it was recreated as a
    // link, not copied as a file.
    EXPECT_EQ(read("E:\\new\\tree\\link"_q), "x");
    EXPECT_TRUE(S_ISLNK(statOf("E:\\new\\tree\\link"_q).st_mode));
    EXPECT_EQ(statOf("E:\\new\\tree\\sub"_q).st_mode & 07777, 0555u);
    EXPECT_EQ(statOf("E:\\new\\tree\\sub"_q).st_mtim.tv_sec, 1500000000);

    write("C:\\second.bin"_q, "second");
    // A move onto an existing target across file systems is refused too, and neither side changes.
    EXPECT_EQ(fs().moveFile("C:\\second.bin"_q, "E:\\file.bin"_q).code, WinError::AlreadyExists);
    EXPECT_EQ(read("C:\\second.bin"_q), "second");
    EXPECT_EQ(read("E:\\file.bin"_q), content);
    mkdir("C:\\tree"_q);
    EXPECT_EQ(fs().moveDirectory("C:\\tree"_q, "E:\\new\\tree"_q).code, WinError::AlreadyExists);
    EXPECT_TRUE(exists("C:\\tree"_q));
    EXPECT_EQ(read("E:\\new\\tree\\sub\\x.txt"_q), "x");
}

TEST_F(OtherFileSystemTest, CopyFallsBackToReadAndWrite) {
    // A size a little past 8 MiB that ends on no power-of-two boundary. The last progress report
    // must still equal the full size.
    const QByteArray content = pattern((8 << 20) + 4097);
    write("C:\\big.bin"_q, content);
    qint64 last = 0;
    CopyOptions options;
    options.progress = [&](qint64 done, qint64) { last = done; };
    ASSERT_FALSE(fs().copyFile("C:\\big.bin"_q, "E:\\big.bin"_q, options).failed());
    EXPECT_EQ(read("E:\\big.bin"_q), content);
    EXPECT_EQ(last, content.size());
}

// What every copy must leave: the target's folder holds the target and no temporary file.
class CopyTest : public FileSystemTest {
protected:
    // The folder every copy in these tests writes into.
    void SetUp() override { mkdir("C:\\dst"_q); }
    // A name ending in zembra-part is a temporary copy. None may remain after success, failure or
    // cancel.
    void expectNoPartLeft() const {
        for (const QString& name : names("C:\\dst"_q))
            EXPECT_FALSE(name.endsWith("zembra-part"_q)) << name.toStdString();
    }
};

TEST_F(CopyTest, KeepsModeAndTimeAndReplacesAReadOnlyTarget) {
    struct Case {
        qsizetype size;
        bool noBuffering;
    };
    const Case cases[] = {
        {0, false}, {1, false}, {(8 << 20) * 2 + 1, false}, {(8 << 20) + 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.noBuffering ? " unbuffered" : ""));
        const QByteArray content = pattern(c.size, quint32(c.size));
        write("C:\\src.bin"_q, content, 0640);
        setTimes("C:\\src.bin"_q, {1700000001, 999999999});
        // The old target is read-only, to check that it is replaced anyway.
        write("C:\\dst\\dst.bin"_q, "the old version", 0444);

        QList<std::pair<qint64, qint64>> progress;
        CopyOptions options;
        options.noBuffering = c.noBuffering;
        options.progress = [&](qint64 done, qint64 total) { progress.append({done, total}); };
        const SystemError error = fs().copyFile("C:\\src.bin"_q, "C:\\dst\\dst.bin"_q, options);
        ASSERT_FALSE(error.failed()) << error.text.toStdString();

        EXPECT_EQ(read("C:\\dst\\dst.bin"_q), content);
        const struct stat st = statOf("C:\\dst\\dst.bin"_q);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1700000001);
        EXPECT_EQ(st.st_mtim.tv_nsec, 999999999);
        ASSERT_FALSE(progress.isEmpty());
        // The last report has done equal to total, which is (0, 0) for an empty file.
        EXPECT_EQ(progress.last(), std::make_pair(qint64(c.size), qint64(c.size)));
        // Progress rises strictly, so no amount is reported twice.
        for (qsizetype i = 1; i < progress.size(); ++i)
            EXPECT_LT(progress[i - 1].first, progress[i].first);
        expectNoPartLeft();
    }
}

// A copy given a hash feeds it every byte it moves, in order, whatever the size (nothing, one
// piece, several, and a size the kernel copy would have taken); the hash refusing the bytes
// fails the copy as a data error and leaves the old target as it was, with no part file.
TEST_F(CopyTest, AHashedCopyHashesTheBytesItMovesAndCanRefuseThem) {
    // Sizes 0, 5, 512 KiB plus 3 and 8 MiB plus 1.
    for (const int size : {0, 5, (512 << 10) + 3, (8 << 20) + 1}) {
        SCOPED_TRACE(size);
        const QByteArray content = pattern(size, quint32(size) + 7);
        write("C:\\src.bin"_q, content);
        write("C:\\dst\\dst.bin"_q, "the old version");
        // A fresh hasher is unfed. After the copy its length is the byte count and its digest
        // equals fileHashOf over the whole content.
        FileHasher hash;
        EXPECT_FALSE(hash.fed());
        CopyOptions options;
        options.hash = &hash;
        ASSERT_FALSE(fs().copyFile("C:\\src.bin"_q, "C:\\dst\\dst.bin"_q, options).failed());
        EXPECT_EQ(read("C:\\dst\\dst.bin"_q), content);
        EXPECT_TRUE(hash.fed());
        EXPECT_EQ(hash.length(), size);
        EXPECT_EQ(hash.digest(), fileHashOf(content));

        write("C:\\dst\\dst.bin"_q, "the old version");
        const FileHash wrong = fileHashOf("something else");
        // accept compares the digest with that of other content, so it always refuses. The copy
        // then reports Crc on the source side and keeps the old target.
        hash.accept = [&](const FileHasher& got) { return got.digest() == wrong; };
        const SystemError refused = fs().copyFile("C:\\src.bin"_q, "C:\\dst\\dst.bin"_q, options);
        EXPECT_EQ(refused.code, WinError::Crc);
        EXPECT_TRUE(refused.sourceSide);
        EXPECT_EQ(read("C:\\dst\\dst.bin"_q), "the old version");
        expectNoPartLeft();
    }
    // The hash's own text form reads back, and nothing else does.
    const FileHash h = fileHashOf("x");
    FileHash back;
    EXPECT_TRUE(FileHash::fromHex(h.hex(), back));
    EXPECT_EQ(back, h);
    // Rejected forms: empty, one digit short, upper case, one digit too many, and non-hex
    // characters. Only the exact lowercase 32-digit form hex() gives reads back.
    for (const QString& bad : {QString(), h.hex().left(31), h.hex().toUpper(), h.hex() + u'0',
                               QString(32, QLatin1Char('g'))})
        EXPECT_FALSE(FileHash::fromHex(bad, back)) << bad.toStdString();
}

// The temporary name must still be a name the file system takes (255 bytes at most, cut
// between characters), and a read-only leftover of an interrupted copy is no obstacle.
TEST_F(CopyTest, ATargetNameNearTheLimitCopies) {
    // 240 ASCII bytes plus seven ü of two UTF-8 bytes each make 254 bytes, so no suffix fits
    // unless the name is shortened.
    const QString a240(240, QLatin1Char('a'));
    const QString target = "C:\\dst\\"_q + a240 + QString(7, QChar(0xFC)); // 254 bytes
    // A read-only leftover under the shortened name (240 a's, one ü, .zembra-part). The copy must
    // get past it, and expectNoPartLeft shows it is gone afterwards.
    write("C:\\dst\\"_q + a240 + QChar(0xFC) + ".zembra-part"_q, "leftover", 0444);
    write("C:\\src.bin"_q, "content");
    const SystemError error = fs().copyFile("C:\\src.bin"_q, target, {});
    EXPECT_FALSE(error.failed()) << error.text.toStdString();
    EXPECT_EQ(read(target), "content");
    expectNoPartLeft();
}

TEST_F(CopyTest, FailuresSayWhatIsMissing) {
    write("C:\\src.bin"_q, "x");
    mkdir("C:\\folder"_q);
    struct Case {
        QString from;
        QString to;
        int code;
        bool sourceSide;
        bool opens; // the source opened, so the target was reached
    };
    // A missing target folder is blamed on the target after the source opened. An unmapped target
    // drive fails before the source is opened. A folder as source is AccessDenied on the source
    // side.
    const Case cases[] = {
        {"C:\\missing.bin"_q, "C:\\dst\\x"_q, WinError::FileNotFound, true, false},
        {"C:\\src.bin"_q, "C:\\dst\\no-folder\\x"_q, WinError::PathNotFound, false, true},
        {"C:\\src.bin"_q, "Q:\\x"_q, WinError::PathNotFound, false, false},
        {"Q:\\src.bin"_q, "C:\\dst\\x"_q, WinError::PathNotFound, true, false},
        {"C:\\folder"_q, "C:\\dst\\x"_q, WinError::AccessDenied, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toStdString() + " -> " + c.to.toStdString());
        qint64 opened = -1;
        CopyOptions options;
        // Receives the source size. src.bin is one byte, so 1 shows the source was opened and -1
        // that it never was.
        options.sourceOpened = [&](qint64 size) { opened = size; };
        const SystemError error = fs().copyFile(c.from, c.to, options);
        EXPECT_EQ(error.code, c.code);
        EXPECT_FALSE(error.text.isEmpty());
        EXPECT_EQ(error.sourceSide, c.sourceSide);
        EXPECT_EQ(opened, c.opens ? 1 : -1);
    }
    // No failed case leaves anything in dst.
    EXPECT_EQ(names("C:\\dst"_q), QStringList());
}

TEST_F(CopyTest, CancelHalfWayKeepsTheOldTarget) {
    const QByteArray content = pattern(40 << 20);
    write("C:\\src.bin"_q, content);
    write("C:\\dst\\dst.bin"_q, "the old version");
    std::atomic<int32_t> cancel{0};
    int callsAfterCancel = 0;
    CopyOptions options;
    options.cancel = &cancel;
    // Sets cancel once half the file is done. callsAfterCancel must stay 0, so no progress is
    // reported after the flag is set.
    options.progress = [&](qint64 done, qint64 total) {
        if (cancel != 0)
            ++callsAfterCancel;
        if (done >= total / 2)
            cancel = 1;
    };
    const SystemError error = fs().copyFile("C:\\src.bin"_q, "C:\\dst\\dst.bin"_q, options);
    EXPECT_EQ(error.code, WinError::RequestAborted);
    EXPECT_EQ(error.text, "The request was aborted."_q);
    EXPECT_EQ(callsAfterCancel, 0);
    EXPECT_EQ(read("C:\\dst\\dst.bin"_q), "the old version");
    // Only the old target remains, and the partial copy has been removed.
    EXPECT_EQ(names("C:\\dst"_q), QStringList{"dst.bin"_q});
}

// Into a folder the run made, a copy is written in place: it keeps mode and time like any copy;
// a target there after all is replaced as usual; a cancelled or failed copy leaves nothing
// under the target's name.
TEST_F(CopyTest, ANewTargetIsWrittenInPlace) {
    write("C:\\src.bin"_q, "content", 0640);
    setTimes("C:\\src.bin"_q, {1700000001, 0});
    CopyOptions options;
    // Marks the target's folder as made by this run, so the copy is written under the target's own
    // name.
    options.targetIsNew = true;
    ASSERT_FALSE(fs().copyFile("C:\\src.bin"_q, "C:\\dst\\new.bin"_q, options).failed());
    EXPECT_EQ(read("C:\\dst\\new.bin"_q), "content");
    EXPECT_EQ(statOf("C:\\dst\\new.bin"_q).st_mode & 07777, 0640u);
    EXPECT_EQ(statOf("C:\\dst\\new.bin"_q).st_mtim.tv_sec, 1700000001);

    // A read-only target that is there after all is still replaced.
    write("C:\\dst\\old.bin"_q, "the old version", 0444);
    ASSERT_FALSE(fs().copyFile("C:\\src.bin"_q, "C:\\dst\\old.bin"_q, options).failed());
    EXPECT_EQ(read("C:\\dst\\old.bin"_q), "content");
    expectNoPartLeft();

    write("C:\\big.bin"_q, pattern(8 << 20));
    std::atomic<int32_t> cancel{0};
    options.cancel = &cancel;
    options.progress = [&](qint64 done, qint64 total) {
        if (done >= total / 2)
            cancel = 1;
    };
    EXPECT_EQ(fs().copyFile("C:\\big.bin"_q, "C:\\dst\\big.bin"_q, options).code,
              WinError::RequestAborted);
    options.cancel = nullptr;
    options.progress = {};
    {
        // The limit applies to files written while it is in scope, so the 8 MiB copy fails
        // part-way. That copy must not leave full.bin behind either.
        test::FileSizeLimit limit(1 << 20);
        EXPECT_TRUE(fs().copyFile("C:\\big.bin"_q, "C:\\dst\\full.bin"_q, options).failed());
    }
    // The cancelled big.bin and the failed full.bin both left nothing.
    EXPECT_EQ(names("C:\\dst"_q), (QStringList{"new.bin"_q, "old.bin"_q}));
}

TEST_F(CopyTest, AFullDiskKeepsTheOldTarget) {
    write("C:\\src.bin"_q, pattern(4 << 20));
    write("C:\\dst\\dst.bin"_q, "the old version");
    SystemError error;
    {
        // A 4 MiB copy under a 1 MiB limit fails on the target side, and only the old target
        // remains.
        test::FileSizeLimit limit(1 << 20);
        error = fs().copyFile("C:\\src.bin"_q, "C:\\dst\\dst.bin"_q, {});
    }
    EXPECT_TRUE(error.failed());
    EXPECT_FALSE(error.sourceSide);
    EXPECT_FALSE(error.text.isEmpty());
    EXPECT_EQ(read("C:\\dst\\dst.bin"_q), "the old version");
    EXPECT_EQ(names("C:\\dst"_q), QStringList{"dst.bin"_q});
}

// Another holder of the source, through a descriptor of its own (locks of one open file
// description do not conflict with themselves, whoever holds them).
TEST_F(CopyTest, ASourceLockedForWritingFailsWithLockViolation) {
    write("C:\\src.bin"_q, "being written");
    struct Case {
        const char* what;
        bool (*lock)(int fd);
        bool blocks;
    };
    // An exclusive flock and an OFD write lock, even one covering just bytes 4 and 5, block the
    // copy. A shared flock and an OFD read lock do not.
    const Case cases[] = {
        {"flock exclusive", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }, true},
        {"flock shared", [](int fd) { return ::flock(fd, LOCK_SH | LOCK_NB) == 0; }, false},
        {"OFD write lock",
         [](int fd) {
             struct flock lock {};
             lock.l_type = F_WRLCK;
             lock.l_whence = SEEK_SET;
             // Bytes 4 and 5 only.
             lock.l_start = 4;
             lock.l_len = 2;
             return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
         },
         true},
        {"OFD read lock",
         [](int fd) {
             struct flock lock {};
             lock.l_type = F_RDLCK;
             lock.l_whence = SEEK_SET;
             // l_start and l_len stay 0, which covers the whole file up to its end.
             return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate open file description, opened read-write so a write lock can be taken on it.
        const int holder = ::open(host("C:\\src.bin"_q).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_TRUE(c.lock(holder));
        const SystemError error = fs().copyFile("C:\\src.bin"_q, "C:\\dst\\dst.bin"_q, {});
        ::close(holder);
        if (c.blocks) {
            EXPECT_EQ(error.code, WinError::LockViolation);
            EXPECT_TRUE(error.sourceSide);
            EXPECT_EQ(error.text, systemError(WinError::LockViolation).text);
            // A blocked copy creates no target.
            EXPECT_FALSE(exists("C:\\dst\\dst.bin"_q));
        } else {
            EXPECT_FALSE(error.failed()) << error.text.toStdString();
            EXPECT_EQ(read("C:\\dst\\dst.bin"_q), "being written");
        }
        expectNoPartLeft();
        ::unlink(host("C:\\dst\\dst.bin"_q).constData());
    }
    // Released, the file copies.
    EXPECT_FALSE(fs().copyFile("C:\\src.bin"_q, "C:\\dst\\dst.bin"_q, {}).failed());
}

TEST_F(FileSystemTest, PathsLongerThanWindowsAllowsWorkEndToEnd) {
    QString folder = "\\\\?\\C:\\long"_q;
    for (int i = 0; folder.size() < 300; ++i)
        folder += QStringLiteral("\\folder number %1 with a long name").arg(i);
    const QString file = folder + "\\file.txt"_q;
    write("C:\\src.txt"_q, "content");

    ASSERT_FALSE(fs().createDirectoryTree(folder).failed());
    ASSERT_FALSE(fs().copyFile("C:\\src.txt"_q, file, {}).failed());
    EXPECT_TRUE(fs().fileExists(file));
    QStringList listed;
    ASSERT_FALSE(
        fs().listDirectory(folder, [&](const DirectoryEntry& e) { listed << e.name; }).failed());
    EXPECT_EQ(listed, QStringList{"file.txt"_q});
    QByteArray back;
    EXPECT_FALSE(fs().readWholeFile(file, back).failed());
    EXPECT_EQ(back, "content");
    EXPECT_FALSE(fs().forceDelete("\\\\?\\C:\\long"_q).failed());
    EXPECT_FALSE(exists("C:\\long"_q));
}

TEST_F(FileSystemTest, FlushFindsTheNearestExistingFolder) {
    // A path not made yet succeeds by flushing its nearest existing folder. An unmapped drive is
    // PathNotFound.
    EXPECT_FALSE(fs().flushFileSystem("C:\\not\\yet\\there.txt"_q).failed());
    EXPECT_EQ(fs().flushFileSystem("Q:\\x"_q).code, WinError::PathNotFound);
}

// The fault injector, as tests of the job code use it.
class FaultyFileSystemTest : public FileSystemTest {
protected:
    void SetUp() override {
        mkdir("C:\\e"_q);
        // E: maps onto the folder e inside C:'s root, so the same files are also reachable under
        // C:\e.
        platform.platform().drives = DriveTable(
            {{QLatin1Char('C'), platform.root()}, {QLatin1Char('E'), platform.root() + "/e"_q}});
    }
    test::FaultyFileSystem& faults() { return platform.faults(); }
};

TEST_F(FaultyFileSystemTest, FailsAGivenNumberOfTimesUnderItsPrefix) {
    // Two NotReady failures for CreateDirectoryTree on paths under E:\Backup.
    faults().failTimes(FsOp::CreateDirectoryTree, "E:\\Backup"_q, WinError::NotReady, 2);
    EXPECT_EQ(&fs(), &faults()) << "installed in front of the platform's file system";
    EXPECT_EQ(&platform.faults(), &faults()) << "once";

    // Backup2 begins with the same characters but is not below Backup, so prefixes match whole
    // path components.
    EXPECT_FALSE(fs().createDirectoryTree("E:\\Backup2"_q).failed()) << "another folder";
    EXPECT_FALSE(fs().createDirectory("E:\\Backup"_q).failed()) << "another operation";
    const SystemError first = fs().createDirectoryTree("\\\\?\\e:\\BACKUP\\job"_q);
    EXPECT_EQ(first.code, WinError::NotReady);
    EXPECT_EQ(first.text, systemError(WinError::NotReady).text);
    EXPECT_EQ(fs().createDirectoryTree("E:\\Backup"_q).code, WinError::NotReady);
    // The third call under the prefix succeeds because both failures are used up.
    EXPECT_FALSE(fs().createDirectoryTree("E:\\Backup\\job"_q).failed());
    EXPECT_TRUE(exists("E:\\Backup\\job"_q));

    // Four CreateDirectoryTree calls with two of them failed. All counts the createDirectory call
    // too, for five.
    EXPECT_EQ(faults().calls(FsOp::CreateDirectoryTree), 4);
    EXPECT_EQ(faults().injected(FsOp::CreateDirectoryTree), 2);
    EXPECT_EQ(faults().calls(FsOp::All), 5);
}

TEST_F(FaultyFileSystemTest, ACopyFailsWhenEitherPathIsUnderThePrefix) {
    write("C:\\src.txt"_q, "x");
    // Every operation touching E: fails with DiskFull and this text, on every call.
    faults().failAlways(FsOp::All, "E:\\"_q, WinError::DiskFull, "Disk full."_q);
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(fs().copyFile("C:\\src.txt"_q, "E:\\dst.txt"_q, {}).text, "Disk full."_q);
    // A source under the prefix is enough to fail a move.
    EXPECT_EQ(fs().moveFile("E:\\a"_q, "C:\\b"_q).code, WinError::DiskFull);
    EXPECT_FALSE(fs().copyFile("C:\\src.txt"_q, "C:\\dst.txt"_q, {}).failed());
    // Queries are not operations that fail: they still tell the truth.
    EXPECT_TRUE(fs().directoryExists("E:\\"_q));
    // Three injected copies: the C: to C: copy matched no rule and is not counted.
    EXPECT_EQ(faults().injected(FsOp::CopyFile), 3);

    // A failure caused by the target's path is not on the source side.
    EXPECT_FALSE(fs().copyFile("C:\\src.txt"_q, "E:\\dst.txt"_q, {}).sourceSide);
    // A rule on the source alone makes the source's side fail.
    faults().failAlways(FsOp::CopyFile, "C:\\src.txt"_q, WinError::ReadFault);
    EXPECT_TRUE(fs().copyFile("C:\\src.txt"_q, "C:\\dst.txt"_q, {}).sourceSide);

    // Removes every rule, so the copy to E: goes through again.
    faults().clear();
    EXPECT_FALSE(fs().copyFile("C:\\src.txt"_q, "E:\\dst.txt"_q, {}).failed());
}

TEST_F(FaultyFileSystemTest, AnUnpluggedDriveIsNotThereUntilPluggedBackIn) {
    mkdir("C:\\e\\Backup"_q);
    write("C:\\e\\Backup\\f.txt"_q, "f");
    mkdir("C:\\media"_q);
    const auto list = [&](const QString& path, QStringList* seen) {
        return fs().listDirectory(path, [&](const DirectoryEntry& e) { *seen << e.name; });
    };

    // Unplugged prefixes hide everything below them from queries and listings, matched without
    // regard to case, and operations there give PathNotFound.
    faults().unplug("E:\\"_q);
    faults().unplug("C:\\media"_q);
    EXPECT_FALSE(fs().directoryExists("E:\\Backup"_q));
    EXPECT_FALSE(fs().fileExists("e:\\backup\\F.TXT"_q));
    EXPECT_EQ(fs().attributes("E:\\Backup"_q), INVALID_FILE_ATTRIBUTES);
    DirectoryEntry entry;
    EXPECT_FALSE(fs().entryInfo("E:\\Backup\\f.txt"_q, entry));
    QStringList seen;
    EXPECT_EQ(list("E:\\Backup"_q, &seen).code, WinError::PathNotFound);
    EXPECT_EQ(fs().deleteFile("E:\\Backup\\f.txt"_q).code, WinError::PathNotFound);
    // Listing C: omits the unplugged media but keeps e, since unplugging E: hides the drive by its
    // letter and not the host folder behind it.
    ASSERT_FALSE(list("C:\\"_q, &seen).failed());
    EXPECT_FALSE(seen.contains("media"_q));
    EXPECT_TRUE(seen.contains("e"_q)) << "the folder behind E: is no prefix of C:";

    // Plugging E: back in without a trailing backslash restores what was unplugged as E:\, while
    // media stays hidden.
    faults().plugBackIn("E:"_q);
    EXPECT_TRUE(fs().fileExists("E:\\Backup\\f.txt"_q));
    seen.clear();
    ASSERT_FALSE(list("E:\\Backup"_q, &seen).failed());
    EXPECT_EQ(seen, QStringList{"f.txt"_q});
    EXPECT_FALSE(fs().directoryExists("C:\\media"_q)) << "still unplugged";
}

} // namespace
} // namespace zembra
