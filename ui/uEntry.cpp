#include "ui/uEntry.h"

#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "core/uCommandLine.h"
#include "platform/Platform.h"
#include "settings/translation.h"
#include "ui/uMain.h"
#include "ui/uQtUserInterface.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QTextStream>
#include <QThread>
#include <QTimer>

namespace zembra {

namespace {

QStringList argumentsOf(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// The light look the program has on every desktop, whatever the desktop's theme.
void applyLightStyle(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = app.style()->standardPalette();
    palette.setColor(QPalette::Window, QColor(0xf4, 0xf6, 0xf8));
    palette.setColor(QPalette::Highlight, QColor(0x2a, 0x7a, 0xb8));
    app.setPalette(palette);
}

} // namespace

int RunApplication(int argc, char** argv) {
    QTextStream err(stderr);
    QString warning;
    Platform::install(Platform::createHost(&warning));
    if (!warning.isEmpty())
        err << warning << Qt::endl;
    Platform& platform = Platform::current();

    const TCommandLine commandLine(argumentsOf(argc, argv));

    SystemError lockError;
    const auto acquired = platform.singleInstance->acquire(&lockError);
    if (acquired == ISingleInstance::Acquire::Failed) {
        err << kAppTitle << QStringLiteral(": ") << lockError.text << Qt::endl;
        return 1;
    }
    AppFlags().Elevated = commandLine.RequestsElevation();

    if (!AppFlags().Elevated && acquired == ISingleInstance::Acquire::AlreadyExists) {
        const InstanceMessage message = SecondStartMessage(commandLine);
        if (platform.singleInstance->sendToRunning(message) &&
            message.message == InstanceMessage::kCopyData)
            QThread::msleep(1000);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppTitle);
    QApplication::setApplicationVersion(kAppVersion);
    QApplication::setQuitOnLastWindowClosed(false);
    applyLightStyle(app);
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
    if (acquired == ISingleInstance::Acquire::Created) {
        listen();
    } else {
        // An elevated start beside the old instance answers later starts once that one is gone.
        QObject::connect(&takeOver, &QTimer::timeout, [&] {
            if (platform.singleInstance->acquire(nullptr) == ISingleInstance::Acquire::Created) {
                takeOver.stop();
                listen();
            }
        });
        takeOver.start(1000);
    }

    if (!commandLine.HasSwitch(QStringLiteral("hide")))
        window.show();
    return app.exec();
}

} // namespace zembra
