// The upload window on the offscreen platform, running real uploads to the fake upstream, and
// its connection check against a scripted NetworkManager.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "ArticleSend.h"
#include "Connect.h"
#include "EventWait.h"
#include "FakeNetworkManager.h"
#include "ProgramDialled.h"
#include "ScriptedMessageBoxes.h"
#include "UploadFixture.h"

namespace {

class ArticleSendTest : public UploadFixture {
protected:
    bool Closed() const { return !Form.isVisible(); }

    TScriptedMessageBoxes Boxes;
    TfrmArticleSend Form;
};

TEST_F(ArticleSendTest, ShowsTheRunAndClosesItselfWhenEveryPostIsSent) {
    for (int n = 1; n <= 3; ++n) {
        Queue(QStringLiteral("Send2612030%1.news").arg(n), Article(n), 10 - n);
    }
    EXPECT_EQ(Form.windowTitle(), "Sending Replies");
    EXPECT_EQ(Form.Label1->text(), "Send Progress:");
    EXPECT_EQ(Form.btnCancel->text(), "Cancel");
    Form.open();
    ASSERT_TRUE(WaitUntil([&] { return Closed(); }));
    EXPECT_EQ(Form.pbSendProgress->maximum(), 3);
    EXPECT_EQ(Form.pbSendProgress->value(), 3);
    EXPECT_TRUE(QueuedNames().isEmpty());
    EXPECT_EQ(Upstream.Posts().size(), 3u);
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ArticleSendTest, RefusedPostsAreListedWithTheServersReplies) {
    Queue("Send26120301.news", Article(1), 20);
    Queue("Send26120302.news", Article(2), 10);
    Upstream.Script("<article>", "441 437 Too many newsgroups\r\n", 1);
    Form.open();
    ASSERT_TRUE(WaitUntil([&] { return Closed(); }));
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    const QString text = Boxes.Shown()[0].Text;
    EXPECT_TRUE(text.contains("\"Post 1\" (Send26120301.news)")) << text.toStdString();
    EXPECT_TRUE(text.contains("441 437 Too many newsgroups")) << text.toStdString();
    EXPECT_FALSE(text.contains("Post 2")) << text.toStdString();
    EXPECT_EQ(QueuedNames(), QStringList{"Send26120301.news"});
}

TEST_F(ArticleSendTest, ATimeOutIsTold) {
    Queue("Send26120301.news", Article(1));
    PointAt(QString::number(TFakeUpstream().Port()));
    Form.open();
    ASSERT_TRUE(WaitUntil([&] { return Closed(); }));
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0].Text, TUploadJob::TimeOutText);
    EXPECT_EQ(QueuedNames().size(), 1);
}

TEST_F(ArticleSendTest, WithTheDialUpConnectionDownTheConnectDialogWaitsAndCancelSendsNothing) {
    TPrivateSystemBus bus;
    TFakeNetworkManager networkManager(bus.Address());
    TFakeProfile mobile;
    mobile.Id = "Mobile";
    mobile.Type = "gsm";
    networkManager.AddProfile(mobile);
    StoreOptions([](TOptionsData& options) {
        options.ConnectionType = ctDialUp;
        AssignField(options.RasEntry, TOptionsData::MaxRasEntry, "Mobile");
    });
    Queue("Send26120301.news", Article(1));
    TfrmConnect connect;
    Form.ConnectForm = &connect;
    ProgramDialled = true;

    // The connect dialog runs modally inside the run: the user's click comes from a timer.
    bool waited = false;
    QTimer::singleShot(300, [&] {
        waited = connect.isVisible() && networkManager.Activations("Mobile") == 0;
        connect.btnCancel->click();
    });
    Form.open();
    ASSERT_TRUE(WaitUntil([&] { return Form.Job.Result().End == reNotConnected; }));
    EXPECT_TRUE(waited);
    ASSERT_TRUE(WaitUntil([&] { return !Form.Job.Running(); }));
    RunEventsFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(Closed());  // open until its own Cancel
    EXPECT_FALSE(ProgramDialled);
    EXPECT_EQ(Upstream.Connections(), 0);
    EXPECT_EQ(QueuedNames().size(), 1);
    EXPECT_TRUE(Boxes.Shown().empty());
    Form.btnCancel->click();
    EXPECT_TRUE(Closed());
}

}  // namespace
