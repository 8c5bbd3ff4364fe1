#include "platform/FileLock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace zembra::test {
namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One holder at a time, another handle of this process included; the holder's content can be
// replaced; a free lock is seen as free without taking it.
TEST(FileLock, OneHolderAtATime) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    EXPECT_TRUE(FileLock::isFree(path)); // not made yet

    FileLock::Outcome outcome = FileLock::Outcome::Failed;
    std::unique_ptr<FileLock> held = FileLock::acquire(path, 0, nullptr, &outcome);
    ASSERT_TRUE(held);
    EXPECT_EQ(outcome, FileLock::Outcome::Acquired);
    EXPECT_FALSE(FileLock::isFree(path));
    EXPECT_EQ(held->replaceContent("4711\n"), 0);
    EXPECT_EQ(ReadAll(path), "4711\n");

    QString error;
    EXPECT_FALSE(FileLock::acquire(path, 30, &error, &outcome));
    EXPECT_EQ(outcome, FileLock::Outcome::Busy);
    EXPECT_EQ(error, path + QStringLiteral(": another process holds its lock"));

    held.reset();
    EXPECT_TRUE(FileLock::isFree(path));
    EXPECT_TRUE(FileLock::acquire(path, 0, nullptr, &outcome));
    EXPECT_EQ(outcome, FileLock::Outcome::Acquired);
}

// A link planted where the lock file belongs is refused: nothing is written through it, and
// the lock is not had.
TEST(FileLock, ALinkInPlaceOfTheLockFileIsRefused) {
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("victim");
    }
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()),
              0);

    FileLock::Outcome outcome = FileLock::Outcome::Acquired;
    QString error;
    std::unique_ptr<FileLock> lock = FileLock::acquire(path, 0, &error, &outcome);
    EXPECT_FALSE(lock);
    EXPECT_EQ(outcome, FileLock::Outcome::Failed);
    EXPECT_TRUE(error.startsWith(path + QStringLiteral(": "))) << error.toStdString();
    bool opened = true;
    EXPECT_FALSE(FileLock::isFree(path, &opened));
    EXPECT_FALSE(opened);
    EXPECT_EQ(ReadAll(victim), "victim");
}

} // namespace
} // namespace zembra::test
