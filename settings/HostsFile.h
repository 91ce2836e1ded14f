// The one line of the hosts file that makes the local server's name resolve to the loopback
// address. The line carries a marker so that later updates find and replace it.
#pragma once

#include <QString>

inline constexpr char HostsLineMarker[] = "# DAZA Rivoruru Vezuda";

// The hosts file: "hosts" in the Windows directory.
QString HostsFilePath();

// Replaces every line that carries the marker (in any letter case) with
// "127.0.0.1 localhost <hostName> # DAZA Rivoruru Vezuda", or appends that line when none does.
// The new file is written beside the old one and renamed over it, so a crash never leaves a
// truncated hosts file. Raises std::runtime_error when the file cannot be written, or when the
// name holds a blank or a control character (which would add names or lines to the file).
void UpdateHostsFile(const QString& hostName);
