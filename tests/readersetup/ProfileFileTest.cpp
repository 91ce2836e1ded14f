// Profile files as readers of them expect them: what a read finds, and what a write changes
// (only its own line).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FileModes.h"
#include "ProfileFile.h"

// gtest prints QByteArray values through this overload, so a failed comparison of file contents
// shows the bytes as quoted text.
inline void PrintTo(const QByteArray& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Each test gets a fresh temporary directory, removed along with the fixture, and works on one
// file named reader.ini inside it.
class ProfileFileTest : public ::testing::Test {
protected:
    // Opening write-only empties whatever Path held before the bytes go in. Path is returned so a
    // call can be passed straight on as an argument.
    QString Write(const QByteArray& bytes) {
        QFile file(Path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return Path;
    }
    // Returns the file's bytes with their line ends, so expectations can tell CRLF from LF.
    QByteArray Contents() const {
        QFile file(Path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QTemporaryDir Directory;
    // This member must stay declared after Directory, because members are initialised in
    // declaration order and the path is built from the directory's location.
    QString Path = Directory.filePath(QStringLiteral("reader.ini"));
};

TEST_F(ProfileFileTest, ReadsSectionsAndKeysWithoutLetterCase) {
    // The file mixes a comment line, CRLF line ends, a value with spaces around it, a quoted value
    // and a 2000-character value.
    Write(
        "; a comment\r\n[Account: 1]\r\nnntp_server = news.example.org \r\nname=\"quoted\"\r\n"
        "[Other]\r\nnntp_server=other.example.org\r\nlong=" +
        QByteArray(2000, 'x') + "\r\n");
    // Each case reads one key with "DEFAULT" as the fallback. Section and key names match whatever
    // their letter case, and spaces around a value are dropped along with its quotes. A missing
    // key or section gives the fallback, and the long value comes back cut to 1023 characters.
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
    // A file that does not exist gives the fallback, not an error.
    EXPECT_EQ(ReadProfileString(Directory.filePath("none.ini"), "a", "b", "DEFAULT"), "DEFAULT");
}

TEST_F(ProfileFileTest, AWriteChangesItsOwnLineAndKeepsEveryOther) {
    // The first case keeps the key's spelling and the space before "=". The second puts a new key
    // after the section's last non-blank line. The third ends the unterminated last line and
    // appends a section in CRLF, and the fourth creates a file with LF.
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
        // Removing the file first keeps one case's result from becoming the next case's input; an
        // empty Before leaves no file at all.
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
    // The file is left owner-only, so the checks below can see that a rewrite does not widen its
    // permissions.
    ASSERT_TRUE(QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner));
    const QString inMissingDirectory = Directory.filePath("gone/reader.ini");
    // The failing write is made twice: once to check the exception type, and once to read the
    // message, which names the path that could not be written.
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
    // Only reader.ini is left in the directory, so no half-written file remains beside it after
    // the write.
    EXPECT_EQ(QDir(Directory.path()).entryList(QDir::Files), QStringList{"reader.ini"});
}

// A profile kept elsewhere behind a link (as dotfile managers keep them) is changed where it
// lives; the link stays a link, and nothing is left beside either.
TEST_F(ProfileFileTest, AWriteThroughALinkChangesTheFileItLeadsTo) {
    QDir(Directory.path()).mkpath("dotfiles/mail");
    const QString stored = Directory.filePath("dotfiles/mail/reader.ini");
    struct Case {
        const char* What;
        QStringList Links;  // from the path on, each link's target; the last is the file
        bool FileThere;
    } cases[] = {
        {"a relative link", {"dotfiles/mail/reader.ini"}, true},
        {"an absolute link", {stored}, true},
        {"a chain of links, one relative to its own directory",
         {"dotfiles/link", "mail/reader.ini"},
         true},
        {"a link to a file not made yet", {"dotfiles/mail/reader.ini"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(Path);
        QFile::remove(Directory.filePath("dotfiles/link"));
        QFile::remove(stored);
        if (c.FileThere) {
            QFile file(stored);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[A]\nx=1\n");
            file.close();
            ASSERT_TRUE(QFile::setPermissions(
                stored, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        }
        // Each link is made at the current path, and the next one goes where that link's target
        // resolves, relative to the link's own directory. In the chain case, reader.ini leads to
        // dotfiles/link, which leads to mail/reader.ini, and that resolves to
        // dotfiles/mail/reader.ini.
        QString link = Path;
        for (const QString& target : c.Links) {
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                                QFile::encodeName(link).constData()),
                      0);
            link = QFileInfo(link).dir().filePath(target);
        }

        WriteProfileString(Path, "A", "x", "2");
        // The link at Path survives the write; only the file at the end of the chain is rewritten.
        EXPECT_TRUE(QFileInfo(Path).isSymLink());
        QFile file(stored);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "[A]\nx=2\n");
        // A file that existed keeps the 0640 set above, while one created through the link gets
        // 0600.
        EXPECT_EQ(FileMode(stored), c.FileThere ? 0640 : 0600);
        // With QDir::System, entries other than regular files are listed as well, so nothing extra
        // may sit beside the link.
        EXPECT_EQ(QDir(Directory.path()).entryList(QDir::Files | QDir::System),
                  QStringList{"reader.ini"});
        EXPECT_EQ(QDir(Directory.filePath("dotfiles/mail")).entryList(QDir::Files),
                  QStringList{"reader.ini"});
    }

    // Links that go round in a loop lead to no file: nothing is written.
    QFile::remove(Path);
    const QString other = Directory.filePath("other.ini");
    // Path leads to other.ini and other.ini leads back to reader.ini. Both the key write and the
    // whole-file replacement must throw, and both links must remain links.
    ASSERT_EQ(::symlink("other.ini", QFile::encodeName(Path).constData()), 0);
    ASSERT_EQ(::symlink("reader.ini", QFile::encodeName(other).constData()), 0);
    EXPECT_THROW(WriteProfileString(Path, "A", "x", "2"), EProfileWrite);
    EXPECT_THROW(ReplaceFileContents(Path, "[A]\nx=2\n"), EProfileWrite);
    EXPECT_TRUE(QFileInfo(Path).isSymLink());
    EXPECT_TRUE(QFileInfo(other).isSymLink());
}

// The half-written file has a name no other file has: one that is there already (another
// writer's, or left by a crash) is neither overwritten nor renamed over the profile.
TEST_F(ProfileFileTest, AWriteLeavesAFileWithItsTemporaryNameAlone) {
    Write("[A]\nx=1\n");
    // This name is the profile path plus a fixed suffix and this process's id. The write must
    // still succeed, and the file already there under that name must keep its own bytes.
    const QString others = Path + ".parlowen-" + QString::number(::getpid());
    {
        QFile file(others);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("another writer's");
    }
    WriteProfileString(Path, "A", "x", "2");
    EXPECT_EQ(Contents(), "[A]\nx=2\n");
    QFile file(others);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "another writer's");
}

}  // namespace
