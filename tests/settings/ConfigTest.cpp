#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstring>

#include "Config.h"
#include "HostsFile.h"
#include "SettingsNames.h"

namespace {

// Writes a raw value the way another program (or an older version) might have left it.
void StoreRaw(const QString& name, const QByteArray& bytes) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(SettingsNames::ProductKey, true));
    registry.WriteBinaryData(name, bytes.constData(), static_cast<int>(bytes.size()));
}

TOptionsData ReadOptions() {
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    return options;
}

}  // namespace

TEST(Config, OptionsOnACleanMachineAreZeroWithTheLocalServerDefaults) {
    const TOptionsData options = ReadOptions();
    EXPECT_EQ(FieldText(options.LocalAddress), QStringLiteral("localhost"));
    EXPECT_EQ(FieldText(options.LocalPort), QStringLiteral("119"));

    TOptionsData expected = TOptionsData::Zero();
    std::memcpy(expected.LocalAddress, "localhost", 10);
    std::memcpy(expected.LocalPort, "119", 4);
    EXPECT_EQ(options.Serialize(), expected.Serialize());
}

TEST(Config, AShortStoredRecordFillsItsBytesAndLeavesTheRestZero) {
    QByteArray stored(300, '\0');
    stored[0] = 2;                                       // ctLAN
    std::memcpy(stored.data() + 280, "news.local", 10);  // LocalAddress
    std::memcpy(stored.data() + 259, "2119", 4);         // LocalPort
    StoreRaw(SettingsNames::OptionsData, stored);

    const TOptionsData options = ReadOptions();
    EXPECT_EQ(options.ConnectionType, ctLAN);
    EXPECT_EQ(FieldText(options.LocalAddress), QStringLiteral("news.local"));
    EXPECT_EQ(FieldText(options.LocalPort), QStringLiteral("2119"));
    EXPECT_EQ(FieldText(options.HostAddress), QString());  // starts at 363, beyond the record
    EXPECT_EQ(options.SocketTimeOut, 0);
    EXPECT_EQ(options.ArticleLimit, 0);
}

TEST(Config, AnOversizedOrMistypedRecordRaisesInvalidDataType) {
    StoreRaw(SettingsNames::OptionsData, QByteArray(461, '\0'));
    try {
        ReadOptions();
        FAIL() << "a 461-byte record was read";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Invalid data type for 'Options Data'"));
    }

    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(SettingsNames::ProductKey, true));
    registry.WriteString(SettingsNames::OptionsData, QStringLiteral("text"));
    EXPECT_THROW(ReadOptions(), ERegistryException);
}

TEST(Config, WriteOptionsStoresAllBytesAndTheHostsLine) {
    TOptionsData options = ReadOptions();
    AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("news.local"));
    options.SocketTimeOut = 45;
    TNNTPConfig().WriteOptions(options);

    EXPECT_EQ(ReadOptions().Serialize(), options.Serialize());
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(SettingsNames::ProductKey, false));
    EXPECT_EQ(registry.GetDataSize(SettingsNames::OptionsData), 460);

    QFile hosts(HostsFilePath());
    ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
    EXPECT_EQ(hosts.readAll(),
              QByteArray("127.0.0.1 localhost news.local # DAZA Rivoruru Vezuda\r\n"));
}

TEST(Config, WriteOptionsSucceedsWhenTheHostsFileCannotBeWritten) {
    ASSERT_TRUE(QDir().mkpath(HostsFilePath()));  // a directory where the file should be
    TOptionsData options = ReadOptions();
    options.DialRetries = 5;
    EXPECT_NO_THROW(TNNTPConfig().WriteOptions(options));
    EXPECT_EQ(ReadOptions().DialRetries, 5);
}

// Every writer other than the setup wizard reads the record first and keeps what it does not own.
TEST(Config, FilterSettingsSurviveASaveOfTheOtherOptions) {
    TOptionsData filters = ReadOptions();
    filters.FilterEnabled = 1;
    filters.FilterMaxLines = 400;
    filters.FilterMaxDays = 14;
    filters.ArticleLimit = 50;
    TNNTPConfig().WriteOptions(filters);

    TOptionsData options = ReadOptions();
    options.ConnectionType = ctLAN;
    AssignField(options.HostAddress, TOptionsData::MaxAddress, QStringLiteral("news.example.org"));
    AssignField(options.HostPort, TOptionsData::MaxPort, QStringLiteral("119"));
    options.SocketTimeOut = 30;
    TNNTPConfig().WriteOptions(options);

    const TOptionsData stored = ReadOptions();
    EXPECT_EQ(stored.FilterEnabled, 1);
    EXPECT_EQ(stored.FilterMaxLines, 400);
    EXPECT_EQ(stored.FilterMaxDays, 14);
    EXPECT_EQ(stored.ArticleLimit, 50);
    EXPECT_EQ(stored.ConnectionType, ctLAN);
    EXPECT_EQ(FieldText(stored.HostAddress), QStringLiteral("news.example.org"));
}

