/*
 * Tests command-line parsing. This covers switch recognition, the job name taken by position,
 * whether a start asks for elevation and which start action wins, the exact .bmj extension, and
 * the message a second start hands to a running instance. It also tests JobHoldingPath, which
 * finds the catalogue job whose sources hold a given host path and gives the path relative to that
 * source.
 */
#include "core/uCommandLine.h"
#include "core/uJobCatalogue.h"
#include "engine/uJob_FilesAndFolders.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Builds a TCommandLine from UTF-8 literals, in the order given.
TCommandLine line(std::initializer_list<const char*> args) {
    QStringList list;
    for (const char* a : args)
        list << QString::fromUtf8(a);
    return TCommandLine(list);
}

} // namespace

TEST(CommandLine, SwitchesAnyPrefixAnyCaseAnyPosition) {
    // "x" comes first and "Job" second, so "Job" is the job name, while the switches may use / or
    // -, any case and any position.
    const TCommandLine cmd = line({"x", "Job", "/HIDE", "-Backup"});
    EXPECT_TRUE(cmd.HasSwitch(QStringLiteral("hide")));
    EXPECT_TRUE(cmd.HasSwitch(QStringLiteral("backup")));
    EXPECT_FALSE(cmd.HasSwitch(QStringLiteral("restore")));
    EXPECT_EQ(cmd.JobName(), QStringLiteral("Job"));
    // Not switches: no prefix, a bare prefix, a longer word, a switch with a value.
    for (const char* arg : {"hide", "/", "-", "/hider", "--hide", "/hide=1"})
        EXPECT_FALSE(line({arg}).HasSwitch(QStringLiteral("hide"))) << arg;
}

TEST(CommandLine, JobNameIsAlwaysTheSecondArgument) {
    EXPECT_EQ(line({"/backup", "My Job"}).JobName(), QStringLiteral("My Job"));
    // The position alone decides: a switch in second place is still returned as the job name.
    EXPECT_EQ(line({"My Job", "/backup"}).JobName(), QStringLiteral("/backup"));
    EXPECT_TRUE(line({"/backup"}).JobName().isEmpty());
    EXPECT_TRUE(TCommandLine().JobName().isEmpty());
}

TEST(CommandLine, ElevationAndStartActionPrecedence) {
    struct Case {
        TCommandLine cmd;
        bool elevated;
        TStartAction action;
    };
    // /admin elevates with no action. /backup wins over /remove and /restore. A lowercase .bmj
    // path alone imports without elevation, but any action switch beside it elevates and wins, and
    // .BMJ gives no action.
    const Case cases[] = {
        {line({}), false, TStartAction::None},
        {line({"/hide"}), false, TStartAction::None},
        {line({"/admin"}), true, TStartAction::None},
        {line({"/admin", "/hide"}), true, TStartAction::None},
        {line({"/remove", "J"}), true, TStartAction::Remove},
        {line({"/backup", "J", "/remove"}), true, TStartAction::Backup},
        {line({"/backup", "J", "/restore"}), true, TStartAction::Restore},
        {line({"C:\\jobs\\a.bmj"}), false, TStartAction::ImportJobFile},
        {line({"C:\\jobs\\a.bmj", "/remove"}), true, TStartAction::Remove},
        {line({"C:\\jobs\\a.BMJ"}), false, TStartAction::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.cmd.RequestsElevation(), c.elevated)
            << c.cmd.Arguments().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(StartActionOf(c.cmd), c.action)
            << c.cmd.Arguments().join(QLatin1Char(' ')).toStdString();
    }
}

TEST(CommandLine, JobFileExtensionIsExactlyBmj) {
    // The match is case-sensitive and applies only to the end of the last path part, so dots
    // earlier in the name are allowed.
    EXPECT_TRUE(HasJobFileExtension(QStringLiteral("C:\\x\\job.bmj")));
    EXPECT_TRUE(HasJobFileExtension(QStringLiteral("\\\\server\\share\\a.b.bmj")));
    EXPECT_FALSE(HasJobFileExtension(QStringLiteral("C:\\x\\job.BMJ")));
    EXPECT_FALSE(HasJobFileExtension(QStringLiteral("C:\\x.bmj\\job")));
    EXPECT_FALSE(HasJobFileExtension(QStringLiteral("C:\\x\\job.bmjx")));
    EXPECT_FALSE(HasJobFileExtension(QString()));
}

