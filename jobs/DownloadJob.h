// TDownloadJob: brings the store up to date with the upstream server. For every subscribed group
// it asks for the group's range, works out the article numbers that are new since the last run,
// reads and filters their overview and fetches the accepted articles one by one into the store.
//
// The download window and `parlowen --fetch` both observe one of these: they start it, show its
// progress and say how it ended. Run() returns when the run is over; it keeps the caller's
// windows alive meanwhile by running the event loop between steps, as the receiver does while
// it waits. Nothing here shows a message box: the result says what happened.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "OptionsData.h"
#include "ReceiveArticle.h"
#include "RunEnd.h"
#include "RunState.h"

class TRasDial;

struct TGroupResult {
    QString Name;
    int Offered = 0;  // articles that passed the filter and were to be fetched
    int Stored = 0;
    bool Missing = false;  // the server does not carry the group: skipped
    QString Refused;       // the server's reply when it would not open the group: skipped
};

struct TDownloadResult : TRunOutcome {
    std::vector<TGroupResult> Groups;
    // After a complete run, articles stored more than KeepDays days ago were deleted (0: kept
    // for ever): this many.
    int KeepDays = 0;
    int Expired = 0;
    int Stored() const;
};

// The subscribed groups, asked afresh each time: their number, and the name of the i-th.
struct TGroupSource {
    std::function<int()> Count;
    std::function<QString(int)> Name;
};

class TFat;
// The subscribed groups of a group list, which must outlive the source.
TGroupSource SubscribedGroupsOf(TFat& groupList);

class TDownloadJob : public QObject {
    Q_OBJECT
public:
    explicit TDownloadJob(QObject* owner = nullptr);
    ~TDownloadJob() override;

    TGroupSource GroupSource;
    // Set for a run the schedule started: it dials without asking and hangs up afterwards what
    // it dialled.
    bool ScheduledStart = false;

    // With a dial-up connection that is down: brings it up, asking the user when autoConnect is
    // false; true when it is up. Unset, the entry is dialled without asking anyone.
    std::function<bool(bool autoConnect)> DialUp;
    // Hangs up a connection the program dialled, after a scheduled run; unset, the job hangs up
    // what it dialled itself.
    std::function<void()> HangUp;
    // Asked whether a dial-up connection is up; unset, the job keeps one of its own.
    TRasDial* RasDial = nullptr;

    // Runs one download; returns when it is over.
    void Run();
    // Ends the run at its next step: the wait in hand ends, no further article or group is
    // fetched. Meant for the observers' event handlers while Run() is under way.
    void Cancel();
    bool Running() const { return FRun.Running; }
    bool Cancelled() const { return FRun.Cancelled; }

    const TDownloadResult& Result() const { return FResult; }
    TReceiveArticle& Receiver() { return *FReceiver; }

signals:
    void StatusChanged(const QString& text);
    // row is 1-based; 0 before the first group.
    void GroupStarted(int row, const QString& name);
    // The group's overview has been read: this many articles are to be fetched.
    void ArticlesFound(int count);
    // The group is done (or skipped): its line of the result is complete.
    void GroupDone(const TGroupResult& group);
    // The positions and maximums of the download window's two bars: the group bar runs from 0
    // to the number of groups - 1, the article bar from 0 to the group's number of articles,
    // and is set to its maximum at the end of a group.
    void GroupProgress(int position, int maximum);
    void ArticleProgress(int position, int maximum);
    // The run is over: Result() tells how.
    void Finished();

private:
    void RunLocked();
    bool ConnectionCheck();
    void HangUpIfDialled();
    // Deletes the articles older than the stored number of days to keep them.
    void DeleteOldArticles();
    // False when the run has to stop (the receiver's ReplyState says so).
    bool DownloadGroup(int index, int groups);
    int FirstNewArticle(const QString& group);
    void Stop(TRunEnd end, const QString& text);
    void StopFromReceiver();
    void SetStatus(const QString& text);
    static void PumpMessages();

    std::unique_ptr<TReceiveArticle> FReceiver;
    std::unique_ptr<TRasDial> FOwnRasDial;
    TOptionsData FOptions;
    TDownloadResult FResult;
    int FArticleMaximum = 0;
    TRunState FRun;
};
