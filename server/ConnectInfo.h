// One newsreader's session with the local server, as its session thread keeps it.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

#include "LineReader.h"
#include "ReaderStore.h"
#include "SessionLimits.h"

class TSessionSocket;

// Thrown through a command when its session must end: the newsreader has gone, or has taken
// nothing of its replies for the idle time, or the server stops. Not a std::exception, so no
// command takes it for a failure of its own.
struct TSessionEnd {
    enum TReason { Closed, Idle, Stopped };
    TReason Reason;
};

class TConnectInfo {
public:
    // Replies are sent when this much waits, or when the commands that have arrived are done:
    // pipelined commands get their replies in few writes, and a long reply goes out while it is
    // still being built, so no reply fills our memory.
    static constexpr qsizetype FlushThreshold = 64 * 1024;

    using TClock = std::chrono::steady_clock;

    TConnectInfo(TSessionSocket& socket, const TSessionLimits& limits);
    ~TConnectInfo();
    TConnectInfo(const TConnectInfo&) = delete;
    TConnectInfo& operator=(const TConnectInfo&) = delete;

    TSessionSocket& Socket;
    const TSessionLimits Limits;
    QString CurrentGroup;    // the group of the last successful GROUP
    int CurrentGroupNo = 0;  // its number in the store; 0 until looked up again after a fault
    int CurrentArticle = 0;  // the current article's number in that group; 0 when invalid
    QByteArray TextBuffer;   // the post being received
    bool ReceivingPost = false;

    TLineReader Input;
    bool PostTooLarge = false;  // the post being received is being dropped
    bool Quitting = false;      // QUIT was answered: close once the reply is out
    bool BlockOpen = false;     // a multi-line reply is under way and still needs its "."

    // The newsreader did something: completed a command, sent post data, or took reply text.
    void Touch() { LastActivity = TClock::now(); }
    TClock::time_point LastActivity = TClock::now();
    TClock::time_point IdleDeadline() const { return LastActivity + Limits.IdleTimeout; }
    // Raises TSessionEnd when the idle time is over, else gives the milliseconds left of it.
    int IdleMillisecondsLeft() const;

    // The session's view of the store, made on first use. During a command all it reads comes
    // from one snapshot of the store.
    TReaderStore& Store();
    // Forgets the view, so the next command opens the store afresh and finds its group again.
    void DropStore();

    // One command's reads of the store, from one snapshot.
    class TCommandScope {
    public:
        explicit TCommandScope(TConnectInfo& session);
        ~TCommandScope();
        TCommandScope(const TCommandScope&) = delete;
        TCommandScope& operator=(const TCommandScope&) = delete;

    private:
        TConnectInfo& FSession;
    };

    // Queues the line for the newsreader, in order; past FlushThreshold what waits is sent at
    // once.
    void SendLine(const QByteArray& line);
    // Reply text can also be written straight into the queue; ReplyGrew then sends it once
    // enough waits.
    QByteArray& ReplyBuffer() { return FOutput; }
    void ReplyGrew();
    // Sends everything queued, waiting while the newsreader takes it. Raises TSessionEnd when
    // the session must end meanwhile.
    void Flush();
    // Queues the line and sends what the connection takes now, without waiting: the last words
    // of a session that ends.
    void SendLastLine(const QByteArray& line);
    qsizetype Backlog() const { return FOutput.size() - FOutputStart; }

private:
    // Sends what the connection takes now; false when it has failed.
    bool SendSome();
    void Forget();

    std::unique_ptr<TReaderStore> FStore;
    bool FInCommand = false;
    QByteArray FOutput;
    qsizetype FOutputStart = 0;
};
