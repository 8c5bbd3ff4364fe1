/*
 * Tests the single-instance guard in two layers: the byte form of instance messages, and the host
 * implementation that pairs a lock file with a local socket under XDG_RUNTIME_DIR. The wire tests
 * encode and decode messages, then patch the copy-data length field by hand to check that each
 * malformed record is refused and leaves the output message as it was. The fixture points
 * XDG_RUNTIME_DIR at a fresh temporary folder and restores the variable afterwards. A second
 * instance always sends from a worker thread while the main thread pumps the Qt event loop, and
 * one test checks that the listener's callback runs on the main thread.
 */
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <ostream>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Lets gtest print QString values in failure messages as quoted UTF-8 text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace zembra {

// Prints every field when an EXPECT_EQ on two InstanceMessage values fails; it sits in namespace
// zembra so that argument-dependent lookup finds it.
inline void PrintTo(const InstanceMessage& m, std::ostream* os) {
    *os << "{message " << m.message << ", wParam " << m.wParam << ", lParam " << m.lParam
        << ", dwData " << m.dwData << ", text \"" << m.text.toStdString() << "\"}";
}

namespace {

// Offsets in the wire form: message, wParam, lParam, then dwData and cbData of a copy-data record.
constexpr qsizetype kCbDataAt = 4 + 8 + 8 + 8;
// The message field takes 4 bytes and wParam, lParam and dwData take 8 each, so cbData starts at
// byte 28 and the text at byte 32.
constexpr qsizetype kTextAt = kCbDataAt + 4;

// Overwrites only the 32-bit little-endian cbData field of a copy of `bytes`, so a test can make
// the declared length disagree with the text that follows; `bytes` must hold at least kTextAt
// bytes.
QByteArray withCbData(QByteArray bytes, quint32 cbData) {
    qToLittleEndian<quint32>(cbData, bytes.data() + kCbDataAt);
    return bytes;
}

TEST(InstanceMessageWire, BothMessagesRoundTrip) {
    const InstanceMessage messages[] = {
        InstanceMessage::showWindow(),
        InstanceMessage::copyData(QStringLiteral("C:\\Users\\ann\\Jobs\\Täglich 東京 𝄞.bmj"),
                                  0x1234),
        InstanceMessage::copyData(QString()),
    };
    for (const InstanceMessage& sent : messages) {
        SCOPED_TRACE(sent.text.toStdString());
        InstanceMessage received;
        // The stale text shows that decoding replaces the text, including with an empty one,
        // rather than leaving or appending to it.
        received.text = QStringLiteral("left over");
        ASSERT_TRUE(decodeInstanceMessage(encodeInstanceMessage(sent), received));
        EXPECT_EQ(received, sent);
    }
    // The fixed numbers of the show-window message are pinned here, so any change to them fails
    // this test.
    const InstanceMessage show = InstanceMessage::showWindow();
    EXPECT_EQ(show.message, 1026u);
    EXPECT_EQ(show.wParam, 1111);
    EXPECT_EQ(show.lParam, 2222);
}

TEST(InstanceMessageWire, CopyDataCarriesUtf16TextWithItsZero) {
    // "𝄞" is two UTF-16 units: cbData counts units, not characters as the user sees them.
    const QString text = QStringLiteral("ä𝄞");
    // "ä" is one UTF-16 unit and "𝄞" is two; with the terminating zero that makes 4 units, so
    // cbData is 8 bytes and the record is kTextAt + 8 long.
    const QByteArray bytes = encodeInstanceMessage(InstanceMessage::copyData(text));
    ASSERT_EQ(bytes.size(), kTextAt + 8);
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + kCbDataAt), 8u);
    EXPECT_EQ(bytes.mid(kTextAt),
              QByteArray::fromHex("e40034d81edd0000")); // UTF-16LE "ä", surrogate pair, zero
}

