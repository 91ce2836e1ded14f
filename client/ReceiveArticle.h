// TReceiveArticle: what the article download drives. It is the client and the overview filter
// at once, and adds blocking forms of the commands (each sends and then runs the event loop
// until the reply is complete, the run is cancelled, the connection closes, or the server
// stalls: less than StallBytes arrive in the time-out), reads the GROUP reply, collects each
// article's HEAD and BODY, parses the header lines into the store's article record and stores it
// together with the header block and body as they came.
//
// Fetching does not wait a round trip per article: FetchArticle for the entry of
// ArticleNumbers that is next in turn finds the HEAD and BODY of the following entries already
// requested, up to FetchWindow articles ahead, and their replies arriving while the current one
// is stored. Nothing is stored ahead of its FetchArticle, so a run stopped between two calls has
// stored exactly what the calls before asked for. A number out of turn drops what is on its way.
//
// It shows nothing to the user: why a run stopped is kept for the caller (StopReason, StopText).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "Articles.h"
#include "Groups.h"
#include "NNTPFilter.h"

class TMaintenanceServer;
class TQueryServer;

// Why a run stopped.
enum TStopReason : uint8_t {
    srNone,            // it has not stopped (a Quit of the caller's own is no stop either)
    srCancelled,       // the user cancelled it
    srUnreachable,     // no session came about: lookup or connection failed, or no greeting came
    srSilent,          // the server stalled: less than StallBytes arrived in the time-out
    srConnectionLost,  // the server or the network closed the connection after the greeting
    srRefused,         // the server greeted with a refusal (not 2xx), or would not send an
                       // article for a while (a 4xx or 5xx other than "no such article")
    srStoreFailure,    // the store could not be opened or written
};

class TReceiveArticle : public TNNTPFilter {
public:
    using enum TStopReason;

    // The time-out when TimeOut is 0: an unattended download must always end.
    static constexpr int DefaultIdleTimeOut = 30;
    // A server that brings less than this in the time-out has stalled, though it trickles: a
    // byte every few seconds would otherwise hold a download for hours.
    static constexpr qint64 StallBytes = 1024;
    // Articles whose HEAD and BODY are requested ahead of time. Across a network a round trip
    // brings at most a window of articles, so the window sets the speed there (64: some 2,000
    // articles a second at a 20 ms round trip, 16: 700; see bench/DownloadBench.cpp --rtt).
    static constexpr int DefaultFetchWindow = 64;
    // Bytes of articles that arrived ahead of their turn beyond which no more is read from the
    // server until the caller has taken some: big articles cannot fill memory a window deep.
    static constexpr qsizetype FetchAheadBytes = 2 * 1024 * 1024;

    explicit TReceiveArticle(QObject* owner = nullptr);
    ~TReceiveArticle() override;

    // Opens the store when not yet open, connects and waits for the greeting: ReplyState is then
    // ssConnecting, or ssCancelled when no session came about (StopReason says why, unless the
    // run was quit). Starts a new run: StopReason is srNone again.
    void OpenServer(const QString& Host, const QString& Port);
    // GROUP: sets GroupName, GroupCount, GroupFirst and GroupLast (all empty or 0 when refused)
    // and GroupNumber. ReplyState is then ssNothing, or ssCancelled.
    void OpenGroup(const QString& Name);
    // XOVER over the range ("first-last"); ArticleNumbers then holds the accepted numbers.
    // ReplyState is then ssNothing, or ssCancelled.
    void ReadOverview(const QString& Range);
    // HEAD and BODY of the article, which is stored when both came (an empty body too); the
    // group's last article number then records it. A store that fails stops the run.
    // ReplyState is then ssBody, or ssCancelled.
    // Each command does nothing once the run is cancelled or the connection has gone (and then
    // leaves ReplyState at ssCancelled). A name or range that cannot be sent raises ENNTPClient.
    void FetchArticle(int Number);
    // The user's cancel, also from inside a wait, which it ends: StopReason becomes srCancelled
    // unless the run had stopped already, ReplyState ssCancelled, and the connection is closed.
    void Cancel();

