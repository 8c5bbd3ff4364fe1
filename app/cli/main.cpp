// zembra-cli: the jobs of Zembra Backup without windows (list, run, read the log, create).
#include "app/cli/Commands.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return zembra::cli::Run(args);
}
