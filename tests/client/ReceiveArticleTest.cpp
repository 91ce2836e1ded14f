// The article receiver: the fake upstream server over loopback, a real store in the test's home.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "ClientTestSupport.h"
#include "Config.h"
#include "FakeUpstream.h"
#include "FirstRun.h"
#include "ListenerThread.h"
#include "MaintenanceServer.h"
#include "NntpTestClient.h"
#include "QueryServer.h"
#include "ReceiveArticle.h"
#include "ScriptedMessageBoxes.h"
#include "Sqlite.h"

using namespace std::chrono_literals;
using namespace std::string_view_literals;

namespace {

// The stop text expected whenever no usable session came about: the lookup, the connection or the
// greeting failed, or a reply stalled past the time-out. A refused greeting gets this text
// followed by the server's own answer line, as the opening test shows.
const QString NoConnection = QStringLiteral(
    "Connection to the news server could not be established. Please check your host server "
    "settings.");
// The stop text expected when the server closes the connection in the middle of a run, before or
// inside a reply; a server that merely goes quiet gets NoConnection instead.
const QString Lost =
    QStringLiteral("The connection to the news server was lost. The download has been stopped.");

// Takes the view's length explicitly, so NUL bytes inside a "..."sv literal are kept; a QByteArray
// built from the bare char pointer would end at the first NUL. Bodies and message-ids that hold
// NULs are built this way.
QByteArray Bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A fake upstream article whose Message-ID is made from its number in the same form Ids()
// produces, so a test can compare stored ids with Ids(Range(...)). The default body's second line
// starts with two dots as the poster wrote it; the wire doubles it again, and the first test
// expects that doubled form in the store.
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

// Articles first..last, each with its number in its subject.
std::vector<TFakeArticle> Articles(int first, int last) {
    std::vector<TFakeArticle> articles;
    for (int n = first; n <= last; ++n) {
        // The subject names the number, so a test can check that the receiver's record belongs to
        // the article it asked for and not to a neighbour whose reply came ahead.
        articles.push_back(Article(n, "subject " + QByteArray::number(n)));
    }
    return articles;
}

// The message-ids the numbers' articles carry.
std::vector<QByteArray> Ids(const std::vector<int>& numbers) {
    std::vector<QByteArray> ids;
    for (const int n : numbers) {
        // Must match the Message-ID that Article writes into the head, or every StoredIds
        // comparison fails.
        ids.push_back("<" + QByteArray::number(n) + "@example.org>");
    }
    return ids;
}

// Inclusive at both ends; a first above last gives an empty list, so Range(1, 0) stands for
// nothing stored, as the cancel test uses when its case stored none.
std::vector<int> Range(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) {
        numbers.push_back(n);
    }
    return numbers;
}

// A new TQueryServer per call; the record is whatever SelectGroup fills in for that name at the
// moment of the check.
TGroup StoredGroup(const QString& name) {
    TQueryServer query;
    TGroup group;
    query.SelectGroup(group, name);
    return group;
}

// The stored article of the group with that local number; an empty MessageId when none.
RArticle StoredArticle(const QString& group, int number) {
    // The number is the store's local number, not the upstream one: GetArticle takes it as text
    // and resolves it inside the group SelectGroup chose, so the group must be selected first.
    // Example: after upstream articles 10, 11 and 12 are downloaded, local number 2 is upstream
    // article 11.
    TQueryServer query;
    TGroup selected;
    query.SelectGroup(selected, group);
    RArticle article;
    query.GetArticle(article, QByteArray::number(number));
    return article;
}

// The local server over the test's store, as a newsreader reaches it; null when it cannot start.
std::unique_ptr<TListenerThread> ServeLocally() {
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("127.0.0.1"));
    AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("0"));
    TNNTPConfig().WriteOptions(options);
    auto listener = std::make_unique<TListenerThread>();
    listener->start();
    // A listener that fails to start gives nullptr; every caller asserts on it before connecting.
    if (!listener->WaitUntilStarted()) {
        return nullptr;
    }
    return listener;
}

// One group as the download job takes it: from `first` on, each accepted article in turn,
// stopping where the job stops.
void DownloadGroup(TReceiveArticle& receiver, const QString& group, int first) {
    // Mirrors the job's order: GROUP, then XOVER over first..GroupLast, then one FetchArticle per
    // listed number. A cancelled state at any point ends it, since the receiver sends nothing more
    // once stopped.
    receiver.OpenGroup(group);
    if (receiver.ReplyState() == ssCancelled) {
        return;
    }
    // ArticleNumbers keeps the previous group's list across OpenGroup, so it is emptied here;
    // otherwise a skipped overview would leave another group's numbers to fetch.
    receiver.ArticleNumbers().clear();
    // No overview for an empty group (GroupLast 0) or when nothing is new: resuming with first =
    // 11 against a GroupLast of 10 asks for nothing and fetches nothing.
    if (receiver.GroupLast() != 0 && first <= receiver.GroupLast()) {
        receiver.ReadOverview(QStringLiteral("%1-%2").arg(first).arg(receiver.GroupLast()));
    }
    // A copy, so the loop does not walk the receiver's own list while FetchArticle runs.
    const std::vector<int> numbers = receiver.ArticleNumbers();
    for (const int number : numbers) {
        // A stop inside one fetch (lost connection, store failure, cancel) ends the loop before
        // the next number.
        if (receiver.ReplyState() == ssCancelled) {
            return;
        }
        receiver.FetchArticle(number);
    }
}

// A store holding comp.test and alt.other, a fake upstream on loopback and one receiver; members
// are destroyed in reverse order of declaration, so the receiver goes before the boxes and the
// server.
class ReceiveArticle : public ::testing::Test {
protected:
    void SetUp() override {
        AddStoreGroups({"comp.test", "alt.other"});
        // Seconds, as the stall test's timing shows: with a time-out of 1 it expects the stop
        // within 2500 ms.
        Receiver.SetTimeOut(2);
    }
    // Nothing below the forms shows a box: the caller learns why a run stopped from the receiver.
    void TearDown() override { EXPECT_TRUE(Boxes.Shown().empty()); }

    // ssConnecting is the state a successful OpenServer leaves once the greeting is read; every
    // failed opening leaves ssCancelled instead.
    bool Open() {
        Receiver.OpenServer(QStringLiteral("127.0.0.1"), Server.PortText());
        return Receiver.ReplyState() == ssConnecting;
    }

    TFakeUpstream Server;
    // Records every message box the code under test would show; TearDown fails the test if any
    // was.
    TScriptedMessageBoxes Boxes;
    TReceiveArticle Receiver;
};

}  // namespace

