// Every persistent value of the program, named once: the key it lives under and its value name.
#pragma once

#include <QString>

namespace SettingsNames {

// Under HKEY_LOCAL_MACHINE.
inline const QString ProductKey = QStringLiteral("software\\Tarvelle\\Parlowen");
inline const QString DatabaseDirectory = QStringLiteral("Database Directory");  // string
inline const QString OptionsData = QStringLiteral("Options Data");              // binary, 460 bytes
inline const QString ScheduleData = QStringLiteral("Schedule Data");            // binary, 16 bytes
inline const QString ListDate = QStringLiteral("LIST Date");                    // binary, 8 bytes
inline const QString InitialRun = QStringLiteral("Initial Run");                // integer 0/1
inline const QString NewsReaderExe = QStringLiteral("NewsReaderExe");           // string
inline const QString AutorunNewsReader = QStringLiteral("Autorun NewsReader");  // integer 0/1
// Apart from the options record, whose 460 bytes other programs read as they are.
inline const QString KeepArticleDays = QStringLiteral("Keep Article Days");  // integer; 0: for ever
// The upstream account (UpstreamAccount.h); its password is kept in a file, never in the hive.
inline const QString UpstreamTls = QStringLiteral("Upstream TLS");                  // integer 0/1/2
inline const QString UpstreamUser = QStringLiteral("Upstream User");                // string
inline const QString UpstreamCertificate = QStringLiteral("Upstream Certificate");  // string
inline const QString UpstreamPlainPassword = QStringLiteral("Upstream Plain Password");  // 0/1

// Under HKEY_CURRENT_USER: the system's own automatic-dialling switch.
inline const QString InternetSettingsKey =
    QStringLiteral("software\\microsoft\\windows\\currentversion\\internet settings");
inline const QString EnableAutoDial = QStringLiteral("EnableAutoDial");  // integer 0/1

}  // namespace SettingsNames
