// What a start finds in the program's files and mends: a damaged store ends it untouched, a
// damaged group list is rebuilt from the store, an options record of the wrong size is named,
// unfinished posts of killed writers go, and whatever the program creates is the user's alone.
#include <signal.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <functional>

#include "FileModes.h"
#include "ParlowenProcess.h"
#include "QueueWriter.h"
#include "ServerFixture.h"
#include "SettingsNames.h"
#include "StartChecks.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString InHome(const char* file) {
    return ProgramDirectory() + QLatin1String(file);
}

QByteArray Entries(std::initializer_list<uint32_t> values) {
    QByteArray bytes;
    for (const uint32_t value : values) {
        char le[4];
        qToLittleEndian(value, le);
        bytes.append(le, 4);
    }
    return bytes;
}

void StoreOptionsOfSize(int size) {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(SettingsNames::ProductKey, true));
    const QByteArray bytes(size, '\0');
    registry.WriteBinaryData(SettingsNames::OptionsData, bytes.constData(), size);
}

struct TListed {
    QStringList Names;
    QStringList Subscribed;
};

TListed GroupListAsStored() {
    TFat list;
    EXPECT_TRUE(list.Open(GroupListPath()));
    TListed listed;
    for (int row = 0; row < list.ViewCount(); ++row) {
        listed.Names << list.ViewName(row);
    }
    for (int row = 0; row < list.BuildSubscribed(); ++row) {
        listed.Subscribed << list.SubscribedName(row);
    }
    return listed;
}

// A process number that no process has any more.
qint64 EndedProcess() {
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    const qint64 pid = ended.waitForStarted() ? ended.processId() : 0;
    ended.waitForFinished();
    return pid;
}

class StartChecksTest : public ServerTest {
protected:
    // The groups in the store, in this order (group numbers 1, 2 ...); the flagged ones have had
    // articles downloaded into them as subscribed groups.
    void StoreGroups(const QStringList& names, const QStringList& flagged) {
        for (const QString& name : names) {
            AddGroup(name);
        }
        TMaintenanceServer store;
        for (int i = 0; i < names.size(); ++i) {
            if (flagged.contains(names[i])) {
                ASSERT_TRUE(store.UpdateGroup(1, QString::number(i + 1), true, QString()));
            }
        }
    }

    // A store with enough in it to span many pages, closed so all of it is in its file.
    void FillStore() {
        AddGroup(QStringLiteral("comp.test"));
        StoreArticles(1, 200);
    }
};

}  // namespace

TEST_F(StartChecksTest, ADamagedStoreEndsTheStartAndIsLeftAsItWas) {
    const QString store = InHome("Store.db");
    struct TCase {
        const char* What;
        TParlowenProcess::TDisplay Display;
        std::function<QByteArray(const QByteArray&)> Damage;
        const char* Why;
    } cases[] = {
        {"garbage over its header, without windows", TParlowenProcess::TDisplay::dsNone,
         [](QByteArray bytes) { return bytes.replace(0, 100, QByteArray(100, '#')); },
         "(file is not a database)"},
        {"cut to half its length, without windows", TParlowenProcess::TDisplay::dsNone,
         [](const QByteArray& bytes) { return bytes.left(bytes.size() / 2); },
         "(database disk image is malformed)"},
        {"garbage over its header, with windows", TParlowenProcess::TDisplay::dsOffscreen,
         [](QByteArray bytes) { return bytes.replace(0, 100, QByteArray(100, '#')); },
         "(file is not a database)"},
    };
    FillStore();
    const QByteArray whole = ReadAll(store);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray damaged = c.Damage(whole);
        WriteAll(store, damaged);
        TParlowenProcess parlowen({}, c.Display);
        ASSERT_TRUE(parlowen.Start());
        if (c.Display == TParlowenProcess::TDisplay::dsOffscreen) {
            // The same words go to standard error and into a box, which a signal closes.
            ASSERT_TRUE(parlowen.WaitForError(QStringLiteral("Move it aside")))
                << parlowen.Errors().toStdString();
            EXPECT_FALSE(parlowen.WaitForExit(500)) << "no box waited for the user";
            parlowen.SendSignal(SIGTERM);
        }
        ASSERT_TRUE(parlowen.WaitForExit()) << parlowen.Errors().toStdString();
        EXPECT_EQ(parlowen.ExitCode(), 1);
        EXPECT_TRUE(parlowen.Errors().contains(
            QStringLiteral("Parlowen's article store %1 is damaged %2. Move it aside to start "
                           "with an empty store, or restore it from a backup.")
                .arg(store, QLatin1String(c.Why))))
            << parlowen.Errors().toStdString();
        EXPECT_FALSE(parlowen.Output().contains(QStringLiteral("serves news")));
        EXPECT_EQ(ReadAll(store), damaged);
    }
}

