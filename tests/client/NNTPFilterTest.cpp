// The overview filter: XOVER replies from the fake upstream server, run through the rules.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>

#include "ClientTestSupport.h"
#include "FakeUpstream.h"
#include "NNTPFilter.h"

namespace {

// A date the given number of days before today, as overview lines carry it.
QByteArray DaysAgo(int days, bool weekday = true) {
    // The C locale gives English month and weekday names whatever the system locale is.
    const QLocale c(QLocale::C);
    const QDate day = QDate::currentDate().addDays(-days);
    const QByteArray date = c.toString(day, QStringLiteral("d MMM yyyy")).toLatin1();
    // This yields an optional abbreviated weekday and comma, the day without a leading zero, the
    // abbreviated month and a four-digit year, followed by a fixed time and zone.
    return (weekday ? c.toString(day, QStringLiteral("ddd, ")).toLatin1() : QByteArray()) + date +
           " 10:00:00 +0000";
}

// An overview line and whether the filter is expected to keep its article number.
struct TLine {
    QByteArray Text;
    bool Kept;
};

TLine Line(int number, const QByteArray& subject, bool kept, const QByteArray& from = "a@b.c",
           const QByteArray& date = DaysAgo(1), const QByteArray& lines = "10",
           const QByteArray& extra = {}) {
    // The fields are tab-separated: number, subject, author, date, a message id made from the
    // number, empty references, byte count and line count. Extra must start with its own tab to
    // add fields.
    return {QByteArray::number(number) + '\t' + subject + '\t' + from + '\t' + date + "\t<" +
                QByteArray::number(number) + "@x>\t\t1234\t" + lines + extra,
            kept};
}

class NNTPFilter : public ::testing::Test {
protected:
    // Every filtered piece is recorded with its stage, tag and text.
    void SetUp() override {
        Filter.OnFilteredDataOutput = [this](TDocOutput& piece) {
            Pieces.push_back({piece.Stage, piece.CommandState, piece.Text});
        };
        ASSERT_TRUE(ConnectAndGreet(Filter, Server.PortText()));
    }

    // Sends XOVER, answered with the lines in that many writes, and waits for the filtered end.
    bool Overview(const std::vector<TLine>& lines, qsizetype writes = 1) {
        // The status line comes first, then each line with CR LF, then the end line.
        QByteArray text = "224 overview follows\r\n";
        for (const TLine& line : lines) {
            text += line.Text + "\r\n";
        }
        TFakeReply reply(text + ".\r\n");
        // Cut points fall every size/writes + 1 bytes. For example, a 400-byte reply in 40 writes
        // is cut every 11 bytes, giving 37 parts. One write adds no cut at all.
        const qsizetype piece = reply.Data.size() / writes + 1;
        for (qsizetype at = piece; writes > 1 && at < reply.Data.size(); at += piece) {
            reply.Splits.push_back(at);
        }
        Server.Script("XOVER", reply.Pause(writes > 1 ? 1 : 0), 1);
        Pieces.clear();
        Filter.Xover(QStringLiteral("1-100"));
        // The filter only ever emits the end piece of an overview, so the first piece means the
        // whole reply has been processed.
        return WaitUntil([&] { return !Pieces.empty(); });
    }

    static std::vector<int> KeptNumbers(const std::vector<TLine>& lines) {
        std::vector<int> numbers;
        for (const TLine& line : lines) {
            if (line.Kept) {
                // The number is the text before the first tab.
                numbers.push_back(line.Text.left(line.Text.indexOf('\t')).toInt());
            }
        }
        return numbers;
    }

    TFakeUpstream Server;
    TNNTPFilter Filter;
    std::vector<TRecordedPiece> Pieces;
};

}  // namespace

