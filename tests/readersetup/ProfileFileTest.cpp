// Profile files as readers of them expect them: what a read finds, and what a write changes
// (only its own line).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FileModes.h"
#include "ProfileFile.h"

inline void PrintTo(const QByteArray& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    QString Write(const QByteArray& bytes) {
        QFile file(Path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return Path;
    }
    QByteArray Contents() const {
        QFile file(Path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QTemporaryDir Directory;
    QString Path = Directory.filePath(QStringLiteral("reader.ini"));
};

TEST_F(ProfileFileTest, ReadsSectionsAndKeysWithoutLetterCase) {
    Write(
        "; a comment\r\n[Account: 1]\r\nnntp_server = news.example.org \r\nname=\"quoted\"\r\n"
        "[Other]\r\nnntp_server=other.example.org\r\nlong=" +
        QByteArray(2000, 'x') + "\r\n");
    struct Case {
        const char* Section;
        const char* Key;
        QString Expected;
    } cases[] = {
        {"Account: 1", "nntp_server", "news.example.org"},
        {"ACCOUNT: 1", "NNTP_Server", "news.example.org"},
        {"Other", "nntp_server", "other.example.org"},
        {"Account: 1", "name", "quoted"},
        {"Account: 1", "missing", "DEFAULT"},
        {"Missing", "nntp_server", "DEFAULT"},
        {"Other", "long", QString(1023, u'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadProfileString(Path, c.Section, c.Key, "DEFAULT"), c.Expected)
            << c.Section << " " << c.Key;
    }
    EXPECT_EQ(ReadProfileString(Directory.filePath("none.ini"), "a", "b", "DEFAULT"), "DEFAULT");
}

TEST_F(ProfileFileTest, AWriteChangesItsOwnLineAndKeepsEveryOther) {
    struct Case {
        const char* What;
        QByteArray Before;
        const char* Section;
        const char* Key;
        QByteArray After;
    } cases[] = {
        {"a key replaced, its spelling and the other lines kept",
         "# top\n[Account: 1]\nNNTP_Server = old\nother=1\n\n[B]\nx=y", "account: 1", "nntp_server",
         "# top\n[Account: 1]\nNNTP_Server =localhost\nother=1\n\n[B]\nx=y"},
        {"a key added after the section's last line, before the blank", "[A]\nx=1\n\n[B]\ny=2\n",
         "A", "new", "[A]\nx=1\nnew=localhost\n\n[B]\ny=2\n"},
        {"a section added at the end, in the file's line ends", "[A]\r\nx=1", "B", "k",
         "[A]\r\nx=1\r\n[B]\r\nk=localhost\r\n"},
        {"a new file", "", "S", "k", "[S]\nk=localhost\n"},
    };
    for (const Case& c : cases) {
        QFile::remove(Path);
        if (!c.Before.isEmpty()) {
            Write(c.Before);
        }
        WriteProfileString(Path, c.Section, c.Key, "localhost");
        EXPECT_EQ(Contents(), c.After) << c.What;
    }
}

TEST_F(ProfileFileTest, AFileThatCannotBeWrittenRaisesAndStaysAsItWas) {
    Write("[A]\nx=1\n");
    ASSERT_TRUE(QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner));
    const QString inMissingDirectory = Directory.filePath("gone/reader.ini");
    EXPECT_THROW(WriteProfileString(inMissingDirectory, "A", "x", "2"), EProfileWrite);
    try {
        WriteProfileString(inMissingDirectory, "A", "x", "2");
    } catch (const EProfileWrite& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Unable to write to " + inMissingDirectory);
    }
    // A write keeps the file's permissions.
    WriteProfileString(Path, "A", "x", "2");
    EXPECT_EQ(QFile::permissions(Path) & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(Contents(), "[A]\nx=2\n");
    EXPECT_EQ(QDir(Directory.path()).entryList(QDir::Files), QStringList{"reader.ini"});
}

}  // namespace
