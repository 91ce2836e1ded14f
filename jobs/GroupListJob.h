// TGroupListJob: brings the upstream server's groups into the store and the group list files.
//
// A full load (LIST) replaces both: the store is emptied of groups and articles first when asked
// (a reload), every group the server lists is added under the next group number, and the list
// is written anew with no group subscribed. A new-groups check (NEWGROUPS since "LIST Date")
// adds the groups created since to both, unsubscribed, and keeps everything else.
//
// The group list dialog, the subscription dialog and the command-line verbs observe one of these.
// Run() returns when the run is over; Finish() then writes the group list file and lets the
// transfer lock go, so no other transfer starts on a store whose list is still being written.
// Nothing here shows a message box: the result says what happened.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "Fat.h"
#include "Groups.h"
#include "OptionsData.h"
#include "RunEnd.h"
#include "RunState.h"

class TListClient;
class TMaintenanceServer;
class TRasDial;
class TTransferLock;

enum TListKind : uint8_t {
    lkFullList,   // LIST: every group the server carries
    lkNewGroups,  // NEWGROUPS: the groups created since the list was last loaded
};

struct TGroupListResult : TRunOutcome {
    int Groups = 0;       // groups added to the store and the list
    int Known = 0;        // new-groups check: listed groups the list held already
    bool Whole = false;   // the server's reply arrived complete
    QDateTime Since;      // new-groups check: the "LIST Date" it asked from
    bool Purged = false;  // the store was emptied of groups and articles first
};

class TGroupListJob : public QObject {
    Q_OBJECT
public:
    // Every this many groups one is shown while the list arrives.
    static constexpr int ShowEvery = 25;
    // How long a wait goes on without anything arriving when the options set no time-out.
    static constexpr int DefaultIdleTimeOut = 30;
    // Less than this in the time-out is a stalled server, though it trickles.
    static constexpr qint64 StallBytes = 1024;

    explicit TGroupListJob(QObject* owner = nullptr);
    ~TGroupListJob() override;

    TListKind Kind = lkFullList;
    // A full load empties the store of groups and articles before it loads, as a reload must:
    // the old group numbers mean nothing to the new list.
    bool PurgeFirst = false;

    // With a dial-up connection that is down: brings it up, asking the user; true when it is up.
    // Unset, the entry is dialled without asking anyone.
    std::function<bool()> DialUp;
    // Asked whether a dial-up connection is up; unset, the job keeps one of its own.
    TRasDial* RasDial = nullptr;

    // Runs one load; returns when it is over. A run not yet finished is finished first.
    void Run();
    // Ends the run at its next step; what arrived until then is kept. Meant for the observers'
    // event handlers while Run() is under way.
    void Cancel();
    // Writes the group list file as the run left it and lets the transfer lock go; asked while
    // the run is under way, it cancels the run, which finishes when it returns. Returns what went
    // wrong writing the file, in the user's words; empty when nothing did or nothing was to do.
    QString Finish();

    bool Running() const { return FRun.Running; }
    bool Cancelled() const { return FRun.Cancelled; }
    const TGroupListResult& Result() const { return FResult; }
    // The names a new-groups check added, in the order the server listed them.
    const QStringList& NewGroups() const { return FNewGroups; }

signals:
    void StatusChanged(const QString& text);
    // Every ShowEvery-th group as it arrives, counting from the first.
    void GroupShown(const QString& name);
    // Groups added so far, after each piece of the reply.
    void GroupsReceived(int count);
    // The run is over: Result() tells how.
    void Finished();

private:
    void RunLocked();
    bool ConnectionCheck();
    void OpenList();
    void SaveList();
    void StopOnStoreFailure(const QString& what, const std::exception& e);
    void Connect();
    void WaitForReply();
    void HandleProtocolChanged(bool sessionOpen);
    void HandleClosed();
    void HandleBanner(const QString& banner);
    void HandleStatusLine(const QByteArray& line);
    void ParseChunk(const QByteArray& chunk);
    void AddListLine(QByteArrayView line);
    void FlushGroups();
    void Stop(TRunEnd end, const QString& text);
    void SetStatus(const QString& text);
    static void PumpMessages();

    std::unique_ptr<TListClient> FClient;
    std::unique_ptr<TRasDial> FOwnRasDial;
    std::unique_ptr<TTransferLock> FLock;  // held from the run's start until Finish
    std::unique_ptr<TMaintenanceServer> FStore;
    TOptionsData FOptions;
    TGroupListResult FResult;
    TFat FList;                 // the group list as the run leaves it
    bool FListChanged = false;  // Finish has a list to write
    QSet<QByteArray> FKnown;    // new-groups check: the names the list holds
    QStringList FNewGroups;
    std::vector<TNewsGroup> FPending;  // parsed, not yet in the store
    QString FDateCreated;              // "yymmdd": the day of this load, for every group of it
    QByteArray FPendingLine;           // the incomplete last line of the reply so far
    bool FSkippingLine = false;        // the line coming in is too long to be a group's
    int FGroupsSeen = 0;
    TRunState FRun;
    bool FGreeted = false;
    bool FReplyDone = false;
    bool FFinishAfterRun = false;
};
