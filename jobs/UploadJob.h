// TUploadJob: sends the posts the local server queued to the upstream server, one POST per
// queue file, oldest first, and deletes each file whose article the server took.
//
// No post is sent twice: a post without an identifier is given one, written back into its file
// before it first goes out, so every later attempt carries the same one; a post that already has
// one is first asked after with STAT, and one the server has is done without being sent again.
// No post is lost: a file is deleted only once the server has the article; a refused or
// unreadable file stays in the queue and the result names it with the server's reply.
//
// The upload window and `parlowen --upload` observe one of these. Run() returns when the run is
// over, running the event loop meanwhile. Nothing here shows a message box.
#pragma once

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "OptionsData.h"
#include "RunEnd.h"
#include "RunState.h"

class TRasDial;
class TTransferLock;
class TUploadClient;

enum TPostOutcome : uint8_t {
    poSent,        // the server took it; the file is gone
    poOnServer,    // the server had it already, from an earlier attempt; the file is gone
    poRefused,     // the server refused it; the file stays in the queue
    poUnreadable,  // the file could not be read or made ready; it stays in the queue
    poNotRemoved,  // the server took it but the file could not be deleted; the next upload finds
                   // the article on the server and does not send it again
};

struct TPostReport {
    QString File;  // the queue file's name, without its directory
    QString Subject;
    QByteArray MessageId;
    TPostOutcome Outcome = poSent;
    QString Reply;  // refused: the server's answer; unreadable or not removed: why
    bool Kept() const { return Outcome == poRefused || Outcome == poUnreadable; }
};

struct TUploadResult : TRunOutcome {
    int Queued = 0;                  // queue files found
    std::vector<TPostReport> Posts;  // one for each queue file dealt with, in order
    int Done() const;                // posts the server now has
    std::vector<TPostReport> KeptPosts() const;
};

class TUploadJob : public QObject {
    Q_OBJECT
public:
    // How long a wait goes on without anything sent or received when the options set no
    // time-out.
    static constexpr int DefaultIdleTimeOut = 30;

    explicit TUploadJob(QObject* owner = nullptr);
    ~TUploadJob() override;

    // With a dial-up connection that is down: brings it up, asking the user; true when it is up.
    // Unset, the entry is dialled without asking anyone.
    std::function<bool()> DialUp;
    // Asked whether a dial-up connection is up; unset, the job keeps one of its own.
    TRasDial* RasDial = nullptr;

    // Runs one upload; returns when it is over.
    void Run();
    // Ends the run at its next step: the post being sent stays queued, as it is deleted only
    // once the server has taken it.
    void Cancel();
    bool Running() const { return FRun.Running; }
    const TUploadResult& Result() const { return FResult; }

    static const QString TimeOutText;

signals:
    void StatusChanged(const QString& text);
    // The queue has been listed: this many posts are to go.
    void QueueListed(int count);
    // Posts dealt with so far, sent or not; reaches the number listed at the end of a whole run.
    void Progress(int position);
    void PostDone(const TPostReport& report);
    void Finished();

protected:
    bool event(QEvent* event) override;

private:
    enum TStep : uint8_t { stPrepare, stAsk, stPost };

    void RunLocked();
    bool ConnectionCheck();
    void Connect();
    void Wait();
    void HandleProtocolChanged(bool sessionOpen);
    void HandleStateChanged(uint8_t state);
    void HandleBanner(const QString& banner);
    void HandleStatReply(const QByteArray& line);
    void SupplyText(QByteArray& text);
    void HandleVerdict(bool failed, const QByteArray& reply);
    void SendNext();
    bool PrepareFile();
    void EndFile(TPostOutcome outcome, const QString& reply);
    void RemoveSent(TPostOutcome outcome);
    void NextFile();
    void Stop(TRunEnd end, const QString& text);

    std::unique_ptr<TUploadClient> FClient;
    std::unique_ptr<TRasDial> FOwnRasDial;
    TOptionsData FOptions;
    TUploadResult FResult;
    QStringList FFiles;  // full paths, in the order they go
    int FIndex = 0;
    TStep FStep = stPrepare;
    TPostReport FCurrent;
    QByteArray FText;           // the current post's text as it goes out
    bool FNotOnServer = false;  // this run's STAT found no article under the current post's id
    int FPosition = 0;
    TRunState FRun;
    bool FGreeted = false;
    bool FDone = false;
};
