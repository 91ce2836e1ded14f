#include <QFile>

#include "ServerFixture.h"

TEST_F(ServerTest, ThreeNewsreadersAreGreetedAndAFourthIsRejectedWhileTheOthersGoOn) {
    StartServer();
    std::vector<std::unique_ptr<TNntpTestClient>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(Connect());
    }
    TNntpTestClient fourth;
    ASSERT_TRUE(fourth.Connect(Port));
    EXPECT_EQ(fourth.ReadLine(), "500 Connection Rejected");
    EXPECT_TRUE(fourth.WaitClosed());
    for (auto& reader : readers) {
        EXPECT_EQ(reader->Command("MODE READER"), "200 Command accepted");
    }
    // A place is free again once one of them leaves.
    readers.front()->Disconnect();
    readers.erase(readers.begin());
    TNntpTestClient next;
    ASSERT_TRUE(next.Connect(Port));
    QByteArray greeting = next.ReadLine();
    for (int attempt = 0; greeting == "500 Connection Rejected" && attempt < 50; ++attempt) {
        next.Connect(Port);  // the server may not have seen the close yet
        greeting = next.ReadLine();
    }
    EXPECT_EQ(greeting, "200 Connection Accepted - posting OK");
}

TEST_F(ServerTest, EveryCommandLineGetsExactlyOneReplyInOrder) {
    AddGroup(QStringLiteral("comp.test"));
    AddGroup(QStringLiteral("alt.test"));
    StartServer();
    auto reader = Connect();
    // Several commands in one write, as some newsreaders send them, in any letter case.
    reader->SendRaw("GROUP comp.test\r\ngroup alt.test\r\nGroup no.such\r\nmode reader\r\n");
    EXPECT_EQ(reader->ReadLine(), "211 0 0 0 comp.test");
    EXPECT_EQ(reader->ReadLine(), "211 0 0 0 alt.test");
    EXPECT_EQ(reader->ReadLine(), "411 no such news group");
    EXPECT_EQ(reader->ReadLine(), "200 Command accepted");

    struct Case {
        QByteArray line;
        QByteArray reply;
    };
    const Case cases[] = {
        {"XYZZY", "500 command not recognized"},
        {"IHAVE <x@y>", "500 command not recognized"},
        {"", "500 command not recognized"},
        {"MODE STREAM", "501 unknown MODE variant"},
        {"LIST DISTRIB.PATS", "501 unsupported LIST keyword"},
        {"list distributions", "501 unsupported LIST keyword"},
        {"POST now", "501 command syntax error"},
        // Command words inside arguments are arguments.
        {"ARTICLE <x.POST.y@host>", "430 Article error"},
        {"GROUP comp.lang.POSTSCRIPT", "411 no such news group"},
        {QByteArray(600, 'A'), "501 line too long"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reader->Command(c.line), c.reply) << c.line.left(40).constData();
    }
    reader->SendRaw("NEWNEWS * 260101 000000\r\n");
    EXPECT_EQ(reader->ReadLine(), "230 list of new articles follows");
    EXPECT_TRUE(reader->ReadBlock().isEmpty());

    // A partial line waits for its end.
    reader->SendRaw("MODE RE");
    EXPECT_EQ(reader->ReadLine(300), "<timeout>");
    reader->SendRaw("ADER\r\n");
    EXPECT_EQ(reader->ReadLine(), "200 Command accepted");

    EXPECT_EQ(reader->Command("quit"), "205 closing connection");
    EXPECT_TRUE(reader->WaitClosed());
}

TEST_F(ServerTest, AStoreFaultAnswers403AndTheSessionGoesOn) {
    AddGroup(QStringLiteral("comp.test"));
    StoreArticles(1, 2);
    StartServer();
    auto reader = Connect();
    EXPECT_EQ(reader->Command("GROUP comp.test"), "211 2 1 2 comp.test");
    Damage("DROP TABLE \"ARTICLE\"");
    EXPECT_EQ(reader->Command("ARTICLE 1"), "403 internal fault");
    EXPECT_EQ(reader->Command("XOVER"), "403 internal fault");
    EXPECT_EQ(reader->Command("MODE READER"), "200 Command accepted");
}

TEST_F(ServerTest, StoppingClosesConnectionsAndRestoresTheAutoDialSwitch) {
    TNNTPConfig().WriteEnableAutoDial(1);
    StartServer();
    EXPECT_FALSE(TNNTPConfig().ReadEnableAutoDial());  // held at 0 while the server runs
    auto reader = Connect();
    StopServer();
    EXPECT_TRUE(reader->WaitClosed());
    EXPECT_TRUE(TNNTPConfig().ReadEnableAutoDial());

    TNNTPConfig().WriteEnableAutoDial(0);
    StartServer();
    StopServer();
    EXPECT_FALSE(TNNTPConfig().ReadEnableAutoDial());
}