TEST(InstanceMessageWire, MalformedRecordsAreRejected) {
    const QByteArray show = encodeInstanceMessage(InstanceMessage::showWindow());
    const QByteArray copy = encodeInstanceMessage(InstanceMessage::copyData(QStringLiteral("ab")));
    // "ab" plus its zero is 3 units, or 6 bytes after the header.
    ASSERT_EQ(copy.size(), kTextAt + 6);
    QByteArray noZero = copy;
    // Overwrites the low byte of the last UTF-16LE unit, so the record no longer ends in a zero
    // unit while its length stays right.
    noZero[noZero.size() - 2] = 'c';
    // 2 << 20 bytes of text whose length and terminating zero are both consistent; the decoder
    // must refuse it for its size alone.
    QByteArray oversized = withCbData(copy.left(kTextAt), 2u << 20);
    oversized.append(QByteArray((2 << 20) - 2, 'x')).append(2, '\0');

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // "odd cbData" keeps 5 of the 6 text bytes and declares 5; "zero cbData" is the bare header
    // declaring no text.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"shorter than the header", show.left(show.size() - 1)},
        {"show message with trailing bytes", show + QByteArray(1, '\0')},
        {"copy-data without its record", copy.left(kTextAt - 1)},
        {"odd cbData", withCbData(copy.left(copy.size() - 1), 5)},
        {"zero cbData", withCbData(copy.left(kTextAt), 0)},
        {"no terminating zero", noZero},
        {"cbData longer than the text", withCbData(copy, 8)},
        {"cbData shorter than the text", withCbData(copy, 4)},
        {"cbData at its largest", withCbData(copy, 0xFFFFFFFFu)},
        {"oversized cbData that matches the length", oversized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A failed decode must not touch the output, so the case compares it with the copy taken
        // before.
        InstanceMessage message = InstanceMessage::copyData(QStringLiteral("untouched"));
        const InstanceMessage before = message;
        EXPECT_FALSE(decodeInstanceMessage(c.bytes, message));
        EXPECT_EQ(message, before);
    }
}

// Each test gets its own runtime folder, so the lock and the socket are private to it.
class HostSingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_runtime.isValid());
        // Both whether the variable was set and its value are saved, so TearDown can restore the
        // exact earlier state.
        m_wasSet = qEnvironmentVariableIsSet(kName);
        m_saved = qgetenv(kName);
        // QFile::encodeName gives the path in the local 8-bit encoding that the environment
        // expects.
        qputenv(kName, QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override {
        // An absent variable is unset again rather than left set to an empty value.
        if (m_wasSet)
            qputenv(kName, m_saved);
        else
            qunsetenv(kName);
    }

    // Runs `work` on another thread while this thread's event loop turns, as the running
    // instance's loop does while a second start waits for its answer.
    static void whileEventLoopRuns(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            // An atomic, so the main thread's poll sees the worker's result.
            done = true;
        });
        QElapsedTimer timer;
        timer.start();
        // Turns the event loop in 10 ms slices until the worker is done; after 30 seconds the
        // pumping stops and join waits for the worker.
        while (!done && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::yield();
        }
        worker.join();
        // Whatever arrived as the worker finished.
        QCoreApplication::processEvents();
    }

    // Builds, uses and destroys the second instance wholly on the worker thread, and reports
    // whether the running instance answered.
    static bool sendFromAnotherThread(const InstanceMessage& message) {
        bool answered = false;
        whileEventLoopRuns([&] {
            HostSingleInstance second;
            answered = second.sendToRunning(message);
        });
        return answered;
    }

    static constexpr const char* kName = "XDG_RUNTIME_DIR";
    QTemporaryDir m_runtime;
    bool m_wasSet = false;
    QByteArray m_saved;
};

