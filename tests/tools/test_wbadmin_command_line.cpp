/*
 * Table tests for the imaging tool's command-line parser and its name checks. The first test
 * parses each accepted argument list and compares the resulting Command field by field against the
 * expected values. The second expects every refused list to give no Command and a non-empty error.
 * The third checks isVersionName and isImageFileName against names that are one step away from
 * valid, and that versionNameFor produces a name isVersionName accepts.
 */
#include "tools/wbadmin/CommandLine.h"
#include "tools/wbadmin/Versions.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

using namespace zembra::wbadmin;

namespace {

// Builds the argument lists from UTF-8 literals, one element per literal, the same way the jobs
// pass separate arguments.
QStringList Args(std::initializer_list<const char*> args) {
    QStringList out;
    for (const char* a : args)
        out.append(QString::fromUtf8(a));
    return out;
}

// Joins the drive letters in order, so C: then D: gives "CD" and the order is checked as well as
// the set.
QString Drives(const Command& cmd) {
    QString out;
    for (QChar c : cmd.drives)
        out += c;
    return out;
}

} // namespace

// keep is -1 in every case without -keepversions; the parser is expected to report that value when
// the option is absent.
TEST(WbadminCommandLine, TakesTheFormsTheJobsBuild) {
    struct Case {
        QStringList args;
        Verb verb;
        QString target; // as displayed
        bool share;
        QString drives;
        QString user;
        QString password;
        int keep;
        bool quiet;
    };
    // In the second case "e:\" comes back as "E:", so display() upper-cases the letter and drops
    // the trailing backslash. Its drives are "DC" because the listed D: comes first and
    // -allCritical appends C:.
    const QList<Case> cases = {
        {Args({"start", "backup", "-backupTarget:E:", "-include:C:,D:", "-allCritical", "-quiet"}),
         Verb::StartBackup,
         QStringLiteral("E:"),
         false,
         QStringLiteral("CD"),
         {},
         {},
         -1,
         true},
        // Names and letters in any case; -allCritical adds C: after the listed drives.
        {Args({"START", "Backup", "-BACKUPTARGET:e:\\", "-include:d:", "-allcritical"}),
         Verb::StartBackup,
         QStringLiteral("E:"),
         false,
         QStringLiteral("DC"),
         {},
         {},
         -1,
         false},
        // A quoted share; the password keeps its colons and semicolons.
        {Args({"start", "backup", "-backupTarget:\"\\\\nas\\img\"", "-user:ann", "-password:s:e;c",
               "-include:C:", "-allCritical", "-quiet"}),
         Verb::StartBackup, QStringLiteral("\\\\nas\\img"), true, QStringLiteral("C"),
         QStringLiteral("ann"), QStringLiteral("s:e;c"), -1, true},
        // A quoted target split at its blank by the caller, and an empty include list.
        {Args({"start", "backup", "-backupTarget:\"\\\\nas\\img\\my", "folder\"",
               "-include:", "-allCritical", "-quiet"}),
         Verb::StartBackup,
         QStringLiteral("\\\\nas\\img\\my folder"),
         true,
         QStringLiteral("C"),
         {},
         {},
         -1,
         true},
        {Args({"delete", "backup", "-backuptarget:E:", "-keepversions:3", "-quiet"}),
         Verb::DeleteBackup,
         QStringLiteral("E:"),
         false,
         {},
         {},
         {},
         3,
         true},
        {Args({"delete", "backup", "-backupTarget:\"\\\\nas\\img\"", "-user:u",
               "-password:", "-keepversions:0", "-quiet"}),
         Verb::DeleteBackup,
         QStringLiteral("\\\\nas\\img"),
         true,
         {},
         QStringLiteral("u"),
         QString(),
         0,
         true},
        {Args({"stop", "job", "-quiet"}),
         Verb::StopJob,
         QStringLiteral("E:"),
         false,
         {},
         {},
         {},
         -1,
         true},
    };
    // SCOPED_TRACE attaches the joined argument line to every failure in the iteration.
    // hasCredentials is expected to be true exactly when a user is given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QString error;
        const std::optional<Command> cmd = parseCommandLine(c.args, &error);
        ASSERT_TRUE(cmd) << error.toStdString();
        EXPECT_EQ(cmd->verb, c.verb);
        EXPECT_EQ(cmd->quiet, c.quiet);
        // For stop job only the verb and quiet are meaningful, so the target, drive and credential
        // fields of that case are never compared.
        if (c.verb == Verb::StopJob)
            continue;
        EXPECT_EQ(cmd->target.display(), c.target);
        EXPECT_EQ(cmd->target.isShare(), c.share);
        EXPECT_EQ(Drives(*cmd), c.drives);
        EXPECT_EQ(cmd->hasCredentials, !c.user.isEmpty());
        EXPECT_EQ(cmd->user, c.user);
        EXPECT_EQ(cmd->password, c.password);
        EXPECT_EQ(cmd->keepVersions, c.keep);
    }
}

