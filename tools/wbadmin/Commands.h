#pragma once

#include "tools/wbadmin/CommandLine.h"

#include <atomic>

namespace zembra::wbadmin {

// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Set by SIGTERM, SIGINT and SIGHUP (and so by "stop job"): the running backup removes its
// unfinished version and ends.
std::atomic<bool>& stopRequested();

int startBackup(const Command& cmd);
int stopJob(const Command& cmd);
int deleteBackup(const Command& cmd);

} // namespace zembra::wbadmin