TEST_F(ReceiveArticle, DownloadsTheSelectedArticlesIntoTheStoreAndRecordsTheLastOne) {
    Server.AddGroup("comp.test", {Article(10), Article(11, "second"), Article(12)});
    ASSERT_TRUE(Open());
    // Online is true once the greeting was read; the stall and cancel tests show it false after
    // any stop.
    EXPECT_TRUE(Receiver.Online());

    Receiver.OpenGroup(QStringLiteral("comp.test"));
    // A GROUP or XOVER answer ends its wait with ssNothing; FetchArticle ends with ssBody.
    EXPECT_EQ(Receiver.ReplyState(), ssNothing);
    EXPECT_FALSE(Receiver.GroupMissing());
    EXPECT_EQ(Receiver.GroupName(), QStringLiteral("comp.test"));
    EXPECT_EQ(Receiver.GroupCount(), 3);
    EXPECT_EQ(Receiver.GroupFirst(), 10);
    EXPECT_EQ(Receiver.GroupLast(), 12);
    // The store's id for comp.test; a group the store lacks gets 0, as the alt.unknown test shows.
    EXPECT_EQ(Receiver.GroupNumber(), 1);

    Receiver.ReadOverview(QStringLiteral("10-12"));
    EXPECT_EQ(Receiver.ReplyState(), ssNothing);
    ASSERT_EQ(Receiver.ArticleNumbers(), (std::vector<int>{10, 11, 12}));
    // Iterates a copy, as DownloadGroup does.
    for (const int number : std::vector<int>(Receiver.ArticleNumbers())) {
        Receiver.FetchArticle(number);
        EXPECT_EQ(Receiver.ReplyState(), ssBody);
        EXPECT_TRUE(Receiver.LastArticleStored());
    }
    Receiver.Quit();
    EXPECT_EQ(Receiver.StopReason(), srNone);  // the caller's own Quit is no stop
    EXPECT_EQ(Receiver.StopText(), QString());
    // Each article costs a HEAD and a BODY, sent in turn, with no ARTICLE command; the GROUP and
    // XOVER come first.
    EXPECT_EQ(Server.Commands(),
              (std::vector<QByteArray>{"GROUP comp.test", "XOVER 10-12", "HEAD 10", "BODY 10",
                                       "HEAD 11", "BODY 11", "HEAD 12", "BODY 12"}));

    const TGroup group = StoredGroup(QStringLiteral("comp.test"));
    EXPECT_EQ(group.Count, 3);
    // LastArticle is the upstream number of the last stored article, 12, while the store numbers
    // its own copies 1 to 3; a later run resumes at LastArticle + 1.
    EXPECT_EQ(group.LastArticle, 12);
    EXPECT_FALSE(group.LastDownload.isEmpty());
    const RArticle second = StoredArticle(QStringLiteral("comp.test"), 2);
    EXPECT_EQ(second.Subject, "second");
    EXPECT_EQ(second.MessageId, "<11@example.org>");
    EXPECT_EQ(second.ArticleFrom, "Some Body <some@example.org>");
    EXPECT_EQ(second.Path, "news.example.org!not-for-mail");
    // As the wire carried it: its leading dot doubled.
    EXPECT_EQ(second.MessageText, "first line\r\n...dotted\r\nlast line\r\n");
    // DateCreate is the day of storing in dd/MM/yyyy form, not the article's Date header.
    EXPECT_EQ(second.DateCreate,
              QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toLatin1());
}

TEST_F(ReceiveArticle, HeadersAreFoundByTheirNameInAnyCaseAndNewsreadersGetThemAsTheyCame) {
    using TField = QByteArray TArticleFields::*;
    // Each case is one article head; Fields pairs a member of TArticleFields, through TField, with
    // the value it must hold, so one loop checks both the receiver's record and the stored row.
    struct TCase {
        const char* Name;
        QByteArray Head;
        std::vector<std::pair<TField, QByteArray>> Fields;
    };
    // The cases fix the header rules: names match in any letter case but only as the whole name
    // followed at once by a colon; the first of two equal headers wins; a folded value loses its
    // CRLF but keeps the whitespace that began the next line; spaces around a value are cut; an
    // absent header yields an empty value.
    const std::vector<TCase> cases = {
        {"names in other letter cases",
         "message-id: <lower@example.org>\r\nSUBJECT: upper\r\nfRoM: Mixed <m@example.org>\r\n"
         "DATE: Sun, 01 Mar 2026 12:00:00 +0000\r\n",
         {{&TArticleFields::MessageId, "<lower@example.org>"},
          {&TArticleFields::Subject, "upper"},
          {&TArticleFields::ArticleFrom, "Mixed <m@example.org>"},
          {&TArticleFields::DateTimeCreate, "Sun, 01 Mar 2026 12:00:00 +0000"}}},
        {"Message-Id as many posting programs write it",
         "From: a@example.org\r\nMessage-Id: <program@example.org>\r\nSubject: s\r\n",
         {{&TArticleFields::MessageId, "<program@example.org>"}}},
        {"look-alike names before the real ones",
         "X-Original-Message-ID: <original@example.org>\r\n"
         "NNTP-Posting-Date: Sun, 01 Mar 2026 11:00:00 +0000\r\n"
         "Original-Subject: not this one\r\nX-From: nor this\r\n"
         "Message-ID: <real@example.org>\r\nDate: Sun, 01 Mar 2026 12:00:00 +0000\r\n"
         "Subject: the real one\r\nFrom: Real <r@example.org>\r\n",
         {{&TArticleFields::MessageId, "<real@example.org>"},
          {&TArticleFields::DateTimeCreate, "Sun, 01 Mar 2026 12:00:00 +0000"},
          {&TArticleFields::Subject, "the real one"},
          {&TArticleFields::ArticleFrom, "Real <r@example.org>"}}},
        {"folded values",
         "Message-ID: <folded@example.org>\r\nSubject: the first line of a folded\r\n"
         "\tsubject that goes on\r\nReferences: <a@example.org>\r\n <b@example.org>\r\n"
         "  <c@example.org>\r\nFrom: f@example.org\r\n",
         {{&TArticleFields::Subject, "the first line of a folded\tsubject that goes on"},
          {&TArticleFields::References, "<a@example.org> <b@example.org>  <c@example.org>"},
          {&TArticleFields::ArticleFrom, "f@example.org"}}},
        {"lines that begin with the name but have no colon right after it",
         "Subject-Line: not it\r\nSubjectx\r\nSubject : not it either\r\n"
         "Subject:    the subject   \r\nMessage-ID: <colon@example.org>\r\n",
         {{&TArticleFields::Subject, "the subject"},
          {&TArticleFields::MessageId, "<colon@example.org>"}}},
        {"the first of two",
         "Subject: first\r\nSubject: second\r\nMessage-ID: <twice@example.org>\r\n",
         {{&TArticleFields::Subject, "first"}}},
        {"MIME headers, kept for the newsreader",
         "Message-ID: <mime@example.org>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
         "quoted-printable\r\n",
         {{&TArticleFields::MessageId, "<mime@example.org>"}, {&TArticleFields::Subject, ""}}},
    };
    // Dotted lines and an empty last line: only a body kept byte for byte has them all.
    const QByteArray body = "caf=C3=A9\r\n.leading dot\r\n\r\n";
    // Article numbers are case index + 1, so the second loop can fetch case i as number i + 1;
    // each head is passed as written, without Article's usual headers.
    std::vector<TFakeArticle> articles;
    for (size_t i = 0; i < cases.size(); ++i) {
        articles.push_back({static_cast<int>(i) + 1, cases[i].Head, body, {}});
    }
    Server.AddGroup("comp.test", articles);
    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        // Fetched straight by number, with no overview read first.
        Receiver.FetchArticle(static_cast<int>(i) + 1);
        ASSERT_TRUE(Receiver.LastArticleStored());
        const RArticle stored = StoredArticle(QStringLiteral("comp.test"), static_cast<int>(i) + 1);
        for (const auto& [field, value] : cases[i].Fields) {
            // Checked twice: on the receiver's in-memory record and on the row the store now
            // holds.
            EXPECT_EQ(Receiver.ArticleRec().*field, value);
            EXPECT_EQ(stored.*field, value);
        }
    }

    // Second half: the same articles served back by the local server to a client that talks to it
    // as a newsreader would.
    const std::unique_ptr<TListenerThread> local = ServeLocally();
    ASSERT_TRUE(local);
    TNntpTestClient reader;
    ASSERT_TRUE(reader.Connect(local->ListeningPort()));
    // Reads and drops the greeting before the first command.
    reader.ReadLine();
    EXPECT_TRUE(reader.Command("GROUP comp.test").startsWith("211 "));
    // The store keeps the body in its dot-stuffed wire form, so what the local server sends is
    // that form plus the terminating dot line, with no second stuffing.
    const QByteArray wireBody = TFakeUpstream::DotStuffed(body);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const QByteArray number = QByteArray::number(static_cast<int>(i) + 1);
        // The id the store took from the head, in the letter case the head gave, is what every
        // status line must repeat.
        const QByteArray id = StoredArticle(QStringLiteral("comp.test"), number.toInt()).MessageId;
        EXPECT_EQ(reader.Command("ARTICLE " + number), "220 " + number + ' ' + id + " article");
        // The head exactly as received, with its original letter cases, folding and MIME lines,
        // then a blank line, the body and the terminator.
        const QByteArray article = cases[i].Head + "\r\n" + wireBody + ".\r\n";
        EXPECT_EQ(reader.ReadBytes(article.size()), article);
        EXPECT_EQ(reader.Command("HEAD " + number), "221 " + number + ' ' + id + " head");
        // Three more bytes for the ".\r\n" line that ends a multi-line reply.
        EXPECT_EQ(reader.ReadBytes(cases[i].Head.size() + 3), cases[i].Head + ".\r\n");
        EXPECT_EQ(reader.Command("BODY " + number), "222 " + number + ' ' + id + " body");
        EXPECT_EQ(reader.ReadBytes(wireBody.size() + 3), wireBody + ".\r\n");
        // Found by the message-id the header gave, whatever its letter case.
        EXPECT_EQ(reader.Command("STAT " + id), "223 " + number + ' ' + id + " status");
    }
}

