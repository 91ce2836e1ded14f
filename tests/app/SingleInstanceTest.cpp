// One running Parlowen per user and program home, kept with real lock files and local sockets in
// the test's own home.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <future>
#include <memory>

#include "ClaimAlongside.h"
#include "ProgramHome.h"
#include "SingleInstance.h"

namespace {

using TClaim = TSingleInstance::TClaim;

// The directory and name a test's instances share.
struct TPlace {
    QString Directory = ProgramHome();
    QString Name = QStringLiteral("parlowen-test");

    QByteArray Path(const char* suffix) const {
        return QFile::encodeName(Directory + u'/' + Name + QString::fromLatin1(suffix));
    }
};

TSingleInstance::TClaim ClaimAlongside(const TPlace& place) {
    return ClaimAlongside(place.Directory, place.Name);
}

}  // namespace

TEST(SingleInstance, ALaterStartHandsOverAndTheRunningOneIsAskedToComeForward) {
    const TPlace place;
    TSingleInstance first(place.Directory, place.Name);
    ASSERT_EQ(first.Claim(), TClaim::icFirst) << first.Error().toStdString();
    int asked = 0;
    first.Listen([&asked] { ++asked; });

    EXPECT_EQ(ClaimAlongside(place), TClaim::icHandedOver);
    EXPECT_EQ(ClaimAlongside(place), TClaim::icHandedOver);
    EXPECT_EQ(asked, 2);
}

TEST(SingleInstance, WhenTheRunningStartEndsTheNextStartIsFirstAgain) {
    const TPlace place;
    {
        TSingleInstance first(place.Directory, place.Name);
        ASSERT_EQ(first.Claim(), TClaim::icFirst);
    }
    TSingleInstance next(place.Directory, place.Name);
    EXPECT_EQ(next.Claim(), TClaim::icFirst);
}

TEST(SingleInstance, ASocketLeftByACrashedStartIsNoObstacle) {
    const TPlace place;
    // A socket file with nobody behind it, and a lock file nobody holds.
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = place.Path(".sock");
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
        QFile lock(QFile::decodeName(place.Path(".lock")));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    TSingleInstance start(place.Directory, place.Name);
    ASSERT_EQ(start.Claim(), TClaim::icFirst) << start.Error().toStdString();
    int asked = 0;
    start.Listen([&asked] { ++asked; });
    EXPECT_EQ(ClaimAlongside(place), TClaim::icHandedOver);
    EXPECT_EQ(asked, 1);
}

TEST(SingleInstance, AStartThatHoldsTheLockButNeverAnswersIsReportedInTime) {
    struct TCase {
        const char* Name;
        bool Listening;  // a socket that takes connections but never answers them
    };
    for (const TCase& c : {TCase{"nobody listens", false}, TCase{"nobody answers", true}}) {
        SCOPED_TRACE(c.Name);
        const TPlace place;
        TSingleInstance hung(place.Directory, place.Name);
        ASSERT_EQ(hung.Claim(), TClaim::icFirst);
        if (!c.Listening) {
            ::unlink(place.Path(".sock").constData());
        }
        // Listen() is never called: the socket's backlog takes the connection, nothing answers.
        TSingleInstance later(place.Directory, place.Name);
        EXPECT_EQ(later.Claim(300), TClaim::icNoAnswer);
    }
}

TEST(SingleInstance, AStartWaitingOnOneThatIsShuttingDownTakesOverOnceItHasGone) {
    const TPlace place;
    auto running = std::make_unique<TSingleInstance>(place.Directory, place.Name);
    ASSERT_EQ(running->Claim(), TClaim::icFirst);
    running->Listen([] {});
    running->StopAnswering();  // as the program does once its message loop has ended

    auto later = std::async(std::launch::async, [&place] {
        TSingleInstance instance(place.Directory, place.Name);
        return instance.Claim(5000);
    });
    // Let the later start connect and wait, then end the running one.
    ASSERT_EQ(later.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    running.reset();
    EXPECT_EQ(later.get(), TClaim::icFirst);
}

TEST(SingleInstance, AProgramStartedByTheRunningOneDoesNotInheritItsLock) {
    const TPlace place;
    QProcess child;
    {
        TSingleInstance first(place.Directory, place.Name);
        ASSERT_EQ(first.Claim(), TClaim::icFirst);
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(child.waitForStarted(5000));
    }
    // The child outlives the start that launched it, as a newsreader does.
    TSingleInstance next(place.Directory, place.Name);
    EXPECT_EQ(next.Claim(1000), TClaim::icFirst);
    child.kill();
    child.waitForFinished(5000);
}

TEST(SingleInstance, EveryProgramHomeHasItsOwnInstance) {
    QTemporaryDir other;
    const QString home = ProgramHome();
    EXPECT_EQ(InstanceName(home), InstanceName(home + QStringLiteral("sub/..")));
    EXPECT_NE(InstanceName(home), InstanceName(other.path()));

    const QString directory = ProgramHome();
    TSingleInstance mine(directory, InstanceName(home));
    TSingleInstance theirs(directory, InstanceName(other.path()));
    EXPECT_EQ(mine.Claim(), TClaim::icFirst);
    EXPECT_EQ(theirs.Claim(), TClaim::icFirst);
}

TEST(SingleInstance, WithoutARuntimeDirectoryAPrivateOneIsMadeAndAForeignOneRefused) {
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    const QString temp = ProgramHome() + QStringLiteral("tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp));

    const QString directory = InstanceDirectory();
    EXPECT_TRUE(directory.startsWith(temp)) << directory.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(directory).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Others may enter it: someone could answer in the program's place.
    ASSERT_EQ(::chmod(QFile::encodeName(directory).constData(), 0777), 0);
    EXPECT_THROW(InstanceDirectory(), std::runtime_error);

    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (savedRuntime.isNull()) {
        qunsetenv("XDG_RUNTIME_DIR");
    }
    qputenv("TMPDIR", savedTemp);
    if (savedTemp.isNull()) {
        qunsetenv("TMPDIR");
    }
}
