#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "ProgramHome.h"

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
