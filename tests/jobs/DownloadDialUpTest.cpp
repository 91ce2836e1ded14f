// The download's connection check over dial-up, against a scripted NetworkManager.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "DownloadFixture.h"
#include "FakeNetworkManager.h"
#include "ProgramDialled.h"

namespace {

class DownloadDialUpTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        ProgramDialled = false;
        StoreOptions([](TOptionsData& options) {
            options.ConnectionType = ctDialUp;
            AssignField(options.RasEntry, TOptionsData::MaxRasEntry, "Mobile");
            options.DialRetries = 2;
        });
        Upstream.AddGroup("alt.one", MakeUpstreamArticles("alt.one", 1, 3));
        Subscribe({"alt.one"});
    }
    void AddMobile(std::vector<TFakeActivation> activations = {}) {
        TFakeProfile mobile;
        mobile.Id = "Mobile";
        mobile.Type = "gsm";
        mobile.Activations = std::move(activations);
        NetworkManager.AddProfile(mobile);
    }

    TPrivateSystemBus Bus;
    TFakeNetworkManager NetworkManager{Bus.Address()};
};

TEST_F(DownloadDialUpTest, AScheduledRunDialsByItselfAndHangsUpWhatItDialled) {
    AddMobile();
    for (const bool scheduled : {false, true}) {
        TDownloadJob job;
        job.ScheduledStart = scheduled;
        const TDownloadResult result = Download(job);
        ASSERT_EQ(result.End, reCompleted) << result.Text.toStdString();
        EXPECT_EQ(NetworkManager.ActiveIds().isEmpty(), scheduled) << scheduled;
        EXPECT_EQ(ProgramDialled, !scheduled);
        if (!scheduled) {
            // Up already for the next run: it is not dialled again.
            EXPECT_EQ(NetworkManager.Activations("Mobile"), 1);
        }
    }
    EXPECT_EQ(NetworkManager.Activations("Mobile"), 1);
    EXPECT_EQ(NetworkManager.Deactivations("Mobile"), 1);
}

TEST_F(DownloadDialUpTest, AConnectionAlreadyUpIsUsedAndLeftUp) {
    AddMobile();
    NetworkManager.BringUp("Mobile");
    TDownloadJob job;
    job.ScheduledStart = true;
    ASSERT_EQ(Download(job).End, reCompleted);
    EXPECT_EQ(NetworkManager.Activations("Mobile"), 0);
    EXPECT_EQ(NetworkManager.ActiveIds(), QStringList{"Mobile"});
}

TEST_F(DownloadDialUpTest, WithoutAConnectionNothingIsAskedUpstream) {
    struct Case {
        const char* What;
        std::vector<TFakeActivation> Activations;
        bool UserCancels;
        const char* Said;
    } cases[] = {
        {"the dial fails", {TFakeActivation{TFakeActivation::akFails, 6, {}}}, false, "timed out"},
        {"the user cancels", {}, true, "not made"},
    };
    AddMobile(cases[0].Activations);
    for (const Case& c : cases) {
        TDownloadJob job;
        if (c.UserCancels) {
            job.DialUp = [](bool) { return false; };
        }
        const TDownloadResult result = Download(job);
        EXPECT_EQ(result.End, reNotConnected) << c.What;
        EXPECT_TRUE(result.Text.contains(c.Said)) << c.What << ": " << result.Text.toStdString();
        EXPECT_FALSE(ProgramDialled);
        EXPECT_EQ(Upstream.Connections(), 0) << c.What;
    }
    EXPECT_EQ(NetworkManager.Activations("Mobile"), 2);  // DialRetries
}

TEST_F(DownloadDialUpTest, CancellingWhileItDialsByItselfEndsTheDialAtOnce) {
    AddMobile({TFakeActivation{TFakeActivation::akHangs, 3, 0, {}}});
    TDownloadJob job;
    // As Ctrl+C does to --fetch: the job is cancelled from the event loop the dial waits in.
    QTimer::singleShot(300, [&job] { job.Cancel(); });
    QElapsedTimer clock;
    clock.start();
    const TDownloadResult result = Download(job);
    EXPECT_LT(clock.elapsed(), 30000);  // not the three minutes a dial is given
    EXPECT_EQ(result.End, reCancelled) << result.Text.toStdString();
    EXPECT_FALSE(ProgramDialled);
    EXPECT_EQ(Upstream.Connections(), 0);
    EXPECT_TRUE(NetworkManager.ActiveIds().isEmpty());
}

}  // namespace
