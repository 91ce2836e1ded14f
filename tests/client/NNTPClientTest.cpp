// The NNTP client against the fake upstream server over loopback.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QTimer>

#include "ClientTestSupport.h"
#include "FakeUpstream.h"
#include "NNTPClient.h"

using namespace std::chrono_literals;

namespace {

// Each test gets a fresh fake server, client and recorder. Members are built in declaration order,
// so Record is built after the Client it takes and destroyed before it, while Server outlives
// both.
class NNTPClient : public ::testing::Test {
protected:
    // Hands the client and the fake server's port to the shared connect helper. Tests ASSERT on
    // the result before sending any command, because every command sent before the greeting is
    // dropped (see CommandsBeforeTheGreeting...).
    bool Greet() { return ConnectAndGreet(Client, Server.PortText()); }

    // Runs the command and waits for the end of its reply.
    bool Exchange(const std::function<void()>& command) {
        // Pieces left from an earlier exchange are dropped first, so Ended() is judged on this
        // command's reply alone and a stale end piece cannot satisfy the wait at once.
        Record.ClearPieces();
        command();
        // The result is false when WaitUntil gives up before the end of the reply was recorded.
        return WaitUntil([&] { return Record.Ended(); });
    }

    TFakeUpstream Server;
    TNNTPClient Client;
    TClientRecorder Record{Client};
};

}  // namespace

// The greeting arrives in three writes, cut at byte 3 and byte 12: "200", then " news.exa", then
// "mple.org ready\r\n". The client must still report the four connection steps in order and
// exactly one banner.
TEST_F(NNTPClient, ConnectsReportingEachStepAndOneBannerForAGreetingInPieces) {
    Server.SetGreeting(TFakeReply("200 news.example.org ready\r\n").SplitAt({3, 12}).Pause(30));
    ASSERT_TRUE(Greet());
    EXPECT_EQ(Record.States,
              (std::vector<TState>{ssResolvingHost, ssHostResolved, ssConnecting, ssConnected}));
    // psReady is reported only once the whole greeting line is in, not after the first fragment.
    EXPECT_EQ(Record.Protocols, (std::vector<TProtocolState>{psWaiting, psReady}));
    // The banner is reported without its CR LF, unlike the status pieces of later replies.
    EXPECT_EQ(Record.Banners, std::vector<QString>{QStringLiteral("200 news.example.org ready")});
    EXPECT_EQ(Client.State(), ssConnected);
}

// Blank Connect arguments fall back on the values given to SetRemoteHost and SetRemotePort. When
// neither the argument nor the setter supplies a host or a port, Connect announces nothing at all.
TEST_F(NNTPClient, BlankConnectArgumentsFallBackOnTheDefaultsAndDoNothingWithoutThem) {
    TNNTPClient bare;
    TClientRecorder bareRecord(bare);
    bare.SetRemoteHost(QStringLiteral("127.0.0.1"));  // no port anywhere
    // The host argument is only blanks, so it counts as empty and falls back on the set host. No
    // port is set anywhere, so this attempt must stop there.
    bare.Connect(QStringLiteral("  "), QString());
    bare.SetRemoteHost(QString());
    bare.SetRemotePort(Server.PortText());  // no host anywhere
    bare.Connect(QString(), QString());
    // Neither incomplete attempt got as far as announcing a single state.
    EXPECT_TRUE(bareRecord.States.empty());
    EXPECT_TRUE(bareRecord.Protocols.empty());

    Client.SetRemoteHost(QStringLiteral("127.0.0.1"));
    Client.SetRemotePort(Server.PortText());
    bool ready = false;
    Client.OnProtocolChanged = [&](TProtocolState state) { ready = state == psReady; };
    // A single blank host and an empty port both fall back on the values set just before.
    Client.Connect(QStringLiteral(" "), QString());
    ASSERT_TRUE(WaitUntil([&] { return ready; }));
    // One connection only: this proves that the bare client's two attempts never reached the
    // server.
    EXPECT_EQ(Server.Connections(), 1);
}

