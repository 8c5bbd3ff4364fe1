#include "core/uCommandLine.h"

namespace zembra {

bool TCommandLine::HasSwitch(const QString& name) const {
    for (const QString& arg : m_args) {
        if (arg.size() < 2 || (arg[0] != QLatin1Char('-') && arg[0] != QLatin1Char('/')))
            continue;
        if (QStringView(arg).mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool HasJobFileExtension(const QString& path) {
    // The extension is what follows the last dot of the last path component.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype sep =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return dot > sep && QStringView(path).mid(dot) == QLatin1String(".bmj");
}

bool TCommandLine::IsJobFileImport() const {
    return !m_args.isEmpty() && HasJobFileExtension(m_args.first());
}

bool TCommandLine::RequestsElevation() const {
    return HasSwitch(QStringLiteral("backup")) || HasSwitch(QStringLiteral("restore")) ||
           HasSwitch(QStringLiteral("remove")) || HasSwitch(QStringLiteral("admin"));
}

InstanceMessage SecondStartMessage(const TCommandLine& commandLine) {
    if (commandLine.IsJobFileImport())
        return InstanceMessage::copyData(commandLine.FirstArgument());
    return InstanceMessage::showWindow();
}

TStartAction StartActionOf(const TCommandLine& commandLine) {
    if (commandLine.HasSwitch(QStringLiteral("restore")))
        return TStartAction::Restore;
    if (commandLine.HasSwitch(QStringLiteral("backup")))
        return TStartAction::Backup;
    if (commandLine.HasSwitch(QStringLiteral("remove")))
        return TStartAction::Remove;
    if (commandLine.IsJobFileImport())
        return TStartAction::ImportJobFile;
    return TStartAction::None;
}

} // namespace zembra
