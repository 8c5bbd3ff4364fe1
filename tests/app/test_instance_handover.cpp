// Starts the real desktop program (offscreen) to check the single-instance hand-over between
// processes.
#include "platform/SingleInstance.h"
#include "tests/app/ChildArea.h"
#include "tests/support/HttpsServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace zembra;

namespace {

class HandoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_area.isValid());
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void TearDown() override {
        for (QProcess* p : m_started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    QProcess* start(const QStringList& args) {
        auto* p = new QProcess;
        m_started.push_back(p);
        p->setProcessEnvironment(m_env);
        p->start(QStringLiteral(ZEMBRA_BACKUP_EXE), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Runs the event loop until `done` or the time is up.
    static bool spinUntil(const std::function<bool()>& done, int ms = 15000) {
        for (int waited = 0; waited < ms; waited += 10) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (done())
                return true;
            QThread::msleep(10);
        }
        return done();
    }

    QString socketPath() const {
        return m_area.path(QStringLiteral("run/")) + QLatin1String(kInstanceGuid) +
               QStringLiteral(".sock");
    }

    // The lock and socket of this process live in the same folder as the child's.
    test::ChildArea m_area;
    QProcessEnvironment& m_env = m_area.env();
    std::vector<QProcess*> m_started;
};

} // namespace

TEST_F(HandoverTest, SecondStartHandsItsJobFileToTheRunningInstanceAndEnds) {
    HostSingleInstance running;
    ASSERT_EQ(running.acquire(nullptr), ISingleInstance::Acquire::Created);
    QList<InstanceMessage> received;
    ASSERT_TRUE(running.listen([&](const InstanceMessage& m) { received << m; }));

    const QString path = QStringLiteral("C:\\Jobs\\Wöchentlich.bmj");
    QProcess* second = start({path});
    ASSERT_TRUE(spinUntil([&] { return second->state() == QProcess::NotRunning; }));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], InstanceMessage::copyData(path, received[0].wParam));

    QProcess* third = start({});
    ASSERT_TRUE(spinUntil([&] { return third->state() == QProcess::NotRunning; }));
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1], InstanceMessage::showWindow());
}

TEST_F(HandoverTest, ElevatedStartRunsBesideTheRunningInstance) {
    HostSingleInstance running;
    ASSERT_EQ(running.acquire(nullptr), ISingleInstance::Acquire::Created);
    QList<InstanceMessage> received;
    ASSERT_TRUE(running.listen([&](const InstanceMessage& m) { received << m; }));

    QProcess* elevated = start({QStringLiteral("/backup"), QStringLiteral("X")});
    // It does not hand over and end: after a while it still runs and has sent nothing.
    spinUntil([] { return false; }, 2000);
    EXPECT_EQ(elevated->state(), QProcess::Running);
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(HandoverTest, FirstStartAnswersLaterStarts) {
    QProcess* first = start({QStringLiteral("/hide")});
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(socketPath()); }));
    EXPECT_EQ(first->state(), QProcess::Running);

    QProcess* second = start({});
    ASSERT_TRUE(spinUntil([&] { return second->state() == QProcess::NotRunning; }));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    HostSingleInstance probe;
    EXPECT_EQ(probe.acquire(nullptr), ISingleInstance::Acquire::AlreadyExists);
    EXPECT_TRUE(probe.sendToRunning(InstanceMessage::showWindow()));
}

// The end of the session reaches the program as SIGTERM: it quits as Quit does and ends
// normally. A start while something that takes no messages holds the lock (the headless
// scheduler) says who holds it and ends.
TEST_F(HandoverTest, EndOfSessionQuitsAndAStartBesideTheSchedulerSaysWhoHoldsTheLock) {
    QProcess* program = start({QStringLiteral("/hide")});
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(socketPath()); }));
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return program->state() == QProcess::NotRunning; }));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);

    HostSingleInstance scheduler;
    ASSERT_EQ(scheduler.acquire(nullptr), ISingleInstance::Acquire::Created);
    scheduler.describeHolder(QStringLiteral("the headless scheduler (process 1)"));
    QProcess* second = start({});
    ASSERT_TRUE(spinUntil([&] { return second->state() == QProcess::NotRunning; }));
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second->readAllStandardError())
                    .contains(QStringLiteral("already running as the headless scheduler")));
}

// The update check asks the network beside the event loop: while the version service says
// nothing, the program already answers a second start; ending it stops the request under way
// rather than waiting out the read time-out.
TEST_F(HandoverTest, StartUpAsksTheVersionServiceWithoutWaitingForIt) {
    test::HttpsServer server(test::HttpsServer::Scheme::Http);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    m_env.insert(QStringLiteral("ZEMBRA_UPDATE_URL"), server.url(QStringLiteral("stall/")));
    QProcess* program = start({QStringLiteral("/hide")});
    ASSERT_TRUE(spinUntil([&] { return !server.requests().isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(socketPath()); }));
    HostSingleInstance probe;
    EXPECT_EQ(probe.acquire(nullptr), ISingleInstance::Acquire::AlreadyExists);
    EXPECT_TRUE(probe.sendToRunning(InstanceMessage::showWindow()));
    EXPECT_EQ(server.requests(),
              QStringList{QStringLiteral("/stall/version.txt\tMozilla/4.0 (compatible; MyApp)")});

    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return program->state() == QProcess::NotRunning; }, 8000));
    EXPECT_EQ(program->exitCode(), 0);
}
