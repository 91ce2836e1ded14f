#include <QFileInfo>
#include <cstring>
#include <functional>
#include <thread>

#include "EngineFixture.h"

using ::testing::ElementsAre;

TEST_F(EngineTest, TablesOpenUnderEveryLetterCaseAndControlStartsWithOneZeroRecord) {
    for (const char* name : {"ARTICLE", "Article", "attachment", "ATTACHMENT", "Newsgroup",
                             "NEWSGROUP", "Control", "CONTROL"}) {
        EXPECT_NE(Open(Context.get(), name), nullptr) << name;
    }
    TDataFile* control = Open(Context.get(), "Control");
    EXPECT_EQ(d4recCountDo(control), 1);
    d4go(control, 1);
    EXPECT_EQ(f4int(d4field(control, "LASTNEWSGR")), 0);
}

TEST_F(EngineTest, MissingTablesFieldsAndTagsAreEngineErrorsLeftPendingForTheExitTest) {
    TDataFile* article = Open(Context.get(), "ARTICLE");
    TIndexFile* index = i4open(article, nullptr);
    const std::vector<std::pair<const char*, std::function<void()>>> failures = {
        {"unknown table", [&] { Open(Context.get(), "POSTINGS"); }},
        {"unknown field", [&] { d4field(article, "NoSuchField"); }},
        {"unknown tag", [&] { i4tag(index, "NOSUCHTAG"); }},
        {"record past the end", [&] { d4go(article, 1); }},
        {"seek without a tag", [&] { d4seek(article, "1"); }},
        {"assign without a record", [&] { f4assign(d4field(article, "Subject"), "x"); }},
    };
    for (const auto& [what, action] : failures) {
        EXPECT_THROW(action(), EEngineError) << what;
        EXPECT_THROW(error4exitTest(Context.get()), EEngineError) << what;
        EXPECT_NO_THROW(error4exitTest(Context.get())) << what << ": the error stays pending";
    }
    code4errTagName(Context.get(), 0);
    EXPECT_EQ(i4tag(index, "NOSUCHTAG"), nullptr);
    EXPECT_NO_THROW(error4exitTest(Context.get()));
}

TEST_F(EngineTest, AStoreDirectoryThatDoesNotExistIsAnEngineError) {
    EXPECT_THROW(d4open(Context.get(), "/nonexistent-store-directory/ARTICLE"), EEngineError);
    EXPECT_THROW(d4open(Context.get(), "ARTICLE"), EEngineError);  // no directory at all
}

TEST_F(EngineTest, FieldsKeepTheirValuesAcrossContexts) {
    const std::string header(HeaderFieldWidth, 'h');
    const std::string body = std::string(100000, 'b') + "\r\nend";
    {
        TDataFile* article = Open(Context.get(), "Article");
        d4appendStart(article, 0);
        f4assignInt(d4field(article, "GROUPNO"), 3);
        f4assignLong(d4field(article, "ARTICLENO"), 2147483647L);
        f4assign(d4field(article, "Subject"), (header + "cut").c_str());
        f4assign(d4field(article, "ArticleFro"), "  someone@example.org   ");
        f4assign(d4field(article, "DateCreate"), "07/03/2026");
        f4memoAssign(d4field(article, "MessageTex"), body.c_str());
        d4append(article);
        d4unlock(article);
    }
    TContextPtr other = NewContext();
    TDataFile* article = Open(other.get(), "ARTICLE");
    d4top(article);
    EXPECT_EQ(f4int(d4field(article, "GroupNo")), 3);
    EXPECT_STREQ(f4str(d4field(article, "GroupNo")), "3");
    EXPECT_EQ(f4int(d4field(article, "ArticleNo")), 2147483647L);
    EXPECT_EQ(std::string(f4str(d4field(article, "Subject"))), header);  // 15,000 kept, cut after
    EXPECT_STREQ(f4str(d4field(article, "ArticleFro")), "  someone@example.org");
    EXPECT_STREQ(f4str(d4field(article, "DateCreate")), "07/03/2026");
    EXPECT_EQ(std::string(f4memoStr(d4field(article, "MessageTex"))), body);
    EXPECT_STREQ(f4str(d4field(article, "Reference")), "");  // never assigned: blank
}