TEST_F(HostSingleInstanceTest, OneHolderAtATime) {
    auto first = std::make_unique<HostSingleInstance>();
    // Both files lie directly under the fixture's runtime folder, and the lock's name carries the
    // instance GUID.
    EXPECT_TRUE(first->lockPath().startsWith(m_runtime.path() + QLatin1Char('/')));
    EXPECT_TRUE(first->socketPath().startsWith(m_runtime.path() + QLatin1Char('/')));
    EXPECT_TRUE(first->lockPath().contains(QLatin1String(kInstanceGuid)));

    SystemError error;
    EXPECT_EQ(first->acquire(&error), ISingleInstance::Acquire::Created);
    EXPECT_FALSE(error.failed());
    // Another object in this process opens the lock file anew, and so competes like another
    // process would.
    HostSingleInstance second;
    EXPECT_EQ(second.acquire(&error), ISingleInstance::Acquire::AlreadyExists);
    EXPECT_FALSE(error.failed());
    // Only the holder may listen; a start that lost the lock is refused.
    EXPECT_FALSE(second.listen([](const InstanceMessage&) {}));
    // A null error pointer is accepted.
    EXPECT_EQ(second.acquire(nullptr), ISingleInstance::Acquire::AlreadyExists);
    // The holder says who it is; a start that finds the lock taken reads it, and a later holder
    // replaces it whole.
    first->describeHolder(QStringLiteral("the headless scheduler, process 4711, long text"));
    first->describeHolder(QStringLiteral("the desktop program, process 42"));
    EXPECT_EQ(second.holderDescription(), QStringLiteral("the desktop program, process 42"));
    // A non-holder cannot change the description.
    second.describeHolder(QStringLiteral("not the holder"));
    EXPECT_EQ(first->holderDescription(), QStringLiteral("the desktop program, process 42"));

    // Destroying the holder releases the lock, so the waiting object can now take it, and any
    // newcomer after that finds it taken.
    first.reset();
    EXPECT_EQ(second.acquire(&error), ISingleInstance::Acquire::Created);
    EXPECT_EQ(HostSingleInstance().acquire(&error), ISingleInstance::Acquire::AlreadyExists);
}

TEST_F(HostSingleInstanceTest, ALockThatCannotBeMadeFails) {
    HostSingleInstance instance;
    // With a folder at the lock's path the lock file cannot be opened, so acquire reports Failed
    // and fills in the error text.
    ASSERT_TRUE(QDir().mkpath(instance.lockPath())); // a folder where the lock file belongs
    SystemError error;
    EXPECT_EQ(instance.acquire(&error), ISingleInstance::Acquire::Failed);
    EXPECT_TRUE(error.failed());
    EXPECT_FALSE(error.text.isEmpty());
}

TEST_F(HostSingleInstanceTest, NobodyListeningMeansNoAnswer) {
    HostSingleInstance second;
    EXPECT_FALSE(second.sendToRunning(InstanceMessage::showWindow()));

    // Holding the lock is not yet listening.
    HostSingleInstance first;
    ASSERT_EQ(first.acquire(nullptr), ISingleInstance::Acquire::Created);
    // Acquire alone creates no socket to connect to, so the send still gets no answer.
    EXPECT_FALSE(second.sendToRunning(InstanceMessage::showWindow()));
}

TEST_F(HostSingleInstanceTest, TheRunningInstanceReceivesExactlyWhatWasSent) {
    HostSingleInstance first;
    ASSERT_EQ(first.acquire(nullptr), ISingleInstance::Acquire::Created);
    QList<InstanceMessage> received;
    // Recorded inside the callback to prove every delivery happens on the thread that turns the
    // event loop.
    bool onMainThread = true;
    const auto mainThread = std::this_thread::get_id();
    ASSERT_TRUE(first.listen([&](const InstanceMessage& m) {
        received << m;
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
    }));

    const InstanceMessage open =
        InstanceMessage::copyData(QStringLiteral("D:\\Aufträge\\Sicherung 東京.bmj"), 77);
    // True only once the running instance has answered; by then the pump has delivered the
    // message, so the list already holds it.
    EXPECT_TRUE(sendFromAnotherThread(open));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], open);

    EXPECT_TRUE(sendFromAnotherThread(InstanceMessage::showWindow()));
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1], InstanceMessage::showWindow());
    EXPECT_TRUE(onMainThread);
}

