/*
 * Turns a job's own options into a "name=value" text file and back, and maps options file paths to
 * job file paths. JobOwnOptionsContent writes only the options that are set, in a fixed order.
 * ParseJobOwnOptions takes lines in any order but stops at the first one that lacks a name,
 * repeats a name or holds a value outside its range; in that case `own` stays empty.
 * ApplyJobOwnOptions lays just the four processing options over a TOptions.
 */
#include "jobs/uJobOwnOptions.h"

#include "base/uFormat.h"
#include "base/uTextFile.h"
#include "settings/uTranslation.h"

#include <QSet>
#include <QStringList>

namespace zembra {

namespace {

// These names are what the files hold. Renaming one turns saved lines into unknown names, which
// the parser passes over.
const QLatin1StringView kSkipHidden("SkipHiddenSystemFiles");
const QLatin1StringView kSkipLocked("SkipLockedFiles");
const QLatin1StringView kRetryTimes("IfDestinationNotAvailable_Retry_Times");
const QLatin1StringView kRetryWait("IfDestinationNotAvailable_Wait_Sec");
const QLatin1StringView kOnConnect("RunWhenDestinationAppears");
const QLatin1StringView kNotOnBattery("NotOnBattery");
const QLatin1StringView kMinCharge("MinBatteryCharge");
const QLatin1StringView kNotMetered("NotOnMeteredNetwork");
const QLatin1StringView kOverdueDays("OverdueDays");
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
    // At most 10 digits fit a qlonglong, so the conversion cannot overflow before the range check.
    // "0042" is accepted as 42.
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

// Within 1 ... `maximum`: zero days would warn about every job at once.
bool ParseCount(const QString& text, int32_t maximum, std::optional<int32_t>& value) {
    std::optional<int32_t> read;
    if (!ParseNumber(text, maximum, read) || *read < 1)
        return false;
    value = read;
    return true;
}

bool ParsePeriod(const QString& text, std::optional<TOnConnectPeriod>& value) {
    // Only an exact word matches: "Daily" is rejected.
    value = OnConnectPeriodOfWord(text);
    return value.has_value();
}

} // namespace

QString OnConnectPeriodWord(TOnConnectPeriod period) {
    switch (period) {
    case TOnConnectPeriod::Every:
        return QStringLiteral("every");
    case TOnConnectPeriod::Daily:
        return QStringLiteral("daily");
    case TOnConnectPeriod::Weekly:
        return QStringLiteral("weekly");
    }
    return {};
}

std::optional<TOnConnectPeriod> OnConnectPeriodOfWord(const QString& word) {
    // Tries each value against OnConnectPeriodWord, so the word list lives in one place.
    for (const auto period :
         {TOnConnectPeriod::Every, TOnConnectPeriod::Daily, TOnConnectPeriod::Weekly})
        if (word == OnConnectPeriodWord(period))
            return period;
    return std::nullopt;
}

bool TJobOwnOptions::Any() const {
    // An optional holding false still counts as set, so a job that turns an option off keeps its
    // file.
    return SkipHiddenSystemFiles || SkipLockedFiles || IfDestinationNotAvailable_Retry_Times ||
           IfDestinationNotAvailable_Wait_Sec || RunWhenDestinationAppears || NotOnBattery ||
           MinBatteryCharge || NotOnMeteredNetwork || OverdueDays;
}

void ApplyJobOwnOptions(const TJobOwnOptions& own, TOptions& options) {
    TProcessingOptions& p = options.Processing;
    // An unset value keeps the program's value.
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
    // "Docs.kwd.options" gives "Docs.kwd". A bare ".options" gives empty rather than an empty job
    // path.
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
    if (own.RunWhenDestinationAppears)
        lines << kOnConnect + QLatin1Char('=') +
                     OnConnectPeriodWord(*own.RunWhenDestinationAppears);
    flag(kNotOnBattery, own.NotOnBattery);
    number(kMinCharge, own.MinBatteryCharge);
    flag(kNotMetered, own.NotOnMeteredNetwork);
    number(kOverdueDays, own.OverdueDays);
    // Uses the QStringList form of TextFileContent, which the header keeps apart from the run-log
    // template.
    return TextFileContent(lines);
}

QString ParseJobOwnOptions(const QByteArray& content, TJobOwnOptions& own) {
    // Cleared first, so every failure returns with nothing set.
    own = {};
    // The program replaces the file whole: anything else was cut or changed on the disk.
    if (!IsWholeTextFile(content))
        return Translate(QStringLiteral("The file is damaged: it is cut or is not a text file."));
    TJobOwnOptions read;
    QSet<QString> seen;
    for (const QString& line : TextFileLines(content)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line with no '=' or starting with '=' has an empty name and is rejected, as are
        // "NotOnBattery" and "=1".
        const QString name = eq > 0 ? line.left(eq) : QString();
        const QString value = eq > 0 ? line.mid(eq + 1) : QString();
        bool ok = !name.isEmpty() && !seen.contains(name);
        // Unknown names are also checked for repeats, though their values are never read.
        seen.insert(name);
        if (ok && name == kSkipHidden)
            ok = ParseFlag(value, read.SkipHiddenSystemFiles);
        else if (ok && name == kSkipLocked)
            ok = ParseFlag(value, read.SkipLockedFiles);
        else if (ok && name == kRetryTimes)
            ok = ParseNumber(value, kMaxOwnRetryTimes, read.IfDestinationNotAvailable_Retry_Times);
        else if (ok && name == kRetryWait)
            ok = ParseNumber(value, kMaxOwnRetryWaitSec, read.IfDestinationNotAvailable_Wait_Sec);
        else if (ok && name == kOnConnect)
            ok = ParsePeriod(value, read.RunWhenDestinationAppears);
        else if (ok && name == kNotOnBattery)
            ok = ParseFlag(value, read.NotOnBattery);
        else if (ok && name == kMinCharge)
            ok = ParseNumber(value, 100, read.MinBatteryCharge);
        else if (ok && name == kNotMetered)
            ok = ParseFlag(value, read.NotOnMeteredNetwork);
        else if (ok && name == kOverdueDays)
            ok = ParseCount(value, kMaxOverdueDays, read.OverdueDays);
        if (!ok)
            return Format(Translate(QStringLiteral("The line \"%s\" is not a valid setting.")),
                          {line});
    }
    // `own` is set only after every line has passed.
    own = read;
    return {};
}

} // namespace zembra
