#include <QRegularExpression>
#include <optional>

#include "CommandSupport.h"
#include "ServerFixture.h"

namespace {

// Two subscribed groups: "comp.test" with articles 1 to 5, "alt.other" with two of its own and
// <a3@example.org> crossposted as its number 3. A third group is not subscribed.
class ProtocolTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        {
            TMaintenanceServer store;
            ASSERT_TRUE(store.AddNewsGroup({QStringLiteral("comp.test"),
                                            QStringLiteral("260301"),
                                            {},
                                            {},
                                            QStringLiteral("y")}));
            ASSERT_TRUE(store.AddNewsGroup({QStringLiteral("alt.other"),
                                            QStringLiteral("250101"),
                                            {},
                                            {},
                                            QStringLiteral("n")}));
            ASSERT_TRUE(store.AddNewsGroup({QStringLiteral("misc.aside"),
                                            QStringLiteral("260301"),
                                            {},
                                            {},
                                            QStringLiteral("y")}));
        }
        StoreArticles(1, 5);
        StoreArticles(2, 2, "other");
        {
            TMaintenanceServer store;
            ASSERT_TRUE(store.StoreArticle(MakeArticle("<a3@example.org>"), 2));
        }
        Subscribe({QStringLiteral("comp.test"), QStringLiteral("alt.other")});
        StartServer();
        Reader = Connect();
    }

    struct TStep {
        QByteArray Command;
        QByteArray Status;
        std::optional<QByteArrayList> Block;  // the lines of a multi-line reply
    };

    void Run(const std::vector<TStep>& steps) {
        for (const TStep& step : steps) {
            EXPECT_EQ(Reader->Command(step.Command), step.Status) << step.Command.constData();
            if (step.Block) {
                EXPECT_EQ(Reader->ReadBlock(), *step.Block) << step.Command.constData();
            }
        }
    }

    std::unique_ptr<TNntpTestClient> Reader;
};

QByteArray Overview(int shown, int stored, const QByteArray& prefix = "a") {
    const QByteArray id = "<" + prefix + QByteArray::number(stored) + "@example.org>";
    return QByteArray::number(shown) + "\tSubject of " + id +
           "\tSome Body <somebody@example.org>\t" + "Sun, 01 Mar 2026 12:00:00 +0000\t" + id +
           "\t\t4\t1";
}

}  // namespace

TEST_F(ProtocolTest, BeforeAnyGroupMessageIdsWorkAndEverythingElseAsksForAGroup) {
    Run({
        {"CAPABILITIES", "101 Capability list:",
         QByteArrayList{"VERSION 2", "READER", "POST",
                        "LIST ACTIVE NEWSGROUPS OVERVIEW.FMT ACTIVE.TIMES HEADERS", "OVER MSGID",
                        "HDR", "IMPLEMENTATION Parlowen 0.1.0"}},
        {"HEAD", "412 No newsgroup selected", {}},
        {"BODY 1", "412 No newsgroup selected", {}},
        {"STAT 1", "412 No newsgroup selected", {}},
        {"NEXT", "412 No newsgroup selected", {}},
        {"LAST", "412 No newsgroup selected", {}},
        {"OVER", "412 No newsgroup selected", {}},
        {"OVER 1-2", "412 No newsgroup selected", {}},
        {"HDR Subject 1", "412 No newsgroup selected", {}},
        {"LISTGROUP", "412 No newsgroup selected", {}},
        {"ARTICLE", "412 No News Group Selected", {}},
        {"STAT <a2@example.org>", "223 0 <a2@example.org> status", {}},
        {"HEAD <nope@example.org>", "430 No article with that message-id", {}},
        {"ARTICLE <nope@example.org>", "430 Article error", {}},
        {"OVER <a2@example.org>", "224 Overview information follows",
         QByteArrayList{Overview(0, 2)}},
        {"OVER <nope@example.org>", "430 No article with that message-id", {}},
        {"HDR Subject <a1@example.org>", "225 Headers follow",
         QByteArrayList{"0 Subject of <a1@example.org>"}},
        {"XHDR message-id <other2@example.org>", "221 Header follows",
         QByteArrayList{"0 <other2@example.org>"}},
        {"STARTTLS", "502 Command unavailable", {}},
        {"AUTHINFO USER me", "502 Command unavailable", {}},
        {"AUTHINFO PASS secret", "502 Command unavailable", {}},
    });
    const QByteArray date = Reader->Command("DATE");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^111 20\\d{12}$"))
                    .match(QString::fromLatin1(date))
                    .hasMatch())
        << date.constData();
    EXPECT_EQ(Reader->Command("HELP"), "100 Help text follows");
    EXPECT_TRUE(Reader->ReadBlock().contains("  HDR header [range|<message-id>]"));
}