    // ssCancelled ends every wait and stays until the next OpenServer; Cancel sets it.
    TState ReplyState() const { return FReplyState; }
    void SetReplyState(TState state) { FReplyState = state; }
    // srNone until the run stops; the first reason stands until the next OpenServer.
    TStopReason StopReason() const { return FStopReason; }
    // What the user is told about the stop; empty for srNone and srCancelled.
    QString StopText() const { return FStopText; }
    // The last OpenGroup was answered 411: the server has no such group (GroupLast is 0).
    bool GroupMissing() const { return FGroupMissing; }
    // The reply to GROUP when the group was neither opened nor missing (502 no permission, a
    // time-out of the server's own, numbers that make no sense); empty otherwise.
    const QString& GroupRefusal() const { return FGroupRefusal; }
    // The last FetchArticle stored its article; not when the group held it already.
    bool LastArticleStored() const { return FLastArticleStored; }
    // Articles requested ahead of time, at least 1 (one at a time).
    int FetchWindow() const { return FFetchWindow; }
    void SetFetchWindow(int articles) { FFetchWindow = articles < 1 ? 1 : articles; }
    bool Online() const { return FOnline; }
    QString GroupName() const { return FGroupName; }
    int GroupCount() const { return FGroupCount; }
    int GroupFirst() const { return FGroupFirst; }
    int GroupLast() const { return FGroupLast; }
    int GroupNumber() const { return FGroupNumber; }  // the group's local number; 0 none
    int CurrentArticle() const { return FCurrentArticle; }
    const TArticle& ArticleRec() const { return FArticleRec; }

private:
    // The replies of one requested article, filled in as they arrive.
    struct TRequested {
        int Number = 0;
        bool HeadReceived = false;  // HEAD was answered with 221
        bool BodyReceived = false;  // BODY was answered with 222
        bool Complete = false;      // BODY's reply has ended
        QByteArray Refusal;         // a reply that is neither the text nor "no such article"
        QByteArray Head;
        QByteArray Body;
    };

    // The receiver's own handlers use these.
    using TNNTPClient::OnBanner;
    using TNNTPClient::OnProtocolChanged;
    using TNNTPClient::OnStateChanged;
    using TNNTPFilter::OnFilteredDataOutput;

    void HandleBanner(const QString& sBanner);
    void HandleProtocolChanged(TProtocolState psProtocolState);
    void HandleStateChanged(TState ssState);
    void HandleFilteredDataOutput(TDocOutput& DocOutput);
    void HandleGroup(const TDocOutput& DocOutput);
    void HandleArticlePiece(const TDocOutput& DocOutput);
    void TakeArticle(TRequested& article);
    void ParseAndStore();

    bool OpenStore();
    bool StartCommand();
    template <class TDone>
    void WaitUntil(TDone done);
    void WaitForReply(TState reply);
    void MarkReply(TState reply);
    void Stop(TStopReason reason, const QString& text);
    void ReportNoConnection();
    void ConnectionClosed();
    void StoreFailed(const QString& reason);
    void ArticleRefused(const QByteArray& reply);
    void ForgetRequests();
    void Request(int Number);
    void RequestAhead();

    TState FReplyState = ssNothing;
    TStopReason FStopReason = srNone;
    QString FStopText;
    bool FGroupMissing = false;
    QString FGroupRefusal;
    bool FLastArticleStored = false;
    int FFetchWindow = DefaultFetchWindow;
    std::deque<TRequested> FRequested;  // in the order requested; the first is next in turn
    size_t FReceiving = 0;              // the entry of FRequested whose replies arrive now
    size_t FNextIndex = 0;              // the entry of ArticleNumbers to request next
    qsizetype FAheadBytes = 0;          // of the complete entries of FRequested
    bool FOnline = false;
    bool FGreeted = false;
    QString FGroupName;
    int FGroupCount = 0;
    int FGroupFirst = 0;
    int FGroupLast = 0;
    int FGroupNumber = 0;
    int FCurrentArticle = 0;
    QByteArray FHeaderBlock;
    QByteArray FBodyText;
    TArticle FArticleRec;
    TGroup FGroupRec;
    std::unique_ptr<TMaintenanceServer> FMaintenance;
    std::unique_ptr<TQueryServer> FQuery;
};
