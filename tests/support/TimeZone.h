#pragma once

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace zembra::test {

// The local time zone is read once per process: a test that needs a zone with daylight saving
// runs itself again in a child process in that zone. True in that child, where the test goes on;
// in this process the child's result is checked and false is returned.
inline bool InTimeZone(const QString& zone) {
    if (qEnvironmentVariable("ZEMBRA_TEST_ZONE") == zone)
        return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), zone);
    env.insert(QStringLiteral("ZEMBRA_TEST_ZONE"), zone);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(test->test_suite_name()),
                          QString::fromUtf8(test->name()))});
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    return false;
}

} // namespace zembra::test
