// Short-lived accessors of the settings kept in the registry: create one for the moment of use,
// ask it for one or two values, and free it. Nothing keeps a live settings object or a cache.
#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>

#include "OptionsData.h"
#include "Registry.h"

// The 16 stored bytes of the schedule record; the schedule gives them their meaning.
using TScheduleBytes = std::array<uint8_t, 16>;

// The store directory.
class TDBConfig : public TRegistry {
public:
    TDBConfig() : TRegistry(HKEY_LOCAL_MACHINE) {}

    QString ReadDatabaseDirectory();  // empty when never set
    void WriteDatabaseDirectory(const QString& directory);
};

// Everything else. Each operation opens its key, does its work and closes the key again. The
// single values are rows of one table (SettingsTable.h); these name them for their callers.
class TNNTPConfig : public TRegistry {
public:
    TNNTPConfig() : TRegistry(HKEY_LOCAL_MACHINE), FOptions(TOptionsData::Zero()) {}

    // A missing record reads as zeros; an empty LocalAddress becomes "localhost" on port "119".
    // A record of another size than TOptionsData::Size is read as far as it goes: a shorter one
    // leaves the fields past its end zero, a longer one has its extra bytes ignored.
    void ReadOptions(TOptionsData& options);
    // What is wrong with the size of the stored record, in the user's words; empty when it has
    // its size or was never stored. Writing the options stores the record at its size again.
    QString ReadOptionsSizeProblem();
    // Stores the whole record, then keeps the hosts line for LocalAddress; a hosts file that
    // cannot be updated never fails the write.
    void WriteOptions(const TOptionsData& options);

    void ReadSchedule(TScheduleBytes& schedule);
    void WriteSchedule(const TScheduleBytes& schedule);

    void WriteListDate(const QDateTime& when);
    // When the group list was last loaded; an invalid date-time when never stored or unreadable.
    QDateTime ReadListDate();

    bool ReadInitialRun();  // true when absent or unreadable
    void WriteInitialRun(bool value);

    QString ReadNewsReaderExe();
    void WriteNewsReaderExe(const QString& path);

    bool ReadAutorunNewsReader();  // false when absent
    void WriteAutorunNewsReader(bool value);

    // How many days a stored article is kept: older ones are deleted after each download.
    // 0 (also when absent, or stored below 0) keeps them for ever.
    int ReadKeepArticleDays();
    void WriteKeepArticleDays(int days);

    bool ReadEnableAutoDial();  // true when absent or unreadable
    void WriteEnableAutoDial(int value);

    static void UpdateHostsFile(const QString& hostName);

private:
    void OpenProductKey();
    TOptionsData FOptions;
};

// Days since 30 December 1899 plus the time of day as a fraction, in local time.
double ToOleDateTime(const QDateTime& when);
// The local date-time such a value stands for, to the millisecond; invalid for a value that is
// not a finite number.
QDateTime FromOleDateTime(double value);
