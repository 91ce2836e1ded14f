// Starting the user's newsreader: its command line is split into arguments and run directly.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include "NewsReader.h"
#include "ProgramHome.h"

namespace {

// Polls every 10 ms for up to ten seconds, because the file may appear after StartNewsReader has
// already returned.
bool AppearsInTime(const QString& path) {
    const QDeadlineTimer deadline(10000);
    while (!QFile::exists(path)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

}  // namespace

// Each name is quoted as one argument to touch. A file created under each literal name, and no
// other file, shows that nothing split the words at spaces, ran a command at the semicolon,
// substituted $(...) or expanded the asterisk.
TEST(NewsReader, TheCommandLineIsSplitIntoArgumentsAndNeverGivenToAShell) {
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    ASSERT_FALSE(touch.isEmpty());
    const QString dir = ProgramHome();
    // What a shell would split, expand or run is passed on as it stands.
    const QStringList names = {QStringLiteral("with space"), QStringLiteral("semi;colon"),
                               QStringLiteral("$(touch injected)"), QStringLiteral("*")};
    QString commandLine = QStringLiteral("\"%1\"").arg(touch);
    for (const QString& name : names) {
        commandLine += QStringLiteral(" \"%1%2\"").arg(dir, name);
    }
    ASSERT_TRUE(StartNewsReader(commandLine));
    for (const QString& name : names) {
        EXPECT_TRUE(AppearsInTime(dir + name)) << name.toStdString();
    }
    // Had a shell run the substitution, touch would have created "injected" in the current
    // directory.
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/injected")));
    // Exactly one file per name also shows that "*" did not expand to several paths.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), names.size());
}

// Each command line must make StartNewsReader return false: empty, blank, an empty quoted program,
// a program that does not exist, a directory, and a file without execute permission.
TEST(NewsReader, ALineWithNoProgramThatCanRunFails) {
    const QString dir = ProgramHome();
    QFile notExecutable(dir + QStringLiteral("reader.txt"));
    ASSERT_TRUE(notExecutable.open(QIODevice::WriteOnly));
    notExecutable.close();
    for (const QString& commandLine :
         {QString(), QStringLiteral("   "), QStringLiteral("\"\" --news"),
          dir + QStringLiteral("no-such-reader --news"), QStringLiteral("\"%1\"").arg(dir),
          notExecutable.fileName()}) {
        SCOPED_TRACE(commandLine.toStdString());
        EXPECT_FALSE(StartNewsReader(commandLine));
    }
}
