#include "core/uCommandLine.h"

#include <gtest/gtest.h>

using namespace zembra;

namespace {

TCommandLine line(std::initializer_list<const char*> args) {
    QStringList list;
    for (const char* a : args)
        list << QString::fromUtf8(a);
    return TCommandLine(list);
}

} // namespace

TEST(CommandLine, SwitchesAnyPrefixAnyCaseAnyPosition) {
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
    EXPECT_TRUE(HasJobFileExtension(QStringLiteral("C:\\x\\job.bmj")));
    EXPECT_TRUE(HasJobFileExtension(QStringLiteral("\\\\server\\share\\a.b.bmj")));
    EXPECT_FALSE(HasJobFileExtension(QStringLiteral("C:\\x\\job.BMJ")));
    EXPECT_FALSE(HasJobFileExtension(QStringLiteral("C:\\x.bmj\\job")));
    EXPECT_FALSE(HasJobFileExtension(QStringLiteral("C:\\x\\job.bmjx")));
    EXPECT_FALSE(HasJobFileExtension(QString()));
}

TEST(CommandLine, SecondStartHandsOverAJobFileOrAsksToShow) {
    EXPECT_EQ(SecondStartMessage(line({})), InstanceMessage::showWindow());
    EXPECT_EQ(SecondStartMessage(line({"something"})), InstanceMessage::showWindow());
    EXPECT_EQ(SecondStartMessage(line({"C:\\a.BMJ"})), InstanceMessage::showWindow());
    const InstanceMessage m = SecondStartMessage(line({"C:\\a.bmj"}));
    EXPECT_EQ(m.message, InstanceMessage::kCopyData);
    EXPECT_EQ(m.text, QStringLiteral("C:\\a.bmj"));
    EXPECT_EQ(m.dwData, 0u);
}
