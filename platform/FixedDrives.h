// The "fixed drives" a search for installed programs walks: the mount points of local disk file
// systems, each searched as a drive of its own.
#pragma once

#include <QString>
#include <QStringList>

// The mount points of local disk file systems in the mount table (no proc, sys, tmpfs, devtmpfs,
// overlay, network, optical or removable ones), sorted by path so "/" comes first. The
// environment variable PARLOWEN_FIXED_DRIVES, a list of directories separated by ":", replaces
// them: tests give their own trees that way.
QStringList FixedDriveRoots(const QString& mountTable = QStringLiteral("/proc/self/mounts"));
