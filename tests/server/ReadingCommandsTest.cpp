#include "ServerFixture.h"

namespace {

// "comp.test" holding articles 5 to 9 (1 to 4 were stored and are gone again), and
// "alt.other" holding one article of its own.
class ReadingTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        AddGroup(QStringLiteral("comp.test"));
        AddGroup(QStringLiteral("alt.other"), QStringLiteral("n"));
        StoreArticles(1, 9);
        StoreArticles(2, 1, "other");
        Damage("DELETE FROM \"ARTICLE\" WHERE \"GroupNo\" = 1 AND \"ArticleNo\" < 5");
        StartServer();
        Reader = Connect();
    }

    // The article numbers of an overview listing.
    static QByteArrayList Numbers(const QByteArrayList& lines) {
        QByteArrayList numbers;
        for (const QByteArray& line : lines) {
            numbers << line.left(line.indexOf('\t'));
        }
        return numbers;
    }

    std::unique_ptr<TNntpTestClient> Reader;
};

}  // namespace

TEST_F(ReadingTest, ListShowsTheSubscribedGroupsWithTheirStoredNumbers) {
    Reader->SendRaw("LIST\r\n");
    EXPECT_EQ(Reader->ReadLine(), "215 list of news groups follow");
    EXPECT_TRUE(Reader->ReadBlock().isEmpty());  // nothing subscribed yet

    Subscribe({QStringLiteral("alt.other"), QStringLiteral("comp.test"),
               QStringLiteral("gone.from.store")});
    for (const QByteArray& command :
         {QByteArray("LIST"), QByteArray("list active"), QByteArray("LIST ACTIVE *")}) {
        Reader->SendRaw(command + "\r\n");
        EXPECT_EQ(Reader->ReadLine(), "215 list of news groups follow") << command.constData();
        EXPECT_EQ(Reader->ReadBlock(), QByteArrayList({"alt.other 1 1 n", "comp.test 9 5 y"}));
    }
    Reader->SendRaw("LIST ACTIVE comp.*\r\n");
    EXPECT_EQ(Reader->ReadLine(), "215 list of news groups follow");
    EXPECT_EQ(Reader->ReadBlock(), QByteArrayList({"comp.test 9 5 y"}));
}

TEST_F(ReadingTest, GroupReportsCountAndRange) {
    EXPECT_EQ(Reader->Command("GROUP comp.test"), "211 5 5 9 comp.test");
    EXPECT_EQ(Reader->Command("GROUP no.such.group"), "411 no such news group");
    EXPECT_EQ(Reader->Command("GROUP"), "411 no such news group");
    // A failed GROUP keeps the group selected before.
    Reader->SendRaw("XOVER 9\r\n");
    EXPECT_EQ(Reader->ReadLine(), "224 data follows");
    EXPECT_EQ(Numbers(Reader->ReadBlock()), QByteArrayList({"9"}));
}

TEST_F(ReadingTest, XoverClipsRangesToTheGroupAndSkipsMissingNumbers) {
    EXPECT_EQ(Reader->Command("XOVER"), "412 No News Group Selected");
    EXPECT_EQ(Reader->Command("GROUP comp.test"), "211 5 5 9 comp.test");
    Damage("DELETE FROM \"ARTICLE\" WHERE \"GroupNo\" = 1 AND \"ArticleNo\" = 7");

    struct Case {
        QByteArray range;
        QByteArray status;
        QByteArrayList numbers;
    };
    const Case cases[] = {
        {"", "224 data follows", {"5", "6", "8", "9"}},
        {"1-3", "420 No articles selected", {}},
        {"3-7", "224 data follows", {"5", "6"}},
        {"7-100", "224 data follows", {"8", "9"}},
        {"8-6", "224 data follows", {}},
        {"6", "224 data follows", {"6"}},
        {"7-", "224 data follows", {"8", "9"}},
        {"3-", "224 data follows", {"5", "6", "8", "9"}},
        {"100-", "420 No articles selected", {}},
        {"x", "420 No Articles Selected", {}},
        {"12-20", "420 No articles selected", {}},
    };
    for (const Case& c : cases) {
        const QByteArray line = c.range.isEmpty() ? "XOVER" : "XOVER " + c.range;
        Reader->SendRaw(line + "\r\n");
        EXPECT_EQ(Reader->ReadLine(), c.status) << line.constData();
        if (c.status.startsWith("224")) {
            EXPECT_EQ(Numbers(Reader->ReadBlock()), c.numbers) << line.constData();
        }
    }
}

TEST_F(ReadingTest, OverviewLinesCarryTheEightFieldsWithoutBreakingOnTabs) {
    {
        TMaintenanceServer store;
        TArticle article = MakeArticle("<tabbed@x>", "line one\r\nline two");
        article.Subject = "a\tsubject";
        article.References = "<r1@x> <r2@x>";
        ASSERT_TRUE(store.StoreArticle(article, 1));
    }
    EXPECT_EQ(Reader->Command("GROUP comp.test"), "211 6 5 10 comp.test");
    Reader->SendRaw("XOVER 10\r\n");
    EXPECT_EQ(Reader->ReadLine(), "224 data follows");
    const QByteArrayList lines = Reader->ReadBlock();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].split('\t'),
              QByteArrayList({"10", "a subject", "Some Body <somebody@example.org>",
                              "Sun, 01 Mar 2026 12:00:00 +0000", "<tabbed@x>", "<r1@x> <r2@x>",
                              "18", "1"}));
}

