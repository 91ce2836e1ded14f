// The program as `cmake --install` lays it out under a prefix: where each part lands, and the
// installed program running from there with its library, catalogue and manual page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "EventWait.h"

// Failures name the options.
inline void PrintTo(const QSet<QString>& set, std::ostream* out) {
    *out << QStringList(set.begin(), set.end()).join(u' ').toStdString();
}

namespace {

// Runs a program to its end with standard output and error merged, and returns that text after
// waiting up to two minutes. When exitCode is given, it receives the exit code after a normal exit
// and -1 after a crash.
QString RunToEnd(
    const QString& program, const QStringList& arguments, int* exitCode = nullptr,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(120000);
    if (exitCode != nullptr) {
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    return QString::fromUtf8(process.readAll());
}

// The long options a text names: "--name" words.
QSet<QString> OptionsIn(QString text) {
    text.remove(QStringLiteral("\\"));  // the manual page writes "\-\-name"
    QSet<QString> options;
    // The look-behind rejects "--" when a word character or hyphen comes right before it, so text
    // like "a--b" or "---x" yields nothing. In "--local-port=PORT" the match stops at "=" and
    // gives "--local-port".
    const QRegularExpression option(QStringLiteral(R"((?<![\w-])--[a-z][a-z-]*)"));
    for (const QRegularExpressionMatch& match : option.globalMatch(text)) {
        options.insert(match.captured());
    }
    return options;
}

class InstallTest : public ::testing::Test {
protected:
    // Each test installs the build into a fresh prefix, using the cmake and build directory macros
    // supplied at build time. A failed install stops the test and prints cmake's output.
    void SetUp() override {
        int status = -1;
        const QString output =
            RunToEnd(QStringLiteral(CMAKE_COMMAND),
                     {QStringLiteral("--install"), QStringLiteral(BUILD_DIRECTORY),
                      QStringLiteral("--prefix"), Prefix.path()},
                     &status);
        ASSERT_EQ(status, 0) << output.toStdString();
    }
    QString At(const QString& path) const { return Prefix.filePath(path); }

    // QTemporaryDir deletes the prefix and everything installed in it when the fixture is
    // destroyed.
    QTemporaryDir Prefix;
};

// Checks that each listed file exists under the prefix, then checks the content of the service
// unit and the desktop entry, and runs the desktop validators where they are installed.
TEST_F(InstallTest, EveryPartLandsWhereLinuxProgramsLive) {
    for (const char* path :
         {"bin/parlowen", "share/parlowen/Settings.Dat", "share/parlowen/Parlowen.html",
          "share/applications/parlowen.desktop", "share/icons/hicolor/scalable/apps/parlowen.svg",
          "share/metainfo/parlowen.metainfo.xml", "share/man/man1/parlowen.1.gz",
          "share/doc/parlowen/copyright", "share/doc/parlowen/changelog.gz",
          "lib/systemd/user/parlowen.service"}) {
        EXPECT_TRUE(QFile::exists(At(QString::fromLatin1(path)))) << path;
    }
    // Every top-level lib* directory is searched one subdirectory deep, because the shared library
    // is installed below such a directory.
    const QStringList libraries = QDir(Prefix.path()).entryList({QStringLiteral("lib*")});
    QStringList morvane;
    for (const QString& directory : libraries) {
        QDir dir(At(directory));
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            morvane << QDir(dir.filePath(sub)).entryList({QStringLiteral("libmorvane.so*")});
        }
    }
    // Only the versioned name libmorvane.so.0 is required. The failure message lists every match
    // found.
    EXPECT_TRUE(morvane.contains(QStringLiteral("libmorvane.so.0")))
        << morvane.join(u' ').toStdString();
    QFile service(At(QStringLiteral("lib/systemd/user/parlowen.service")));
    ASSERT_TRUE(service.open(QIODevice::ReadOnly));
    const QByteArray unit = service.readAll();
    EXPECT_TRUE(unit.contains("parlowen --headless")) << unit.data();
    EXPECT_TRUE(unit.contains("Restart=on-failure"));
    QFile desktop(At(QStringLiteral("share/applications/parlowen.desktop")));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QByteArray entry = desktop.readAll();
    EXPECT_TRUE(entry.contains("Categories=Network;News;"));
    EXPECT_TRUE(entry.contains("Exec=parlowen --fetch"));

    // The desktop's own checkers, where this machine has them.
    const std::pair<const char*, QStringList> checkers[] = {
        {"appstreamcli",
         {QStringLiteral("validate"), QStringLiteral("--no-net"),
          At(QStringLiteral("share/metainfo/parlowen.metainfo.xml"))}},
        {"desktop-file-validate", {At(QStringLiteral("share/applications/parlowen.desktop"))}},
    };
    // A checker that is not on PATH is skipped. A checker that is found must exit 0, and its
    // output is printed when it does not.
    for (const auto& [checker, arguments] : checkers) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(checker)).isEmpty()) {
            continue;
        }
        int status = -1;
        const QString said = RunToEnd(QString::fromLatin1(checker), arguments, &status);
        EXPECT_EQ(status, 0) << checker << ": " << said.toStdString();
    }
}