TEST(CommandLine, SecondStartHandsOverAJobFileOrAsksToShow) {
    // Anything that is not a lowercase .bmj path, an empty line included, only asks the running
    // instance to show its window.
    EXPECT_EQ(SecondStartMessage(line({})), InstanceMessage::showWindow());
    EXPECT_EQ(SecondStartMessage(line({"something"})), InstanceMessage::showWindow());
    EXPECT_EQ(SecondStartMessage(line({"C:\\a.BMJ"})), InstanceMessage::showWindow());
    const InstanceMessage m = SecondStartMessage(line({"C:\\a.bmj"}));
    EXPECT_EQ(m.message, InstanceMessage::kCopyData);
    EXPECT_EQ(m.text, QStringLiteral("C:\\a.bmj"));
    // dwData 0 marks a job file, while kRestoreVersionsData marks a restore-versions path in the
    // same copy-data message.
    EXPECT_EQ(m.dwData, 0u);
}

// "--restore-versions PATH": the path the restore window opens on, handed to a running instance
// as an absolute path under its own tag, and the job whose sources hold it.
TEST(CommandLine, RestoreVersionsOfAPath) {
    EXPECT_EQ(line({"--restore-versions", "/home/ann/a.txt"}).RestoreVersionsPath(),
              QStringLiteral("/home/ann/a.txt"));
    // The switch accepts any prefix and case. Without a following value, or without a prefix, no
    // path is given.
    EXPECT_EQ(line({"/Restore-Versions", "b"}).RestoreVersionsPath(), QStringLiteral("b"));
    EXPECT_EQ(line({"--restore-versions"}).RestoreVersionsPath(), QString());
    EXPECT_EQ(line({"restore-versions", "x"}).RestoreVersionsPath(), QString());
    EXPECT_EQ(StartActionOf(line({"-restore-versions", "x"})), TStartAction::RestoreVersions);
    // Opening versions for restore does not ask for elevation, unlike the backup, remove and
    // restore actions.
    EXPECT_FALSE(line({"--restore-versions", "x"}).RequestsElevation());
    const InstanceMessage m = SecondStartMessage(line({"--restore-versions", "/tmp/a b.txt"}));
    EXPECT_EQ(m.message, InstanceMessage::kCopyData);
    EXPECT_EQ(m.dwData, kRestoreVersionsData);
    EXPECT_EQ(m.text, QStringLiteral("/tmp/a b.txt"));

    zembra::test::TestPlatform platform;
    TJobCatalogue catalogue;
    auto photos = std::make_unique<TJob_FilesAndFolders>(QStringLiteral("Photos"));
    photos->Settings.Sources.List = {QStringLiteral("C:\\pics\\*")};
    auto docs = std::make_unique<TJob_FilesAndFolders>(QStringLiteral("Docs"));
    docs->Settings.Sources.List = {QStringLiteral("C:\\home\\Documents\\*")};
    catalogue.Jobs().push_back(std::move(photos));
    catalogue.Jobs().push_back(std::move(docs));
    QString relative;
    // The host path under the platform root stands for C:\home\Documents\…, which only the Docs
    // job's source mask covers.
    const TJob_FilesAndFolders* found = JobHoldingPath(
        catalogue, platform.root() + QStringLiteral("/home/Documents/10:30 notes.txt"), relative);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->stJobName, QStringLiteral("Docs"));
    // The path is relative to the folder above the masked source, so it starts with "Documents",
    // with backslashes. The colon in the name is expected back as the character given in the
    // literal.
    EXPECT_EQ(relative, QStringLiteral("Documents\\10\uF03A30 notes.txt"));
    // A path outside every source gives no job.
    EXPECT_EQ(JobHoldingPath(catalogue, platform.root() + QStringLiteral("/home/x.txt"), relative),
              nullptr);
}
