// `parlowen --fetch` killed with SIGKILL in the middle of a download, then run again: the second
// run starts where the store says the first one ended, so every article is there exactly once.
#include <signal.h>

#include <QDeadlineTimer>
#include <QThread>

#include "FakeUpstream.h"
#include "ParlowenProcess.h"
#include "ServerFixture.h"

namespace {

constexpr int GroupSize = 40;
const QByteArray Group = "alt.kill";

QByteArray MessageId(int n) {
    return "<" + QByteArray::number(n) + ".kill@example.org>";
}

// The upstream numbers of the stored articles, in the order stored: "1 2 2 3" shows a repeat.
std::string StoredNumbers(const TQueryServer& query) {
    std::string numbers;
    for (const TArticleSummary& article : query.lstArticle) {
        const QByteArray id = article.MessageId;
        numbers += (numbers.empty() ? "" : " ") + id.mid(1, id.indexOf('.') - 1).toStdString();
    }
    return numbers;
}

std::vector<TFakeArticle> Articles() {
    std::vector<TFakeArticle> articles;
    for (int n = 1; n <= GroupSize; ++n) {
        articles.push_back({n,
                            "From: Poster <p@example.org>\r\nNewsgroups: " + Group +
                                "\r\nSubject: Article " + QByteArray::number(n) +
                                "\r\nMessage-ID: " + MessageId(n) + "\r\n",
                            "Body of article " + QByteArray::number(n) + ".\r\n",
                            {}});
    }
    return articles;
}

// Counts the stored articles from a connection of its own, as soon as each is committed: the
// kill then lands right after an article's commit, where a store written in two steps shows.
class TStoreWatch {
public:
    TStoreWatch()
        : FDb(ProgramDirectory() + QStringLiteral("Store.db")),
          FCount(FDb, "SELECT count(*) FROM \"ARTICLE\"") {}

    int Stored() {
        FCount.Step();
        const int stored = static_cast<int>(FCount.ColumnInt64(0));
        FCount.Reset();
        return stored;
    }

private:
    TSqliteDatabase FDb;
    TSqliteStatement FCount;
};

class FetchKillTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Upstream.AddGroup(Group, Articles());
        TOptionsData options;
        TNNTPConfig().ReadOptions(options);
        options.ConnectionType = ctLAN;
        options.SocketTimeOut = 10;
        AssignField(options.HostAddress, TOptionsData::MaxAddress, QStringLiteral("127.0.0.1"));
        AssignField(options.HostPort, TOptionsData::MaxPort, Upstream.PortText());
        TNNTPConfig().WriteOptions(options);
        Subscribe({QString::fromLatin1(Group)});
        AddGroup(QString::fromLatin1(Group));  // group number 1
    }

    TFakeUpstream Upstream;
};

}  // namespace

TEST_F(FetchKillTest, AFetchKilledMidwayAndRunAgainStoresEveryArticleOnce) {
    std::string all;
    for (int n = 1; n <= GroupSize; ++n) {
        all += (n == 1 ? "" : " ") + std::to_string(n);
    }
    for (const int killAfter : {1, 9, 17, 26, 34}) {
        SCOPED_TRACE(killAfter);
        {
            TMaintenanceServer store;
            store.Purge(false);
            ASSERT_TRUE(store.UpdateGroup(0, QStringLiteral("1"), true, {}));
        }
        // Two answers an article, each some milliseconds late: the kill lands mid-run.
        Upstream.SetAnswerDelay(8);
        TStoreWatch watch;
        {
            TParlowenProcess first({QStringLiteral("--fetch")});
            ASSERT_TRUE(first.Start());
            const QDeadlineTimer deadline(30000);
            while (watch.Stored() < killAfter && !deadline.hasExpired()) {
                QThread::usleep(100);
            }
            first.SendSignal(SIGKILL);
            ASSERT_TRUE(first.WaitForExit());
            EXPECT_FALSE(first.ExitedNormally()) << first.Output().toStdString();
        }
        const int stored = watch.Stored();
        EXPECT_GE(stored, killAfter);
        EXPECT_LT(stored, GroupSize);

        Upstream.SetAnswerDelay(0);
        TParlowenProcess second({QStringLiteral("--fetch")});
        ASSERT_TRUE(second.Start());
        ASSERT_TRUE(second.WaitForExit(60000));
        EXPECT_EQ(second.ExitCode(), 0) << second.Errors().toStdString();

        TQueryServer query;
        TGroup group;
        query.SelectGroup(group, QString::fromLatin1(Group));
        EXPECT_EQ(StoredNumbers(query), all);  // none twice, none missing, in order
        EXPECT_EQ(group.LastArticle, GroupSize);
    }
}