// The gate keeps the name lookup from answering until Open is called, so the lookup outlasts the
// time-out.
TEST_F(NNTPClient, ALookupSlowerThanTheTimeOutIsOneTimeOutAndNoConnection) {
    TLookupGate gate;
    Client.SetTimeOut(1);
    // Connect has already announced ssTimeOut by the time it returns, without any events run
    // afterwards. The wait for the lookup therefore happens inside Connect itself.
    Client.Connect(QStringLiteral("localhost"), Server.PortText());
    EXPECT_EQ(Record.States, std::vector<TState>{ssTimeOut});
    // The time-out is reported to the owner, yet State() stays ssNothing.
    EXPECT_EQ(Client.State(), ssNothing);  // announced, not entered

    gate.Open();  // the answer comes late and must start nothing
    // This gives the late lookup answer time to start a connection, which it must not do.
    RunEventsFor(300ms);
    EXPECT_EQ(Record.States, std::vector<TState>{ssTimeOut});
    EXPECT_TRUE(Record.Protocols.empty());
    EXPECT_EQ(Server.Connections(), 0);
}

// No time-out is set, so only Quit can end the lookup wait. The timer fires while Connect is still
// waiting, which shows that Connect runs events during its wait. After Quit, nothing is announced
// and no connection is made.
TEST_F(NNTPClient, QuitWhileTheLookupRunsEndsTheWaitWithoutConnecting) {
    TLookupGate gate;
    QTimer::singleShot(100, &Client, [this] { Client.Quit(); });
    Client.Connect(QStringLiteral("localhost"),
                   Server.PortText());  // no time-out: only Quit ends it
    gate.Open();
    RunEventsFor(300ms);
    // Here Quit announces nothing, unlike Quit on a connected session, which reports
    // ssDisconnected and then ssQuit.
    EXPECT_TRUE(Record.States.empty());
    EXPECT_TRUE(Record.Protocols.empty());
    EXPECT_EQ(Server.Connections(), 0);
}

TEST_F(NNTPClient, ARefusedConnectionIsAnnouncedLikeATimeOut) {
    // Nothing listens on UnusedPort, so the connection is refused. The refusal is reported as
    // ssTimeOut, never followed by psReady.
    Client.Connect(QStringLiteral("127.0.0.1"), UnusedPort());
    ASSERT_TRUE(
        WaitUntil([&] { return !Record.States.empty() && Record.States.back() == ssTimeOut; }));
    EXPECT_EQ(std::count(Record.Protocols.begin(), Record.Protocols.end(), psReady), 0);

    // The same client object can connect normally after a failed attempt.
    Client.Connect(QStringLiteral("127.0.0.1"), Server.PortText());  // and it can try again
    EXPECT_TRUE(WaitUntil([&] { return !Record.Banners.empty(); }));
}

TEST_F(NNTPClient, CommandsBeforeTheGreetingOrAfterQuitSendNothing) {
    // The greeting is held back so that every command below runs while the client still waits for
    // it.
    Server.SetGreeting(TFakeReply("200 ready\r\n").Delay(200));
    const auto everyCommand = [this] {
        Client.List();
        Client.NewGroups(QDateTime::currentDateTime());
        Client.Group(QStringLiteral("a.b"));
        Client.Xover(QStringLiteral("1-2"));
        Client.Head(QStringLiteral("1"));
        Client.Body(QStringLiteral("1"));
        Client.OnDataInput = [](TDocOutput&) {};
        // Post is given an input handler that supplies nothing. Neither this nor any other command
        // may send a byte.
        Client.Post();
    };
    Client.Connect(QStringLiteral("127.0.0.1"), Server.PortText());
    everyCommand();
    ASSERT_TRUE(WaitUntil([&] { return !Record.Banners.empty(); }));
    Client.Quit();
    // ssQuit is entered at once, before any events run.
    EXPECT_EQ(Client.State(), ssQuit);
    everyCommand();
    RunEventsFor(100ms);
    // The server saw no command: none of those sent before the greeting or after Quit went out.
    EXPECT_TRUE(Server.Commands().empty());
}

