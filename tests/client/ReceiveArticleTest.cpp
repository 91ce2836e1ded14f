// The article receiver: the fake upstream server over loopback, a real store in the test's home.
#include <gtest/gtest.h>

#include <QTimer>

#include "ClientTestSupport.h"
#include "FakeUpstream.h"
#include "FirstRun.h"
#include "MaintenanceServer.h"
#include "QueryServer.h"
#include "ReceiveArticle.h"
#include "ScriptedMessageBoxes.h"
#include "Sqlite.h"

using namespace std::chrono_literals;

namespace {

const QString NoConnection = QStringLiteral(
    "Connection to the news server could not be established. Please check your host server "
    "settings.");
const QString Lost =
    QStringLiteral("The connection to the news server was lost. The download has been stopped.");

TFakeArticle Article(int number, const QByteArray& subject = "a subject",
                     const QByteArray& body = "first line\r\n..dotted\r\nlast line\r\n") {
    TFakeArticle article;
    article.Number = number;
    article.Head =
        "Path: news.example.org!not-for-mail\r\n"
        "From: Some Body <some@example.org>\r\n"
        "Newsgroups: comp.test\r\n"
        "Subject: " +
        subject +
        "\r\n"
        "Date: Sun, 01 Mar 2026 12:00:00 +0000\r\n"
        "Message-ID: <" +
        QByteArray::number(number) + "@example.org>\r\nLines: 3\r\n";
    article.Body = body;
    return article;
}

// Adds the groups to a fresh store; they get the numbers 1, 2, ... in this order.
void AddStoreGroups(std::initializer_list<const char*> names) {
    PrepareFirstRun();
    TMaintenanceServer store;
    for (const char* name : names) {
        ASSERT_TRUE(store.AddNewsGroup({QString::fromLatin1(name), QStringLiteral("260301"),
                                        QString(), QString(), QStringLiteral("y")}));
    }
}

TGroup StoredGroup(const QString& name) {
    TQueryServer query;
    TGroup group;
    query.SelectGroup(group, name);
    return group;
}

// The stored article of the group with that local number; an empty MessageId when none.
RArticle StoredArticle(const QString& group, int number) {
    TQueryServer query;
    TGroup selected;
    query.SelectGroup(selected, group);
    RArticle article;
    query.GetArticle(article, QByteArray::number(number));
    return article;
}

class ReceiveArticle : public ::testing::Test {
protected:
    void SetUp() override {
        AddStoreGroups({"comp.test", "alt.other"});
        Receiver.SetTimeOut(2);
    }

    bool Open() {
        Receiver.OpenServer(QStringLiteral("127.0.0.1"), Server.PortText());
        return Receiver.ReplyState() == ssConnecting;
    }

    TFakeUpstream Server;
    TScriptedMessageBoxes Boxes;
    TReceiveArticle Receiver;
};

}  // namespace

TEST_F(ReceiveArticle, DownloadsTheSelectedArticlesIntoTheStoreAndRecordsTheLastOne) {
    Server.AddGroup("comp.test", {Article(10), Article(11, "second"), Article(12)});
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Receiver.Online());

    Receiver.OpenGroup(QStringLiteral("comp.test"));
    EXPECT_EQ(Receiver.ReplyState(), ssNothing);
    EXPECT_EQ(Receiver.GroupName(), QStringLiteral("comp.test"));
    EXPECT_EQ(Receiver.GroupCount(), 3);
    EXPECT_EQ(Receiver.GroupFirst(), 10);
    EXPECT_EQ(Receiver.GroupLast(), 12);
    EXPECT_EQ(Receiver.GroupNumber(), 1);

    Receiver.ReadOverview(QStringLiteral("10-12"));
    EXPECT_EQ(Receiver.ReplyState(), ssNothing);
    ASSERT_EQ(Receiver.ArticleNumbers(), (std::vector<int>{10, 11, 12}));
    for (const int number : std::vector<int>(Receiver.ArticleNumbers())) {
        Receiver.FetchArticle(number);
        EXPECT_EQ(Receiver.ReplyState(), ssBody);
    }
    EXPECT_TRUE(Boxes.Shown().empty());
    EXPECT_EQ(Server.Commands(),
              (std::vector<QByteArray>{"GROUP comp.test", "XOVER 10-12", "HEAD 10", "BODY 10",
                                       "HEAD 11", "BODY 11", "HEAD 12", "BODY 12"}));

    const TGroup group = StoredGroup(QStringLiteral("comp.test"));
    EXPECT_EQ(group.Count, 3);
    EXPECT_EQ(group.LastArticle, 12);
    EXPECT_FALSE(group.LastDownload.isEmpty());
    const RArticle second = StoredArticle(QStringLiteral("comp.test"), 2);
    EXPECT_EQ(second.Subject, "second");
    EXPECT_EQ(second.MessageId, "<11@example.org>");
    EXPECT_EQ(second.ArticleFrom, "Some Body <some@example.org>");
    EXPECT_EQ(second.Path, "news.example.org!not-for-mail");
    // As the wire carried it: its leading dot doubled, the store trimming its last line end.
    EXPECT_EQ(second.MessageText, "first line\r\n...dotted\r\nlast line");
    EXPECT_EQ(second.DateCreate,
              QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toLatin1());
}

