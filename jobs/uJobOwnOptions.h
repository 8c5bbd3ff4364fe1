#pragma once

#include "settings/uOptionsTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace zembra {

// How often a job starts by itself when its destination becomes reachable.
enum class TOnConnectPeriod : uint8_t { Every, Daily, Weekly };

// What a job may set for itself of the program's processing options, and when it starts by
// itself beyond its timetable. An unset one follows the program's options as they are at the
// start of each run (or, for the starting conditions, is off); a job that sets none behaves, and
// is stored, exactly as before jobs had options of their own.
struct TJobOwnOptions {
    std::optional<bool> SkipHiddenSystemFiles;
    std::optional<bool> SkipLockedFiles;
    std::optional<int32_t> IfDestinationNotAvailable_Retry_Times;
    std::optional<int32_t> IfDestinationNotAvailable_Wait_Sec;
    // Starts when the destination becomes reachable, at most once in the period.
    std::optional<TOnConnectPeriod> RunWhenDestinationAppears;
    // Runs it starts by itself wait while the computer is on battery below MinBatteryCharge
    // percent (unset: at any charge).
    std::optional<bool> NotOnBattery;
    std::optional<int32_t> MinBatteryCharge;
    // Runs it starts by itself to a share wait while the network connection is metered.
    std::optional<bool> NotOnMeteredNetwork;
    // A warning once a day when no run has finished for this many days.
    std::optional<int32_t> OverdueDays;

    bool Any() const;
    friend bool operator==(const TJobOwnOptions&, const TJobOwnOptions&) = default;
};

// The ranges a job's own retry settings may take: a file that asks for more (a hand-edited or
// damaged one) must not hold a run for weeks.
inline constexpr int32_t kMaxOwnRetryTimes = 999;
inline constexpr int32_t kMaxOwnRetryWaitSec = 3600;
inline constexpr int32_t kMaxOverdueDays = 3650;

// "every", "daily", "weekly": the words the options file and zembra-cli use.
QString OnConnectPeriodWord(TOnConnectPeriod period);
std::optional<TOnConnectPeriod> OnConnectPeriodOfWord(const QString& word);

// The job's own options over a copy of the program's: each one that is set replaces its value.
void ApplyJobOwnOptions(const TJobOwnOptions& own, TOptions& options);

// The file that holds a job's own options: beside its local job file, that path followed by
// ".options" ("Docs.kwd.options"). The job file's format stays as it is, and older versions
// never open this one.
QString JobOwnOptionsPath(const QString& jobFilePath);
// The local job file a file of own options belongs to; empty for a path that is not one.
QString JobFileOfOwnOptions(const QString& ownOptionsPath);

// The file's content: a text file of the program (UTF-8 with its mark, CR LF after each line),
// a "name=value" line for each option that is set.
QByteArray JobOwnOptionsContent(const TJobOwnOptions& own);
// Reads that content into `own`. An empty text when it is sound: whole as the program writes
// it, every known name once with a value in its range (a name this version does not know is
// left to the newer version that wrote it). Otherwise what is wrong, and nothing is set.
QString ParseJobOwnOptions(const QByteArray& content, TJobOwnOptions& own);

} // namespace zembra
