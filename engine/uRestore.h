#pragma once

#include "jobs/uJob.h"

#include <QString>
#include <QStringList>

namespace zembra {

// True when `path` names something below the folder it is joined to: no drive, no leading
// separator, no extended-length prefix, no empty, "." or ".." component. The catalogue comes
// from the storage, so every entry and set name is checked with this before it is joined to a
// folder. The empty path (a drive-root source's relative root) is accepted only when
// `allowEmpty`.
bool IsSafeRelativePath(const QString& path, bool allowEmpty);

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
