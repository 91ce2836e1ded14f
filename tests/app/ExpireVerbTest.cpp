// `parlowen --expire` and `--keep-articles` as the child processes a user starts: old articles go
// from the home's store while a headless Parlowen serves the same home, and its newsreader reads
// the rest under the numbers it knew.
#include <QDate>

#include "FakeUpstream.h"
#include "ParlowenProcess.h"
#include "ServerFixture.h"
#include "UpstreamOptions.h"

namespace {

class ExpireVerbTest : public ServerTest {
protected:
    // Stores articles into comp.lang.c as stored that many days ago, numbered 1, 2, ...
    static void StoreAged(std::initializer_list<int> daysAgo) {
        TGroup group;
        ASSERT_TRUE(TQueryServer().FindGroup(group, QStringLiteral("comp.lang.c")));
        TMaintenanceServer store;
        for (const int days : daysAgo) {
            TArticle article = MakeArticle("<" + QByteArray::number(days) + "days@x>");
            article.DateCreate = QDate::currentDate()
                                     .addDays(-days)
                                     .toString(QStringLiteral("dd/MM/yyyy"))
                                     .toLatin1();
            ASSERT_TRUE(store.StoreArticle(article, group.GroupNo));
        }
    }
};

TEST_F(ExpireVerbTest, DeletesBesideAServingParlowenWhoseNewsreaderKeepsItsNumbers) {
    AddGroup(QStringLiteral("comp.lang.c"));
    Subscribe({QStringLiteral("comp.lang.c")});
    StoreAged({30, 10, 2, 0});
    TParlowenProcess serving({QStringLiteral("--headless")});
    ASSERT_TRUE(serving.Start());
    const int port = ServedPort(serving.WaitForLine(QStringLiteral("serves news")));
    ASSERT_NE(port, 0) << serving.Errors().toStdString();
    TNntpTestClient reader;
    ASSERT_TRUE(reader.Connect(static_cast<uint16_t>(port)));
    ASSERT_EQ(reader.ReadLine(), "200 Connection Accepted - posting OK");
    EXPECT_EQ(reader.Command("GROUP comp.lang.c"), "211 4 1 4 comp.lang.c");

    TParlowenRun run = RunParlowen({QStringLiteral("--expire=7")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("Deleted 2 articles stored more than 7 days ago.\n"));
    EXPECT_EQ(reader.Command("GROUP comp.lang.c"), "211 2 3 4 comp.lang.c");
    EXPECT_EQ(reader.Command("ARTICLE 3"), "220 3 <2days@x> article");
    EXPECT_TRUE(reader.ReadBlock().contains("body"));

    // Without DAYS: the stored number, which each download applies after it too.
    run = RunParlowen({QStringLiteral("--keep-articles=1")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("Articles kept: 1 day; older ones are deleted after each "
                                         "download (and by --expire)\n"));
    EXPECT_TRUE(RunParlowen({QStringLiteral("--options")})
                    .Output.contains(QStringLiteral("\nArticles kept: 1 day\n")));
    TFakeUpstream upstream;
    upstream.AddGroup("comp.lang.c", {});
    PointUpstreamAt(QStringLiteral("127.0.0.1"), upstream.PortText());
    run = RunParlowen({QStringLiteral("--fetch")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_TRUE(
        run.Output.contains(QStringLiteral("Deleted 1 article stored more than 1 day ago.")))
        << run.Output.toStdString();
    EXPECT_EQ(reader.Command("GROUP comp.lang.c"), "211 1 4 4 comp.lang.c");

    run = RunParlowen({QStringLiteral("--keep-articles=0")});
    EXPECT_EQ(run.Output, QStringLiteral("Articles kept: for ever\n"));
    StoreAged({99});
    run = RunParlowen({QStringLiteral("--expire")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_TRUE(
        run.Output.startsWith(QStringLiteral("Articles are kept for ever, so none was "
                                             "deleted")))
        << run.Output.toStdString();
    EXPECT_EQ(reader.Command("GROUP comp.lang.c"), "211 2 4 5 comp.lang.c");
}

TEST_F(ExpireVerbTest, DaysThatAreNoNumberInRangeAreRefusedWithStatusTwo) {
    TNNTPConfig().WriteKeepArticleDays(30);
    for (const char* argument :
         {"--expire=0", "--expire=abc", "--expire=-3", "--expire=36501", "--keep-articles=x",
          "--keep-articles=-1", "--keep-articles=1e3", "--keep-articles"}) {
        SCOPED_TRACE(argument);
        const TParlowenRun run = RunParlowen({QString::fromLatin1(argument)});
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_TRUE(run.Errors.startsWith(QStringLiteral("parlowen: ")))
            << run.Errors.toStdString();
        EXPECT_EQ(TNNTPConfig().ReadKeepArticleDays(), 30);
    }
}

}  // namespace