TEST_F(ReceiveArticle, BodiesAreStoredAndServedByteForByte) {
    struct TCase {
        const char* Name;
        QByteArray Body;  // as the poster wrote it
    };
    // Bodies whose bytes a line-based reader could lose: NULs, leading and trailing empty lines,
    // lines of dots only, and no body at all.
    const std::vector<TCase> cases = {
        {"NUL bytes", Bytes("before\0after\r\n\0\r\nlast\0\r\n"sv)},
        {"empty lines at both ends", "\r\n\r\n  indented\r\n\r\n\r\n"},
        {"lines of dots", ".\r\n..\r\n. \r\n"},
        {"empty", ""},
    };
    std::vector<TFakeArticle> articles;
    for (size_t i = 0; i < cases.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        TFakeArticle article = Article(number);
        // Article's standard head, with this case's body in place of the default one.
        article.Body = cases[i].Body;
        articles.push_back(article);
    }
    Server.AddGroup("comp.test", articles);
    ASSERT_TRUE(Open());
    // Through the job's own order, from article 1.
    DownloadGroup(Receiver, QStringLiteral("comp.test"), 1);
    const std::unique_ptr<TListenerThread> local = ServeLocally();
    ASSERT_TRUE(local);
    TNntpTestClient reader;
    ASSERT_TRUE(reader.Connect(local->ListeningPort()));
    reader.ReadLine();
    EXPECT_TRUE(reader.Command("GROUP comp.test").startsWith("211 "));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const int number = static_cast<int>(i) + 1;
        const QByteArray wire = TFakeUpstream::DotStuffed(cases[i].Body);
        // Stored as the wire carried it; for the empty body the stored text is empty too.
        EXPECT_EQ(StoredArticle(QStringLiteral("comp.test"), number).MessageText, wire);
        EXPECT_TRUE(reader.Command("ARTICLE " + QByteArray::number(number)).startsWith("220 "));
        // For the empty body this is the head, a blank line and the terminator only.
        const QByteArray article = articles[i].Head + "\r\n" + wire + ".\r\n";
        EXPECT_EQ(reader.ReadBytes(article.size()), article);
    }
    // 205 is the closing answer to QUIT.
    EXPECT_EQ(reader.Command("QUIT").left(3), "205");
}

TEST_F(ReceiveArticle, AnArticleIsStoredWhenItsHeadAndBodyCameEvenWithAnEmptyBody) {
    struct TCase {
        const char* Name;
        TFakeReply Head;
        TFakeReply Body;
        bool Stored;
    };
    // Case order matters: the stored case comes last, so each earlier one still sees only article
    // 6 in the group, with Count 1 and LastArticle 6.
    const std::vector<TCase> cases = {
        {"no head, no body", "423 no such article\r\n", "423 no such article\r\n", false},
        {"head, no body", "221 7 <7@x> head\r\nSubject: s\r\n.\r\n", "430 gone\r\n", false},
        {"no head, a body", "423 no such article\r\n", "222 7 <7@x> body\r\ntext\r\n.\r\n", false},
        // Left out, it would be fetched again on every run.
        {"an empty body", "221 7 <7@x> head\r\nSubject: s\r\n.\r\n", "222 7 <7@x> body\r\n.\r\n",
         true},
    };
    Server.AddGroup("comp.test", {Article(6)});
    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    Receiver.FetchArticle(6);  // one stored before, whose fields must not come back
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // One use each, so every case's HEAD 7 and BODY 7 get just its own replies; article 7
        // exists only through these scripts.
        Server.Script("HEAD 7", c.Head, 1);
        Server.Script("BODY 7", c.Body, 1);
        Receiver.FetchArticle(7);
        // A refused HEAD or BODY is no stop: the wait ends with ssBody and the run goes on, the
        // article simply not stored.
        EXPECT_EQ(Receiver.ReplyState(), ssBody);
        EXPECT_EQ(Receiver.LastArticleStored(), c.Stored);
        const TGroup group = StoredGroup(QStringLiteral("comp.test"));
        EXPECT_EQ(group.Count, c.Stored ? 2 : 1);
        EXPECT_EQ(group.LastArticle, c.Stored ? 7 : 6);
        if (c.Stored) {
            // Local number 2, since article 6 took 1.
            const RArticle stored = StoredArticle(QStringLiteral("comp.test"), 2);
            EXPECT_EQ(stored.Subject, "s");
            EXPECT_EQ(stored.MessageText, "");
        }
    }
    EXPECT_EQ(Receiver.StopReason(), srNone);
}

