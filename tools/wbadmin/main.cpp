// wbadmin: the imaging tool that the drive-image jobs start. It takes the command lines of the
// Windows system backup tool and writes a file-level image of each drive as an archive.
#include "tools/wbadmin/CommandLine.h"
#include "tools/wbadmin/Commands.h"
#include "tools/wbadmin/Console.h"

#include <QByteArray>
#include <QStringList>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

void onStopSignal(int) {
    zembra::wbadmin::stopRequested().store(true);
}

void installSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // The reader of the output may go away; the backup still ends in order.
    std::signal(SIGPIPE, SIG_IGN);
}

// The password is given on the command line; keep it out of the process list from here on.
void hidePassword(int argc, char** argv) {
    constexpr const char* kOption = "-password:";
    for (int i = 1; i < argc; ++i) {
        if (strncasecmp(argv[i], kOption, std::strlen(kOption)) == 0)
            std::memset(argv[i] + std::strlen(kOption), '*',
                        std::strlen(argv[i] + std::strlen(kOption)));
    }
}

// "-password:-": the password is the first line of the standard input, as the program that
// starts the tool gives it, out of every process list.
void readPasswordFromInput(QStringList& args) {
    for (QString& a : args) {
        if (a.compare(QLatin1String("-password:-"), Qt::CaseInsensitive) != 0)
            continue;
        QByteArray line;
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
            line.append(char(c));
        if (line.endsWith('\r'))
            line.chop(1);
        a = QStringLiteral("-password:") + QString::fromLocal8Bit(line);
        return;
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace zembra::wbadmin;
    // The archive library converts names by the locale's character set.
    std::setlocale(LC_ALL, "");
    static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
    installSignalHandlers();

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    hidePassword(argc, argv);
    readPasswordFromInput(args);

    printBanner();
    QString error;
    const std::optional<Command> cmd = parseCommandLine(args, &error);
    if (!cmd) {
        std::fprintf(stderr, "ERROR - %s\n\n%s", error.toLocal8Bit().constData(),
                     usageText().toLocal8Bit().constData());
        return kExitUsage;
    }
    switch (cmd->verb) {
    case Verb::StartBackup:
        return startBackup(*cmd);
    case Verb::StopJob:
        return stopJob(*cmd);
    case Verb::DeleteBackup:
        return deleteBackup(*cmd);
    }
    return kExitUsage;
}
