// The helper's second connection to a share: files finished and pieces written beside the copy,
// against a real Samba server, with the real helper and with stand-ins that fail or go away.
#include "platform/FileSystem.h"
#include "platform/smb/SmbFileSystem.h"
#include "platform/smb/SmbHelper.h"
#include "tests/support/SambaServer.h"
#include "tests/support/TreeFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace zembra {
namespace {

using test::ReadFile;
using test::WriteFile;

constexpr int kHelperStartMs = 20000;

class SmbHelperTest : public test::SambaSuite {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RequireServer());
        ASSERT_TRUE(m_local.isValid());
        m_folder =
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(QDir().mkpath(onServer(QStringLiteral("sub"))));
    }
    void TearDown() override { SmbHelperProcess::setProgram({}); }

    std::shared_ptr<SmbSession> newSession() const {
        return std::make_shared<SmbSession>(s_server->shareUrl().toUtf8(), s_server->user(),
                                            s_server->password());
    }
    QByteArray urlOf(const QString& relative) const {
        return smbUrlBelow(s_server->shareUrl().toUtf8(), m_folder + QLatin1Char('\\') + relative);
    }
    QString onServer(const QString& relative) const {
        return s_server->shareFolder() + QLatin1Char('/') + m_folder + QLatin1Char('/') +
               QString(relative).replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    QString local(const QString& name) const { return m_local.path() + QLatin1Char('/') + name; }

    // A host file with `content` and the time `ms`.
    void makeLocal(const QString& name, const QByteArray& content, qint64 ms) const {
        WriteFile(local(name), content);
        QFile file(local(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()),
                                     QFileDevice::FileModificationTime));
    }

    // Copies a host file to the share; `restarted` says whether the copy began again.
    SystemError copyToShare(const std::shared_ptr<SmbSession>& session, const QString& name,
                            const QString& target, bool targetIsNew,
                            bool* restarted = nullptr) const {
        CopyOptions options;
        options.targetIsNew = targetIsNew;
        qint64 last = 0;
        options.progress = [&](qint64 transferred, qint64) {
            if (restarted && transferred < last)
                *restarted = true;
            last = transferred;
        };
        return copyAcross(CopyEnd{QFile::encodeName(local(name)), {}},
                          CopyEnd{{}, SmbTarget{session, urlOf(target)}}, options, true);
    }

    // What the share says of a file: its time and whether it is read-only.
    static void expectFinished(SmbSession& session, const QByteArray& url, qint64 ms,
                               bool readOnly) {
        SCOPED_TRACE(url.toStdString());
        struct stat st {};
        ASSERT_FALSE(session.stat(url, st).failed());
        EXPECT_EQ(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, ms);
        EXPECT_EQ((st.st_mode & S_IWUSR) == 0, readOnly);
    }

    // Copies a set of small files and two of several pieces, new and over an old one, and
    // checks that everything arrived whole, with its time and attribute. `mayRestart`: a copy
    // may begin again, as it does once the helper failed a piece.
    void copyAndCheck(const std::shared_ptr<SmbSession>& session, bool mayRestart) {
        constexpr int kSmall = 40;
        constexpr qint64 kBaseMs = 1600000000123;
        for (int i = 0; i < kSmall; ++i)
            ASSERT_NO_FATAL_FAILURE(makeLocal(QStringLiteral("s%1").arg(i),
                                              test::RandomBytes(100 + i, quint32(i)),
                                              kBaseMs + i * 1001));
        const QByteArray large = test::RandomBytes((13 << 20) + 4321, 7);
        ASSERT_NO_FATAL_FAILURE(makeLocal(QStringLiteral("large"), large, kBaseMs));
        WriteFile(onServer(QStringLiteral("old.bin")), "old");
        {
            QFile ro(local(QStringLiteral("s3")));
            ASSERT_TRUE(ro.setPermissions(QFileDevice::ReadOwner));
        }

        for (int i = 0; i < kSmall; ++i) {
            const SystemError error = copyToShare(session, QStringLiteral("s%1").arg(i),
                                                  QStringLiteral("sub\\s%1").arg(i), true);
            ASSERT_FALSE(error.failed()) << error.text.toStdString();
        }
        // The folder moves while its files may still wait for their times: they follow it.
        const SystemError moved =
            session->rename(urlOf(QStringLiteral("sub")), urlOf(QStringLiteral("moved")));
        ASSERT_FALSE(moved.failed()) << moved.text.toStdString();
        for (const bool targetIsNew : {true, false}) {
            const QString target =
                targetIsNew ? QStringLiteral("large.bin") : QStringLiteral("old.bin");
            bool restarted = false;
            const SystemError error =
                copyToShare(session, QStringLiteral("large"), target, targetIsNew, &restarted);
            ASSERT_FALSE(error.failed()) << error.text.toStdString();
            EXPECT_TRUE(mayRestart || !restarted) << "the helper's pieces failed";
            EXPECT_TRUE(ReadFile(onServer(target)) == large) << target.toStdString();
            expectFinished(*session, urlOf(target), kBaseMs, false);
        }
        const SystemError late = session->finishPending();
        EXPECT_FALSE(late.failed()) << late.text.toStdString();
        for (int i = 0; i < kSmall; ++i) {
            const QString name = QStringLiteral("moved\\s%1").arg(i);
            EXPECT_EQ(ReadFile(onServer(name)), test::RandomBytes(100 + i, quint32(i)));
            expectFinished(*session, urlOf(name), kBaseMs + i * 1001, i == 3);
        }
        EXPECT_EQ(QDir(onServer(QString())).entryList(QDir::Files),
                  (QStringList{QStringLiteral("large.bin"), QStringLiteral("old.bin")}));
    }

    QTemporaryDir m_local;
    QString m_folder;
};