TEST_F(StartChecksTest, WhatTheStartFindsIsToldInTheUsersWords) {
    const QByteArray names("alt.one\0alt.two\0", 16);
    struct TCase {
        const char* What;
        std::function<void()> Arrange;
        const char* Damage;  // the start of it; nullptr: none
        QStringList Notes;   // the start of each
    } cases[] = {
        {"nothing wrong", [] {}, nullptr, {}},
        {"options too short",
         [] { StoreOptionsOfSize(300); },
         nullptr,
         {QStringLiteral("The stored options have 300 bytes where 460 were expected")}},
        {"options too long",
         [] { StoreOptionsOfSize(512); },
         nullptr,
         {QStringLiteral("The stored options have 512 bytes where 460 were expected")}},
        {"a group list pointing past its data",
         [&] {
             WriteAll(InHome("GroupListData.Dat"), names);
             WriteAll(InHome("GroupListData.Fat"), Entries({0, 8, 40}));
         },
         nullptr,
         {QStringLiteral("Parlowen's group list, %1.Dat and %1.Fat, was damaged (1 of 3 entries "
                         "point outside the data file), so it has been rebuilt: 2 groups kept "
                         "from it and 0 taken back from the article store, 0 of those subscribed.")
              .arg(GroupListPath())}},
        {"a damaged store and more",
         [&] {
             StoreOptionsOfSize(300);
             WriteAll(InHome("GroupListData.Fat"), Entries({0, 8, 40}));
             WriteAll(InHome("Store.db"), QByteArray(4096, '#'));
         },
         "Parlowen's article store ",
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(InHome("Store.db"));
        WriteAll(InHome("GroupListData.Dat"), names);
        WriteAll(InHome("GroupListData.Fat"), Entries({0, 8}));
        TNNTPConfig().WriteOptions(TOptionsData::Zero());
        c.Arrange();
        const QByteArray fat = ReadAll(InHome("GroupListData.Fat"));

        const TStartFindings findings = CheckProgramFiles();
        if (c.Damage == nullptr) {
            EXPECT_EQ(findings.Damage, QString());
        } else {
            EXPECT_TRUE(findings.Damage.startsWith(QLatin1String(c.Damage)))
                << findings.Damage.toStdString();
            // Nothing else is looked at, let alone mended.
            EXPECT_EQ(ReadAll(InHome("GroupListData.Fat")), fat);
        }
        ASSERT_EQ(findings.Notes.size(), c.Notes.size())
            << findings.Notes.join(u'\n').toStdString();
        for (qsizetype i = 0; i < c.Notes.size(); ++i) {
            EXPECT_TRUE(findings.Notes[i].startsWith(c.Notes[i]))
                << findings.Notes[i].toStdString();
        }
    }
}

TEST_F(StartChecksTest, ADamagedGroupListKeepsWhatItHoldsAndGetsBackFromTheStoreWhatItLost) {
    StoreGroups({QStringLiteral("alt.kept"), QStringLiteral("alt.lost.flagged"),
                 QStringLiteral("alt.lost.plain"), QStringLiteral("alt.kept.unsubscribed")},
                {QStringLiteral("alt.kept"), QStringLiteral("alt.lost.flagged"),
                 QStringLiteral("alt.kept.unsubscribed")});
    constexpr uint32_t Mark = 0x200000;
    WriteAll(InHome("GroupListData.Dat"),
             QByteArray("alt.kept\0alt.kept.unsubscribed\0alt.only.here\0", 45));
    // The last two entries once pointed at names the data file no longer holds.
    WriteAll(InHome("GroupListData.Fat"), Entries({0 | Mark, 9, 31 | Mark, 4000 | Mark, 5000}));

    const QString note = MendGroupList();
    EXPECT_TRUE(
        note.contains(QStringLiteral("was damaged (2 of 5 entries point outside the data "
                                     "file), so it has been rebuilt: 3 groups kept from "
                                     "it and 2 taken back from the article store, 1 of "
                                     "those subscribed.")))
        << note.toStdString();
    const TListed listed = GroupListAsStored();
    // The entries that read whole keep their marks, though the store flags an unsubscribed one.
    EXPECT_EQ(listed.Names, QStringList({"alt.kept", "alt.kept.unsubscribed", "alt.only.here",
                                         "alt.lost.flagged", "alt.lost.plain"}));
    EXPECT_EQ(listed.Subscribed, QStringList({"alt.kept", "alt.only.here", "alt.lost.flagged"}));

    // Whole again, so nothing more is said or changed.
    const QByteArray fat = ReadAll(InHome("GroupListData.Fat"));
    EXPECT_EQ(MendGroupList(), QString());
    EXPECT_EQ(ReadAll(InHome("GroupListData.Fat")), fat);
}

TEST_F(StartChecksTest, AHeadlessStartServesTheRebuiltGroupListAndSaysSo) {
    FillStore();
    {
        TMaintenanceServer store;
        ASSERT_TRUE(store.UpdateGroup(200, QStringLiteral("1"), true, QString()));
    }
    WriteAll(InHome("GroupListData.Dat"), QByteArray());  // cut away under its entries
    WriteAll(InHome("GroupListData.Fat"), Entries({0x200000, 12}));

    TParlowenProcess parlowen({QStringLiteral("--headless")});
    ASSERT_TRUE(parlowen.Start());
    const int port = ServedPort(parlowen.WaitForLine(QStringLiteral("serves news")));
    ASSERT_NE(port, 0) << parlowen.Errors().toStdString();
    EXPECT_TRUE(parlowen.Errors().contains(QStringLiteral("so it has been rebuilt")))
        << parlowen.Errors().toStdString();

    TNntpTestClient reader;
    ASSERT_TRUE(reader.Connect(static_cast<uint16_t>(port)));
    EXPECT_EQ(reader.ReadLine(), "200 Connection Accepted - posting OK");
    EXPECT_EQ(reader.Command("LIST"), "215 list of news groups follow");
    EXPECT_EQ(reader.ReadBlock(), QByteArrayList({"comp.test 200 1 y"}));
    parlowen.SendSignal(SIGTERM);
    EXPECT_TRUE(parlowen.WaitForExit());
}

TEST_F(StartChecksTest, UnfinishedPostsOfEndedWritersAreRemovedAndLiveOnesLeft) {
    const qint64 ended = EndedProcess();
    ASSERT_GT(ended, 0);
    const qint64 self = QCoreApplication::applicationPid();
    const QDateTime now = QDateTime::currentDateTime();
    struct TCase {
        QString Name;
        QDateTime Written;
        bool Removed;
    } cases[] = {
        {QStringLiteral("Send26010203.%1.1.partial").arg(ended), now, true},
        {QStringLiteral("Send26010203.%1.2.partial").arg(self), now, false},  // being written
        {QStringLiteral("Send26010203.%1.3.partial").arg(self), now.addSecs(-7200), true},
        {QStringLiteral("Send26010203.news"), now.addSecs(-7200), false},
        {QStringLiteral("Send26010203-2.news"), now, false},
        {QStringLiteral("notes.%1.1.partial").arg(ended), now, false},  // not a post
    };
    for (const TCase& c : cases) {
        QFile file(ProgramDirectory() + c.Name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Subject: half a post\r\n");
        file.flush();  // a later write would set the time again
        ASSERT_TRUE(file.setFileTime(c.Written, QFileDevice::FileModificationTime));
    }
    CheckProgramFiles();
    for (const TCase& c : cases) {
        EXPECT_NE(QFile::exists(ProgramDirectory() + c.Name), c.Removed) << c.Name.toStdString();
    }
}

TEST(PrivateHome, WhatTheProgramCreatesIsTheUsersAloneWhateverTheUmask) {
    const TScopedUmask umask(022);
    // Below the test's own home, so the program has to create it.
    const QString home = qEnvironmentVariable("PARLOWEN_HOME") + QStringLiteral("/user/home");
    qputenv("PARLOWEN_HOME", home.toUtf8());
    PrepareFirstRun();
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("127.0.0.1"));
    AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("0"));
    TNNTPConfig().WriteOptions(options);

    TParlowenProcess parlowen({QStringLiteral("--headless")});
    ASSERT_TRUE(parlowen.Start());
    const int port = ServedPort(parlowen.WaitForLine(QStringLiteral("serves news")));
    ASSERT_NE(port, 0) << parlowen.Errors().toStdString();
    TNntpTestClient reader;
    ASSERT_TRUE(reader.Connect(static_cast<uint16_t>(port)));
    EXPECT_EQ(reader.ReadLine(), "200 Connection Accepted - posting OK");
    EXPECT_EQ(reader.Command("GROUP comp.test"), "411 no such news group");  // opens the store
    EXPECT_EQ(reader.Command("POST"), "340 Send article to be posted");
    reader.SendRaw("Newsgroups: comp.test\r\nSubject: mine\r\n\r\nnot for everyone\r\n.\r\n");
    EXPECT_EQ(reader.ReadLine(), "240 Article posted OK");
    const TMaintenanceServer store;  // keeps the store's -wal and -shm there to be looked at

    QStringList found;
    QDirIterator entries(home,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString name = path.mid(home.size() + 1);
        found << (name.startsWith(QStringLiteral("Send")) ? QStringLiteral("Send*.news") : name);
        EXPECT_EQ(FileMode(path), entries.fileInfo().isDir() ? 0700 : 0600) << name.toStdString();
    }
    EXPECT_EQ(FileMode(home), 0700);
    EXPECT_EQ(FileMode(QFileInfo(home).path()), 0700);
    for (const char* made :
         {"Registry.hive", "Store.db", "Store.db-wal", "Store.db-shm", "GroupListData.Dat",
          "GroupListData.Fat", "windows", "windows/hosts", "Send*.news"}) {
        EXPECT_TRUE(found.contains(QLatin1String(made))) << made;
    }
    parlowen.SendSignal(SIGTERM);
    EXPECT_TRUE(parlowen.WaitForExit());
}