// Runs the installed program with a fresh home and no display variables. It must find its library,
// catalogue and data from the prefix alone.
TEST_F(InstallTest, TheInstalledProgramFindsItsLibraryAndDataAndServes) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PARLOWEN_HOME"), home.filePath(QStringLiteral("parlowen")));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The rc file gives the --readers listing a newsreader configuration to detect, and the test
    // expects that reader named in the output.
    QFile rc(home.filePath(QStringLiteral(".neomuttrc")));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("set news_server=news.example.net\n");
    rc.close();
    // From a directory without a catalogue: the installed one is found beside the program.
    QProcess readers;
    readers.setWorkingDirectory(home.path());
    readers.setProcessEnvironment(environment);
    readers.start(At(QStringLiteral("bin/parlowen")), {QStringLiteral("--readers")});
    ASSERT_TRUE(readers.waitForFinished(30000));
    EXPECT_EQ(readers.exitCode(), 0) << readers.readAllStandardError().toStdString();
    EXPECT_TRUE(readers.readAllStandardOutput().contains("Neomutt: "));

    QProcess serving;
    serving.setWorkingDirectory(home.path());
    serving.setProcessEnvironment(environment);
    serving.start(At(QStringLiteral("bin/parlowen")), {QStringLiteral("--local-port=0")});
    QByteArray said;
    // Standard output is polled 100 ms at a time and accumulated across polls, because the serving
    // line may arrive split over several reads. The wait gives up after 20 seconds.
    ASSERT_TRUE(WaitUntil(
        [&] {
            serving.waitForReadyRead(100);
            said += serving.readAllStandardOutput();
            return said.contains("serves news");
        },
        std::chrono::seconds(20)))
        << said.data() << serving.readAllStandardError().data();
    // On Unix, QProcess::terminate sends SIGTERM, and the program must answer it with exit code 0.
    serving.terminate();
    EXPECT_TRUE(serving.waitForFinished(10000));
    EXPECT_EQ(serving.exitCode(), 0);
}

// Compares the long options named by --help with those in the manual page, in both directions, so
// an option missing from either side is reported.
TEST_F(InstallTest, TheManualPageNamesEveryOptionOfTheHelp) {
    const QString help = RunToEnd(At(QStringLiteral("bin/parlowen")), {QStringLiteral("--help")});
    int status = -1;
    const QString text = RunToEnd(
        QStringLiteral("gzip"),
        {QStringLiteral("-dc"), At(QStringLiteral("share/man/man1/parlowen.1.gz"))}, &status);
    ASSERT_EQ(status, 0) << text.toStdString();
    const QSet<QString> inHelp = OptionsIn(help);
    // The options and verbs are described before the files; the service's section names
    // systemctl's own options.
    const QSet<QString> inPage = OptionsIn(text.left(text.indexOf(QStringLiteral("\n.SH FILES"))));
    // Without this check, an empty or unparsed help would make the first comparison pass with
    // nothing compared.
    EXPECT_GT(inHelp.size(), 10);
    EXPECT_EQ(inHelp - inPage, QSet<QString>()) << "missing from the manual page";
    EXPECT_EQ(inPage - inHelp, QSet<QString>()) << "in the manual page only";
}

}  // namespace