// Each case scripts one reply and checks the pieces the client delivers. There is exactly one
// status piece (stage 0) first and one end piece (stage 2) last; any stage-1 pieces in between
// join to the data. Every piece is tagged with the command's own state.
TEST_F(NNTPClient, MultiLineRepliesArriveAsStatusDataAndEndWithTheCommandsStates) {
    struct TCase {
        const char* Name;
        QByteArray Prefix;
        TFakeReply Reply;
        std::function<void(TNNTPClient&)> Command;
        QByteArray Sent;
        TState Tag;       // CommandState of the pieces
        TState State;     // the session's state afterwards
        bool Announced;   // whether OnStateChanged told of it
        QByteArray Data;  // the data pieces joined
    };
    // In these cases the data keeps its terminating ".\r\n" and dot-stuffed lines as received
    // ("..dot" stays). LIST changes no announced state, while NEWGROUPS announces ssList. HEAD is
    // tagged ssHead but leaves the session in ssArticle. NEWGROUPS sends its date as a two-digit
    // year, month and day, then hour, minute and second.
    const std::vector<TCase> cases = {
        {"an empty XOVER", "XOVER", TFakeReply("224 ok\r\n.\r\n"),
         [](TNNTPClient& c) { c.Xover(QStringLiteral("5-9")); }, "XOVER 5-9", ssXover, ssXover,
         true, ".\r\n"},
        {"LIST in two chunks: the second one's first line is data", "LIST",
         TFakeReply("215 list follows\r\na.b 2 1 y\r\nc.d 5 3 y\r\n.\r\n")
             .SplitBefore("c.d")
             .Pause(50),
         [](TNNTPClient& c) { c.List(); }, "LIST", ssList, ssList, false,
         "a.b 2 1 y\r\nc.d 5 3 y\r\n.\r\n"},
        {"NEWGROUPS", "NEWGROUPS", TFakeReply("231 new groups\r\nx.y 1 1 y\r\n.\r\n"),
         [](TNNTPClient& c) { c.NewGroups(QDateTime(QDate(2026, 3, 1), QTime(12, 30, 45))); },
         "NEWGROUPS 260301 123045", ssList, ssList, true, "x.y 1 1 y\r\n.\r\n"},
        {"HEAD, its end line in a chunk of its own", "HEAD",
         TFakeReply("221 7 <a@b> head\r\nSubject: s\r\n.\r\n").SplitBefore("\r\n.\r\n").Pause(50),
         [](TNNTPClient& c) { c.Head(QStringLiteral("7")); }, "HEAD 7", ssHead, ssArticle, true,
         "Subject: s\r\n.\r\n"},
        {"BODY, its end line split after the line end", "BODY",
         TFakeReply("222 7 <a@b> body\r\n..dot\r\nlast\r\n.\r\n").SplitBefore(".\r\n").Pause(50),
         [](TNNTPClient& c) { c.Body(QStringLiteral("7")); }, "BODY 7", ssBody, ssBody, true,
         "..dot\r\nlast\r\n.\r\n"},
        {"LIST refused", "LIST", TFakeReply("503 program fault\r\n"),
         [](TNNTPClient& c) { c.List(); }, "LIST", ssList, ssList, false, ""},
        {"NEWGROUPS refused", "NEWGROUPS", TFakeReply("502 not permitted\r\n"),
         [](TNNTPClient& c) { c.NewGroups(QDateTime::currentDateTime()); }, "NEWGROUPS", ssList,
         ssList, true, ""},
        {"XOVER refused", "XOVER", TFakeReply("412 no newsgroup selected\r\n"),
         [](TNNTPClient& c) { c.Xover(QStringLiteral("1-2")); }, "XOVER 1-2", ssXover, ssXover,
         true, ""},
        {"HEAD refused", "HEAD", TFakeReply("423 no such article\r\n"),
         [](TNNTPClient& c) { c.Head(QStringLiteral("9")); }, "HEAD 9", ssHead, ssArticle, true,
         ""},
        {"BODY refused", "BODY", TFakeReply("430 no such article\r\n"),
         [](TNNTPClient& c) { c.Body(QStringLiteral("9")); }, "BODY 9", ssBody, ssBody, true, ""},
    };
    ASSERT_TRUE(Greet());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Server.Script(c.Prefix, c.Reply, 1);
        // Only this command's announcement should be compared, so earlier states are cleared.
        Record.States.clear();
        ASSERT_TRUE(Exchange([&] { c.Command(Client); }));
        // startsWith lets the refused NEWGROUPS case, which is dated now, match on the bare
        // command word.
        EXPECT_TRUE(Server.Commands().back().startsWith(c.Sent));
        EXPECT_EQ(Client.State(), c.State);
        EXPECT_EQ(Record.States,
                  c.Announced ? std::vector<TState>{c.State} : std::vector<TState>{});
        // One status piece and one end piece, however many chunks the reply came in.
        EXPECT_EQ(Record.Count(0), 1);
        EXPECT_EQ(Record.Count(2), 1);
        EXPECT_EQ(Record.Pieces.front().Stage, 0);
        EXPECT_EQ(Record.Pieces.back().Stage, 2);
        EXPECT_EQ(Record.Data(), c.Data);
        if (c.Data.isEmpty()) {
            EXPECT_EQ(Record.Pieces.size(), 2u);  // an error has no data
        }
        for (const TRecordedPiece& piece : Record.Pieces) {
            // The tag is the command's state even where the session state differs, as with HEAD,
            // which leaves ssArticle.
            EXPECT_EQ(piece.CommandState, c.Tag);
        }
    }
}