TEST_F(ReceiveArticle, AGroupAnswerSaysWhetherTheGroupIsMissingAndWhatItHolds) {
    struct TCase {
        const char* Name;
        TFakeReply Reply;
        bool Missing;
        // Name_ is the GroupName expected after the reply; Name is the case label.
        QString Name_;
        int Last;
    };
    // Only 411 marks the group missing. A refusal for another reason, and a 211 whose first number
    // is negative, both leave no name and no last number while the group is not called missing.
    const std::vector<TCase> cases = {
        {"an empty group", "211 0 0 0 comp.test\r\n", false, QStringLiteral("comp.test"), 0},
        {"a full one", "211 3 4 6 comp.test\r\n", false, QStringLiteral("comp.test"), 6},
        {"no such group", "411 no such news group\r\n", true, QString(), 0},
        {"refused for another reason", "502 no permission\r\n", false, QString(), 0},
        {"negative numbers", "211 1 -2000000000 2000000000 comp.test\r\n", false, QString(), 0},
    };
    ASSERT_TRUE(Open());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Scripted for one use, so each case's GROUP gets its own reply.
        Server.Script("GROUP", c.Reply, 1);
        Receiver.OpenGroup(QStringLiteral("comp.test"));
        // None of these replies ends the run: the state is ssNothing and the stop reason stays
        // srNone.
        EXPECT_EQ(Receiver.ReplyState(), ssNothing);
        EXPECT_EQ(Receiver.GroupMissing(), c.Missing);
        EXPECT_EQ(Receiver.GroupName(), c.Name_);
        EXPECT_EQ(Receiver.GroupLast(), c.Last);
    }
    EXPECT_EQ(Receiver.StopReason(), srNone);
}

TEST_F(ReceiveArticle, ARefusedOverviewEndsTheWaitWithNoArticles) {
    Server.AddGroup("comp.test", {Article(1)});
    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    Server.Script("XOVER", "503 overview not available\r\n", 1);
    // Filled beforehand, so the test shows the refusal empties the list instead of leaving old
    // numbers to fetch.
    Receiver.ArticleNumbers() = {1};
    Receiver.ReadOverview(QStringLiteral("1-1"));
    EXPECT_EQ(Receiver.ReplyState(), ssNothing);
    EXPECT_TRUE(Receiver.ArticleNumbers().empty());
}

TEST(ReceiveArticleOpening, AServerThatCannotBeReachedStopsTheRunWithItsReason) {
    // Each case builds its own server, boxes and receiver with a one-second time-out, so nothing
    // carries from one case to the next.
    struct TCase {
        const char* Name;
        std::function<void(TFakeUpstream&)> Server;
        bool Reachable;  // false: nobody listens on the port
        // A TLookupGate is made only for this case, and only inside the block around OpenServer,
        // so the lookup of "localhost" outlasts the time-out.
        bool HoldLookup;
        // Blank sends an empty host and an empty port.
        bool Blank;
        TStopReason Reason;
        QString Text;
    };
    // Makes a setup that gives the server a chosen greeting; the default TFakeReply is the case
    // where no greeting ever comes, and ThenDrop closes the connection after what it sends.
    const auto greeting = [](TFakeReply reply) {
        return [reply](TFakeUpstream& s) { s.SetGreeting(reply); };
    };
    const auto nothing = [](TFakeUpstream&) {};
    const std::vector<TCase> cases = {
        {"the lookup takes longer than the time-out", nothing, true, true, false, srUnreachable,
         NoConnection},
        {"nobody listens", nothing, false, false, false, srUnreachable, NoConnection},
        {"no greeting ever comes", greeting(TFakeReply()), true, false, false, srUnreachable,
         NoConnection},
        {"closed before the greeting", greeting(TFakeReply().ThenDrop()), true, false, false,
         srUnreachable, NoConnection},
        {"the greeting refuses service", greeting("502 you may not read here\r\n"), true, false,
         false, srRefused,
         NoConnection + QStringLiteral(" The server answered: 502 you may not read here")},
        {"no host and no port", nothing, true, false, true, srUnreachable, NoConnection},
    };
    AddStoreGroups({"comp.test"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeUpstream server;
        c.Server(server);
        // For an unreachable case the port comes from a server made and destroyed inside the
        // lambda, so nobody listens there by the time OpenServer dials it.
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
        // Every failure leaves ssCancelled by the time OpenServer returns.
        EXPECT_EQ(receiver.ReplyState(), ssCancelled);
        RunEventsFor(100ms);  // nothing more is told
        // A slow lookup, nobody listening, no greeting and a close before the greeting all count
        // as srUnreachable; only a greeting that refuses gives srRefused, and its text adds the
        // server's answer without its CRLF.
        EXPECT_EQ(receiver.StopReason(), c.Reason);
        EXPECT_EQ(receiver.StopText(), c.Text);
        EXPECT_TRUE(boxes.Shown().empty());

        receiver.OpenGroup(QStringLiteral("comp.test"));  // the run is over
        EXPECT_EQ(receiver.ReplyState(), ssCancelled);
        // No command reaches the server after a failed opening, not even in the cases where it was
        // reachable.
        EXPECT_TRUE(server.Commands().empty());
    }
}

TEST(ReceiveArticleWaits, AStallOrADroppedConnectionEndsEveryWait) {
    struct TCase {
        const char* Name;
        // Prefix both names the command the server answers with Reply and decides whether
        // OpenGroup must run first.
        QByteArray Prefix;
        TFakeReply Reply;
        std::function<void(TReceiveArticle&)> Command;
        TStopReason Reason;
        QString Text;
    };
    const auto openGroup = [](TReceiveArticle& r) { r.OpenGroup(QStringLiteral("comp.test")); };
    const auto readOverview = [](TReceiveArticle& r) { r.ReadOverview(QStringLiteral("1-2")); };
    const auto fetch = [](TReceiveArticle& r) { r.FetchArticle(1); };
    // Half a reply followed by nothing counts as silence, srSilent with the NoConnection text,
    // once the time-out passes; a close, however early, counts as srConnectionLost with Lost.
    const std::vector<TCase> cases = {
        {"GROUP never answered", "GROUP", TFakeReply(), openGroup, srSilent, NoConnection},
        {"XOVER stops halfway", "XOVER", "224 overview\r\n1\tpartial", readOverview, srSilent,
         NoConnection},
        {"BODY stops halfway", "BODY", "222 1 <1@x> body\r\nhalf a", fetch, srSilent, NoConnection},
        {"GROUP answered by closing", "GROUP", TFakeReply().ThenDrop(), openGroup, srConnectionLost,
         Lost},
        {"HEAD closed halfway", "HEAD", TFakeReply("221 1 <1@x> head\r\nSubject: x\r\n").ThenDrop(),
         fetch, srConnectionLost, Lost},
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
        // The GROUP cases have OpenGroup as the command under test; the others need the group open
        // first.
        if (c.Prefix != "GROUP") {
            receiver.OpenGroup(QStringLiteral("comp.test"));
        }
        server.Script(c.Prefix, c.Reply);
        c.Command(receiver);
        EXPECT_EQ(receiver.ReplyState(), ssCancelled);
        EXPECT_FALSE(receiver.Online());
        EXPECT_EQ(receiver.StopReason(), c.Reason);
        EXPECT_EQ(receiver.StopText(), c.Text);
        // Even when article 1's HEAD came whole, nothing is stored: the article is written only
        // once its BODY is complete.
        EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).Count, 0);

        // Counts the commands so far; after a stop FetchArticle must add none, even with events
        // run for a while.
        const size_t sent = server.Commands().size();
        fetch(receiver);  // the run is over: nothing more is asked
        RunEventsFor(50ms);
        EXPECT_EQ(server.Commands().size(), sent);
        EXPECT_EQ(receiver.StopReason(), c.Reason);
        EXPECT_TRUE(boxes.Shown().empty());
    }
}