TEST_F(ProtocolTest, ListsCoverTheSubscribedGroups) {
    const QByteArray march =
        QByteArray::number(QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
    const QByteArray january =
        QByteArray::number(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
    Run({
        {"LIST ACTIVE", "215 list of news groups follow",
         QByteArrayList{"comp.test 5 1 y", "alt.other 3 1 n"}},
        {"LIST NEWSGROUPS", "215 descriptions follow",
         QByteArrayList{"comp.test\t", "alt.other\t"}},
        {"LIST NEWSGROUPS alt.*", "215 descriptions follow", QByteArrayList{"alt.other\t"}},
        {"LIST OVERVIEW.FMT", "215 Order of fields in overview database.",
         QByteArrayList{
             "Subject:", "From:", "Date:", "Message-ID:", "References:", "Bytes:", "Lines:"}},
        {"LIST ACTIVE.TIMES", "215 information follows",
         QByteArrayList{"comp.test " + march + " parlowen", "alt.other " + january + " parlowen"}},
        {"LIST DISTRIBUTIONS", "501 unsupported LIST keyword", {}},
        {"NEWGROUPS 260201 000000", "231 list of new newsgroups follows",
         QByteArrayList{"comp.test 5 1 y"}},
        {"NEWGROUPS 20241231 235959 GMT", "231 list of new newsgroups follows",
         QByteArrayList{"comp.test 5 1 y", "alt.other 3 1 n"}},
        {"NEWGROUPS 2026 000000", "501 Syntax error", {}},
        {"NEWNEWS comp.* 20200101 000000", "230 list of new articles follows",
         QByteArrayList{"<a1@example.org>", "<a2@example.org>", "<a3@example.org>",
                        "<a4@example.org>", "<a5@example.org>"}},
        {"NEWNEWS * 200101 000000 GMT", "230 list of new articles follows",
         QByteArrayList{"<a1@example.org>", "<a2@example.org>", "<a3@example.org>",
                        "<a4@example.org>", "<a5@example.org>", "<other1@example.org>",
                        "<other2@example.org>"}},
        {"NEWNEWS * 20990101 000000", "230 list of new articles follows", QByteArrayList{}},
    });
    Reader->SendRaw("LIST HEADERS\r\n");
    EXPECT_EQ(Reader->ReadLine(), "215 headers supported:");
    const QByteArrayList headers = Reader->ReadBlock();
    for (const QByteArray& name : {QByteArray("Subject"), QByteArray("References"),
                                   QByteArray(":bytes"), QByteArray(":lines")}) {
        EXPECT_TRUE(headers.contains(name)) << name.constData();
    }
}

TEST_F(ProtocolTest, TheCurrentArticleMovesWithGroupNumbersNextAndLast) {
    Run({
        {"GROUP comp.test", "211 5 1 5 comp.test", {}},
        {"STAT", "223 1 <a1@example.org> status", {}},
        {"LAST", "422 No previous article in this group", {}},
        {"NEXT", "223 2 <a2@example.org> retrieved", {}},
        {"HEAD", "221 2 <a2@example.org> head",
         QByteArrayList{"From: Some Body <somebody@example.org>",
                        "Date: Sun, 01 Mar 2026 12:00:00 +0000", "NewsGroups: comp.lang.c",
                        "Subject: Subject of <a2@example.org>", "Message-ID: <a2@example.org>",
                        "Path: news.example.org!not-for-mail", "Lines: 1"}},
        {"BODY 5", "222 5 <a5@example.org> body", QByteArrayList{"", "body", ""}},
        {"NEXT", "421 No next article in this group", {}},
        {"STAT 9", "423 No article with that number", {}},
        {"STAT", "223 5 <a5@example.org> status", {}},  // a failed lookup leaves it where it was
        {"HEAD 12x", "501 Syntax error", {}},
        {"STAT <a2@example.org>", "223 2 <a2@example.org> status", {}},
        {"STAT", "223 5 <a5@example.org> status", {}},  // a message-id does not move it
        {"LAST", "223 4 <a4@example.org> retrieved", {}},
        // Another group's article by message-id: its number there is not ours to give.
        {"STAT <other1@example.org>", "223 0 <other1@example.org> status", {}},
        // A crossposted article is taken from the selected group first.
        {"STAT <a3@example.org>", "223 3 <a3@example.org> status", {}},
        {"ARTICLE <other2@example.org>", "220 0 <other2@example.org> article", {}},
    });
    EXPECT_NE(Reader->ReadBlock().value(0), "<timeout>");
    Run({
        {"GROUP misc.aside", "211 0 0 0 misc.aside", {}},
        {"STAT", "420 Current article number is invalid", {}},
        {"NEXT", "420 Current article number is invalid", {}},
        {"OVER", "420 Current article number is invalid", {}},
        {"ARTICLE", "420 Article error", {}},
    });
}

TEST_F(ProtocolTest, OverviewsHeadersAndListgroupFollowTheRangeRules) {
    Run({
        {"GROUP comp.test", "211 5 1 5 comp.test", {}},
        {"OVER 2-3", "224 Overview information follows",
         QByteArrayList{Overview(2, 2), Overview(3, 3)}},
        {"OVER 4-", "224 Overview information follows",
         QByteArrayList{Overview(4, 4), Overview(5, 5)}},
        {"OVER", "224 Overview information follows", QByteArrayList{Overview(1, 1)}},
        {"OVER 7-9", "423 No articles in that range", {}},
        {"OVER 3-2", "423 No articles in that range", {}},
        {"OVER x", "501 Syntax error", {}},
        {"XOVER 4-5", "224 data follows", QByteArrayList{Overview(4, 4), Overview(5, 5)}},
        {"XHDR subject 1-2", "221 Header follows",
         QByteArrayList{"1 Subject of <a1@example.org>", "2 Subject of <a2@example.org>"}},
        {"XHDR Subject 7-9", "221 Header follows", QByteArrayList{}},
        {"HDR :bytes 1", "225 Headers follow", QByteArrayList{"1 4"}},
        {"HDR :lines 2-", "225 Headers follow", QByteArrayList{"2 1", "3 1", "4 1", "5 1"}},
        {"HDR X-No-Such-Header 1-2", "225 Headers follow", QByteArrayList{"1 ", "2 "}},
        {"HDR Subject 9-", "423 No articles in that range", {}},
        {"LISTGROUP", "211 5 1 5 comp.test list follows", QByteArrayList{"1", "2", "3", "4", "5"}},
        {"LISTGROUP alt.other 2-", "211 3 1 3 alt.other list follows", QByteArrayList{"2", "3"}},
        {"ARTICLE",
         "220 1 <other1@example.org> article",
         {}},  // the group changed, and the current article
    });
    EXPECT_NE(Reader->ReadBlock().value(0), "<timeout>");
    Run({{"LISTGROUP no.such.group", "411 No such newsgroup", {}}});
}

TEST_F(ProtocolTest, ValuesInOverviewAndHeaderLinesHoldNoLineBreaksOrTabs) {
    {
        TMaintenanceServer store;
        TArticle article = MakeArticle("<folded@example.org>");
        article.Subject = "first part\r\n\tsecond\tpart";
        ASSERT_TRUE(store.StoreArticle(article, 1));
    }
    Run({
        {"GROUP comp.test", "211 6 1 6 comp.test", {}},
        {"HDR Subject 6", "225 Headers follow", QByteArrayList{"6 first part second part"}},
    });
    Reader->SendRaw("OVER 6\r\n");
    EXPECT_EQ(Reader->ReadLine(), "224 Overview information follows");
    const QByteArrayList lines = Reader->ReadBlock();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].split('\t').value(1), "first part second part");
}

