/*
 * Turns the program's arguments into a Command: quoted targets split at blanks are rejoined first,
 * the first two words choose the verb and its allowed options, and each later argument is checked
 * as one option given once. A helper reads the target as a drive or a "\\server\share" path, and
 * the same drive reader checks each -include item. Each failure writes a reason into the caller's
 * error string and returns nothing. usageText() holds the matching help text.
 */
#include "tools/wbadmin/CommandLine.h"

#include <QHash>

#include <algorithm>

namespace zembra::wbadmin {

namespace {

// Compares against an ASCII literal ignoring case, so "START" and "Start" both match the verb
// "start".
bool equalsNoCase(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// "C:" or "C:\" -> 'C'; a null QChar for anything else.
QChar driveOf(const QString& text) {
    // Only one trailing backslash is dropped, so "c:\" is read as 'C' while "C:\\" still has three
    // characters and is refused by the length test.
    const QString t = text.endsWith(QLatin1Char('\\')) ? text.chopped(1) : text;
    if (t.size() != 2 || t[1] != QLatin1Char(':'))
        return {};
    const QChar letter = t[0].toUpper();
    // Only ASCII letters count: after upper-casing, a digit or other character in front of the
    // colon yields a null QChar, which callers treat as "not a drive".
    return letter >= QLatin1Char('A') && letter <= QLatin1Char('Z') ? letter : QChar();
}

// Quotes are stripped anywhere in the value, not just at its ends. A drive is tried before a
// share, and any other form sets error and returns nothing.
std::optional<BackupTarget> parseTarget(QString value, QString* error) {
    value.remove(QLatin1Char('"'));
    BackupTarget target;
    target.drive = driveOf(value);
    if (!target.drive.isNull())
        return target;
    // "\\server\share" with an optional folder below it.
    const QStringList parts = value.mid(2).split(QLatin1Char('\\'));
    if (value.startsWith(QLatin1String("\\\\")) && parts.size() >= 2 && !parts[0].isEmpty() &&
        !parts[1].isEmpty()) {
        target.share = value;
        // Trailing backslashes are chopped so that "\\srv\data\" and "\\srv\data" store the same
        // share path.
        while (target.share.endsWith(QLatin1Char('\\')))
            target.share.chop(1);
        return target;
    }
    *error = QStringLiteral("The backup target \"%1\" is neither a drive (E:) nor a shared "
                            "folder (\\\\server\\share\\folder).")
                 .arg(value);
    return std::nullopt;
}

// Joins a quoted target that a caller split at its blanks back into one argument.
std::optional<QStringList> joinQuotedTarget(const QStringList& args, QString* error) {
    QStringList out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        if (arg.startsWith(QLatin1String("-backupTarget:"), Qt::CaseInsensitive)) {
            // An odd number of quotes means a quote is still open, so the following arguments are
            // glued on with one blank until the count is even. Example: -backupTarget:"\\srv\my
            // and files" become -backupTarget:"\\srv\my files". Running out of arguments first is
            // an error. Only the -backupTarget option is joined this way.
            while (arg.count(QLatin1Char('"')) % 2 == 1) {
                if (++i == args.size()) {
                    *error = QStringLiteral("The backup target has no closing quote.");
                    return std::nullopt;
                }
                arg += QLatin1Char(' ') + args[i];
            }
        }
        out.append(arg);
    }
    return out;
}

} // namespace

// A share shows its stored path; a drive is rebuilt as its letter plus a colon, e.g. "E:".
QString BackupTarget::display() const {
    return isShare() ? share : QString(drive) + QLatin1Char(':');
}

// StopJob returns right after the options are read. The other verbs need a valid target, and then
// either a keep count (delete) or at least one volume (start).
std::optional<Command> parseCommandLine(const QStringList& rawArgs, QString* error) {
    const auto fail = [error](const QString& why) -> std::optional<Command> {
        *error = why;
        return std::nullopt;
    };
    // Quoted targets are rejoined before the count check and the option loop, so the pieces of a
    // split target never reach the loop as stray arguments.
    const std::optional<QStringList> joined = joinQuotedTarget(rawArgs, error);
    if (!joined)
        return std::nullopt;
    const QStringList& args = *joined;
    if (args.size() < 2)
        return fail(QStringLiteral("A command is missing."));

    Command cmd;
    QStringList allowed;
    if (equalsNoCase(args[0], "start") && equalsNoCase(args[1], "backup")) {
        cmd.verb = Verb::StartBackup;
        allowed = {QStringLiteral("backuptarget"), QStringLiteral("include"),
                   QStringLiteral("allcritical"),  QStringLiteral("user"),
                   QStringLiteral("password"),     QStringLiteral("quiet")};
    } else if (equalsNoCase(args[0], "stop") && equalsNoCase(args[1], "job")) {
        cmd.verb = Verb::StopJob;
        allowed = {QStringLiteral("quiet")};
    } else if (equalsNoCase(args[0], "delete") && equalsNoCase(args[1], "backup")) {
        cmd.verb = Verb::DeleteBackup;
        allowed = {QStringLiteral("backuptarget"), QStringLiteral("keepversions"),
                   QStringLiteral("user"), QStringLiteral("password"), QStringLiteral("quiet")};
    } else {
        return fail(QStringLiteral("Unknown command \"%1 %2\".").arg(args[0], args[1]));
    }

    // Option name (lower case) -> value; flags carry a null value.
    QHash<QString, QString> options;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith(QLatin1Char('-')) || arg.size() < 2)
            return fail(QStringLiteral("\"%1\" is not an option.").arg(arg));
        const qsizetype colon = arg.indexOf(QLatin1Char(':'));
        // The name runs from after the dash to the first colon, or to the end. Example:
        // "-backupTarget:E:" has its first colon at index 13, so mid(1, 12) gives "backupTarget",
        // lower-cased to "backuptarget", and the value "E:" keeps its own colon.
        const QString name = arg.mid(1, colon < 0 ? -1 : colon - 1).toLower();
        if (!allowed.contains(name))
            return fail(
                QStringLiteral("The option \"%1\" is not valid for this command.").arg(arg));
        if (options.contains(name))
            return fail(QStringLiteral("The option \"%1\" is given twice.").arg(arg));
        const bool isFlag = name == QLatin1String("allcritical") || name == QLatin1String("quiet");
        // Flags must have no colon and value options must have one, so "-quiet:yes" and a bare
        // "-user" are both refused. A colon with nothing after it gives an empty value.
        if (isFlag != (colon < 0))
            return fail(isFlag ? QStringLiteral("The option \"%1\" takes no value.").arg(arg)
                               : QStringLiteral("The option \"%1\" needs a value.").arg(arg));
        options.insert(name, isFlag ? QString() : arg.mid(colon + 1));
    }
    cmd.quiet = options.contains(QStringLiteral("quiet"));
    if (cmd.verb == Verb::StopJob)
        return cmd;

    const auto target = options.find(QStringLiteral("backuptarget"));
    if (target == options.end())
        return fail(QStringLiteral("The option -backupTarget is missing."));
    const std::optional<BackupTarget> parsedTarget = parseTarget(target.value(), error);
    if (!parsedTarget)
        return std::nullopt;
    cmd.target = *parsedTarget;

    const bool hasUser = options.contains(QStringLiteral("user"));
    const bool hasPassword = options.contains(QStringLiteral("password"));
    // Credentials come as a pair or not at all, and only a share target may carry them; a drive
    // target with -user is refused.
    if (hasUser != hasPassword)
        return fail(QStringLiteral("-user and -password go together."));
    if (hasUser && !cmd.target.isShare())
        return fail(QStringLiteral("-user and -password are for a shared folder target only."));
    cmd.hasCredentials = hasUser;
    cmd.user = options.value(QStringLiteral("user"));
    cmd.password = options.value(QStringLiteral("password"));

    if (cmd.verb == Verb::DeleteBackup) {
        const QString keep = options.value(QStringLiteral("keepversions"));
        bool ok = false;
        const int n = keep.toInt(&ok);
        // QChar::isDigit also accepts non-ASCII digits, so the code-point test keeps to 0-9, which
        // also refuses a sign or blanks. Example: "3" keeps the newest 3, "+3" and " 3" fail here,
        // and a number too big for int fails through ok.
        const bool digitsOnly =
            !keep.isEmpty() && std::all_of(keep.begin(), keep.end(), [](QChar c) {
                return c.isDigit() && c.unicode() < 128;
            });
        if (!options.contains(QStringLiteral("keepversions")) || !ok || !digitsOnly || n < 0)
            return fail(QStringLiteral("-keepVersions needs a number of versions to keep."));
        cmd.keepVersions = n;
        return cmd;
    }

    // Keeps each volume once, in first-seen order. Example: "-include:d:,C:\,D:" with -allCritical
    // yields D then C, since driveOf upper-cases.
    const auto addDrive = [&cmd](QChar letter) {
        if (!cmd.drives.contains(letter))
            cmd.drives.append(letter);
    };
    for (const QString& item :
         options.value(QStringLiteral("include")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QChar letter = driveOf(item.trimmed());
        if (letter.isNull())
            return fail(QStringLiteral("\"%1\" in -include is not a volume (C:).").arg(item));
        addDrive(letter);
    }
    if (options.contains(QStringLiteral("allcritical")))
        addDrive(QLatin1Char('C'));
    if (cmd.drives.isEmpty())
        return fail(QStringLiteral("No volume to back up: give -include or -allCritical."));
    return cmd;
}

QString usageText() {
    return QStringLiteral(
        "Usage:\n"
        "  wbadmin start backup -backupTarget:{E: | \\\\server\\share\\folder}\n"
        "                       [-user:NAME -password:PASSWORD]\n"
        "                       [-include:C:,D:] [-allCritical] [-quiet]\n"
        "  wbadmin stop job [-quiet]\n"
        "  wbadmin delete backup -backupTarget:{E: | \\\\server\\share\\folder}\n"
        "                       [-user:NAME -password:PASSWORD] -keepVersions:N [-quiet]\n"
        "\n"
        "Drive letters stand for the folders of ZEMBRA_DRIVES (\"C:=/;E:=/srv/backup\"),\n"
        "shares for those of the share table (shares.conf, ZEMBRA_SHARES).\n"
        "-password:- reads the password from the first line of the standard input, out of\n"
        "the process list.\n"
        "ZEMBRA_WBADMIN_COMPRESSION=none writes plain tar archives instead of zstd ones;\n"
        "ZEMBRA_WBADMIN_MAX_RATE=BYTES[K|M|G] limits the bytes read per second.\n");
}

} // namespace zembra::wbadmin