TEST(ReceiveArticleWaits, AReplyThatBringsLessThanAKilobyteInTheTimeOutIsAStall) {
    struct TCase {
        const char* Name;
        TFakeReply Body;
        bool Stall;
    };
    // Splits a reply every `size` bytes with a pause of pauseMs between the pieces. Example: the
    // second case's reply of 6033 bytes is cut at 1100, 2200 and so on up to 5500, giving six
    // pieces and five pauses of 400 ms, about two seconds in all.
    const auto trickled = [](const QByteArray& data, qsizetype size, int pauseMs) {
        TFakeReply reply(data);
        for (qsizetype at = size; at < data.size(); at += size) {
            reply.Splits.push_back(at);
        }
        return reply.Pause(pauseMs);
    };
    // The rule under test is a rate, not a deadline: the second case takes longer than the
    // one-second time-out in all but brings 1100 bytes every 400 ms, while the first brings one
    // byte per 150 ms and is stopped.
    const std::vector<TCase> cases = {
        {"a byte every 150 ms",
         trickled("222 1 <1@example.org> body\r\nthe body trickles in\r\n.\r\n", 1, 150), true},
        {"more than a kilobyte every 400 ms, longer than the time-out in all",
         trickled("222 1 <1@example.org> body\r\n" + QByteArray(6000, 'x') + "\r\n.\r\n", 1100,
                  400),
         false},
    };
    AddStoreGroups({"comp.test"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeUpstream server;
        server.AddGroup("comp.test", {Article(1)});
        server.Script("BODY 1", c.Body);
        TReceiveArticle receiver;
        receiver.SetTimeOut(1);
        receiver.OpenServer(QStringLiteral("127.0.0.1"), server.PortText());
        receiver.OpenGroup(QStringLiteral("comp.test"));
        QElapsedTimer clock;
        clock.start();
        receiver.FetchArticle(1);
        // A stalled body leaves the article unstored; the trickle that keeps up is stored with no
        // stop reason.
        EXPECT_EQ(receiver.LastArticleStored(), !c.Stall);
        EXPECT_EQ(receiver.StopReason(), c.Stall ? srSilent : srNone);
        if (c.Stall) {
            EXPECT_EQ(receiver.StopText(), NoConnection);
            EXPECT_LT(clock.elapsed(), 2500);  // about the time-out, not the whole trickle
        }
    }
}

TEST_F(ReceiveArticle, CancelFromInsideAWaitEndsItAndKeepsWhatWasStored) {
    struct TCase {
        const char* Name;
        QByteArray Prefix;  // the command whose answer comes late
        int Stored;         // articles stored before the cancel
    };
    const std::vector<TCase> cases = {
        {"while GROUP waits", "GROUP", 0},
        {"while XOVER waits", "XOVER", 0},
        {"while the third article's HEAD waits", "HEAD 3", 2},
        {"while the third article's BODY waits", "BODY 3", 2},
    };
    Server.AddGroup("comp.test", Articles(1, 6));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fixture's receiver is opened anew for each case; a cancelled run takes no command
        // until then.
        ASSERT_TRUE(Open());
        // The expectations below hold only if comp.test starts each case with nothing stored,
        // which these two maintenance calls are there to give.
        TMaintenanceServer().UpdateGroup(0, QStringLiteral("1"), true, {});
        TMaintenanceServer().Purge(false);
        // Delay(800) for one use: the command's reply comes only long after the cancel at 300 ms,
        // so the cancel lands inside that wait.
        Server.Script(c.Prefix, TFakeReply().Delay(800), 1);  // never answered
        // The timer fires from the event loop the receiver runs while it waits; with Receiver as
        // context object the call is dropped if the receiver is gone.
        QTimer::singleShot(300, &Receiver, [&] { Receiver.Cancel(); });
        DownloadGroup(Receiver, QStringLiteral("comp.test"), 1);
        EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
        EXPECT_EQ(Receiver.StopReason(), srCancelled);
        EXPECT_EQ(Receiver.StopText(), QString());
        EXPECT_FALSE(Receiver.Online());
        // With 2 stored, both the ids and LastArticle name articles 1 and 2 only: a cancel keeps
        // what had been written and nothing of the article being fetched.
        EXPECT_EQ(StoredIds(QStringLiteral("comp.test")), Ids(Range(1, c.Stored)));
        EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).LastArticle, c.Stored);
        RunEventsFor(100ms);  // a late reply changes nothing
        Receiver.FetchArticle(5);
        EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
        EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).Count, c.Stored);
    }
}

TEST_F(ReceiveArticle, CancelWhileTheGreetingIsAwaitedIsACancelNotAnUnreachableServer) {
    // The greeting is due after 1000 ms and the cancel after 200 ms, both within the fixture's
    // two-second time-out, so only the cancel can end the wait.
    Server.SetGreeting(TFakeReply("200 late\r\n").Delay(1000));
    QTimer::singleShot(200, &Receiver, [&] { Receiver.Cancel(); });
    Receiver.OpenServer(QStringLiteral("127.0.0.1"), Server.PortText());
    EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
    EXPECT_EQ(Receiver.StopReason(), srCancelled);
    EXPECT_EQ(Receiver.StopText(), QString());
    EXPECT_FALSE(Receiver.Online());
}

TEST_F(ReceiveArticle, TheFirstReasonStandsUntilTheNextRun) {
    Server.AddGroup("comp.test", {Article(1)});
    Server.AddGroup("alt.unknown", {Article(1, "stray")});
    ASSERT_TRUE(Open());
    // alt.unknown exists upstream but not in the store, so storing its article fails.
    Receiver.OpenGroup(QStringLiteral("alt.unknown"));
    Receiver.FetchArticle(1);
    ASSERT_EQ(Receiver.StopReason(), srStoreFailure);
    Receiver.Cancel();  // the user's cancel after the stop says nothing new
    EXPECT_EQ(Receiver.StopReason(), srStoreFailure);
    EXPECT_TRUE(Receiver.StopText().contains(QStringLiteral("not in Parlowen's store")));

    // Opening a new run clears both the reason and its text.
    ASSERT_TRUE(Open());
    EXPECT_EQ(Receiver.StopReason(), srNone);
    EXPECT_EQ(Receiver.StopText(), QString());
}