TEST_F(ServerTest, AServerThatCannotStartSaysWhyAndLeavesTheSwitchAsItWas) {
    struct TCase {
        QString Port;
        const char* Error;  // empty: any text
    } cases[] = {
        {QString(), "Invalid Host Connect Parameters"},
        {QStringLiteral("70000"), ""},
        {QStringLiteral("port"), ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Port.toStdString());
        TNNTPConfig().WriteEnableAutoDial(1);
        TOptionsData options;
        TNNTPConfig().ReadOptions(options);
        AssignField(options.LocalPort, TOptionsData::MaxPort, c.Port);
        TNNTPConfig().WriteOptions(options);

        TListenerThread listener;
        listener.start();
        EXPECT_FALSE(listener.WaitUntilStarted());
        if (*c.Error != '\0') {
            EXPECT_EQ(listener.StartError(), QString::fromLatin1(c.Error));
        }
        EXPECT_FALSE(listener.StartError().isEmpty());
        listener.Stop();
        EXPECT_TRUE(TNNTPConfig().ReadEnableAutoDial());
    }
}

TEST_F(ServerTest, AListenerStoppedAtOnceStillEnds) {
    TListenerThread listener;
    listener.start();
    listener.Stop();  // may come before its loop runs
    EXPECT_TRUE(listener.isFinished());
}

TEST_F(ServerTest, ASlowReaderGetsSeveralPipelinedBigArticlesWhole) {
    AddGroup(QStringLiteral("comp.big"));
    {
        TMaintenanceServer store;
        for (int i = 1; i <= 6; ++i) {
            QByteArray body;
            for (int line = 0; body.size() < 1024 * 1024; ++line) {
                body += "article " + QByteArray::number(i) + " line " + QByteArray::number(line) +
                        "\r\n";
            }
            ASSERT_TRUE(
                store.StoreArticle(MakeArticle("<big" + QByteArray::number(i) + "@x>", body), 1));
        }
    }
    StartServer();
    auto reader = Connect();
    EXPECT_EQ(reader->Command("GROUP comp.big"), "211 6 1 6 comp.big");
    reader->SendRaw(
        "ARTICLE 1\r\nARTICLE 2\r\nARTICLE 3\r\nARTICLE 4\r\nARTICLE 5\r\nARTICLE 6\r\nMODE "
        "READER\r\n");
    QThread::msleep(300);  // let the replies pile up behind a reader that is not reading
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(reader->ReadLine(),
                  "220 " + QByteArray::number(i) + " <big" + QByteArray::number(i) + "@x> article");
        const QByteArrayList lines = reader->ReadBlock();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_NE(lines.last(), "<timeout>");
        EXPECT_TRUE(lines.contains("article " + QByteArray::number(i) + " line 0"));
        EXPECT_GT(lines.size(), 40000);
    }
    EXPECT_EQ(reader->ReadLine(), "200 Command accepted");
}

TEST_F(ServerTest, AWildmatFullOfStarsNeitherFreezesTheServerNorKeepsOthersOut) {
    // Long names that almost match, so a matcher that backtracks tries every way of splitting.
    const QString name = QStringLiteral("comp.") + QString(75, QLatin1Char('a'));
    AddGroup(name);
    Subscribe({name});
    StartServer();
    auto reader = Connect();
    struct Case {
        QByteArray command;
        QByteArray status;
        QByteArrayList lines;
    };
    const QByteArray active = name.toLatin1() + " 0 0 y";
    const Case cases[] = {
        {"LIST ACTIVE *?*?*?*?*?*?*?*?Z", "215 list of news groups follow", {}},
        {"LIST ACTIVE *a*a*a*a*a*a*a*a*a*a*a*a*b", "215 list of news groups follow", {}},
        {"LIST ACTIVE *a*a*a*a*a*a*a*a*a*a*a*a*a", "215 list of news groups follow", {active}},
        {"LIST NEWSGROUPS *?*?*?*?*?*?*?*?*?*?*?.", "215 descriptions follow", {}},
        {"NEWNEWS *?*?*?*?*?*?*?*?*?*?*?*?Z 20000101 000000",
         "230 list of new articles follows",
         {}},
    };
    for (const Case& c : cases) {
        reader->SendRaw(c.command + "\r\n");
        // Another newsreader is greeted meanwhile: the server is not stuck in the match.
        TNntpTestClient other;
        ASSERT_TRUE(other.Connect(Port));
        EXPECT_EQ(other.ReadLine(1000), "200 Connection Accepted - posting OK")
            << c.command.constData();
        EXPECT_EQ(reader->ReadLine(1000), c.status) << c.command.constData();
        EXPECT_EQ(reader->ReadBlock(1000), c.lines) << c.command.constData();
    }
}