TEST_F(NNTPClient, AGroupReplyIsOneStatusPieceWithItsLineEndThenTheEnd) {
    ASSERT_TRUE(Greet());
    // A one-line reply, cut at bytes 4 and 15 into three writes.
    Server.Script("GROUP", TFakeReply("211 3 1 3 a.b\r\n").SplitAt({4, 15}).Pause(30));
    Record.States.clear();
    ASSERT_TRUE(Exchange([&] { Client.Group(QStringLiteral("a.b")); }));
    // The status piece keeps its CR LF here, unlike the banner, and no data piece lies between it
    // and the end.
    EXPECT_EQ(Record.Pieces,
              (std::vector<TRecordedPiece>{{0, ssGroup, "211 3 1 3 a.b\r\n"}, {2, ssGroup, {}}}));
    EXPECT_EQ(Record.States, std::vector<TState>{ssGroup});
}

// The owner runs a nested event loop inside its first data piece. The later chunks arrive during
// that loop and must still be delivered in order, with a single end.
TEST_F(NNTPClient, AnOwnerThatRunsTheEventLoopInsideAPieceStillGetsTheWholeReply) {
    ASSERT_TRUE(Greet());
    const QByteArray data = "1\ta\tb\tc\td\te\t1\t1\r\n2\ta\tb\tc\td\te\t1\t1\r\n.\r\n";
    Server.Script(
        "XOVER",
        TFakeReply("224 ok\r\n" + data).SplitBefore("2\ta").SplitBefore(".\r\n").Pause(40));
    bool nested = false;
    // This replaces the recorder's data handler, but still pushes each piece into Record.Pieces,
    // so Exchange, Count and Data keep seeing every piece.
    Client.OnDataOutput = [&](TDocOutput& piece) {
        Record.Pieces.push_back({piece.Stage, piece.CommandState, piece.Text});
        // Nesting happens only once. Running it again inside the nested loop would recurse on
        // every later piece.
        if (piece.Stage == 1 && !nested) {
            nested = true;
            RunEventsFor(250ms);  // the rest arrives meanwhile and must not be lost
        }
    };
    ASSERT_TRUE(Exchange([&] { Client.Xover(QStringLiteral("1-2")); }));
    EXPECT_EQ(Record.Data(), data);
    EXPECT_EQ(Record.Count(2), 1);
}