TEST_F(NNTPFilter, RunsEachOverviewLineThroughTheRules) {
    struct TCase {
        const char* Name;
        std::function<void(TNNTPFilter&)> Settings;
        std::vector<TLine> Lines;
    };
    // Builds settings for case-insensitive word rules: an exclude list and an include list, with
    // filtering turned on.
    const auto words = [](const QString& exclude, const QString& include) {
        return [exclude, include](TNNTPFilter& f) {
            f.SetCaseSensitive(false);
            f.SetFilteringEnabled(true);
            f.SetDiscardContaining(exclude);
            f.SetDiscardNotContaining(include);
        };
    };
    // Words match whole words only, in the subject or the author: "shampoo" passes the "ham"
    // exclusion, and "freebsd" does not satisfy "bsd". Case is ignored here, so "SPAM" is
    // excluded.
    const std::vector<TCase> cases = {
        {"exclude words",
         words(QStringLiteral("spam ham"), QString()),
         {Line(1, "Buy SPAM now", false), Line(2, "I like spam", false), Line(3, "shampoo", true),
          Line(4, "hello", false, "spam king <k@x.y>"), Line(5, "harmless", true)}},
        {"include words",
         words(QString(), QStringLiteral("linux bsd")),
         {Line(1, "Linux kernel", true), Line(2, "about freebsd", false), Line(3, "windows", false),
          Line(4, "hello", true, "bsd fan <b@x.y>"), Line(5, "I run linux", true)}},
        {"age",
         [](TNNTPFilter& f) {
             // Seven days old is kept and eight is discarded, with or without the weekday.
             // Unreadable dates and a full month name are kept, as is a date in the future.
             f.SetFilteringEnabled(true);
             f.SetDiscardOlderThan(7);
         },
         {Line(1, "s", true, "a@b", DaysAgo(7)), Line(2, "s", false, "a@b", DaysAgo(8)),
          Line(3, "s", true, "a@b", DaysAgo(7, false)),
          Line(4, "s", false, "a@b", DaysAgo(8, false)),
          Line(5, "s", true, "a@b", "Mon, 2 March 1998 10:00:00 +0000"),
          Line(6, "s", false, "a@b", "2 Mar 1998 10:00:00 +0000"),
          Line(7, "s", true, "a@b", "sometime last week"), Line(8, "s", true, "a@b", DaysAgo(-3))}},
        {"length",
         [](TNNTPFilter& f) {
             // A line count of 100 passes the limit and 101 does not. A trailing Xref field does
             // not move the count, and an unreadable count is kept.
             f.SetFilteringEnabled(true);
             f.SetMaxArticleLines(100);
         },
         {Line(1, "s", true, "a@b", DaysAgo(1), "100"),
          Line(2, "s", false, "a@b", DaysAgo(1), "101"),
          Line(3, "s", false, "a@b", DaysAgo(1), "101", "\tXref: h g:3"),
          Line(4, "s", true, "a@b", DaysAgo(1), "100", "\tXref: h g:4"),
          Line(5, "s", true, "a@b", DaysAgo(1), "many")}},
        {"filtering off accepts what every rule would discard",
         [](TNNTPFilter& f) {
             // With filtering off, no rule discards anything. Lines that name no article, such as
             // those with a non-numeric or negative number, an empty line or one without tabs, are
             // dropped even with filtering off.
             f.SetFilteringEnabled(false);
             f.SetDiscardContaining(QStringLiteral("spam"));
             f.SetDiscardNotContaining(QStringLiteral("linux"));
             f.SetDiscardOlderThan(7);
             f.SetMaxArticleLines(100);
         },
         {Line(1, "SPAM", true, "a@b", DaysAgo(30), "500"), Line(2, "windows", true)}},
        {"lines that are not about an article",
         [](TNNTPFilter& f) { f.SetFilteringEnabled(false); },
         {Line(1, "s", true),
          {"abc\tnot\ta\tnumber\t<x>\t\t1\t1", false},
          {"", false},
          {"-5\tnegative\ta@b\tdate\t<y>\t\t1\t1", false},
          {"no tabs at all", false},
          Line(9, "s", true)}},
        {"a line longer than the filter keeps still names its article",
         [](TNNTPFilter& f) {
             // A line longer than MaxOverviewLine keeps its number and is kept, though its line
             // count of 500 lies beyond what the filter reads. The same count on a normal line is
             // discarded.
             f.SetFilteringEnabled(true);
             f.SetMaxArticleLines(100);
         },
         {Line(1, QByteArray(TNNTPFilter::MaxOverviewLine + 10, 's'), true, "a@b", DaysAgo(1),
               "500"),
          Line(2, "s", false, "a@b", DaysAgo(1), "500"), Line(3, "s", true)}},
    };
    for (const TCase& c : cases) {
        // Each case runs both as one write and as forty, so lines cut across writes must filter
        // the same.
        for (const qsizetype writes : {1, 40}) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(writes == 1 ? "in one write" : "in forty writes");
            c.Settings(Filter);
            ASSERT_TRUE(Overview(c.Lines, writes));
            EXPECT_EQ(Filter.ArticleNumbers(), KeptNumbers(c.Lines));
            // Once, at its end; the overview itself is not kept.
            EXPECT_EQ(Pieces, (std::vector<TRecordedPiece>{{2, ssXover, {}}}));
            // The fixture's filter keeps its settings between runs, so these rules are reset.
            Filter.SetFilteringEnabled(false);
            Filter.SetDiscardNotContaining(QString());
            Filter.SetDiscardOlderThan(0);
            Filter.SetMaxArticleLines(0);
        }
    }
}