TEST_F(ReceiveArticle, AnArticleTheStoreCannotTakeStopsTheRunWithTheGroupAtTheLastOneStored) {
    Server.AddGroup("comp.test",
                    {Article(1), Article(2), Article(3, "poison"), Article(4), Article(5)});
    ASSERT_TRUE(Open());
    {
        // What a full disk or a damaged store looks like to the writer.
        TSqliteDatabase db(ProgramDirectory() + QStringLiteral("Store.db"));
        // Aborts any insert of an article whose subject is poison, with the error text a full disk
        // gives; the block closes this connection before the download starts.
        db.Exec(R"(CREATE TRIGGER refuse BEFORE INSERT ON "ARTICLE" WHEN NEW."Subject" = 'poison'
                   BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;)");
    }
    // Articles 1 and 2 are stored, 3 is refused, and the run stops there without fetching 4 and 5.
    DownloadGroup(Receiver, QStringLiteral("comp.test"), 1);
    EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
    EXPECT_FALSE(Receiver.LastArticleStored());
    EXPECT_EQ(Receiver.StopReason(), srStoreFailure);
    // The text names the failed article's upstream number and its group.
    EXPECT_TRUE(Receiver.StopText().startsWith(
        QStringLiteral("Parlowen could not store article 3 of the news group comp.test")));
    EXPECT_TRUE(Receiver.StopText().endsWith(QStringLiteral("The download has been stopped.")));
    const TGroup group = StoredGroup(QStringLiteral("comp.test"));
    EXPECT_EQ(group.Count, 2);
    EXPECT_EQ(group.LastArticle, 2);  // the next run starts with the article that failed
}

TEST_F(ReceiveArticle, AnArticleAndItsGroupsLastNumberAreWrittenTogetherOrNotAtAll) {
    Server.AddGroup("comp.test", Articles(1, 5));
    ASSERT_TRUE(Open());
    {
        // The group's record cannot take article 3's number: the disk filled between the writes.
        TSqliteDatabase db(ProgramDirectory() + QStringLiteral("Store.db"));
        // Article 3's own insert would pass; only the group's update to last number 3 is refused,
        // so finding no article 3 stored shows both writes share one transaction.
        db.Exec(R"(CREATE TRIGGER refuse BEFORE UPDATE ON "NEWSGROUP" WHEN NEW."LASTART" = 3
                   BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;)");
    }
    DownloadGroup(Receiver, QStringLiteral("comp.test"), 1);
    EXPECT_EQ(Receiver.StopReason(), srStoreFailure);
    EXPECT_EQ(StoredIds(QStringLiteral("comp.test")), Ids({1, 2}));
    EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).LastArticle, 2);

    // With the trigger gone, a new run from LastArticle + 1 = 3 stores 3, 4 and 5, giving 1 to 5
    // in all.
    TSqliteDatabase(ProgramDirectory() + QStringLiteral("Store.db")).Exec("DROP TRIGGER refuse");
    ASSERT_TRUE(Open());
    DownloadGroup(Receiver, QStringLiteral("comp.test"),
                  StoredGroup(QStringLiteral("comp.test")).LastArticle + 1);
    EXPECT_EQ(Receiver.StopReason(), srNone);
    EXPECT_EQ(StoredIds(QStringLiteral("comp.test")), Ids(Range(1, 5)));
}

TEST_F(ReceiveArticle, AnArticleIsStoredOncePerGroupHoweverOftenItComes) {
    struct TCase {
        const char* Name;
        std::function<void(TFakeUpstream&)> Arrange;
        std::function<void(TReceiveArticle&)> Download;
        int Last;  // the group's last article number after it
    };
    // Downloads comp.test from article 1 through the job's order.
    const auto once = [](TReceiveArticle& r) { DownloadGroup(r, QStringLiteral("comp.test"), 1); };
    const std::vector<TCase> cases = {
        {"the overview repeats numbers",
         [](TFakeUpstream& s) {
             // An overview listing 2 and 3 twice, so the receiver meets those numbers twice in one
             // run.
             QByteArray overview = "224 overview follows\r\n";
             for (const int n : {1, 2, 2, 3, 3}) {
                 overview += TFakeUpstream::OverviewLine(Article(n)) + "\r\n";
             }
             s.Script("XOVER", overview + ".\r\n");
         },
         once, 3},
        {"the same range fetched again", [](TFakeUpstream&) {},
         [&](TReceiveArticle& r) {
             // A second run over the same range, from article 1 again whatever LastArticle says.
             once(r);
             once(r);
         },
         3},
        {"another number carries an article stored already",
         [](TFakeUpstream& s) {
             // A copy of article 2, same head and Message-ID, under number 4: the store keeps the
             // first copy only, yet LastArticle moves to 4.
             TFakeArticle again = Article(2);
             again.Number = 4;
             s.AddGroup("comp.test", {again});
         },
         once, 4},
    };
    // Each case gets its own upstream and an emptied comp.test, but keeps the fixture's receiver,
    // opened anew per case.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeUpstream server;
        server.AddGroup("comp.test", Articles(1, 3));
        c.Arrange(server);
        TMaintenanceServer().UpdateGroup(0, QStringLiteral("1"), true, {});
        TMaintenanceServer().Purge(false);
        Receiver.OpenServer(QStringLiteral("127.0.0.1"), server.PortText());
        c.Download(Receiver);
        EXPECT_EQ(Receiver.StopReason(), srNone);
        EXPECT_EQ(StoredIds(QStringLiteral("comp.test")), Ids(Range(1, 3)));
        // Moved past it all the same, so the next run does not ask for it again.
        EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).LastArticle, c.Last);
    }
    // Once per group: a crossposted article is the other group's too.
    Server.AddGroup("alt.other", {Article(2)});
    // Article 2 again, now in alt.other; it is stored there although comp.test holds it already.
    ASSERT_TRUE(Open());
    DownloadGroup(Receiver, QStringLiteral("alt.other"), 1);
    EXPECT_EQ(StoredIds(QStringLiteral("alt.other")), Ids({2}));
}

TEST_F(ReceiveArticle, AMessageIdWithANulByteNeitherStopsTheRunNorHoldsUpTheNextOne) {
    std::vector<TFakeArticle> articles = Articles(1, 3);
    // Only article 2's id gains a NUL byte; the others keep theirs.
    articles[1].Head.replace("<2@example.org>", Bytes("<2\0x@example.org>"sv));
    Server.AddGroup("comp.test", articles);
    ASSERT_TRUE(Open());
    DownloadGroup(Receiver, QStringLiteral("comp.test"), 1);
    EXPECT_EQ(Receiver.StopReason(), srNone) << Receiver.StopText().toStdString();
    EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).Count, 3);
    EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).LastArticle, 3);
    // Local number 3 holds article 3 under its own id, so the article after the NUL id is stored
    // as itself.
    EXPECT_EQ(StoredArticle(QStringLiteral("comp.test"), 3).MessageId, "<3@example.org>");
}

TEST_F(ReceiveArticle, ArticlesOfAGroupTheStoreLacksNeverLandInAnotherGroup) {
    Server.AddGroup("comp.test", {Article(1)});
    Server.AddGroup("alt.unknown", {Article(1, "stray")});
    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    EXPECT_EQ(Receiver.GroupNumber(), 1);
    // Switching to a group the store lacks drops GroupNumber to 0 instead of keeping comp.test's
    // 1; the fetch then stops the run rather than storing anywhere.
    Receiver.OpenGroup(QStringLiteral("alt.unknown"));
    EXPECT_EQ(Receiver.ReplyState(), ssNothing);
    EXPECT_EQ(Receiver.GroupNumber(), 0);
    Receiver.FetchArticle(1);
    EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
    EXPECT_EQ(Receiver.StopReason(), srStoreFailure);
    EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).Count, 0);
    // Neither store group gains the stray article.
    EXPECT_EQ(StoredGroup(QStringLiteral("alt.other")).Count, 0);
}