// Six HEAD and BODY commands are sent without waiting for replies. The replies must come back in
// sending order, each piece tagged with the command it answers.
TEST_F(NNTPClient, HeadAndBodySentAheadAreAnsweredInOrderEachPieceWithItsOwnCommand) {
    struct TReply {
        TState Command;
        QByteArray Status;
        QByteArray Data;
        // The defaulted comparison lets EXPECT_EQ compare whole vectors of replies.
        bool operator==(const TReply&) const = default;
    };
    ASSERT_TRUE(Greet());
    // The group holds articles 1 and 3 only. Article 3's body starts with a dot and so comes back
    // dot-stuffed as "..dot".
    Server.AddGroup("a.b", {{1, "Subject: one\r\n", "first\r\n", {}},
                            {3, "Subject: three\r\n", ".dot\r\n", {}}});
    ASSERT_TRUE(Exchange([&] { Client.Group(QStringLiteral("a.b")); }));
    Server.SetRandomSplits(5, 6);
    Record.ClearPieces();
    for (const char* number : {"1", "2", "3"}) {
        Client.Head(QString::fromLatin1(number));
        Client.Body(QString::fromLatin1(number));
    }
    // Six end pieces means every command has had its reply.
    ASSERT_TRUE(WaitUntil([&] { return Record.Count(2) == 6; }));
    std::vector<TReply> replies;
    for (const TRecordedPiece& piece : Record.Pieces) {
        if (piece.Stage == 0) {
            // Only the three-digit code is kept, since the rest of a status line varies with the
            // article.
            replies.push_back({piece.CommandState, piece.Text.left(3), {}});
        } else {
            // Every data or end piece must carry the tag of the reply whose status piece came
            // last.
            EXPECT_EQ(piece.CommandState, replies.back().Command);
            replies.back().Data += piece.Text;
        }
    }
    // Article 2 is missing: its one-line refusals end their replies.
    EXPECT_EQ(replies, (std::vector<TReply>{{ssHead, "221", "Subject: one\r\n.\r\n"},
                                            {ssBody, "222", "first\r\n.\r\n"},
                                            {ssHead, "423", ""},
                                            {ssBody, "423", ""},
                                            {ssHead, "221", "Subject: three\r\n.\r\n"},
                                            {ssBody, "222", "..dot\r\n.\r\n"}}));
}

