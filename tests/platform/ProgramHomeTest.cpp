#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "FileModes.h"
#include "ProgramHome.h"
#include "Sqlite.h"

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class TEnvironment {
public:
    ~TEnvironment() {
        for (const auto& [name, value] : FSaved) {
            if (value.isNull()) {
                qunsetenv(name.constData());
            } else {
                qputenv(name.constData(), value);
            }
        }
    }
    void Set(const QByteArray& name, const QByteArray& value) {
        FSaved.emplace_back(name, qEnvironmentVariableIsSet(name.constData())
                                      ? qgetenv(name.constData())
                                      : QByteArray());
        if (value.isNull()) {
            qunsetenv(name.constData());
        } else {
            qputenv(name.constData(), value);
        }
    }

private:
    std::vector<std::pair<QByteArray, QByteArray>> FSaved;
};

}  // namespace

TEST(ProgramHome, FollowsParlowenHomeAndCreatesIt) {
    QTemporaryDir base;
    TEnvironment env;
    env.Set("PARLOWEN_HOME", (base.path() + QStringLiteral("/nested/home")).toUtf8());
    EXPECT_EQ(ProgramHome(), base.path() + QStringLiteral("/nested/home/"));
    EXPECT_TRUE(QDir(base.path() + QStringLiteral("/nested/home")).exists());
    EXPECT_EQ(WindowsDirectory(), base.path() + QStringLiteral("/nested/home/windows/"));
    EXPECT_TRUE(QDir(base.path() + QStringLiteral("/nested/home/windows")).exists());
}

TEST(ProgramHome, FallsBackToTheXdgDataHomeThenToTheUsersDataDirectory) {
    QTemporaryDir base;
    TEnvironment env;
    env.Set("PARLOWEN_HOME", QByteArray());
    env.Set("HOME", base.path().toUtf8());

    env.Set("XDG_DATA_HOME", (base.path() + QStringLiteral("/data")).toUtf8());
    EXPECT_EQ(ProgramHome(), base.path() + QStringLiteral("/data/Parlowen/"));

    env.Set("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(ProgramHome(), base.path() + QStringLiteral("/.local/share/Parlowen/"));

    env.Set("XDG_DATA_HOME", QByteArray());
    EXPECT_EQ(ProgramHome(), base.path() + QStringLiteral("/.local/share/Parlowen/"));
}

TEST(ProgramHome, TheHomeAndTheFilesItsWritersCreateArePrivateWhateverTheUmask) {
    QTemporaryDir base;
    TEnvironment env;
    const QString nested = base.path() + QStringLiteral("/nested");
    env.Set("PARLOWEN_HOME", (nested + QStringLiteral("/home")).toUtf8());
    const TScopedUmask umask(022);

    const QString home = ProgramHome();
    WindowsDirectory();
    CreatePrivateFile(home + QStringLiteral("made"));
    QFile shared(home + QStringLiteral("shared"));
    ASSERT_TRUE(shared.open(QIODevice::WriteOnly));
    CreatePrivateFile(shared.fileName());
    TSqliteDatabase db(home + QStringLiteral("Some.db"));
    db.Exec("CREATE TABLE t(x)");  // the -wal and -shm stay while the connection is open

    const struct {
        QString Path;
        int Mode;
    } expected[] = {
        {nested, 0700},
        {home, 0700},
        {home + QStringLiteral("windows"), 0700},
        {home + QStringLiteral("made"), 0600},
        {home + QStringLiteral("shared"), 0644},  // was there already: left as it is
        {home + QStringLiteral("Some.db"), 0600},
        {home + QStringLiteral("Some.db-wal"), 0600},
        {home + QStringLiteral("Some.db-shm"), 0600},
    };
    for (const auto& file : expected) {
        EXPECT_EQ(FileMode(file.Path), file.Mode) << file.Path.toStdString();
    }
}
