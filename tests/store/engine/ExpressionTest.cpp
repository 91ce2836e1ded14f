#include <functional>

#include "EngineFixture.h"
#include "Expression.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Two groups of articles stored on different days, in mixed order.
class ExpressionTest : public EngineTest {
protected:
    void SetUp() override {
        Article = Open(Context.get(), "ARTICLE");
        for (const TArticleRow& row : std::vector<TArticleRow>{
                 {1, 2, "<b@x>", "28/02/2026"},
                 {2, 1, "<a@x>", "01/03/2026"},
                 {1, 1, "<a@x>", "27/02/2026"},  // the same id crossposted to group 1
                 {1, 3, "<c@x>", "15/03/2026"},
                 {2, 2, "<d@x>", "02/03/2026"},
             }) {
            AppendArticle(Article, row);
        }
    }

    TDataFile* Article = nullptr;
};

}  // namespace

TEST_F(ExpressionTest, TheStoresExpressionsSelectExactlyTheRightRecords) {
    struct Case {
        const char* filter;
        const char* sort;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"(GROUPNO=1).AND.(ARTICLENO=2)", nullptr, {"1:2"}},
        {"(GROUPNO=1).AND.(ARTICLENO=007)", nullptr, {}},
        {"(GROUPNO=2).AND.(MESSAGEID=\"<a@x>\")", nullptr, {"2:1"}},
        {"(GROUPNO=1).AND.(MESSAGEID=\"<a@x\")", nullptr, {}},  // no prefix matches
        {"(GROUPNO=1).AND.(MESSAGEID=\"<>\")", nullptr, {}},
        {"(GROUPNO = 1).AND.(DATECREATE>=STOD(\"\"))", "ARTICLE->ARTICLENO", {"1:1", "1:2", "1:3"}},
        {"(GROUPNO = 1).AND.(DATECREATE>=STOD(\"20260228\"))",
         "ARTICLE->ARTICLENO",
         {"1:2", "1:3"}},
        {"(DATECREATE>=STOD(\"20260301\"))", "ARTICLE->ARTICLENO", {"2:1", "2:2", "1:3"}},
        {"(GROUPNO = 2)", "ARTICLENO", {"2:1", "2:2"}},
        {"(GROUPNO=1).AND..NOT.(ARTICLENO=2)", nullptr, {"1:1", "1:3"}},
        {"(ARTICLENO=1).OR.(ARTICLENO=3)", "ARTICLENO", {"2:1", "1:1", "1:3"}},
        {"", nullptr, {"1:2", "2:1", "1:1", "1:3", "2:2"}},  // no filter: record order
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Visit(Article, c.filter, c.sort), c.expected) << c.filter;
    }
}

TEST_F(ExpressionTest, AttachmentsOfAnArticleInRecordOrder) {
    TDataFile* attachment = Open(Context.get(), "attachment");
    for (const auto& [group, number, no] : std::vector<std::tuple<int, int, int>>{
             {1, 2, 1}, {2, 2, 1}, {1, 2, 2}, {1, 3, 1}, {1, 2, 3}}) {
        d4appendStart(attachment, 0);
        f4assignLong(d4field(attachment, "GROUPNO"), group);
        f4assignLong(d4field(attachment, "ARTICLENO"), number);
        f4assignLong(d4field(attachment, "ATTACHNO"), no);
        f4memoAssign(d4field(attachment, "ATTACHMENT"), ("part " + std::to_string(no)).c_str());
        d4append(attachment);
    }
    TRelation* relation = relate4init(attachment);
    relate4querySet(relation, "(ARTICLENO=2).AND.(GROUPNO=1)");
    std::vector<std::string> texts;
    for (int rc = relate4top(relation); rc == r4Success; rc = relate4skip(relation, 1)) {
        texts.emplace_back(f4memoStr(d4field(attachment, "ATTACHMENT")));
    }
    relate4free(relation, 0);
    EXPECT_THAT(texts, ElementsAre("part 1", "part 2", "part 3"));
}

TEST_F(ExpressionTest, ExpressionsThatDoNotParseAreEngineErrorsNeverMatchEverything) {
    for (const char* bad :
         {"(GROUPNO=", "GROUPNO=1)", "FOO=1", "GROUPNO=\"1\"", "MESSAGEID=1", "GROUPNO",
          "(GROUPNO=1).AND.", "GROUPNO=1 ARTICLENO=2", "MESSAGEID=\"<unterminated",
          "DATECREATE>=STOD(\"2026-03-01\")", "DATECREATE>=\"20260301\"", "NEWSGROUP->GROUPNO=1",
          "GROUPNO=1;--", "GROUPNO=1 OR 1=1"}) {
        TRelation* relation = relate4init(Article);
        EXPECT_THROW(relate4querySet(relation, bad), EEngineError) << bad;
        EXPECT_THROW(error4exitTest(Context.get()), EEngineError) << bad;
        relate4free(relation, 0);
    }
    TRelation* relation = relate4init(Article);
    EXPECT_THROW(relate4sortSet(relation, "NEWSGROUP->GROUPNAME"), EEngineError);
    EXPECT_THROW(relate4sortSet(relation, "GROUPNO=1"), EEngineError);
    relate4free(relation, 0);
}

// A message-id comes from a newsreader; whatever it holds, it can only ever match itself.
TEST_F(ExpressionTest, MessageIdsHoldingQuotesOperatorsOrSqlMatchNothingButThemselves) {
    const std::string hostile[] = {
        "<x\").OR.(\"1\"=\"1>",
        "<x').OR.('1'='1>",
        "<x\").OR.(GROUPNO>0).OR.(\"y>",
        "<x'); DROP TABLE ARTICLE; -->",
        "<x\" OR 1=1 -->",
        "<a\"b'c>",
        "<\"quoted local part\"@example.org>",
    };
    for (const std::string& id : hostile) {
        const std::string literal = DbaseStringLiteral(id);
        ASSERT_FALSE(literal.empty()) << id;
        const std::string filter = "(GROUPNO=1).AND.(MESSAGEID=" + literal + ")";
        EXPECT_THAT(Visit(Article, filter.c_str()), IsEmpty()) << id;
    }
    // Stored under such an id, the article is found by exactly that id.
    AppendArticle(Article, {1, 4, hostile[5]});
    const std::string filter = "(GROUPNO=1).AND.(MESSAGEID=" + DbaseStringLiteral(hostile[5]) + ")";
    EXPECT_THAT(Visit(Article, filter.c_str()), ElementsAre("1:4"));
    EXPECT_EQ(d4recCountDo(Article), 6);  // and the table is still there
}

TEST(DbaseStringLiteral, PicksADelimiterTheTextDoesNotHold) {
    EXPECT_EQ(DbaseStringLiteral("<a@b>"), "\"<a@b>\"");
    EXPECT_EQ(DbaseStringLiteral("<a\"b>"), "'<a\"b>'");
    EXPECT_EQ(DbaseStringLiteral("<a\"b'c>"), "[<a\"b'c>]");
    EXPECT_EQ(DbaseStringLiteral("<a\"b'c]>"), "");  // cannot be written as a literal
}
