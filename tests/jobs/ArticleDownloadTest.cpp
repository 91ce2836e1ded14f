// The download window on the offscreen platform, running real downloads from the fake upstream.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "ArticleDownload.h"
#include "DownloadFixture.h"
#include "EventWait.h"
#include "ScriptedMessageBoxes.h"

namespace {

class ArticleDownloadTest : public DownloadFixture {
protected:
    void Open() {
        Form.Job.GroupSource = SubscribedGroupsOf(GroupList);
        Form.open();
    }
    bool Closed() const { return !Form.isVisible(); }

    TScriptedMessageBoxes Boxes;
    TfrmArticleDownload Form;
};

TEST_F(ArticleDownloadTest, ShowsTheRunAndClosesItselfWhenItCompletes) {
    Upstream.AddGroup("alt.one", MakeUpstreamArticles("alt.one", 1, 5));
    Upstream.AddGroup("alt.two", MakeUpstreamArticles("alt.two", 1, 8));
    Subscribe({"alt.one", "alt.two"});

    struct TSeen {
        QString Button;
        int MarkedRow = 0;
        bool MarkerDrawn = false;
        int GroupBar = -1;
    };
    std::vector<TSeen> seen;
    QObject::connect(&Form.Job, &TDownloadJob::StatusChanged, [&](const QString& status) {
        if (status == "Fetching article 1 of 8") {
            QTreeWidgetItem* row = Form.lbSubscribedGroups->topLevelItem(1);
            seen.push_back({Form.btnClose->text(), Form.CurrentGroupRow(),
                            row != nullptr && !row->icon(0).isNull(),
                            Form.pbGroupProgress->value()});
        }
    });
    EXPECT_EQ(Form.windowTitle(), "Article Download");
    EXPECT_EQ(Form.StatusText(), "Status");
    Open();
    EXPECT_EQ(Form.lbSubscribedGroups->topLevelItemCount(), 2);
    EXPECT_EQ(Form.lbSubscribedGroups->headerItem()->text(0), "Current Group");
    ASSERT_TRUE(WaitUntil([&] { return Closed(); }));

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Button, "Cancel");
    EXPECT_EQ(seen[0].MarkedRow, 2);
    EXPECT_TRUE(seen[0].MarkerDrawn);
    EXPECT_EQ(seen[0].GroupBar, 1);
    EXPECT_TRUE(Form.lbSubscribedGroups->topLevelItem(0)->icon(0).isNull());  // moved on
    EXPECT_EQ(Form.StatusText(), "Completed");
    EXPECT_EQ(Form.btnClose->text(), "Close");
    EXPECT_EQ(Form.pbArticleProgress->value(), Form.pbArticleProgress->maximum());
    EXPECT_EQ(Form.Job.Result().Stored(), 13);
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ArticleDownloadTest, CancelEndsTheRunAndCloses) {
    Upstream.AddGroup("alt.one", MakeUpstreamArticles("alt.one", 1, 200));
    Subscribe({"alt.one"});
    QObject::connect(&Form.Job, &TDownloadJob::StatusChanged, [&](const QString& status) {
        if (status == "Fetching article 10 of 200") {
            Form.btnClose->click();
        }
    });
    Open();
    ASSERT_TRUE(WaitUntil([&] { return Closed() && !Form.Job.Running(); }));
    EXPECT_EQ(Form.Job.Result().End, reCancelled);
    EXPECT_LT(Form.Job.Result().Stored(), 200);
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ArticleDownloadTest, AStoppedRunStaysOpenAndSaysWhy) {
    Subscribe({"alt.one"});
    PointAt(QString::number(TFakeUpstream().Port()));
    Open();
    ASSERT_TRUE(WaitUntil([&] { return !Boxes.Shown().empty(); }));
    EXPECT_TRUE(Boxes.Shown()[0].Text.contains("could not be established"));
    RunEventsFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(Closed());
    EXPECT_EQ(Form.StatusText(), "Connecting to 127.0.0.1");
    Form.btnClose->click();
    EXPECT_TRUE(Closed());
}

}  // namespace