TEST_F(ReceiveArticle, TakesEachHeaderFromTheFirstLineThatNamesItOnlyWhereTheLineBeginsWithIt) {
    TFakeArticle article = Article(5);
    article.Head =
        "Path: a!b\r\n"
        "NNTP-Posting-Date: Sun, 01 Mar 2026 11:00:00 +0000\r\n"
        "Date: Sun, 01 Mar 2026 12:00:00 +0000\r\n"
        "Message-Id: <lower-case@example.org>\r\n"
        "From:    Some One <one@example.org>   \r\n"
        "Subject: the first line of a folded\r\n"
        "\tsubject that goes on\r\n"
        "References: <a@example.org>\r\n"
        " <b@example.org>\r\n"
        "Organization: An Organisation\r\n"
        "Xref: news.example.org comp.test:5\r\n";
    Server.AddGroup("comp.test", {article});
    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    Receiver.FetchArticle(5);
    ASSERT_EQ(Receiver.ReplyState(), ssBody);
    EXPECT_EQ(Receiver.HeaderLines().size(), 12);  // the end line "." is one of them
    EXPECT_EQ(Receiver.HeaderLines().last(), ".");

    const TArticle& parsed = Receiver.ArticleRec();
    EXPECT_EQ(parsed.DateTimeCreate, "");  // the posting date's line comes first
    EXPECT_EQ(parsed.MessageId, "");       // not written "Message-ID:"
    EXPECT_EQ(parsed.ArticleFrom, "Some One <one@example.org>");
    EXPECT_EQ(parsed.Subject, "the first line of a folded");
    EXPECT_EQ(parsed.References, "<a@example.org>");
    EXPECT_EQ(parsed.Organisation, "An Organisation");
    EXPECT_EQ(parsed.XRef, "news.example.org comp.test:5");
    EXPECT_EQ(parsed.Keywords, "");
    EXPECT_EQ(StoredArticle(QStringLiteral("comp.test"), 1).Subject, "the first line of a folded");
}