// HEAD, BODY and HEAD replies are still arriving when a GROUP, XOVER or LIST is sent. The new
// command must get only its own reply. Nothing of the earlier article replies is delivered, before
// it or after it.
TEST_F(NNTPClient, ACommandSentWhileArticleRepliesAreOnTheirWayGetsOnlyItsOwnReply) {
    struct TCase {
        const char* Name;
        std::function<void(TNNTPClient&)> Command;
        TState Tag;
        QByteArray Status;
    };
    const std::vector<TCase> cases = {
        {"GROUP", [](TNNTPClient& c) { c.Group(QStringLiteral("a.b")); }, ssGroup, "211"},
        {"XOVER", [](TNNTPClient& c) { c.Xover(QStringLiteral("1-5")); }, ssXover, "224"},
        {"LIST", [](TNNTPClient& c) { c.List(); }, ssList, "215"},
    };
    ASSERT_TRUE(Greet());
    std::vector<TFakeArticle> articles;
    // Bodies of 3000 bytes make each article reply long enough to be still on its way when the
    // next command goes out.
    for (int n = 1; n <= 5; ++n) {
        articles.push_back({n, "Subject: s\r\n", QByteArray(3000, 'x') + "\r\n", {}});
    }
    Server.AddGroup("a.b", articles);
    ASSERT_TRUE(Exchange([&] { Client.Group(QStringLiteral("a.b")); }));
    Server.SetChunking(1000);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Pieces are cleared before the article commands, so any of their pieces that got through
        // would show below.
        Record.ClearPieces();
        Client.Head(QStringLiteral("1"));
        Client.Body(QStringLiteral("1"));
        Client.Head(QStringLiteral("2"));
        ASSERT_TRUE(Exchange([&] { c.Command(Client); }));
        RunEventsFor(50ms);  // nothing of the earlier replies comes after it either
        ASSERT_FALSE(Record.Pieces.empty());
        // The first piece recorded is the new command's status, so no earlier reply slipped in
        // ahead of it.
        EXPECT_TRUE(Record.Pieces.front().Text.startsWith(c.Status));
        for (const TRecordedPiece& piece : Record.Pieces) {
            EXPECT_EQ(piece.CommandState, c.Tag);
        }
        EXPECT_EQ(Record.Count(0), 1);
        EXPECT_EQ(Record.Count(2), 1);
    }
}

// An argument holding CR or LF, or one too long for a command line, throws ENNTPClient. Nothing is
// sent, and state and announcements stay as they were.
TEST_F(NNTPClient, ACommandArgumentThatWouldBreakTheLineIsRefusedUnsent) {
    ASSERT_TRUE(Greet());
    Record.States.clear();
    EXPECT_THROW(Client.Group(QStringLiteral("a.b\r\nPOST")), ENNTPClient);
    EXPECT_THROW(Client.Xover(QStringLiteral("1-2\n")), ENNTPClient);
    // "GROUP " plus 250 characters is refused, while 240 below passes, so the length limit lies
    // between these two.
    EXPECT_THROW(Client.Group(QString(250, u'x')), ENNTPClient);
    EXPECT_EQ(Client.State(), ssConnected);
    EXPECT_TRUE(Record.States.empty());
    Client.Group(QString(240, u'x'));  // "GROUP " + 240 + CR LF is still a line
    EXPECT_TRUE(WaitUntil([&] { return Server.Commands().size() == 1; }));
    // The server records the command line without its CR LF: 6 bytes of "GROUP " plus 240.
    EXPECT_EQ(Server.Commands().front().size(), 246);
}

// A local Quit and a server that closes the connection both end with ssDisconnected then ssQuit
// and a single psReady protocol report. A dropped command gets no pieces at all, and the client
// can connect again afterwards.
TEST_F(NNTPClient, QuitAndTheServerClosingBothEndTheSessionTheSameWay) {
    const std::vector<TState> ending{ssDisconnected, ssQuit};
    ASSERT_TRUE(Greet());
    Record.States.clear();
    Record.Protocols.clear();
    Client.Quit();
    // These states are announced synchronously, inside Quit.
    EXPECT_EQ(Record.States, ending);
    EXPECT_EQ(Record.Protocols, std::vector<TProtocolState>{psReady});
    RunEventsFor(50ms);
    EXPECT_TRUE(Server.Commands().empty());  // no QUIT is sent: the socket is closed

    ASSERT_TRUE(Greet());
    // The server answers GROUP with nothing and closes the connection.
    Server.Script("GROUP", TFakeReply("").ThenDrop());
    Record.States.clear();
    Record.Protocols.clear();
    Client.Group(QStringLiteral("a.b"));
    // ssGroup from the command, then the two ending states.
    ASSERT_TRUE(WaitUntil([&] { return Record.States.size() == 3; }));
    EXPECT_EQ(Record.States, (std::vector<TState>{ssGroup, ssDisconnected, ssQuit}));
    EXPECT_EQ(Record.Protocols, std::vector<TProtocolState>{psReady});
    // A reply cut off before its status delivers not even an end piece.
    EXPECT_TRUE(Record.Pieces.empty());

    ASSERT_TRUE(Greet());  // the client can connect again
    // One connection for each Greet.
    EXPECT_EQ(Server.Connections(), 3);
}

