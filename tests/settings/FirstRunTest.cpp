#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Config.h"
#include "FirstRun.h"
#include "HostsFile.h"
#include "ProgramHome.h"

TEST(FirstRun, ACleanMachinesFirstStartPreparesAndTheSecondDoesNothing) {
    PrepareFirstRun();
    EXPECT_TRUE(FirstRun);
    EXPECT_EQ(ProgramDirectory(), ProgramHome());
    EXPECT_TRUE(ProgramDirectory().endsWith(u'/'));
    EXPECT_EQ(TDBConfig().ReadDatabaseDirectory(), ProgramDirectory());
    EXPECT_FALSE(TNNTPConfig().ReadInitialRun());
    QFile hosts(HostsFilePath());
    ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
    EXPECT_EQ(hosts.readAll(),
              QByteArray("127.0.0.1 localhost localhost # DAZA Rivoruru Vezuda\r\n"));
    hosts.close();

    // The user moves the store and removes the hosts file; a second start touches neither.
    TDBConfig().WriteDatabaseDirectory(QStringLiteral("/elsewhere/"));
    ASSERT_TRUE(QFile::remove(HostsFilePath()));
    PrepareFirstRun();
    EXPECT_FALSE(FirstRun);
    EXPECT_EQ(TDBConfig().ReadDatabaseDirectory(), QStringLiteral("/elsewhere/"));
    EXPECT_FALSE(QFile::exists(HostsFilePath()));
}

TEST(FirstRun, AHostsFailureOnTheFirstStartReachesTheCaller) {
    ASSERT_TRUE(QDir().mkpath(HostsFilePath()));
    EXPECT_THROW(PrepareFirstRun(), std::runtime_error);
    // The marker stays set, so the next start tries again.
    EXPECT_TRUE(TNNTPConfig().ReadInitialRun());
}