TEST_F(ProtocolTest, NumbersBeyondAnyArticleFindNothingAndRangesEndingThereAreClipped) {
    const QByteArray huge = "99999999999999999999";  // past 2^64
    Run({
        {"GROUP comp.test", "211 5 1 5 comp.test", {}},
        {"STAT 9223372036854775808", "423 No article with that number", {}},  // 2^63
        {"HEAD " + huge, "423 No article with that number", {}},
        {"BODY 2147483648", "423 No article with that number", {}},  // 2^31
        {"ARTICLE 18446744073709551616", "423 Article error", {}},
        {"STAT", "223 1 <a1@example.org> status", {}},  // the current article stays
        {"STAT 00000000000000000000000000002",
         "223 00000000000000000000000000002 <a2@example.org> status",
         {}},
        {"OVER 4-" + huge, "224 Overview information follows",
         QByteArrayList{Overview(4, 4), Overview(5, 5)}},
        {"OVER " + huge + "-", "423 No articles in that range", {}},
        {"XOVER 5-9223372036854775808", "224 data follows", QByteArrayList{Overview(5, 5)}},
        {"XOVER " + huge + "-" + huge, "420 No articles selected", {}},
        {"HDR :lines 4-" + huge, "225 Headers follow", QByteArrayList{"4 1", "5 1"}},
        {"XHDR :lines 5-" + huge, "221 Header follows", QByteArrayList{"5 1"}},
        {"XHDR :lines " + huge, "221 Header follows", QByteArrayList{}},
        {"LISTGROUP comp.test 4-" + huge, "211 5 1 5 comp.test list follows",
         QByteArrayList{"4", "5"}},
    });
}