TEST_F(EngineTest, ShortCharacterFieldsAreCutToTheirWidth) {
    TDataFile* group = Open(Context.get(), "NEWSGROUP");
    d4appendStart(group, 0);
    f4assign(d4field(group, "GROUPNAME"), std::string(300, 'g').c_str());
    f4assign(d4field(group, "SUBSCRIBED"), "Yes");
    d4append(group);
    EXPECT_EQ(std::strlen(f4str(d4field(group, "GROUPNAME"))), 250u);
    EXPECT_STREQ(f4str(d4field(group, "SUBSCRIBED")), "Y");
}

TEST_F(EngineTest, InvalidDatesAndNumbersAreRefused) {
    TDataFile* article = Open(Context.get(), "ARTICLE");
    d4appendStart(article, 0);
    for (const char* date : {"31/02/2026", "2026-03-01", "1/13/2026", "07/03/2026x"}) {
        EXPECT_THROW(f4assign(d4field(article, "DateCreate"), date), EEngineError) << date;
    }
    EXPECT_THROW(f4assign(d4field(article, "GroupNo"), "12x"), EEngineError);
    f4assign(d4field(article, "GroupNo"), " 12 ");
    EXPECT_EQ(f4int(d4field(article, "GroupNo")), 12);
    EXPECT_THROW(error4exitTest(Context.get()), EEngineError);  // the refusals are pending
}

TEST_F(EngineTest, SeekFindsExactKeysOnlyUnderTheSelectedTag) {
    TDataFile* group = Open(Context.get(), "Newsgroup");
    for (const auto& [number, name] : std::vector<std::pair<int, const char*>>{
             {5, "comp.lang.c"}, {6, "comp.lang"}, {7, "alt.test"}}) {
        d4appendStart(group, 0);
        f4assignLong(d4field(group, "NGROUPNO"), number);
        f4assign(d4field(group, "GROUPNAME"), name);
        d4append(group);
    }
    TIndexFile* index = i4open(group, nullptr);
    d4tagSelect(group, i4tag(index, "GNOTAG"));
    struct Case {
        const char* key;
        int found;  // group number, or 0
    };
    for (const Case c :
         {Case{"5", 5}, Case{" 6", 6}, Case{"007", 7}, Case{"8", 0}, Case{"x", 0}, Case{"", 0}}) {
        const int rc = d4seek(group, c.key);
        EXPECT_EQ(rc == r4Success ? f4int(d4field(group, "NGROUPNO")) : 0, c.found) << c.key;
    }
    d4tagSelect(group, i4tag(index, "GROUPNAME"));
    for (const Case c :
         {Case{"comp.lang", 6}, Case{"comp.lang.c", 5}, Case{"comp", 0}, Case{"COMP.LANG", 0}}) {
        const int rc = d4seek(group, c.key);
        EXPECT_EQ(rc == r4Success ? f4int(d4field(group, "NGROUPNO")) : 0, c.found) << c.key;
    }
}

TEST_F(EngineTest, AChangedRecordIsWrittenBeforeEveryMoveAndAtTheContextsEnd) {
    TDataFile* control = Open(Context.get(), "Control");
    d4go(control, 1);
    f4assignLong(d4field(control, "LASTNEWSGR"), f4int(d4field(control, "LASTNEWSGR")) + 1);
    d4go(control, 1);  // the counter is written by moving to the same record again
    {
        TContextPtr other = NewContext();
        TDataFile* seen = Open(other.get(), "CONTROL");
        d4go(seen, 1);
        EXPECT_EQ(f4int(d4field(seen, "LASTNEWSGR")), 1);
    }
    f4assignLong(d4field(control, "LASTNEWSGR"), 9);
    Context.reset();  // ending the context writes what is pending

    TContextPtr later = NewContext();
    TDataFile* seen = Open(later.get(), "Control");
    d4go(seen, 1);
    EXPECT_EQ(f4int(d4field(seen, "LASTNEWSGR")), 9);
}

TEST_F(EngineTest, ZapRemovesRecordsAndKeepsTheOthersNumberedFromOne) {
    TDataFile* article = Open(Context.get(), "ARTICLE");
    for (int n = 1; n <= 4; ++n) {
        AppendArticle(article, {1, n, "<" + std::to_string(n) + "@x>"});
    }
    d4zap(article, 2, 2);
    d4pack(article);
    EXPECT_EQ(d4recCountDo(article), 2);
    d4go(article, 1);
    EXPECT_EQ(f4int(d4field(article, "ArticleNo")), 1);
    d4go(article, 2);
    EXPECT_EQ(f4int(d4field(article, "ArticleNo")), 4);

    d4zap(article, 1, d4recCountDo(article));
    d4pack(article);
    d4memoCompress(article);
    EXPECT_EQ(d4recCountDo(article), 0);
    EXPECT_EQ(d4top(article), r4Eof);
    AppendArticle(article, {1, 1, "<again@x>"});
    EXPECT_EQ(d4recCountDo(article), 1);  // numbering starts again at record 1
}