namespace {

// The client with an owner that posts the texts it is given and records each verdict.
class NNTPClientPost : public NNTPClient {
protected:
    // Stage 0 of the input handler asks for the article: the owner fills in Text and keeps the
    // input object. Any other stage is the verdict, holding Failed and a text, and the number of
    // posts the server had stored at that moment.
    void SetUp() override {
        Client.OnDataInput = [this](TDocOutput& input) {
            if (input.Stage == 0) {
                ++Asked;
                input.Text = Text;
                Input = &input;
                // A zero timer runs only after the handler has returned and the client has made
                // its first write, so Position shows how much that write took. It relies on the
                // input object still existing then.
                QTimer::singleShot(0, &Client,
                                   [this] { PositionAfterFirstWrite = Input->Position; });
            } else {
                Verdicts.push_back({input.Failed, input.Text});
                PostsAtVerdict = Server.Posts().size();
            }
        };
        // A fatal failure here skips the test body, so no test posts on a session that never
        // greeted.
        ASSERT_TRUE(Greet());
    }

    // Stores the text for the input handler, starts a post and waits up to ten seconds for a new
    // verdict. It reports false if no verdict comes.
    bool Post(const QByteArray& text) {
        Text = text;
        const size_t before = Verdicts.size();
        Client.Post();
        return WaitUntil([&] { return Verdicts.size() > before; }, 10s);
    }

    QByteArray Text;
    int Asked = 0;
    TDocOutput* Input = nullptr;
    // Stays -1 until the first write has been observed.
    int PositionAfterFirstWrite = -1;
    size_t PostsAtVerdict = 0;
    std::vector<std::pair<bool, QByteArray>> Verdicts;
};

}  // namespace

// Each text must go out with bare LFs turned into CR LF and a missing last line end added. It must
// end with exactly one ".\r\n", and whatever follows an end line is dropped. For example,
// "...body\r\n." becomes "...body\r\n.\r\n", and "body\r\n\n.\n" keeps its empty line as
// "body\r\n\r\n.\r\n".
TEST_F(NNTPClientPost, SendsTheArticleInCrLfLinesEndedByExactlyOneEndLineAndNothingAfterIt) {
    const QByteArray article = "From: a@b\r\nSubject: s\r\n\r\nbody";
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {article, article + "\r\n.\r\n"},
        {article + "\r\n", article + "\r\n.\r\n"},
        {article + "\r\n.\r\n", article + "\r\n.\r\n"},
        {article + "\r\n.\r\nQUIT\r\n", article + "\r\n.\r\n"},
        {article + "\r\n.", article + "\r\n.\r\n"},  // the end line without its line end
        // Bare LFs, as the local server queues them, in every place a line end goes; the dots
        // of stuffed lines stay as they are.
        {"From: a@b\nSubject: s\n\nbody\n..dotted\n..\n.\n",
         "From: a@b\r\nSubject: s\r\n\r\nbody\r\n..dotted\r\n..\r\n.\r\n"},
        {"From: a@b\r\nSubject: s\n\r\nbody\n.\r\n", article + "\r\n.\r\n"},
        {"From: a@b\nSubject: s\n\nbody\n", article + "\r\n.\r\n"},
        {"From: a@b\nSubject: s\n\nbody\n.\nQUIT\n", article + "\r\n.\r\n"},
        {"From: a@b\nSubject: s\n\nbody\r\n\n.\n", article + "\r\n\r\n.\r\n"},
    };
    for (const auto& [text, sent] : cases) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(Post(text));
        // A successful verdict carries the exact bytes that were sent.
        EXPECT_EQ(Verdicts.back(), std::make_pair(false, sent));
        EXPECT_EQ(Server.Posts().back(), sent);
    }
    EXPECT_EQ(Asked, static_cast<int>(cases.size()));
    // The QUIT after an end line never reached the server as a command; each case sent one POST
    // and nothing more.
    EXPECT_EQ(Server.Commands(), std::vector<QByteArray>(cases.size(), "POST"));
    // The session stays in ssSend after the posts.
    EXPECT_EQ(Client.State(), ssSend);
}