TEST_F(ReadingTest, ArticleSendsTheHeadersInTheirOrderAndTheBodyAsStored) {
    {
        TMaintenanceServer store;
        TArticle article = MakeArticle("<full@x>", "..dot-stuffed line\r\nlast line");
        article.ReplyTo = "reply@example.org";
        article.XRef = "news.example.org comp.test:10";
        ASSERT_TRUE(store.StoreArticle(article, 1));
    }
    EXPECT_EQ(Reader->Command("ARTICLE 10"), "412 No News Group Selected");
    EXPECT_EQ(Reader->Command("GROUP comp.test"), "211 6 5 10 comp.test");
    EXPECT_EQ(Reader->Command("ARTICLE 10"), "220 10 <full@x> article");
    EXPECT_EQ(Reader->ReadBlock(), QByteArrayList({
                                       "From: Some Body <somebody@example.org>",
                                       "Date: Sun, 01 Mar 2026 12:00:00 +0000",
                                       "NewsGroups: comp.lang.c",
                                       "Subject: Subject of <full@x>",
                                       "Message-ID: <full@x>",
                                       "Path: news.example.org!not-for-mail",
                                       "Reply-To: reply@example.org",
                                       "Lines: 1",
                                       "Xref: news.example.org comp.test:10",
                                       "",
                                       "",
                                       "..dot-stuffed line",
                                       "last line",
                                       "",
                                   }));
    // By message-id the status line gives the article's number, as newsreaders expect.
    EXPECT_EQ(Reader->Command("ARTICLE <a6@example.org>"), "220 6 <a6@example.org> article");
    Reader->ReadBlock();
    EXPECT_EQ(Reader->Command("ARTICLE 007"), "220 007 <a7@example.org> article");
    Reader->ReadBlock();
}

TEST_F(ReadingTest, ArticleLookupFailuresAnswerWithTheirCodeAndTheSessionGoesOn) {
    EXPECT_EQ(Reader->Command("GROUP comp.test"), "211 5 5 9 comp.test");
    struct Case {
        QByteArray line;
        QByteArray reply;
    };
    const Case cases[] = {
        {"ARTICLE 3", "423 Article error"},
        {"ARTICLE 12x", "420 Article error"},
        {"ARTICLE <nope@x>", "430 Article error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Reader->Command(c.line), c.reply) << c.line.constData();
    }
    EXPECT_EQ(Reader->Command("ARTICLE 5"), "220 5 <a5@example.org> article");
    EXPECT_NE(Reader->ReadBlock().value(0), "<timeout>");
    // Blanks before the command word are no part of its argument.
    EXPECT_EQ(Reader->Command(" \tSTAT 6"), "223 6 <a6@example.org> status");
}

TEST_F(ReadingTest, ASessionKeepsItsGroupWhenAnotherNewsreaderLeaves) {
    auto other = Connect();
    EXPECT_EQ(Reader->Command("GROUP comp.test"), "211 5 5 9 comp.test");
    EXPECT_EQ(other->Command("GROUP alt.other"), "211 1 1 1 alt.other");
    other->Disconnect();
    EXPECT_EQ(Reader->Command("ARTICLE 9"), "220 9 <a9@example.org> article");
}

TEST_F(ReadingTest, AnArticleStoredWithItsHeaderBlockIsServedAsItCame) {
    struct TCase {
        const char* What;
        QByteArray Body;    // as stored
        QByteArray Served;  // the body as ARTICLE and BODY send it, end line included
    };
    const QByteArray block =
        "Message-Id: <written@x>\r\nsubject: As written\r\nContent-Type: text/plain; "
        "charset=utf-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n";
    const TCase cases[] = {
        {"a body with empty lines at both ends", "\r\n..dot\r\n\r\n", "\r\n..dot\r\n\r\n.\r\n"},
        {"an empty body", "", ".\r\n"},
        {"a last line without its line end", "last", "last\r\n.\r\n"},
    };
    EXPECT_EQ(Reader->Command("GROUP comp.test"), "211 5 5 9 comp.test");
    int number = 9;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray n = QByteArray::number(++number);
        const QByteArray id = "<kept" + n + "@x>";
        TArticle article = MakeArticle(id, c.Body);
        article.HeaderBlock = block;
        ASSERT_TRUE(TMaintenanceServer().StoreArticle(article, 1));
        EXPECT_EQ(Reader->Command("ARTICLE " + n), "220 " + n + ' ' + id + " article");
        // The header block, exactly one empty line, and the body as stored.
        const QByteArray whole = block + "\r\n" + c.Served;
        EXPECT_EQ(Reader->ReadBytes(whole.size()), whole);
        EXPECT_EQ(Reader->Command("HEAD " + n), "221 " + n + ' ' + id + " head");
        EXPECT_EQ(Reader->ReadBytes(block.size() + 3), block + ".\r\n");
        EXPECT_EQ(Reader->Command("BODY " + n), "222 " + n + ' ' + id + " body");
        EXPECT_EQ(Reader->ReadBytes(c.Served.size()), c.Served);
    }
    EXPECT_EQ(Reader->Command("DATE").left(4), "111 ");  // nothing more was sent
}