TEST_F(ReceiveArticle, OpeningAgainAfterAStoppedRunStartsAFreshSession) {
    Server.AddGroup("comp.test", {Article(1)});
    ASSERT_TRUE(Open());
    // A cancel with no command outstanding still ends the session.
    Receiver.Cancel();
    EXPECT_FALSE(Receiver.Online());
    EXPECT_EQ(Receiver.StopReason(), srCancelled);

    ASSERT_TRUE(Open());
    EXPECT_EQ(Receiver.StopReason(), srNone);
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    Receiver.FetchArticle(1);
    EXPECT_EQ(Receiver.ReplyState(), ssBody);
    EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).LastArticle, 1);
    // Two connections: the second Open dialled anew instead of going on with the cancelled one.
    EXPECT_EQ(Server.Connections(), 2);
}

// ---- Fetching ahead -------------------------------------------------------------------------

TEST_F(ReceiveArticle, TheNextArticlesAreRequestedAheadButStoredOnlyInTheirTurn) {
    // With a window of 4, FetchArticle(1) also puts requests for the next articles on the wire,
    // while the store takes only article 1.
    Server.AddGroup("comp.test", Articles(1, 20));
    Receiver.SetFetchWindow(4);
    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    Receiver.ReadOverview(QStringLiteral("1-20"));
    Receiver.FetchArticle(1);
    const auto asked = [&](const QByteArray& command) {
        const std::vector<QByteArray> commands = Server.Commands();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    };
    ASSERT_TRUE(WaitUntil([&] { return asked("BODY 3"); }));  // before FetchArticle(3)
    RunEventsFor(100ms);                                      // their replies arrive meanwhile
    EXPECT_EQ(StoredIds(QStringLiteral("comp.test")), Ids({1}));
    EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).LastArticle, 1);
    EXPECT_FALSE(asked("HEAD 20"));  // never more than the window ahead
}

TEST_F(ReceiveArticle, RepliesAheadAreMatchedToTheirArticlesWhateverTheirShape) {
    struct TCase {
        const char* Name;
        std::function<void(TFakeUpstream&)> Shape;
        int Window;
    };
    const std::vector<TCase> cases = {
        {"one write per reply", [](TFakeUpstream&) {}, 4},
        {"status lines apart, Nagle on",
         [](TFakeUpstream& s) {
             s.SetStatusLineApart(true);
             s.SetNagle(true);
         },
         4},
        {"cut at random places", [](TFakeUpstream& s) { s.SetRandomSplits(7, 5); }, 3},
        {"writes of 7 bytes", [](TFakeUpstream& s) { s.SetChunking(7); }, 5},
        {"one article at a time", [](TFakeUpstream& s) { s.SetRandomSplits(11, 3); }, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeUpstream server;
        c.Shape(server);
        std::vector<TFakeArticle> articles = Articles(1, 9);
        articles[5].Body.clear();  // 6: an empty body, stored all the same
        server.AddGroup("comp.test", articles);
        // Single-line refusals inside the window, to HEAD and to BODY.
        server.Script("HEAD 3", "423 no such article number in this group\r\n");
        server.Script("BODY 5", "430 no such article\r\n");
        // comp.test emptied before each case, as in the cancel test.
        TMaintenanceServer().UpdateGroup(0, QStringLiteral("1"), true, {});
        TMaintenanceServer().Purge(false);

        TReceiveArticle receiver;
        receiver.SetTimeOut(2);
        // The window differs per case; the one-article-at-a-time case uses 1.
        receiver.SetFetchWindow(c.Window);
        receiver.OpenServer(QStringLiteral("127.0.0.1"), server.PortText());
        std::vector<int> stored;
        receiver.OpenGroup(QStringLiteral("comp.test"));
        receiver.ReadOverview(QStringLiteral("1-9"));
        ASSERT_EQ(receiver.ArticleNumbers(), Range(1, 9));
        for (const int number : Range(1, 9)) {
            receiver.FetchArticle(number);
            ASSERT_EQ(receiver.ReplyState(), ssBody);
            // A refused HEAD or BODY leaves ssBody with nothing stored, as for 3 and 5 here.
            if (receiver.LastArticleStored()) {
                stored.push_back(number);
                EXPECT_EQ(receiver.ArticleRec().Subject, "subject " + QByteArray::number(number));
            }
        }
        // 3 and 5 are refused and 6, with its empty body, is stored; the store's local numbers 1,
        // 2, 3, 4 therefore hold articles 1, 2, 4 and 6, which is why local number 4 below is
        // article 6.
        EXPECT_EQ(stored, (std::vector<int>{1, 2, 4, 6, 7, 8, 9}));
        EXPECT_EQ(StoredIds(QStringLiteral("comp.test")), Ids(stored));
        // LastArticle reaches 9 though 3 and 5 were skipped.
        EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).LastArticle, 9);
        EXPECT_EQ(StoredArticle(QStringLiteral("comp.test"), 4).MessageText, "");
    }
}

TEST_F(ReceiveArticle, AnArticleOutOfTurnGetsItsOwnRepliesNotOnesOnTheirWay) {
    Server.AddGroup("comp.test", Articles(1, 10));
    Server.SetRandomSplits(3, 4);
    Receiver.SetFetchWindow(4);
    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    Receiver.ReadOverview(QStringLiteral("1-10"));
    // Ahead, back, one the group lacks, and on in turn again.
    const std::vector<int> order = {1, 6, 7, 2, 3, 42, 4, 5};
    std::vector<int> stored;
    // Articles asked for ahead but fetched later still get their own HEAD and BODY; 42 is not in
    // the group and yields ssBody with nothing stored.
    for (const int number : order) {
        Receiver.FetchArticle(number);
        ASSERT_EQ(Receiver.ReplyState(), ssBody) << number;
        if (Receiver.LastArticleStored()) {
            stored.push_back(number);
        }
    }
    EXPECT_EQ(stored, (std::vector<int>{1, 6, 7, 2, 3, 4, 5}));
    // The store keeps them in the order they were fetched, not by upstream number.
    EXPECT_EQ(StoredIds(QStringLiteral("comp.test")), Ids(stored));
}