TEST_F(NNTPFilter, AnEmptyOrRefusedOverviewEndsOnceWithNoNumbers) {
    // ArticleNumbers is assignable; stale numbers are planted to show that the overview replaces
    // them.
    Filter.ArticleNumbers() = {4, 5};
    ASSERT_TRUE(Overview({}));
    // An empty overview leaves no numbers and only an end piece.
    EXPECT_TRUE(Filter.ArticleNumbers().empty());
    EXPECT_EQ(Pieces, (std::vector<TRecordedPiece>{{2, ssXover, {}}}));

    Server.Script("XOVER", "423 no articles in that range\r\n", 1);
    Pieces.clear();
    Filter.ArticleNumbers() = {4, 5};
    Filter.Xover(QStringLiteral("7-9"));
    ASSERT_TRUE(WaitUntil([&] { return !Pieces.empty(); }));
    // A refused overview also clears the stale numbers.
    EXPECT_TRUE(Filter.ArticleNumbers().empty());
    EXPECT_EQ(Pieces, (std::vector<TRecordedPiece>{{2, ssXover, {}}}));
}

TEST_F(NNTPFilter, PassesEveryOtherReplyOnUnchanged) {
    Server.Script("GROUP", "211 2 1 2 a.b\r\n", 1);
    Filter.Group(QStringLiteral("a.b"));
    ASSERT_TRUE(WaitUntil([&] { return Pieces.size() == 2; }));
    // Replies other than XOVER reach the owner unfiltered, status line included.
    EXPECT_EQ(Pieces,
              (std::vector<TRecordedPiece>{{0, ssGroup, "211 2 1 2 a.b\r\n"}, {2, ssGroup, {}}}));
}

