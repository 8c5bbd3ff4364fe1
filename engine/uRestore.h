#pragma once

#include "jobs/uJob.h"

#include <QString>
#include <QStringList>

namespace zembra {

// The restore points as the chooser shows them: the set list without its kind marker, every
// ";" turned into ":".
QStringList RestorePointsOf(const QStringList& mainBackupList);

// The chain of set-list lines a restore point restores, in the order they are restored: the
// point alone for a full set, the newest full set at or before it and every later set up to it
// for an incremental set, nothing for an incremental point with no full set before it or a line
// of neither kind. `points` is the list without the kind marker.
QList<int> RestoreChain(const QStringList& points, int index);

// The message a mirror restore gives when the last backup did not complete.
QString LastBackupCancelledMessage(const TJob& job);

} // namespace zembra
