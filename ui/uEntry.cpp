#include "ui/uEntry.h"

#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "core/uCommandLine.h"
#include "platform/InvokingUser.h"
#include "platform/Notifications.h"
#include "platform/Platform.h"
#include "platform/SingleInstance.h"
#include "settings/uTranslation.h"
#include "ui/uMain.h"
#include "ui/uNewVersionCheck.h"
#include "ui/uQtUserInterface.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleFactory>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace zembra {

namespace {

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// The light look the program has on every desktop, whatever the desktop's theme.
void ApplyLightStyle(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = app.style()->standardPalette();
    palette.setColor(QPalette::Window, QColor(0xf4, 0xf6, 0xf8));
    palette.setColor(QPalette::Highlight, QColor(0x2a, 0x7a, 0xb8));
    app.setPalette(palette);
}

// The end of the session (log-off, shutdown) and Ctrl-C reach the program as signals. They are
// blocked in every thread (the job workers made later inherit that, so no copy is interrupted)
// and read from a descriptor on the main loop.
int BlockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

} // namespace

// A second start found the lock held by something that takes no messages (the headless
// scheduler, say): it says who holds it, on the terminal and as a desktop notification.
int ReportOtherHolder(const QString& holder) {
    const QString text =
        QStringLiteral("%1 is already running as %2. Stop it first to use the desktop program.")
            .arg(kAppTitle, holder);
    QTextStream(stderr) << text << Qt::endl;
    Platform::current().notifications->notify(kAppTitle, text, true);
    return 1;
}

int RunApplication(int argc, char** argv) {
    // Answered before anything needs a display.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--version")) {
            QTextStream(stdout) << QStringLiteral("zembra-backup (") << kAppTitle
                                << QStringLiteral(") ") << kAppVersion << Qt::endl;
            return 0;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            QTextStream(stdout) << QStringLiteral(
                                       "Usage: zembra-backup [/hide] [JOBFILE.bmj]\n"
                                       "  /hide          starts in the notification area\n"
                                       "  JOBFILE.bmj    imports a job file\n"
                                       "  /backup \"Job\", /restore \"Job\", /remove \"Job\", "
                                       "/admin\n"
                                       "                 what an elevated restart asks for\n"
                                       "  --version      the program's version\n"
                                       "The jobs are run and restored without windows by "
                                       "zembra-cli (zembra-cli --help).")
                                << Qt::endl;
            return 0;
        }
    }
    // Before any thread starts: an elevated start works in the folders of the user who asked,
    // and the stop signals are blocked in every thread.
    AdoptInvokingUser();
    const int stopSignals = BlockStopSignals();
    QTextStream err(stderr);
    QString warning;
    Platform::install(Platform::createHost(&warning));
    if (!warning.isEmpty())
        err << warning << Qt::endl;
    Platform& platform = Platform::current();

    const TCommandLine commandLine(ArgumentsOf(argc, argv));

    SystemError lockError;
    const auto acquired = platform.singleInstance->acquire(&lockError);
    if (acquired == ISingleInstance::Acquire::Failed) {
        err << kAppTitle << QStringLiteral(": ") << lockError.text << Qt::endl;
        return 1;
    }
    AppFlags().Elevated = commandLine.RequestsElevation();

    if (!AppFlags().Elevated && acquired == ISingleInstance::Acquire::AlreadyExists) {
        const InstanceMessage message = SecondStartMessage(commandLine);
        const bool taken = platform.singleInstance->sendToRunning(message);
        if (taken && message.message == InstanceMessage::kCopyData)
            QThread::msleep(1000);
        const QString holder = platform.singleInstance->holderDescription();
        if (!taken && !holder.isEmpty())
            return ReportOtherHolder(holder);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppTitle);
    QApplication::setApplicationVersion(kAppVersion);
    QApplication::setQuitOnLastWindowClosed(false);
    ApplyLightStyle(app);
    LoadTranslation();
    InstallUserInterface(std::make_unique<TQtUserInterface>());

    TfrmMainZembra window(commandLine);
    if (AppFlags().Quitting)
        return 1;

    auto listen = [&platform, &window] {
        return platform.singleInstance->listen(
            [&window](const InstanceMessage& message) { window.HandleInstanceMessage(message); });
    };
    QTimer takeOver;
    const QString holder =
        QStringLiteral("the desktop program (process %1)").arg(QCoreApplication::applicationPid());
    if (acquired == ISingleInstance::Acquire::Created) {
        platform.singleInstance->describeHolder(holder);
        listen();
    } else {
        // An elevated start beside the old instance answers later starts once that one is gone.
        QObject::connect(&takeOver, &QTimer::timeout, [&] {
            if (platform.singleInstance->acquire(nullptr) == ISingleInstance::Acquire::Created) {
                takeOver.stop();
                platform.singleInstance->describeHolder(holder);
                listen();
            }
        });
        takeOver.start(1000);
    }

    // As when Windows ends the session: the program quits, running jobs are cancelled and given
    // a few seconds to stop.
    QSocketNotifier stopNotifier(stopSignals, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &window, [&window, stopSignals] {
        signalfd_siginfo info{};
        while (::read(stopSignals, &info, sizeof info) == sizeof info) {
        }
        AppFlags().Quitting = true;
        window.close();
    });

    if (!commandLine.HasSwitch(QStringLiteral("hide"))) {
        // A protected configuration opens only with its password.
        if (!PasswordAccepted())
            return 0;
        window.show();
    }
    // The update check asks the network off the main thread, so start-up never waits for it;
    // its window comes when an answer offers something, and its tag 0 ends the program.
    TfrmNewVersion frmNewVersion;
    QObject::connect(&frmNewVersion, &TfrmNewVersion::Closed, &window, [&window](int tag) {
        if (tag != 0)
            return;
        AppFlags().Quitting = true;
        window.close();
    });
    frmNewVersion.StartCheck(ConfiguredUpdateService());
    const int status = app.exec();
    ::close(stopSignals);
    return status;
}

} // namespace zembra
