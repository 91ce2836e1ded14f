// The first start of the program with windows, on a fresh home: the setup wizard opens by itself
// and is answered from the keyboard, as a user answers it, on a virtual X display; what was
// typed is in the options record on disk afterwards.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "Config.h"
#include "EventWait.h"

namespace {

class TVirtualDisplay {
public:
    bool Start() {
        for (int number = 90; number < 140; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
                continue;
            }
            Name = QStringLiteral(":%1").arg(number);
            FServer.start(
                QStringLiteral("Xvfb"),
                {Name, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                 QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (WaitUntil([&] { return QFile::exists(socket); }, std::chrono::seconds(10))) {
                return true;
            }
            FServer.kill();
            FServer.waitForFinished();
        }
        return false;
    }
    ~TVirtualDisplay() {
        FServer.terminate();
        FServer.waitForFinished(5000);
    }
    QString Name;

private:
    QProcess FServer;
};

// xdotool on the display; true when it succeeded.
bool Xdotool(const QString& display, const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(20000) && tool.exitCode() == 0;
}

TEST(FirstRunTest, TheSetupWizardOpensByItselfAndStoresWhatWasTyped) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "Xvfb and xdotool are not installed here (scripts/install-deps.sh "
                        "installs them)";
    }
    TVirtualDisplay display;
    ASSERT_TRUE(display.Start());
    QProcess parlowen;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.Name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    parlowen.setProcessEnvironment(environment);
    parlowen.setProcessChannelMode(QProcess::ForwardedChannels);
    parlowen.start(QStringLiteral(PARLOWEN_EXECUTABLE), {QStringLiteral("--local-port=0")});
    ASSERT_TRUE(parlowen.waitForStarted());

    // A display without a window manager activates nothing by itself: the user's click on the
    // main window does, and the wizard comes up over it.
    ASSERT_TRUE(Xdotool(display.Name, {"search", "--sync", "--onlyvisible", "--name", "^Parlowen$",
                                       "windowfocus", "--sync"}));
    ASSERT_TRUE(Xdotool(display.Name, {"search", "--sync", "--onlyvisible", "--name",
                                       "^Setup Wizard$", "windowfocus", "--sync"}));
    // The user's answers: past the welcome, the server's name, a LAN, past the newsreader page.
    const QStringList typing[] = {{"key", "Return"}, {"type", "--delay", "20", "news.example.net"},
                                  {"key", "Return"}, {"key", "space"},
                                  {"key", "Return"}, {"key", "Return"}};
    for (const QStringList& step : typing) {
        QThread::msleep(300);
        ASSERT_TRUE(Xdotool(display.Name, step)) << step.join(u' ').toStdString();
    }
    TOptionsData options = TOptionsData::Zero();
    const bool stored = WaitUntil(
        [&] {
            TNNTPConfig().ReadOptions(options);
            return FieldText(options.HostAddress) == QStringLiteral("news.example.net");
        },
        std::chrono::seconds(15));
    ::kill(static_cast<pid_t>(parlowen.processId()), SIGTERM);
    parlowen.waitForFinished(10000);
    ASSERT_TRUE(stored);
    EXPECT_EQ(options.ConnectionType, ctLAN);
    EXPECT_EQ(FieldText(options.LocalAddress), "localhost");
    EXPECT_EQ(FieldText(options.HostPort), "119");
    EXPECT_EQ(options.SocketTimeOut, 15);
}

}  // namespace