TEST_F(HostSingleInstanceTest, GarbageOnTheSocketIsIgnored) {
    HostSingleInstance first;
    ASSERT_EQ(first.acquire(nullptr), ISingleInstance::Acquire::Created);
    int calls = 0;
    ASSERT_TRUE(first.listen([&](const InstanceMessage&) { ++calls; }));

    const QByteArray socketPath = QFile::encodeName(first.socketPath());
    // Plain text, a copy-data record short of its last byte, and an empty stream.
    const QByteArray garbages[] = {
        QByteArray("GET / HTTP/1.0\r\n\r\n"),
        encodeInstanceMessage(InstanceMessage::copyData(QStringLiteral("x"))).chopped(1),
        QByteArray(),
    };
    for (const QByteArray& garbage : garbages) {
        SCOPED_TRACE(garbage.toHex().toStdString());
        // The default stands if the connection fails or the listener closes without answering.
        char answer = 'n'; // stays 'n' when nothing comes back
        whileEventLoopRuns([&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // addr is zeroed, so the path ends in a zero as long as it is shorter than sun_path.
            std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; SHUT_WR gives the listener
            // end of input so it judges what it got, and recv then waits for at most one reply
            // byte.
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
                (void)::send(fd, garbage.constData(), size_t(garbage.size()), MSG_NOSIGNAL);
                ::shutdown(fd, SHUT_WR);
                if (::recv(fd, &answer, 1, 0) != 1)
                    answer = 'n';
            }
            ::close(fd);
        });
        // The test treats '\1' as the acceptance byte, which no garbage may earn.
        EXPECT_NE(answer, '\1');
        EXPECT_EQ(calls, 0);
    }
    // The listener is still there for a proper message.
    EXPECT_TRUE(sendFromAnotherThread(InstanceMessage::showWindow()));
    EXPECT_EQ(calls, 1);
}

TEST_F(HostSingleInstanceTest, ASocketLeftByAnEndedInstanceIsReplaced) {
    // A crash leaves the socket file behind with nobody bound to it.
    HostSingleInstance probe;
    const QByteArray socketPath = QFile::encodeName(probe.socketPath());
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
        // Binding creates the socket file; closing the descriptor leaves the file with nothing
        // listening, as after a crash.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFile::exists(probe.socketPath()));
    // Connecting to the stale file fails, so the send counts as unanswered.
    EXPECT_FALSE(probe.sendToRunning(InstanceMessage::showWindow()));

    HostSingleInstance first;
    ASSERT_EQ(first.acquire(nullptr), ISingleInstance::Acquire::Created);
    int calls = 0;
    // Listening must succeed despite the leftover file and replace it.
    ASSERT_TRUE(first.listen([&](const InstanceMessage&) { ++calls; }));
    EXPECT_TRUE(sendFromAnotherThread(InstanceMessage::showWindow()));
    EXPECT_EQ(calls, 1);
}

TEST_F(HostSingleInstanceTest, AnEndedInstanceTakesItsSocketAlong) {
    auto first = std::make_unique<HostSingleInstance>();
    ASSERT_EQ(first->acquire(nullptr), ISingleInstance::Acquire::Created);
    ASSERT_TRUE(first->listen([](const InstanceMessage&) {}));
    const QString socketPath = first->socketPath();
    first.reset();
    // Destroying a listening instance removes its socket file, so a later start gets no answer
    // instead of a stale endpoint.
    EXPECT_FALSE(QFile::exists(socketPath));
    EXPECT_FALSE(HostSingleInstance().sendToRunning(InstanceMessage::showWindow()));
}

} // namespace
} // namespace zembra