TEST_F(ReceiveArticle, AnArticleWithoutItsHeadOrBodyOrWithAnEmptyBodyIsNotStored) {
    struct TCase {
        const char* Name;
        TFakeReply Head;
        TFakeReply Body;
    };
    const std::vector<TCase> cases = {
        {"no head, no body", "423 no such article\r\n", "423 no such article\r\n"},
        {"head, no body", "221 7 <7@x> head\r\nSubject: s\r\n.\r\n", "430 gone\r\n"},
        {"no head, a body", "423 no such article\r\n", "222 7 <7@x> body\r\ntext\r\n.\r\n"},
        {"an empty body", "221 7 <7@x> head\r\nSubject: s\r\n.\r\n", "222 7 <7@x> body\r\n.\r\n"},
    };
    Server.AddGroup("comp.test", {Article(6)});
    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    Receiver.FetchArticle(6);  // one stored before, whose fields must not come back
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Server.Script("HEAD 7", c.Head, 1);
        Server.Script("BODY 7", c.Body, 1);
        Receiver.FetchArticle(7);
        EXPECT_EQ(Receiver.ReplyState(), ssBody);
        const TGroup group = StoredGroup(QStringLiteral("comp.test"));
        EXPECT_EQ(group.Count, 1);
        EXPECT_EQ(group.LastArticle, 6);
    }
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ReceiveArticle, AnEmptyGroupHasNoLastArticleAndARefusedOneNoName) {
    ASSERT_TRUE(Open());
    Server.Script("GROUP", "211 0 0 0 comp.test\r\n", 1);
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    EXPECT_EQ(Receiver.ReplyState(), ssNothing);
    EXPECT_EQ(Receiver.GroupLast(), 0);
    EXPECT_EQ(Receiver.GroupCount(), 0);
    EXPECT_EQ(Receiver.GroupName(), QStringLiteral("comp.test"));

    Receiver.OpenGroup(QStringLiteral("no.such.group"));
    EXPECT_EQ(Receiver.ReplyState(), ssNothing);
    EXPECT_EQ(Receiver.GroupName(), QString());
    EXPECT_EQ(Receiver.GroupFirst(), 0);
    EXPECT_EQ(Receiver.GroupLast(), 0);
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ReceiveArticle, ARefusedOverviewEndsTheWaitWithNoArticles) {
    Server.AddGroup("comp.test", {Article(1)});
    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    Server.Script("XOVER", "503 overview not available\r\n", 1);
    Receiver.ArticleNumbers() = {1};
    Receiver.ReadOverview(QStringLiteral("1-1"));
    EXPECT_EQ(Receiver.ReplyState(), ssNothing);
    EXPECT_TRUE(Receiver.ArticleNumbers().empty());
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST(ReceiveArticleOpening, AServerThatCannotBeReachedIsReportedOnceAndCancelsTheRun) {
    struct TCase {
        const char* Name;
        std::function<void(TFakeUpstream&)> Server;
        bool Reachable;  // false: nobody listens on the port
        bool HoldLookup;
        bool Blank;
    };
    const auto greeting = [](TFakeReply reply) {
        return [reply](TFakeUpstream& s) { s.SetGreeting(reply); };
    };
    const auto nothing = [](TFakeUpstream&) {};
    const std::vector<TCase> cases = {
        {"the lookup takes longer than the time-out", nothing, true, true, false},
        {"nobody listens", nothing, false, false, false},
        {"no greeting ever comes", greeting(TFakeReply()), true, false, false},
        {"closed before the greeting", greeting(TFakeReply().ThenDrop()), true, false, false},
        {"the greeting refuses service", greeting("502 you may not read here\r\n"), true, false,
         false},
        {"no host and no port", nothing, true, false, true},
    };
    AddStoreGroups({"comp.test"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeUpstream server;
        c.Server(server);
        const QString port = c.Reachable ? server.PortText() : [] {
            TFakeUpstream gone;
            return gone.PortText();
        }();
        TScriptedMessageBoxes boxes;
        TReceiveArticle receiver;
        receiver.SetTimeOut(1);
        {
            std::unique_ptr<TLookupGate> gate;
            if (c.HoldLookup) {
                gate = std::make_unique<TLookupGate>();
            }
            receiver.OpenServer(c.Blank ? QString() : QStringLiteral("localhost"),
                                c.Blank ? QString() : port);
        }
        EXPECT_EQ(receiver.ReplyState(), ssCancelled);
        RunEventsFor(100ms);  // nothing more is told
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].Kind, TMessageKind::mkInformation);
        EXPECT_TRUE(boxes.Shown()[0].Text.startsWith(NoConnection));

        receiver.OpenGroup(QStringLiteral("comp.test"));  // the run is over
        EXPECT_EQ(receiver.ReplyState(), ssCancelled);
        EXPECT_TRUE(server.Commands().empty());
    }
}

TEST(ReceiveArticleWaits, AStallOrADroppedConnectionEndsEveryWait) {
    struct TCase {
        const char* Name;
        QByteArray Prefix;
        TFakeReply Reply;
        std::function<void(TReceiveArticle&)> Command;
        QString Text;
    };
    const auto openGroup = [](TReceiveArticle& r) { r.OpenGroup(QStringLiteral("comp.test")); };
    const auto readOverview = [](TReceiveArticle& r) { r.ReadOverview(QStringLiteral("1-2")); };
    const auto fetch = [](TReceiveArticle& r) { r.FetchArticle(1); };
    const std::vector<TCase> cases = {
        {"GROUP never answered", "GROUP", TFakeReply(), openGroup, NoConnection},
        {"XOVER stops halfway", "XOVER", "224 overview\r\n1\tpartial", readOverview, NoConnection},
        {"BODY stops halfway", "BODY", "222 1 <1@x> body\r\nhalf a", fetch, NoConnection},
        {"GROUP answered by closing", "GROUP", TFakeReply().ThenDrop(), openGroup, Lost},
        {"HEAD closed halfway", "HEAD", TFakeReply("221 1 <1@x> head\r\nSubject: x\r\n").ThenDrop(),
         fetch, Lost},
    };
    AddStoreGroups({"comp.test"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeUpstream server;
        server.AddGroup("comp.test", {Article(1), Article(2)});
        TScriptedMessageBoxes boxes;
        TReceiveArticle receiver;
        receiver.SetTimeOut(1);
        receiver.OpenServer(QStringLiteral("127.0.0.1"), server.PortText());
        ASSERT_EQ(receiver.ReplyState(), ssConnecting);
        if (c.Prefix != "GROUP") {
            receiver.OpenGroup(QStringLiteral("comp.test"));
        }
        server.Script(c.Prefix, c.Reply);
        c.Command(receiver);
        EXPECT_EQ(receiver.ReplyState(), ssCancelled);
        EXPECT_FALSE(receiver.Online());
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].Text, c.Text);
        EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).Count, 0);

        const size_t sent = server.Commands().size();
        fetch(receiver);  // the run is over: nothing more is asked
        RunEventsFor(50ms);
        EXPECT_EQ(server.Commands().size(), sent);
        EXPECT_EQ(boxes.Shown().size(), 1u);
    }
}

