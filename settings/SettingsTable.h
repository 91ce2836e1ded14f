// Every single registry value of the program in one table: where it lives, its type and what it
// reads as when it is missing or unreadable, with one read and one write for them all. The records
// with a layout of their own (the options, the schedule, the list date) are read and written by
// their own functions in Config.h; they are named in SettingsNames.h like everything else.
#pragma once

#include <QVariant>

enum class TSetting {
    DatabaseDirectory,  // string: the store directory; empty when never set
    InitialRun,         // integer 0/1: the first start is still to come
    NewsReaderExe,      // string: the command line that starts the user's newsreader
    AutorunNewsReader,  // integer 0/1: start the newsreader with the program
    EnableAutoDial,     // integer 0/1: the system's automatic-dialling switch
    KeepArticleDays,    // integer: days an article is kept after it was stored; 0 for ever
    // The upstream account (UpstreamAccount.h): its TTlsMode as an integer; the user name, empty
    // when never signing in; the SHA-256 fingerprint of a certificate the user trusts; and 0/1
    // whether the password may go over a connection without TLS.
    UpstreamTls,
    UpstreamUser,
    UpstreamCertificate,
    UpstreamPlainPassword,
};

// The stored value (a QString for strings, an int for integers); the setting's default when the
// value, its key or the hive is missing, or when it holds another type.
QVariant ReadSetting(TSetting setting);
// Stores the value as the setting's type (creating its key); raises the registry's error when
// it cannot.
void WriteSetting(TSetting setting, const QVariant& value);
