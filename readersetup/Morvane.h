// Morvane, the reader-setup library: finds the newsreaders installed on this machine and points
// them at the local news server. Everything it knows about newsreaders comes from its catalogue,
// "Settings.Dat", looked up in the current directory and then in the program's data directory.
//
// Returned lists belong to the library and stay valid until the next call of the same export;
// callers only read them. The exports are not reentrant: call them one at a time.
#pragma once

#include <QString>
#include <QStringList>

#define MORVANE_EXPORT __attribute__((visibility("default")))

// The catalogue entries whose reader is found here, in catalogue order. A missing or unreadable
// catalogue raises std::runtime_error naming the file.
MORVANE_EXPORT const QStringList& GetReadersList();
// The entry's "Type": "Registry", "IniFile", "TextFile" or "Explorer"; "Error" when the entry or
// the key is missing.
MORVANE_EXPORT QString GetReaderType(const QString& reader);
// Every file that matches the entry's "ExeName" or "IniFileName"; empty when the key is.
MORVANE_EXPORT const QStringList& GetExeFiles(const QString& reader);
MORVANE_EXPORT const QStringList& GetIniFiles(const QString& reader);
// Points the reader at the local server and takes its previous server (and dial-up entry) into
// the options. file is the reader's configuration file for the types "IniFile" and "TextFile".
// Failures are raised as std::runtime_error with a message for the user, among them a file that
// is not there and a profile without the reader's news account; the reader's file is then left
// as it was. An old server that is empty or this machine leaves the upstream as it was.
MORVANE_EXPORT void ConfigureReader(const QString& reader, const QString& file);