TEST(Config, BooleansAreStoredAsZeroOrOneAndAnyNonZeroReadsTrue) {
    TNNTPConfig().WriteAutorunNewsReader(true);
    {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(SettingsNames::ProductKey, false));
        EXPECT_EQ(registry.ReadInteger(SettingsNames::AutorunNewsReader), 1);
        registry.WriteInteger(SettingsNames::AutorunNewsReader, 5);
    }
    EXPECT_TRUE(TNNTPConfig().ReadAutorunNewsReader());
    TNNTPConfig().WriteAutorunNewsReader(false);
    EXPECT_FALSE(TNNTPConfig().ReadAutorunNewsReader());
}

TEST(Config, AbsentValuesReadAsTheirDocumentedDefaults) {
    TNNTPConfig config;
    EXPECT_TRUE(config.ReadInitialRun());
    EXPECT_FALSE(config.ReadAutorunNewsReader());
    EXPECT_TRUE(config.ReadEnableAutoDial());
    EXPECT_EQ(config.ReadNewsReaderExe(), QString());
    EXPECT_EQ(TDBConfig().ReadDatabaseDirectory(), QString());
    TScheduleBytes schedule;
    schedule.fill(0xEE);
    config.ReadSchedule(schedule);
    EXPECT_EQ(schedule, TScheduleBytes{});
}

TEST(Config, AnUnreadableInitialRunOrAutoDialCountsAsTrue) {
    TRegistry product(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(product.OpenKey(SettingsNames::ProductKey, true));
    product.WriteString(SettingsNames::InitialRun, QStringLiteral("no"));
    TRegistry internet(HKEY_CURRENT_USER);
    ASSERT_TRUE(internet.OpenKey(SettingsNames::InternetSettingsKey, true));
    internet.WriteString(SettingsNames::EnableAutoDial, QStringLiteral("no"));

    EXPECT_TRUE(TNNTPConfig().ReadInitialRun());
    EXPECT_TRUE(TNNTPConfig().ReadEnableAutoDial());
}

TEST(Config, EnableAutoDialIsWrittenAsOneOnlyForPositiveArguments) {
    struct Case {
        int argument;
        int32_t stored;
    };
    for (const Case c : {Case{5, 1}, Case{1, 1}, Case{0, 0}, Case{-3, 0}}) {
        TNNTPConfig().WriteEnableAutoDial(c.argument);
        TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(SettingsNames::InternetSettingsKey, false));
        EXPECT_EQ(registry.ReadInteger(SettingsNames::EnableAutoDial), c.stored) << c.argument;
        EXPECT_EQ(TNNTPConfig().ReadEnableAutoDial(), c.stored == 1);
    }
}

TEST(Config, ValuesRoundTrip) {
    TDBConfig().WriteDatabaseDirectory(QStringLiteral("/data/store/"));
    EXPECT_EQ(TDBConfig().ReadDatabaseDirectory(), QStringLiteral("/data/store/"));
    TNNTPConfig().WriteNewsReaderExe(QStringLiteral("/usr/bin/slrn -n"));
    EXPECT_EQ(TNNTPConfig().ReadNewsReaderExe(), QStringLiteral("/usr/bin/slrn -n"));
    TNNTPConfig().WriteInitialRun(false);
    EXPECT_FALSE(TNNTPConfig().ReadInitialRun());

    TScheduleBytes schedule{};
    for (size_t i = 0; i < schedule.size(); ++i) {
        schedule[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    TNNTPConfig().WriteSchedule(schedule);
    TScheduleBytes back{};
    TNNTPConfig().ReadSchedule(back);
    EXPECT_EQ(back, schedule);
}

TEST(Config, AnOversizedScheduleRecordRaisesInvalidDataType) {
    StoreRaw(SettingsNames::ScheduleData, QByteArray(17, '\1'));
    TScheduleBytes schedule{};
    EXPECT_THROW(TNNTPConfig().ReadSchedule(schedule), ERegistryException);
}

TEST(Config, TheListDateIsStoredAsDaysSince1899PlusTheFractionOfTheDay) {
    TNNTPConfig().WriteListDate(QDateTime(QDate(2000, 1, 1), QTime(18, 0)));
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(SettingsNames::ProductKey, false));
    uint8_t bytes[8] = {};
    ASSERT_EQ(registry.ReadBinaryData(SettingsNames::ListDate, bytes, sizeof bytes), 8);
    double value = 0;
    std::memcpy(&value, bytes, sizeof value);  // little-endian on every machine we build for
    EXPECT_DOUBLE_EQ(value, 36526.75);
}
