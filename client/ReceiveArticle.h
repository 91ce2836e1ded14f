// TReceiveArticle: what the article download drives. It is the client and the overview filter
// at once, and adds blocking forms of the commands (each sends and then runs the event loop
// until the reply is complete, the run is cancelled, the connection closes, or nothing has
// arrived for the time-out), reads the GROUP reply, collects each article's HEAD and BODY,
// parses the header lines into the store's article record and stores it.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <memory>

#include "Articles.h"
#include "Groups.h"
#include "NNTPFilter.h"

class TMaintenanceServer;
class TQueryServer;

class TReceiveArticle : public TNNTPFilter {
public:
    // How long a wait goes on without anything arriving when TimeOut is 0: an unattended
    // download must always end.
    static constexpr int DefaultIdleTimeOut = 30;

    explicit TReceiveArticle(QObject* owner = nullptr);
    ~TReceiveArticle() override;

    // Opens the store when not yet open, connects and waits for the greeting: ReplyState is then
    // ssConnecting, or ssCancelled when no session came about (the user has been told why,
    // unless the run was cancelled or quit).
    void OpenServer(const QString& Host, const QString& Port);
    // GROUP: sets GroupName, GroupCount, GroupFirst and GroupLast (all empty or 0 when refused)
    // and GroupNumber. ReplyState is then ssNothing, or ssCancelled.
    void OpenGroup(const QString& Name);
    // XOVER over the range ("first-last"); ArticleNumbers then holds the accepted numbers.
    // ReplyState is then ssNothing, or ssCancelled.
    void ReadOverview(const QString& Range);
    // HEAD and BODY of the article, which is stored when both came and the body is not empty;
    // the group's last article number then records it. A store that fails stops the run.
    // ReplyState is then ssBody, or ssCancelled.
    // Each command does nothing once the run is cancelled or the connection has gone (and then
    // leaves ReplyState at ssCancelled). A name or range that cannot be sent raises ENNTPClient.
    void FetchArticle(int Number);

    // ssCancelled ends every wait and stays until the next OpenServer; the job's Cancel sets it.
    TState ReplyState() const { return FReplyState; }
    void SetReplyState(TState state) { FReplyState = state; }
    bool Online() const { return FOnline; }
    QString GroupName() const { return FGroupName; }
    int GroupCount() const { return FGroupCount; }
    int GroupFirst() const { return FGroupFirst; }
    int GroupLast() const { return FGroupLast; }
    int GroupNumber() const { return FGroupNumber; }  // the group's local number; 0 none
    int CurrentArticle() const { return FCurrentArticle; }
    const QByteArrayList& HeaderLines() const { return FHeaderLines; }
    const TArticle& ArticleRec() const { return FArticleRec; }

private:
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
    void HandleHead(const TDocOutput& DocOutput);
    void HandleBody(const TDocOutput& DocOutput);
    void ParseAndStore();
    QByteArray HeaderValue(const QByteArray& name) const;

    bool OpenStore();
    bool StartCommand();
    void WaitForReply(TState reply);
    void MarkReply(TState reply);
    void ReportNoConnection();
    void ConnectionClosed();
    void StoreFailed(const QString& reason);

    TState FReplyState = ssNothing;
    bool FOnline = false;
    bool FGreeted = false;
    QString FGroupName;
    int FGroupCount = 0;
    int FGroupFirst = 0;
    int FGroupLast = 0;
    int FGroupNumber = 0;
    int FCurrentArticle = 0;
    bool FHeadReceived = false;  // the current article's HEAD was answered with 221
    bool FBodyReceived = false;  // and its BODY with 222
    QByteArray FHeaderText;
    QByteArrayList FHeaderLines;
    QByteArray FBodyText;
    TArticle FArticleRec;
    TGroup FGroupRec;
    std::unique_ptr<TMaintenanceServer> FMaintenance;
    std::unique_ptr<TQueryServer> FQuery;
};
