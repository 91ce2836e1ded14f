#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "HostsFile.h"

namespace {

void WriteHosts(const QByteArray& content) {
    QFile file(HostsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray ReadHosts() {
    QFile file(HostsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

const QByteArray LocalhostLine = "127.0.0.1 localhost localhost # DAZA Rivoruru Vezuda\r\n";

}  // namespace

TEST(HostsFile, AMissingFileIsCreatedHoldingTheOneLine) {
    UpdateHostsFile(QStringLiteral("localhost"));
    EXPECT_EQ(ReadHosts(), LocalhostLine);
}

TEST(HostsFile, EveryMarkedLineIsReplacedWhateverItsLetterCase) {
    WriteHosts(
        "127.0.0.1 localhost\n"
        "127.0.0.1 localhost oldname # daza rivoruru vezuda\n"
        "10.0.0.1 fileserver\n"
        "127.0.0.1 other # DAZA RIVORURU VEZUDA trailing\n");
    UpdateHostsFile(QStringLiteral("news.local"));
    EXPECT_EQ(ReadHosts(),
              "127.0.0.1 localhost\r\n"
              "127.0.0.1 localhost news.local # DAZA Rivoruru Vezuda\r\n"
              "10.0.0.1 fileserver\r\n"
              "127.0.0.1 localhost news.local # DAZA Rivoruru Vezuda\r\n");
}

TEST(HostsFile, AFileWithoutTheMarkerGetsTheLineAppended) {
    WriteHosts("127.0.0.1 localhost\r\n::1 localhost\r\n");
    UpdateHostsFile(QStringLiteral("localhost"));
    EXPECT_EQ(ReadHosts(), "127.0.0.1 localhost\r\n::1 localhost\r\n" + LocalhostLine);

    // Running again replaces rather than appends.
    UpdateHostsFile(QStringLiteral("localhost"));
    EXPECT_EQ(ReadHosts(), "127.0.0.1 localhost\r\n::1 localhost\r\n" + LocalhostLine);
}

TEST(HostsFile, ANameThatWouldAddLinesOrNamesIsRefusedAndTheFileKept) {
    WriteHosts("127.0.0.1 localhost\r\n");
    for (const QString& bad : {QStringLiteral("evil\r\n0.0.0.0 bank.example"),
                               QStringLiteral("two names"), QStringLiteral("tab\there")}) {
        EXPECT_THROW(UpdateHostsFile(bad), std::runtime_error) << bad.toStdString();
    }
    EXPECT_EQ(ReadHosts(), "127.0.0.1 localhost\r\n");
}

TEST(HostsFile, AFailedWriteRaisesAndLeavesNoPartialFile) {
    QFile::remove(HostsFilePath());
    ASSERT_TRUE(QDir().mkpath(HostsFilePath()));  // cannot be replaced by a file
    EXPECT_THROW(UpdateHostsFile(QStringLiteral("localhost")), std::runtime_error);
    EXPECT_TRUE(QFileInfo(HostsFilePath()).isDir());
}