TEST_F(EngineTest, DeleteRemovesTheCurrentRecordWithItsMemoAndLeavesTheOthersNumbers) {
    TDataFile* article = Open(Context.get(), "ARTICLE");
    for (int n = 1; n <= 4; ++n) {
        AppendArticle(article, {1, n, "<" + std::to_string(n) + "@x>", "01/03/2026",
                                "body " + std::to_string(n)});
    }
    d4go(article, 2);
    EXPECT_EQ(d4recNo(article), 2);
    d4delete(article);
    EXPECT_EQ(d4recNo(article), 0);
    EXPECT_THROW(d4delete(article), EEngineError);  // nothing is current any more
    EXPECT_THROW(d4go(article, 2), EEngineError);
    EXPECT_THROW(error4exitTest(Context.get()), EEngineError);  // and left pending
    EXPECT_EQ(Visit(article, "GROUPNO = 1"), (std::vector<std::string>{"1:1", "1:3", "1:4"}));
    d4go(article, 3);
    EXPECT_STREQ(f4memoStr(d4field(article, "MessageTex")), "body 3");
    // The highest record goes too, and a new one never finds its memo.
    d4go(article, 4);
    d4delete(article);
    AppendArticle(article, {1, 5, "<5@x>", "01/03/2026", "body 5"});
    EXPECT_EQ(d4recCountDo(article), 4);
    d4go(article, 4);
    EXPECT_EQ(f4int(d4field(article, "ArticleNo")), 5);
    EXPECT_STREQ(f4memoStr(d4field(article, "MessageTex")), "body 5");
}

TEST_F(EngineTest, CompressingAfterAPurgeGivesTheSpaceBack) {
    TDataFile* article = Open(Context.get(), "ARTICLE");
    for (int n = 1; n <= 500; ++n) {
        AppendArticle(
            article, {1, n, "<" + std::to_string(n) + "@x>", "01/03/2026", std::string(4000, 'b')});
    }
    d4memoCompress(article);  // settles the journal, so sizes compare
    const QString file = QString::fromStdString(StoreDirectory()) + QStringLiteral("Store.db");
    const qint64 full = QFileInfo(file).size();
    d4zap(article, 1, d4recCountDo(article));
    d4pack(article);
    d4memoCompress(article);
    EXPECT_LT(QFileInfo(file).size(), full / 4);
}

TEST_F(EngineTest, RelationsMoveForwardFromTheTopOrStopAtTheBottom) {
    TDataFile* article = Open(Context.get(), "ARTICLE");
    TRelation* relation = relate4init(article);
    relate4querySet(relation, "(GROUPNO = 1)");
    relate4sortSet(relation, "ARTICLENO");
    EXPECT_EQ(relate4top(relation), r4Eof);
    EXPECT_EQ(relate4bottom(relation), r4Eof);

    for (int n : {2, 3, 1}) {
        AppendArticle(article, {1, n, "<" + std::to_string(n) + "@x>"});
    }
    ASSERT_EQ(relate4bottom(relation), r4Success);
    EXPECT_EQ(f4int(d4field(article, "ARTICLENO")), 3);
    EXPECT_EQ(relate4skip(relation, 1), r4Eof);
    ASSERT_EQ(relate4top(relation), r4Success);
    EXPECT_EQ(f4int(d4field(article, "ARTICLENO")), 1);
    EXPECT_EQ(relate4skip(relation, 2), r4Success);
    EXPECT_EQ(f4int(d4field(article, "ARTICLENO")), 3);
    EXPECT_EQ(relate4skip(relation, 1), r4Eof);
    EXPECT_EQ(relate4skip(relation, 1), r4Eof);
    relate4free(relation, 0);
    // Freeing a relation leaves its data file open and usable.
    EXPECT_EQ(d4top(article), r4Success);
}