TEST_F(NNTPClientPost, ARefusalBeforeOrAfterTheTextIsAFailedVerdictWithTheReply) {
    // A refusal of POST itself comes before the client asks for a text, so Asked stays 0.
    Server.Script("POST", "440 posting not allowed\r\n", 1);
    ASSERT_TRUE(Post("From: a@b\r\n\r\nbody\r\n"));
    EXPECT_EQ(Asked, 0);
    EXPECT_EQ(Verdicts.back(), std::make_pair(true, QByteArray("440 posting not allowed\r\n")));

    // This refusal is scripted for the article text, so the text is asked for once before the
    // failed verdict.
    Server.Script("<article>", "441 posting failed\r\n", 1);
    ASSERT_TRUE(Post("From: a@b\r\n\r\nbody\r\n"));
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(Verdicts.back(), std::make_pair(true, QByteArray("441 posting failed\r\n")));
    // Each post gives exactly one verdict.
    EXPECT_EQ(Verdicts.size(), 2u);
}

// An empty text makes the client write no article. It gives a failed verdict with empty text and
// ends the session as a Quit would.
TEST_F(NNTPClientPost, AnEmptyTextWritesNothingFailsAndEndsTheSession) {
    Record.States.clear();
    ASSERT_TRUE(Post(QByteArray()));
    EXPECT_EQ(Verdicts, (std::vector<std::pair<bool, QByteArray>>{{true, {}}}));
    EXPECT_EQ(Record.States, (std::vector<TState>{ssSend, ssDisconnected, ssQuit}));
    RunEventsFor(100ms);
    EXPECT_TRUE(Server.Posts().empty());
    EXPECT_EQ(Server.Commands(), std::vector<QByteArray>{"POST"});
}

TEST_F(NNTPClientPost, ATextTakenInSeveralWritesEndsOnceAndTheNextStartsAtItsFirstByte) {
    // With a send buffer this small, the kernel takes the 2 MB text only in parts, so the client
    // must keep writing from where the last write stopped.
    const int small = 4096;  // the platform's buffer then takes the text only in parts
    ASSERT_EQ(::setsockopt(Client.Socket()->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small),
              0);
    QByteArray big = "From: a@b\r\nSubject: big\r\n\r\n";
    // Lines are added until the text exceeds 2,000,000 bytes, far more than one write takes.
    while (big.size() < 2'000'000) {
        big += "a line of the big article's body, long enough to add up\r\n";
    }
    ASSERT_TRUE(Post(big));
    EXPECT_GT(PositionAfterFirstWrite, 0);
    // The +3 covers the ".\r\n" added at the end. The first write took part of the text, never all
    // of it.
    EXPECT_LT(PositionAfterFirstWrite, big.size() + 3);
    EXPECT_EQ(Verdicts.size(), 1u);
    EXPECT_FALSE(Verdicts.back().first);
    // The verdict came only once the server had stored the post, not after the first partial
    // write.
    EXPECT_EQ(PostsAtVerdict, 1u);  // the verdict came after the whole text had arrived
    EXPECT_EQ(Server.Posts().back(), big + ".\r\n");

    const QByteArray second = "From: c@d\r\nSubject: second\r\n\r\nshort\r\n";
    ASSERT_TRUE(Post(second));
    EXPECT_EQ(Verdicts.size(), 2u);
    // The second post arrives whole, so it started at its own first byte and not at the previous
    // text's write position.
    EXPECT_EQ(Server.Posts().back(), second + ".\r\n");
}
