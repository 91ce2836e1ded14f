// The search for readers' files over made-up drives, and the fixed drives of a mount table.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FindFiles.h"
#include "FixedDrives.h"

namespace {

void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* drive : {"one", "two", "three"}) {
            Roots << Tree.filePath(QLatin1String(drive));
            QDir().mkpath(Roots.back());
        }
        qputenv("PARLOWEN_FIXED_DRIVES", Roots.join(u':').toUtf8());
    }
    void TearDown() override { qunsetenv("PARLOWEN_FIXED_DRIVES"); }

    QTemporaryDir Tree;
    QStringList Roots;
};

TEST_F(FindFilesTest, DetectionStopsAtTheFirstDriveWithAMatch) {
    Touch(Roots[0] + "/a/b/unrelated.txt");
    Touch(Roots[1] + "/deep/er/and/deeper/reader.rc");
    Touch(Roots[2] + "/reader.rc");
    TFindApps finder;
    EXPECT_EQ(finder.FindFiles("reader.rc", false),
              QStringList{Roots[1] + "/deep/er/and/deeper/reader.rc"});
    EXPECT_EQ(finder.FindFiles("reader.rc", true),
              QStringList({Roots[1] + "/deep/er/and/deeper/reader.rc", Roots[2] + "/reader.rc"}));
    EXPECT_TRUE(finder.FindFiles("nothing.rc", true).isEmpty());
    EXPECT_FALSE(finder.Found());
}

TEST_F(FindFilesTest, EveryMatchOfADirectoryIsReportedBeforeTheSearchStops) {
    Touch(Roots[0] + "/x/first.rc");
    Touch(Roots[0] + "/x/second.rc");
    Touch(Roots[0] + "/x/y/third.rc");  // a level further: not reached
    Touch(Roots[0] + "/.hidden.rc");    // hidden files are files too, found breadth first
    QStringList reported;
    TFindFile search;
    search.StartDirectory = Roots[0] + "/x";
    search.Patterns = {"*.rc"};
    search.StopAtFirstMatch = true;
    search.OnFileFound = [&reported](const QString& path) { reported << path; };
    search.Search();
    EXPECT_EQ(reported, QStringList({Roots[0] + "/x/first.rc", Roots[0] + "/x/second.rc"}));

    reported.clear();
    search.StartDirectory = Roots[0];
    search.StopAtFirstMatch = false;
    search.Search();
    EXPECT_EQ(reported, QStringList({Roots[0] + "/.hidden.rc", Roots[0] + "/x/first.rc",
                                     Roots[0] + "/x/second.rc", Roots[0] + "/x/y/third.rc"}));
}

TEST_F(FindFilesTest, LinksAreNotFollowedAndAFlatDriveIsSearchedAtItsRoot) {
    Touch(Roots[2] + "/target/reader.rc");
    ASSERT_TRUE(QFile::link(Roots[2] + "/target", Roots[0] + "/link"));
    Touch(Roots[1] + "/only-a-file");
    QStringList reported;
    TFindFile search;
    search.Patterns = {"reader.rc"};
    search.OnFileFound = [&reported](const QString& path) { reported << path; };
    for (const QString& root : {Roots[0], Roots[1]}) {
        search.StartDirectory = root;
        search.Search();
    }
    EXPECT_TRUE(reported.isEmpty()) << reported.join(u' ').toStdString();
    search.StartDirectory = "  ";  // blank: nothing to search
    search.Search();
    EXPECT_TRUE(reported.isEmpty());
}

TEST(FixedDrives, LocalDiskFileSystemsOnlySortedWithTheRootFirst) {
    QTemporaryDir directory;
    const QString table = directory.filePath("mounts");
    QFile file(table);
    file.open(QIODevice::WriteOnly);
    file.write(
        "proc /proc proc rw 0 0\n"
        "/dev/sda2 /srv/data ext4 rw 0 0\n"
        "overlay / overlay rw 0 0\n"
        "/dev/sda1 / ext4 rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "server:/export /mnt/nfs nfs4 rw 0 0\n"
        "/dev/sr0 /media/cd iso9660 ro 0 0\n"
        "/dev/sda3 /home/with\\040blank xfs rw 0 0\n"
        "/dev/sda2 /srv/data ext4 rw 0 0\n");
    file.close();
    EXPECT_EQ(FixedDriveRoots(table), QStringList({"/", "/home/with blank", "/srv/data"}));
    qputenv("PARLOWEN_FIXED_DRIVES", "/a:/b");
    EXPECT_EQ(FixedDriveRoots(table), QStringList({"/a", "/b"}));
    qunsetenv("PARLOWEN_FIXED_DRIVES");
}

}  // namespace