// Each list breaks one rule: a repeated -include, a letter without a colon, credentials with a
// drive target, a share user without a password, -keepVersions on start, delete without
// -keepversions or with a negative, non-numeric or empty count, and a target on stop job. Only a
// non-empty error is required, not its wording.
TEST(WbadminCommandLine, RefusesEverythingElse) {
    const QList<QStringList> cases = {
        {},
        Args({"start"}),
        Args({"start", "job"}),
        Args({"start", "backup", "-include:C:"}),                              // no target
        Args({"start", "backup", "-backupTarget:E:"}),                         // nothing to image
        Args({"start", "backup", "-backupTarget:E:\\Backups", "-include:C:"}), // a folder
        Args({"start", "backup", "-backupTarget:\\\\nas", "-include:C:"}),     // no share part
        Args({"start", "backup", "-backupTarget:E:", "-include:C:", "-include:D:"}),
        Args({"start", "backup", "-backupTarget:E:", "-include:CD"}),
        Args({"start", "backup", "-backupTarget:E:", "-include:C:", "-user:a", "-password:b"}),
        Args({"start", "backup", "-backupTarget:\\\\nas\\img", "-include:C:", "-user:a"}),
        Args({"start", "backup", "-backupTarget:\"\\\\nas\\img", "-include:C:"}), // open quote
        Args({"start", "backup", "-backupTarget:E:", "-allCritical:yes"}),
        Args({"start", "backup", "-backupTarget:E:", "-include:C:", "extra"}),
        Args({"start", "backup", "-backupTarget:E:", "-include:C:", "-keepVersions:1"}),
        Args({"delete", "backup", "-backuptarget:E:"}),
        Args({"delete", "backup", "-backuptarget:E:", "-keepversions:-1"}),
        Args({"delete", "backup", "-backuptarget:E:", "-keepversions:1x"}),
        Args({"delete", "backup", "-backuptarget:E:", "-keepversions:"}),
        Args({"stop", "job", "-backupTarget:E:"}),
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QString error;
        EXPECT_FALSE(parseCommandLine(args, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// These two decide what a deletion may ever remove.
TEST(WbadminVersions, OnlyTheToolsOwnNamesCount) {
    // Going by the table, a version name needs a capital B, one blank between date and time, and
    // exactly six digits. An image file name is one upper-case letter with ".tar" or ".tar.zst",
    // or the manifest with an optional ".partial".
    const struct {
        const char* name;
        bool version;
        bool imageFile;
    } cases[] = {
        {"Backup 2024-05-01 120000", true, false},
        {"Backup 2024-05-01 12000", false, false},
        {"Backup 2024-05-01 1200000", false, false},
        {"backup 2024-05-01 120000", false, false},
        {"Backup 2024-05-01T120000", false, false},
        {"Backup 2024-05-01 12000a", false, false},
        {"C.tar", false, true},
        {"Z.tar.zst", false, true},
        {"manifest.txt", false, true},
        {"manifest.txt.partial", false, true},
        {"c.tar", false, false},
        {"CD.tar", false, false},
        {"C.tar.gz", false, false},
        {"notes.txt", false, false},
        {"..", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isVersionName(c.name), c.version) << c.name;
        EXPECT_EQ(isImageFileName(c.name), c.imageFile) << c.name;
    }
    // The generated name for the current time must pass the same check that deletion relies on.
    EXPECT_TRUE(isVersionName(versionNameFor(QDateTime::currentDateTimeUtc())));
}
