#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zembra::wbadmin {

enum class Verb { StartBackup, StopJob, DeleteBackup };

// Where the images go: a drive ("E:") or a folder on a share ("\\server\share\folder").
struct BackupTarget {
    QChar drive; // null for a share
    QString share;

    bool isShare() const { return drive.isNull(); }
    // As the user wrote it, for messages: "E:" or the share path.
    QString display() const;
};

struct Command {
    Verb verb = Verb::StartBackup;
    BackupTarget target;
    QList<QChar> drives; // the volumes to image, upper case, each once, in the order given
    bool hasCredentials = false;
    QString user;
    QString password;
    int keepVersions = -1;
    bool quiet = false;
};

// Reads the arguments after the program name. Verbs and option names are case-insensitive;
// "-allCritical" adds the system volume C:. A target in double quotes may span several
// arguments when a caller split it at its blanks. Returns nothing on a fault, with the reason
// in `error`.
std::optional<Command> parseCommandLine(const QStringList& args, QString* error);

QString usageText();

} // namespace zembra::wbadmin