// The found record stays current after its relation is freed, as the article fetch relies on.
TEST_F(EngineTest, TheRecordFoundByAFreedRelationStaysCurrent) {
    TDataFile* article = Open(Context.get(), "ARTICLE");
    AppendArticle(article, {1, 1, "<one@x>", "01/03/2026", "first body"});
    AppendArticle(article, {1, 2, "<two@x>", "01/03/2026", "second body"});
    TRelation* relation = relate4init(article);
    relate4querySet(relation, "(GROUPNO=1).AND.(MESSAGEID=\"<two@x>\")");
    ASSERT_EQ(relate4top(relation), r4Success);
    relate4free(relation, 0);
    EXPECT_STREQ(f4memoStr(d4field(article, "MessageTex")), "second body");
    EXPECT_STREQ(f4str(d4field(article, "MessageId")), "<two@x>");
}

TEST_F(EngineTest, WritingWhileARelationIsOpenNeitherFailsNorLosesItsPlace) {
    TDataFile* article = Open(Context.get(), "ARTICLE");
    for (int n = 1; n <= 5; ++n) {
        AppendArticle(article, {1, n, "<" + std::to_string(n) + "@x>"});
        f4assign(d4field(article, "Subject"), ("subject " + std::to_string(n)).c_str());
        d4flush(article);
    }
    TDataFile* other = Open(Context.get(), "ARTICLE");
    TRelation* relation = relate4init(article);
    relate4querySet(relation, "GROUPNO=1");
    relate4sortSet(relation, "ARTICLE->ARTICLENO");
    std::vector<long> seen;
    for (int rc = relate4top(relation); rc == r4Success; rc = relate4skip(relation, 1)) {
        const long number = f4int(d4field(article, "ArticleNo"));
        seen.push_back(number);
        // Before and after the write moved the relation off its statement, every field of the
        // record it stands on reads right, listed with the row or not.
        EXPECT_EQ(f4str(d4field(article, "MessageId")), "<" + std::to_string(number) + "@x>");
        EXPECT_STREQ(f4str(d4field(article, "DateCreate")), "01/03/2026");
        EXPECT_STREQ(f4str(d4field(article, "Subject")),
                     ("subject " + std::to_string(number)).c_str());
        EXPECT_STREQ(f4memoStr(d4field(article, "MessageTex")), "body");
        if (seen.size() == 2) {
            AppendArticle(other, {2, 1, "<other@x>"});
        }
    }
    relate4free(relation, 0);
    EXPECT_THAT(seen, ElementsAre(1, 2, 3, 4, 5));
}

TEST_F(EngineTest, WritesInsideATransactionReachOtherContextsTogetherOrNotAtAll) {
    const auto seenElsewhere = [] {
        TContextPtr other = NewContext();
        TDataFile* article = Open(other.get(), "ARTICLE");
        TDataFile* control = Open(other.get(), "Control");
        d4go(control, 1);
        return std::to_string(d4recCountDo(article)) + " articles, counter " +
               std::to_string(f4int(d4field(control, "LASTNEWSGR")));
    };
    TDataFile* article = Open(Context.get(), "ARTICLE");
    TDataFile* control = Open(Context.get(), "Control");
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        code4tranStart(Context.get());
        AppendArticle(article, {1, 1, "<1@x>"});
        d4go(control, 1);
        f4assignLong(d4field(control, "LASTNEWSGR"), 1);
        d4flush(control);
        EXPECT_EQ(seenElsewhere(), "0 articles, counter 0");  // nothing before the end
        if (commit) {
            code4tranCommit(Context.get());
        } else {
            f4assignLong(d4field(control, "LASTNEWSGR"), 2);  // unwritten, and forgotten
            code4tranRollback(Context.get());
        }
        EXPECT_EQ(seenElsewhere(), commit ? "1 articles, counter 1" : "0 articles, counter 0");
    }
    Context.reset();  // nothing left over from the rollback is written at the end
    EXPECT_EQ(seenElsewhere(), "1 articles, counter 1");
}

TEST_F(EngineTest, AMemoAssignedByLengthKeepsItsNulBytes) {
    const std::string body("before\0after\r\n\0", 15);
    TDataFile* article = Open(Context.get(), "ARTICLE");
    d4appendStart(article, 0);
    f4memoAssignN(d4field(article, "MessageTex"), body.data(), static_cast<unsigned>(body.size()));
    d4append(article);

    TContextPtr other = NewContext();
    TDataFile* seen = Open(other.get(), "ARTICLE");
    d4go(seen, 1);
    TField* text = d4field(seen, "MessageTex");
    EXPECT_EQ(std::string(f4memoStr(text), f4memoLen(text)), body);
}