TEST_F(SmbHelperTest, TheHelperFinishesFilesAndWritesPiecesBesideTheCopy) {
    const auto session = newSession();
    ASSERT_TRUE(session->waitForHelper(kHelperStartMs));
    ASSERT_NO_FATAL_FAILURE(copyAndCheck(session, false));
}

// Stand-ins that say they are connected, then either answer "failed" to everything or read a
// little and end: the work is done on the copy's own connection all the same.
TEST_F(SmbHelperTest, AHelperThatFailsOrEndsLeavesTheWorkToTheCopy) {
    const QString failsAll =
        QStringLiteral("printf R; (yes 1 | tr -d '\\n') & exec cat >/dev/null");
    const QString ends = QStringLiteral("printf R; head -c 300 >/dev/null");
    for (const QString& script : {failsAll, ends}) {
        SCOPED_TRACE(script.toStdString());
        QDir(onServer(QString())).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(onServer(QStringLiteral("sub"))));
        SmbHelperProcess::setProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        const auto session = newSession();
        ASSERT_TRUE(session->waitForHelper(kHelperStartMs));
        ASSERT_NO_FATAL_FAILURE(copyAndCheck(session, true));
    }
}

// A file that can be finished neither by the helper nor here (it went away) is reported once,
// named, and the next wait is clean.
TEST_F(SmbHelperTest, AFileThatCannotBeFinishedIsReportedOnce) {
    SmbHelperProcess::setProgram(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("printf R; (yes 1 | tr -d '\\n') & exec cat >/dev/null")});
    const auto session = newSession();
    ASSERT_TRUE(session->waitForHelper(kHelperStartMs));
    ASSERT_NO_FATAL_FAILURE(makeLocal(QStringLiteral("gone"), "x", 1600000000000));
    ASSERT_FALSE(
        copyToShare(session, QStringLiteral("gone"), QStringLiteral("gone.txt"), true).failed());
    ASSERT_TRUE(QFile::remove(onServer(QStringLiteral("gone.txt"))));
    const SystemError late = session->finishPending();
    EXPECT_EQ(late.code, WinError::FileNotFound);
    EXPECT_TRUE(late.text.endsWith(QLatin1String("gone.txt"))) << late.text.toStdString();
    EXPECT_FALSE(session->finishPending().failed());
}

} // namespace
} // namespace zembra
