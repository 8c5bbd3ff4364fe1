// A password for a child goes through its standard input, never through its command line,
// which every user can read in the process list.
#include "platform/ChildProcesses.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace zembra {
namespace {

// The child prints the line its input gives and the arguments it was given.
const QString kShow = QStringLiteral("read p; printf 'in:%s|args:%s' \"$p\" \"$*\"");

TEST(ChildProcessesTest, APasswordArgumentReachesTheChildThroughItsInput) {
    HostChildProcesses children;
    QString error;
    const std::unique_ptr<IPipedProcess> child =
        children.startPiped(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), kShow, QStringLiteral("sh"),
                             QStringLiteral("-user:ann"), QStringLiteral("-PASSWORD:s3 cr:et")},
                            error);
    ASSERT_TRUE(child) << error.toStdString();
    ASSERT_TRUE(child->waitForExit(10000));
    QByteArray out;
    while (child->bytesWaiting() > 0)
        out += child->read(4096);
    EXPECT_EQ(out, QByteArray("in:s3 cr:et|args:-user:ann -password:-"));

    // Without a password the input is empty, as before.
    const std::unique_ptr<IPipedProcess> plain = children.startPiped(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), kShow, QStringLiteral("sh"), QStringLiteral("x")}, error);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(plain->waitForExit(10000));
    EXPECT_EQ(plain->read(4096), QByteArray("in:|args:x"));
}

TEST(ChildProcessesTest, AnElevatedStartTakesItsPasswordThroughItsInputToo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    const QString stub = dir.filePath(QStringLiteral("elevation.txt"));
    qputenv("ZEMBRA_ELEVATION_STUB", QFile::encodeName(stub));
    HostChildProcesses children;
    const int started = children.startElevated(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), kShow + QStringLiteral(" > '") + out + QLatin1Char('\''),
         QStringLiteral("sh"), QStringLiteral("-password:pw")});
    qunsetenv("ZEMBRA_ELEVATION_STUB");
    EXPECT_GT(started, 32);
    QFile result(out);
    for (int i = 0; i < 500 && result.size() < 5; ++i)
        QThread::msleep(10);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), QByteArray("in:pw|args:-password:-"));
    QFile asked(stub);
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    EXPECT_FALSE(asked.readAll().contains("pw|"));
}

} // namespace
} // namespace zembra
