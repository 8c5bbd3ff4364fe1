#include "jobs/uJobOwnOptions.h"

#include "base/uFormat.h"
#include "base/uTextFile.h"
#include "settings/uTranslation.h"

#include <QSet>
#include <QStringList>

namespace zembra {

namespace {

const QLatin1StringView kSkipHidden("SkipHiddenSystemFiles");
const QLatin1StringView kSkipLocked("SkipLockedFiles");
const QLatin1StringView kRetryTimes("IfDestinationNotAvailable_Retry_Times");
const QLatin1StringView kRetryWait("IfDestinationNotAvailable_Wait_Sec");
const QLatin1StringView kSuffix(".options");

// "0" or "1", nothing else: a flag read as anything looser could turn an option on by accident.
bool ParseFlag(const QString& text, std::optional<bool>& value) {
    if (text != QLatin1String("0") && text != QLatin1String("1"))
        return false;
    value = text == QLatin1String("1");
    return true;
}

// Plain decimal digits within 0 ... `maximum`.
bool ParseNumber(const QString& text, int32_t maximum, std::optional<int32_t>& value) {
    if (text.isEmpty() || text.size() > 10)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const qlonglong parsed = text.toLongLong();
    if (parsed > maximum)
        return false;
    value = int32_t(parsed);
    return true;
}

} // namespace

bool TJobOwnOptions::Any() const {
    return SkipHiddenSystemFiles || SkipLockedFiles || IfDestinationNotAvailable_Retry_Times ||
           IfDestinationNotAvailable_Wait_Sec;
}

void ApplyJobOwnOptions(const TJobOwnOptions& own, TOptions& options) {
    TProcessingOptions& p = options.Processing;
    p.SkipHiddenSystemFiles = own.SkipHiddenSystemFiles.value_or(p.SkipHiddenSystemFiles);
    p.SkipLockedFiles = own.SkipLockedFiles.value_or(p.SkipLockedFiles);
    p.IfDestinationNotAvailable_Retry_Times =
        own.IfDestinationNotAvailable_Retry_Times.value_or(p.IfDestinationNotAvailable_Retry_Times);
    p.IfDestinationNotAvailable_Wait_Sec =
        own.IfDestinationNotAvailable_Wait_Sec.value_or(p.IfDestinationNotAvailable_Wait_Sec);
}

QString JobOwnOptionsPath(const QString& jobFilePath) {
    return jobFilePath + kSuffix;
}

QString JobFileOfOwnOptions(const QString& ownOptionsPath) {
    if (!ownOptionsPath.endsWith(kSuffix) || ownOptionsPath.size() == kSuffix.size())
        return {};
    return ownOptionsPath.chopped(kSuffix.size());
}

QByteArray JobOwnOptionsContent(const TJobOwnOptions& own) {
    QStringList lines;
    const auto flag = [&](QLatin1StringView name, const std::optional<bool>& value) {
        if (value)
            lines << name + QLatin1Char('=') + QLatin1Char(*value ? '1' : '0');
    };
    const auto number = [&](QLatin1StringView name, const std::optional<int32_t>& value) {
        if (value)
            lines << name + QLatin1Char('=') + QString::number(*value);
    };
    flag(kSkipHidden, own.SkipHiddenSystemFiles);
    flag(kSkipLocked, own.SkipLockedFiles);
    number(kRetryTimes, own.IfDestinationNotAvailable_Retry_Times);
    number(kRetryWait, own.IfDestinationNotAvailable_Wait_Sec);
    return TextFileContent(lines);
}

QString ParseJobOwnOptions(const QByteArray& content, TJobOwnOptions& own) {
    own = {};
    // The program replaces the file whole: anything else was cut or changed on the disk.
    if (!IsWholeTextFile(content))
        return Translate(QStringLiteral("The file is damaged: it is cut or is not a text file."));
    TJobOwnOptions read;
    QSet<QString> seen;
    for (const QString& line : TextFileLines(content)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = eq > 0 ? line.left(eq) : QString();
        const QString value = eq > 0 ? line.mid(eq + 1) : QString();
        bool ok = !name.isEmpty() && !seen.contains(name);
        seen.insert(name);
        if (ok && name == kSkipHidden)
            ok = ParseFlag(value, read.SkipHiddenSystemFiles);
        else if (ok && name == kSkipLocked)
            ok = ParseFlag(value, read.SkipLockedFiles);
        else if (ok && name == kRetryTimes)
            ok = ParseNumber(value, kMaxOwnRetryTimes, read.IfDestinationNotAvailable_Retry_Times);
        else if (ok && name == kRetryWait)
            ok = ParseNumber(value, kMaxOwnRetryWaitSec, read.IfDestinationNotAvailable_Wait_Sec);
        if (!ok)
            return Format(Translate(QStringLiteral("The line \"%s\" is not a valid setting.")),
                          {line});
    }
    own = read;
    return {};
}

} // namespace zembra
