// The group list verbs as the child processes a user starts: loading the list from the fake
// upstream, listing and marking it, new groups, and what a newsreader sees across a reload.
#include <QProcess>

#include "FakeUpstream.h"
#include "ParlowenProcess.h"
#include "ServerFixture.h"
#include "TransferLock.h"
#include "UpstreamOptions.h"

namespace {

// A newsreader that reads every article of the group and remembers the last number read, as
// newsreaders keep what was read; then it asks for what came after it.
const char* const Reader = R"py(
import nntplib, sys
s = nntplib.NNTP("127.0.0.1", int(sys.argv[1]), readermode=True, timeout=10)
resp, count, first, last, name = s.group("alt.one")
after = int(sys.argv[2])
if after == 0:
    for n in range(first, last + 1):
        s.article(n)
    print("read", first, last)
else:
    resp, overviews = s.over((after + 1, last))
    print("new", first, count, len(overviews), overviews[0][1]["subject"] if overviews else "")
s.quit()
)py";

class GroupVerbsTest : public ServerTest {
protected:
    void PointAtUpstream() { PointUpstreamAt(QStringLiteral("127.0.0.1"), Upstream.PortText()); }

    TFakeUpstream Upstream;
};

TEST_F(GroupVerbsTest, TheListIsLoadedListedMarkedAndExtendedFromTheCommandLine) {
    Upstream.AddGroup("alt.one", {});
    Upstream.AddGroup("comp.lang.c", {});
    Upstream.AddGroup("comp.os.linux", {});
    Upstream.Script("NEWGROUPS", "231 new groups\r\nalt.new 0 0 y\r\ncomp.lang.c 0 0 y\r\n.\r\n");
    PointAtUpstream();
    struct TStep {
        QStringList Arguments;
        int ExitCode;
        const char* Output;  // the whole output, or the part of it after "..."
        const char* Errors;  // a part of it
    };
    const TStep steps[] = {
        {{"--load-groups"},
         0,
         "...The store was emptied of its news groups and articles, and 3 news groups loaded "
         "from 127.0.0.1",
         ""},
        {{"--groups"}, 0, "  alt.one\n  comp.lang.c\n  comp.os.linux\n", ""},
        {{"--subscribe=comp.lang.c, alt.one"}, 0, "Subscribed: comp.lang.c, alt.one\n", ""},
        {{"--subscribe", "alt.one,no.such,also.not"},
         1,
         "",
         "not in the group list: no.such, also.not; nothing was changed"},
        {{"--groups=comp"}, 0, "* comp.lang.c\n  comp.os.linux\n", ""},
        {{"--unsubscribe=alt.one,comp.os.linux"},
         0,
         "Unsubscribed: alt.one\nNot subscribed: comp.os.linux\n",
         ""},
        {{"--subscribe="}, 2, "", "--subscribe needs group names"},
        {{"--new-groups"},
         0,
         "alt.new\nAdded to the list, not subscribed: 1 news group created on 127.0.0.1 since",
         ""},
        {{"--groups"}, 0, "  alt.one\n* comp.lang.c\n  comp.os.linux\n  alt.new\n", ""},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Arguments.join(u' ').toStdString());
        const TParlowenRun run = RunParlowen(step.Arguments);
        EXPECT_EQ(run.ExitCode, step.ExitCode) << run.Errors.toStdString();
        const QString output = QString::fromUtf8(step.Output);
        if (output.startsWith(QStringLiteral("..."))) {
            EXPECT_TRUE(run.Output.contains(output.mid(3))) << run.Output.toStdString();
        } else if (output.contains(QStringLiteral(" since"))) {
            EXPECT_TRUE(run.Output.startsWith(output)) << run.Output.toStdString();
        } else {
            EXPECT_EQ(run.Output, output);
        }
        EXPECT_TRUE(run.Errors.contains(QString::fromUtf8(step.Errors)))
            << run.Errors.toStdString();
    }
    EXPECT_EQ(Upstream.Connections(), 2);  // the two verbs that ask the server
}

TEST_F(GroupVerbsTest, ALoadThatCannotStartEndsWithStatusOneAndLeavesTheStoreAsItWas) {
    AddGroup(QStringLiteral("old.group"));
    Subscribe({QStringLiteral("old.group")});
    struct TCase {
        const char* What;
        QString Verb;
        std::function<void()> Arrange;
        const char* Said;
    };
    std::unique_ptr<TTransferLock> otherJob;
    const TCase cases[] = {
        {"no upstream set", QStringLiteral("--load-groups"), [] {},
         "no upstream news server is set"},
        {"another transfer runs", QStringLiteral("--load-groups"),
         [&] {
             PointAtUpstream();
             otherJob = std::make_unique<TTransferLock>();
             ASSERT_TRUE(otherJob->TryLock());
         },
         "is running"},
        {"no list loaded yet", QStringLiteral("--new-groups"), [&] { otherJob.reset(); },
         "No list of news groups has been loaded yet"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Arrange();
        const TParlowenRun run = RunParlowen({c.Verb});
        EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
        EXPECT_TRUE(run.Errors.contains(QString::fromUtf8(c.Said))) << run.Errors.toStdString();
        EXPECT_TRUE(run.Output.isEmpty()) << run.Output.toStdString();
        EXPECT_EQ(RunParlowen({QStringLiteral("--groups")}).Output,
                  QStringLiteral("  not.subscribed\n* old.group\n"));
    }
    EXPECT_EQ(Upstream.Connections(), 0);
}

TEST_F(GroupVerbsTest, ANewsreaderThatReadArticlesBeforeAReloadSeesTheNextOnesAfterThem) {
    if (!HasNntplib()) {
        GTEST_SKIP() << "python3 with nntplib is not available here";
    }
    Upstream.AddGroup("alt.one", ShortArticles("alt.one", 1, 5));
    PointAtUpstream();
    TParlowenProcess serving({QStringLiteral("--headless")});
    ASSERT_TRUE(serving.Start());
    const int port = ServedPort(serving.WaitForLine(QStringLiteral("serves news")));
    ASSERT_NE(port, 0) << serving.Errors().toStdString();
    auto read = [port](int after) {
        QProcess python;
        python.setProcessChannelMode(QProcess::MergedChannels);
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
                      QString::fromUtf8(Reader), QString::number(port), QString::number(after)});
        EXPECT_TRUE(python.waitForFinished(60000)) << "nntplib hung";
        return python.readAll().trimmed().toStdString();
    };
    auto loadSubscribeFetch = [] {
        for (const char* verb : {"--load-groups", "--subscribe=alt.one", "--fetch"}) {
            const TParlowenRun run = RunParlowen({QString::fromLatin1(verb)});
            ASSERT_EQ(run.ExitCode, 0) << verb << ": " << run.Errors.toStdString();
        }
    };

    loadSubscribeFetch();
    ASSERT_EQ(read(0), "read 1 5");
    // The server gets three more; a reload empties the store, and the download brings all
    // eight back.
    Upstream.AddGroup("alt.one", ShortArticles("alt.one", 6, 8));
    loadSubscribeFetch();
    EXPECT_EQ(read(5), "new 6 8 8 Article 1");
}

}  // namespace