TEST_F(ReceiveArticle, ACommandAfterFetchesCutShortReadsItsOwnReply) {
    Server.AddGroup("comp.test", Articles(1, 10));
    Server.AddGroup("alt.other", Articles(101, 103));
    Server.SetAnswerDelay(10);  // so the replies to requests ahead are still on their way
    Receiver.SetFetchWindow(8);
    ASSERT_TRUE(Open());
    Receiver.OpenGroup(QStringLiteral("comp.test"));
    Receiver.ReadOverview(QStringLiteral("1-10"));
    Receiver.FetchArticle(1);  // and the next seven on their way, never fetched

    // The GROUP reply must be told apart from the article replies still arriving for comp.test;
    // GroupFirst and GroupLast show it was.
    Receiver.OpenGroup(QStringLiteral("alt.other"));
    EXPECT_EQ(Receiver.GroupName(), QStringLiteral("alt.other"));
    EXPECT_EQ(Receiver.GroupFirst(), 101);
    EXPECT_EQ(Receiver.GroupLast(), 103);
    Receiver.FetchArticle(102);  // ArticleNumbers still lists the other group's
    Receiver.ReadOverview(QStringLiteral("101-103"));
    EXPECT_EQ(Receiver.ArticleNumbers(), Range(101, 103));
    for (const int number : {101, 103}) {
        Receiver.FetchArticle(number);
        ASSERT_EQ(Receiver.ReplyState(), ssBody);
    }
    EXPECT_EQ(StoredIds(QStringLiteral("comp.test")), Ids({1}));
    // alt.other's store order follows the fetch order 102, 101, 103; comp.test keeps only article
    // 1, though seven more were asked for ahead.
    EXPECT_EQ(StoredIds(QStringLiteral("alt.other")), Ids({102, 101, 103}));
    EXPECT_EQ(Receiver.StopReason(), srNone);
}

TEST_F(ReceiveArticle, AServerStoppingInsideTheWindowLeavesAnExactLastArticleForTheNextRun) {
    struct TCase {
        const char* Name;
        std::function<void(TFakeUpstream&)> Stop;
        TStopReason Reason;
        int Before;  // the first article that cannot have been stored
    };
    // Each case stops the server at a different point inside a window of 6: a close between
    // answers, a close or stall inside a reply, or a refusing answer to one HEAD or BODY.
    const std::vector<TCase> cases = {
        {"closed between a HEAD and its BODY", [](TFakeUpstream& s) { s.DropAfterAnswers(7); },
         srConnectionLost, 4},
        {"closed right after an article", [](TFakeUpstream& s) { s.DropAfterAnswers(10); },
         srConnectionLost, 6},
        {"closed inside a BODY",
         [](TFakeUpstream& s) {
             s.Script("BODY 3", TFakeReply("222 3 <3@x>\r\nha").ThenDrop(), 1);
         },
         srConnectionLost, 3},
        {"closed inside a HEAD, status lines apart",
         [](TFakeUpstream& s) {
             s.SetStatusLineApart(true);
             s.Script("HEAD 2", TFakeReply("221 2 <2@x>\r\nSubject: x\r\n").ThenDrop(), 1);
         },
         srConnectionLost, 2},
        {"silent inside a BODY",
         [](TFakeUpstream& s) {
             s.Script(
                 "BODY 5",
                 TFakeReply("222 5 <5@x>\r\nhalf a body\r\n.\r\n").SplitBefore("body").Pause(1500),
                 1);
         },
         srSilent, 5},
        // The server has the article but will not send it now: skipped, it would never come.
        {"a HEAD answered with a time-out of the server's own",
         [](TFakeUpstream& s) { s.Script("HEAD 3", "503 Timeout, try again\r\n", 1); }, srRefused,
         3},
        {"a BODY answered with a fault",
         [](TFakeUpstream& s) { s.Script("BODY 4", "403 Internal fault\r\n", 1); }, srRefused, 4},
        {"a sign-in asked for inside the window",
         [](TFakeUpstream& s) { s.Script("HEAD 2", "480 Authentication required\r\n", 1); },
         srRefused, 2},
    };
    // Set once on the fixture's receiver; it holds across every OpenServer below.
    Receiver.SetFetchWindow(6);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeUpstream server;
        server.AddGroup("comp.test", Articles(1, 10));
        TMaintenanceServer().UpdateGroup(0, QStringLiteral("1"), true, {});
        TMaintenanceServer().Purge(false);

        // The scripted stops are for one use, and DropAfterAnswers is reset below, so the second
        // connection gets normal answers.
        c.Stop(server);
        Receiver.SetTimeOut(1);
        Receiver.OpenServer(QStringLiteral("127.0.0.1"), server.PortText());
        DownloadGroup(Receiver, QStringLiteral("comp.test"), 1);
        EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
        EXPECT_EQ(Receiver.StopReason(), c.Reason);
        // Whatever had arrived when the close was noticed, the group's last number says
        // exactly which articles are stored.
        const int last = StoredGroup(QStringLiteral("comp.test")).LastArticle;
        // For a close or stall only an upper bound holds, since how much had arrived when the stop
        // was noticed varies; the stored ids must still be exactly 1..last with no gap.
        EXPECT_LT(last, c.Before);
        EXPECT_EQ(StoredIds(QStringLiteral("comp.test")), Ids(Range(1, last)));
        // A refusal is exact: every article before the refused one is stored, so last is Before -
        // 1, for example 2 when HEAD 3 is refused.
        if (c.Reason == srRefused) {
            EXPECT_EQ(last, c.Before - 1);
            EXPECT_TRUE(Receiver.StopText().contains(
                QStringLiteral("would not send article %1 of the news group comp.test")
                    .arg(c.Before)))
                << Receiver.StopText().toStdString();
        }

        // Zero, so the second connection is not dropped.
        server.DropAfterAnswers(0);
        Receiver.SetTimeOut(3);  // the silent server may take a while to turn to the next
        Receiver.OpenServer(QStringLiteral("127.0.0.1"), server.PortText());
        // Resumes after the recorded last number; the checks below show all of 1..10 stored, none
        // twice, so last marked exactly what had been written.
        DownloadGroup(Receiver, QStringLiteral("comp.test"), last + 1);
        EXPECT_EQ(Receiver.StopReason(), srNone);
        EXPECT_EQ(StoredIds(QStringLiteral("comp.test")), Ids(Range(1, 10)));  // none twice
        EXPECT_EQ(StoredGroup(QStringLiteral("comp.test")).LastArticle, 10);
    }
}

TEST_F(ReceiveArticle, ArticlesTooBigToAllBeReadAheadStillArriveEachInItsTurn) {
    // Three of them are more than the receiver reads ahead: the server is kept waiting, then
    // read on as the articles are taken.
    const qsizetype size = TReceiveArticle::FetchAheadBytes / 2 + 1000;
    // Each body is just over half of FetchAheadBytes, so any two of them already exceed it.
    std::vector<TFakeArticle> articles = Articles(1, 8);
    for (TFakeArticle& article : articles) {
        // Each body is a run of one letter, 'a' + Number: article 8 gets 'i', as the last check
        // expects.
        article.Body = QByteArray(size, char('a' + article.Number)) + "\r\n";
    }
    Server.AddGroup("comp.test", articles);
    Receiver.SetFetchWindow(8);
    ASSERT_TRUE(Open());
    // The download ends normally, every article whole and in its turn.
    DownloadGroup(Receiver, QStringLiteral("comp.test"), 1);
    EXPECT_EQ(Receiver.ReplyState(), ssBody);
    EXPECT_EQ(StoredIds(QStringLiteral("comp.test")), Ids(Range(1, 8)));
    EXPECT_EQ(StoredArticle(QStringLiteral("comp.test"), 8).MessageText,
              QByteArray(size, 'i') + "\r\n");
}