TEST_F(ReceiveArticle, CancelWhileAWaitRunsEndsItAndTheCancelStays) {
    Server.AddGroup("comp.test", {Article(1)});
    ASSERT_TRUE(Open());
    const std::vector<std::function<void()>> waits = {
        [&] { Receiver.OpenGroup(QStringLiteral("comp.test")); },
        [&] { Receiver.ReadOverview(QStringLiteral("1-1")); },
    };
    for (const auto& wait : waits) {
        Receiver.SetReplyState(ssNothing);
        Server.Script("GROUP", TFakeReply("211 1 1 1 comp.test\r\n").Delay(800), 1);
        Server.Script("XOVER", TFakeReply("224 ok\r\n.\r\n").Delay(800), 1);
        QTimer::singleShot(50, &Receiver, [&] { Receiver.SetReplyState(ssCancelled); });
        wait();
        EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
        RunEventsFor(1000ms);  // the late reply changes nothing
        EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
    }
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ReceiveArticle, AnArticleTheStoreCannotTakeStopsTheRunWithTheGroupAtTheLastOneStored) {
    Server.AddGroup("comp.test",
                    {Article(1), Article(2), Article(3, "poison"), Article(4), Article(5)});
    ASSERT_TRUE(Open());
    {
        // What a full disk or a damaged store looks like to the writer.
        TSqliteDatabase db(ProgramDirectory() + QStringLiteral("Store.db"));
        db.Exec(R"(CREATE TRIGGER refuse BEFORE INSERT ON "ARTICLE" WHEN NEW."Subject" = 'poison'
                   BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;)");
    }
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    Receiver.ReadOverview(QStringLiteral("1-5"));
    for (const int number : std::vector<int>(Receiver.ArticleNumbers())) {
        Receiver.FetchArticle(number);
        if (Receiver.ReplyState() == ssCancelled) {
            break;
        }
    }
    EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0].Kind, TMessageKind::mkError);
    EXPECT_TRUE(Boxes.Shown()[0].Text.startsWith(
        QStringLiteral("Parlowen could not store article 3 of the news group comp.test")));
    const TGroup group = StoredGroup(QStringLiteral("comp.test"));
    EXPECT_EQ(group.Count, 2);
    EXPECT_EQ(group.LastArticle, 2);  // the next run starts with the article that failed
    const std::vector<QByteArray> commands = Server.Commands();
    EXPECT_EQ(commands.back(), "BODY 3");
}

TEST_F(ReceiveArticle, ArticlesOfAGroupTheStoreLacksNeverLandInAnotherGroup) {
    Server.AddGroup("comp.test", {Article(1)});
    Server.AddGroup("alt.unknown", {Article(1, "stray")});
    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    EXPECT_EQ(Receiver.GroupNumber(), 1);
    Receiver.OpenGroup(QStringLiteral("alt.unknown"));
    EXPECT_EQ(Receiver.ReplyState(), ssNothing);
    EXPECT_EQ(Receiver.GroupNumber(), 0);
    Receiver.FetchArticle(1);
    EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_TRUE(Boxes.Shown()[0].Text.contains(QStringLiteral("not in Parlowen's store")));
    EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).Count, 0);
    EXPECT_EQ(StoredGroup(QStringLiteral("alt.other")).Count, 0);
}

TEST_F(ReceiveArticle, OpeningAgainAfterAStoppedRunStartsAFreshSession) {
    Server.AddGroup("comp.test", {Article(1)});
    ASSERT_TRUE(Open());
    Receiver.SetReplyState(ssCancelled);  // the user's Cancel
    Receiver.Quit();
    EXPECT_FALSE(Receiver.Online());
    EXPECT_TRUE(Boxes.Shown().empty());  // a Quit is no lost connection

    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    Receiver.FetchArticle(1);
    EXPECT_EQ(Receiver.ReplyState(), ssBody);
    EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).LastArticle, 1);
    EXPECT_EQ(Server.Connections(), 2);
}