// Each word text is run as the exclude rule and then as the include rule, against the subject and
// then against the author. The include test discards exactly where the exclude test matches.
TEST(NNTPFilterWords, EveryWordMatchesAsAWholeWordWhereverItStands) {
    struct TCase {
        const char* Words;  // the exclude text; each case also runs it as the include text
        QByteArray Subject;
        bool Holds;  // the subject holds one of the words as a word of its own
    };
    const TCase cases[] = {
        {"spam", "spam", true},
        {"spam", "Buy spam now", true},
        {"spam", "I like spam", true},  // at the end: no blank follows
        {"spam", "spam, eggs and ham", true},
        {"spam", "(spam)", true},
        {"spam", "spammer", false},
        {"spam", "antispam", false},
        {"spam", "spammy spam", true},  // a later occurrence stands alone
        {"spam ham", "I like spam", true},
        {"spam ham", "spam is here", true},
        {"spam ham", "shampoo", false},  // the last word too, never inside a longer one
        {"spam ham", "ham", true},
        {"spam ham", "a ham sandwich", true},
        {"spam ham", "hamster and spammer", false},
        {"linux bsd", "about freebsd", false},
        {"linux bsd", "Linux-kernel news", true},
        {"re:", "Re:spam", true},  // a word ending in a sign needs no break after it
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Words) + " / " + c.Subject.toStdString());
        TNNTPFilter filter;
        filter.SetFilteringEnabled(true);
        filter.SetDiscardContaining(QString::fromLatin1(c.Words));
        TXOverRecord record;
        record.Number = "1";
        record.Subject = c.Subject;
        EXPECT_EQ(filter.ContainingTest(record), c.Holds);
        filter.SetDiscardContaining(QString());
        filter.SetDiscardNotContaining(QString::fromLatin1(c.Words));
        EXPECT_EQ(filter.NotContainingTest(record), !c.Holds);
        // The author is searched the same way.
        std::swap(record.Subject, record.From);
        // After the swap the words sit in the author field and the subject is empty.
        EXPECT_EQ(filter.NotContainingTest(record), !c.Holds);
    }
}

TEST(NNTPFilterWords, ABlankWordTextEndsItsTest) {
    TNNTPFilter filter;
    filter.SetFilteringEnabled(true);
    filter.SetDiscardContaining(QStringLiteral("spam"));
    filter.SetDiscardNotContaining(QStringLiteral("linux"));
    TXOverRecord spam;
    spam.Number = "1";
    spam.Subject = "spam";
    TXOverRecord other;
    other.Number = "2";
    other.Subject = "news";
    EXPECT_TRUE(filter.ContainingTest(spam));
    EXPECT_TRUE(filter.NotContainingTest(other));

    // A text of blanks only clears the rule, words and all, so neither test discards and Accepts
    // keeps both records.
    filter.SetDiscardContaining(QStringLiteral("   "));
    filter.SetDiscardNotContaining(QStringLiteral("   "));
    EXPECT_FALSE(filter.ContainingTest(spam));  // the words of before are gone
    EXPECT_TRUE(filter.DiscardContaining().isEmpty());
    EXPECT_TRUE(filter.ExcludeWords().isEmpty());
    EXPECT_FALSE(filter.NotContainingTest(other));
    EXPECT_TRUE(filter.Accepts(other));
    EXPECT_TRUE(filter.Accepts(spam));
}

// With case sensitivity on, "Spam" excludes only "Spam" and not "spam".
TEST(NNTPFilterWords, CaseSensitiveMatchingKeepsTheWordsAsTyped) {
    TNNTPFilter filter;
    filter.SetFilteringEnabled(true);
    filter.SetCaseSensitive(true);
    filter.SetDiscardContaining(QStringLiteral("Spam"));
    TXOverRecord record;
    record.Number = "1";
    record.Subject = "spam";
    EXPECT_TRUE(filter.Accepts(record));
    record.Subject = "Spam";
    EXPECT_FALSE(filter.Accepts(record));
}

TEST(OverviewDate, ReadsTheDayWithOrWithoutItsWeekdayAndNothingElse) {
    // The current century, used for two-digit years.
    const int century = QDate::currentDate().year() / 100 * 100;
    EXPECT_EQ(OverviewDate("Sun, 01 Mar 2026 12:00:00 +0000"), QDate(2026, 3, 1));
    EXPECT_EQ(OverviewDate("1 mar 2026"), QDate(2026, 3, 1));
    // A two-digit year is placed in the current century.
    EXPECT_EQ(OverviewDate("1 Mar 26 12:00 GMT"), QDate(century + 26, 3, 1));
    // A full month name, an impossible day of the month and an empty text all give no date.
    EXPECT_EQ(OverviewDate("01 March 2026"), std::nullopt);
    EXPECT_EQ(OverviewDate("31 Feb 2026"), std::nullopt);
    EXPECT_EQ(OverviewDate(""), std::nullopt);
}
