// What the options dialog and the setup wizard store, apart from their controls: the fields as
// the dialog shows them, and the records the two dialogs write.
#pragma once

#include <QString>
#include <stdexcept>

#include "OptionsData.h"
#include "UpstreamAccount.h"

// The options dialog's fields, as texts where the user types them.
struct TOptionsFields {
    int Method = 0;  // 1 manual, 2 LAN, 3 dial-up; 0 until one is chosen
    QString RasEntry;
    QString Retries;
    QString NewsReader;
    QString LocalPort;
    QString LocalAddress;
    QString HostPort;
    QString HostAddress;
    QString TimeOut;
};

// A text that should be a whole number and is not; the message is the user's.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fields as the dialog shows the record and the stored newsreader: ports trimmed, and "119"
// for an empty one; the method only when it is one of the three.
TOptionsFields FieldsOf(const TOptionsData& options, const QString& newsReader);

// The stored record with the dialog's fields in it (every other field as it was), the
// newsreader and the upstream account: retries that are no number raise EConvertError and
// nothing is stored; a time-out of 0 or no number becomes 30. The account is stored first, so an
// account that cannot be stored (its password file) raises its error and leaves the rest as it
// was too.
void StoreOptionsFields(const TOptionsFields& fields, const TUpstreamAccount& account);

// The record the setup wizard writes: all zero but for what it asked, the local server on
// localPort, the upstream on port 119, a time-out of 15 seconds.
TOptionsData SetupWizardRecord(const QString& hostAddress, int method, const QString& rasEntry,
                               const QString& localPort);

// The local port a new user's newsreaders are pointed at: "119" where this program may listen
// on it, else "1119" (ordinary users may not use ports below 1024).
QString FirstLocalPort();
