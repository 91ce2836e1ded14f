#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "HiveHammer.h"

namespace {

// Runs the hammer and returns what went wrong, or an empty string.
std::string HammerInThread(int iterations, uint8_t stamp) {
    try {
        HiveHammer::Run(iterations, stamp);
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

TEST(RegistryConcurrency, TwoThreadsWriteAndReadTheSameValuesWithoutErrorOrTornValue) {
    std::string firstError, secondError;
    std::thread first([&] { firstError = HammerInThread(300, 0); });
    std::thread second([&] { secondError = HammerInThread(300, 128); });
    first.join();
    second.join();
    EXPECT_EQ(firstError, "");
    EXPECT_EQ(secondError, "");
}

TEST(RegistryConcurrency, TwoProcessesWriteAndReadTheSameHiveWithoutErrorOrTornValue) {
    QProcess other;
    other.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral(HIVE_HAMMER_PATH), {QStringLiteral("300"), QStringLiteral("64")});
    ASSERT_TRUE(other.waitForStarted());

    const std::string ownError = HammerInThread(300, 192);

    ASSERT_TRUE(other.waitForFinished(120000));
    EXPECT_EQ(other.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_EQ(ownError, "");
}
