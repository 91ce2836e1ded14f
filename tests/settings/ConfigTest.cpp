#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstring>

#include "Config.h"
#include "HostsFile.h"
#include "SettingsNames.h"
#include "SettingsTable.h"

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

TEST(Config, ARecordOfTheWrongSizeIsReadAsFarAsItGoesAndNamedAsSuch) {
    TOptionsData written = TOptionsData::Zero();
    written.ConnectionType = ctLAN;
    AssignField(written.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("news.local"));
    AssignField(written.LocalPort, TOptionsData::MaxPort, QStringLiteral("2119"));
    AssignField(written.HostAddress, TOptionsData::MaxAddress, QStringLiteral("up.example"));
    written.ArticleLimit = 50;
    const TOptionsData::TBytes whole = written.Serialize();
    const QByteArray record(reinterpret_cast<const char*>(whole.data()), TOptionsData::Size);

    struct TCase {
        int Size;
        const char* Problem;  // the start of what is said; nullptr: nothing
        const char* HostAddress;
        int ArticleLimit;
    } cases[] = {
        // HostAddress lies at 363-424 and ArticleLimit at 456-459.
        {300,
         "The stored options have 300 bytes where 460 were expected; the settings past its end", "",
         0},
        // 50 keeps its value: the byte cut off is its top byte, 0.
        {459, "The stored options have 459 bytes where 460 were expected", "up.example", 50},
        {460, nullptr, "up.example", 50},
        {461, "The stored options have 461 bytes where 460 were expected; the bytes past 460",
         "up.example", 50},
        {600, "The stored options have 600 bytes where 460 were expected", "up.example", 50},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Size);
        StoreRaw(SettingsNames::OptionsData, (record + QByteArray(200, '\xAB')).left(c.Size));
        const TOptionsData options = ReadOptions();
        EXPECT_EQ(options.ConnectionType, ctLAN);
        EXPECT_EQ(FieldText(options.LocalAddress), QStringLiteral("news.local"));
        EXPECT_EQ(FieldText(options.LocalPort), QStringLiteral("2119"));
        EXPECT_EQ(FieldText(options.HostAddress), QString::fromLatin1(c.HostAddress));
        EXPECT_EQ(options.ArticleLimit, c.ArticleLimit);
        const QString problem = TNNTPConfig().ReadOptionsSizeProblem();
        if (c.Problem == nullptr) {
            EXPECT_EQ(problem, QString());
        } else {
            EXPECT_TRUE(problem.startsWith(QLatin1String(c.Problem))) << problem.toStdString();
        }
    }
}

TEST(Config, AMistypedRecordRaisesInvalidDataTypeAndAMissingOneIsNoSizeProblem) {
    EXPECT_EQ(TNNTPConfig().ReadOptionsSizeProblem(), QString());
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(SettingsNames::ProductKey, true));
    registry.WriteString(SettingsNames::OptionsData, QStringLiteral("text"));
    try {
        ReadOptions();
        FAIL() << "a text value was read as the options record";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Invalid data type for 'Options Data'"));
    }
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

TEST(Config, TheListDateReadsBackAsWrittenAndAsInvalidWhenItCannotBeUsed) {
    EXPECT_FALSE(TNNTPConfig().ReadListDate().isValid());  // never loaded
    const QDateTime written[] = {
        QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 999)),
        QDateTime(QDate(1899, 12, 29), QTime(6, 0)),   // before the epoch the day is negative
        QDateTime(QDate(2026, 3, 29), QTime(14, 30)),  // a day that may be 23 hours long
    };
    for (const QDateTime& when : written) {
        TNNTPConfig().WriteListDate(when);
        EXPECT_EQ(TNNTPConfig().ReadListDate(), when) << when.toString().toStdString();
    }
    StoreRaw(SettingsNames::ListDate, QByteArray(4, '\1'));
    EXPECT_FALSE(TNNTPConfig().ReadListDate().isValid());
    StoreRaw(SettingsNames::ListDate, QByteArray::fromHex("000000000000f07f"));  // infinity
    EXPECT_FALSE(TNNTPConfig().ReadListDate().isValid());
}

TEST(SettingsTable, EverySettingReadsItsDefaultWhenMissingOrOfAnotherType) {
    struct Case {
        TSetting Setting;
        QVariant Default;
        QVariant Stored;
    } cases[] = {
        {TSetting::DatabaseDirectory, QString(), QStringLiteral("/srv/news")},
        {TSetting::InitialRun, 1, 0},
        {TSetting::NewsReaderExe, QString(), QStringLiteral("/usr/bin/tin -r")},
        {TSetting::AutorunNewsReader, 0, 1},
        {TSetting::EnableAutoDial, 1, 0},
        {TSetting::KeepArticleDays, 0, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadSetting(c.Setting), c.Default) << static_cast<int>(c.Setting);
        WriteSetting(c.Setting, c.Stored);
        EXPECT_EQ(ReadSetting(c.Setting), c.Stored) << static_cast<int>(c.Setting);
    }
    // Strings where integers belong, and the other way round.
    TRegistry registry(HKEY_LOCAL_MACHINE);
    registry.OpenKey(QStringLiteral("\\") + SettingsNames::ProductKey, true);
    registry.WriteString(SettingsNames::InitialRun, QStringLiteral("yes"));
    registry.WriteInteger(SettingsNames::NewsReaderExe, 7);
    EXPECT_EQ(ReadSetting(TSetting::InitialRun), 1);
    EXPECT_EQ(ReadSetting(TSetting::NewsReaderExe), QString());
}