TEST_F(ProtocolTest, ARangeInAGapInsideTheGroupHasNoArticles) {
    Damage("DELETE FROM \"ARTICLE\" WHERE \"GroupNo\" = 1 AND \"ArticleNo\" IN (2, 3)");
    Run({
        {"GROUP comp.test", "211 3 1 5 comp.test", {}},
        {"OVER 2-3", "423 No articles in that range", {}},
        {"OVER 3", "423 No articles in that range", {}},
        {"XOVER 2-3", "423 No articles in that range", {}},
        {"XOVER 3", "423 No articles in that range", {}},
        {"HDR Subject 2-3", "423 No articles in that range", {}},
        {"XHDR Subject 2-3", "221 Header follows", QByteArrayList{}},
        {"OVER 2-4", "224 Overview information follows", QByteArrayList{Overview(4, 4)}},
        {"XOVER 1-3", "224 data follows", QByteArrayList{Overview(1, 1)}},
        {"HDR :lines 3-", "225 Headers follow", QByteArrayList{"4 1", "5 1"}},
    });
    // The current article went after the group was selected.
    Damage("DELETE FROM \"ARTICLE\" WHERE \"GroupNo\" = 1 AND \"ArticleNo\" = 1");
    Run({
        {"OVER", "420 Current article number is invalid", {}},
        {"HDR Subject", "420 Current article number is invalid", {}},
    });
}

TEST_F(ProtocolTest, ATwoDigitYearIsNeverOneStillToCome) {
    // The groups were made in 2025 and 2026; a year past this one's two digits is taken from the
    // century before, so it asks for everything since then.
    const int thisYear = QDate::currentDate().year();
    const QByteArray nextYear = QByteArray::number((thisYear + 1) % 100).rightJustified(2, '0');
    const QByteArray thisYearsDigits = QByteArray::number(thisYear % 100).rightJustified(2, '0');
    Run({
        {"NEWGROUPS " + nextYear + "0101 000000", "231 list of new newsgroups follows",
         QByteArrayList{"comp.test 5 1 y", "alt.other 3 1 n"}},
        {"NEWNEWS alt.* " + nextYear + "0101 000000 GMT", "230 list of new articles follows",
         QByteArrayList{"<other1@example.org>", "<other2@example.org>", "<a3@example.org>"}},
        {"NEWGROUPS " + thisYearsDigits + "1231 235959", "231 list of new newsgroups follows",
         QByteArrayList{}},
    });

    struct Case {
        int today;
        QByteArray date;
        int year;
    };
    const Case cases[] = {
        {2026, "261231", 2026}, {2026, "270101", 1927},   {2026, "000101", 2000},
        {2026, "990101", 1999}, {2000, "000101", 2000},   {2000, "010101", 1901},
        {2099, "990101", 2099}, {2026, "19270101", 1927},
    };
    for (const Case& c : cases) {
        const QDateTime parsed = ParseNewsDateTime(c.date, "000000", true, QDate(c.today, 6, 1));
        EXPECT_EQ(parsed.date().year(), c.year) << c.date.constData() << " in " << c.today;
    }
}

TEST_F(ProtocolTest, ABodySizeTheStoreDoesNotKnowIsCountedWhenServed) {
    // As an article written by a version that kept no body sizes.
    Damage("UPDATE \"ARTICLE\" SET \"BodyBytes\" = -1 WHERE \"ArticleNo\" IN (2, 4)");
    Run({
        {"GROUP comp.test", "211 5 1 5 comp.test", {}},
        {"OVER 1-5", "224 Overview information follows",
         QByteArrayList{Overview(1, 1), Overview(2, 2), Overview(3, 3), Overview(4, 4),
                        Overview(5, 5)}},
        {"HDR :bytes 2-4", "225 Headers follow", QByteArrayList{"2 4", "3 4", "4 4"}},
        {"OVER <a4@example.org>", "224 Overview information follows",
         QByteArrayList{Overview(0, 4)}},
        {"XHDR :bytes <other2@example.org>", "221 Header follows", QByteArrayList{"0 4"}},
    });
}
