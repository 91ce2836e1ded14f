// One newsreader's session with the local server.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>

#include "LineReader.h"
#include "QueryServer.h"
#include "SessionLimits.h"

class TSocketBase;

class TConnectInfo {
public:
    // Replies waiting beyond this stop the session's commands until the newsreader catches up,
    // so a reader that sends many commands and reads slowly cannot fill our memory.
    static constexpr qsizetype MaxBacklog = 1 << 20;
    static constexpr qsizetype FlushThreshold = 64 * 1024;

    using TClock = std::chrono::steady_clock;

    explicit TConnectInfo(TSocketBase* socket, qsizetype maxPost = TSessionLimits::DefaultMaxPost)
        : Socket(socket), MaxPost(maxPost) {}

    TSocketBase* const Socket;
    const qsizetype MaxPost;
    QString CurrentGroup;    // the group of the last successful GROUP
    int CurrentArticle = 0;  // the current article's number in that group; 0 when invalid
    QByteArray TextBuffer;   // the post being received, or the last article sent
    int32_t BytesSent = 0;   // bytes of the last article text handed to the connection
    bool ReceivingPost = false;

    TLineReader Input;
    bool PostTooLarge = false;  // the post being received is being dropped
    bool Quitting = false;      // QUIT was answered: close once the reply is out
    bool BlockOpen = false;     // a multi-line reply is under way and still needs its "."

    // The newsreader did something: completed a command, sent post data, or took reply text.
    void Touch() { LastActivity = TClock::now(); }
    TClock::time_point LastActivity = TClock::now();

    // The session's view of the store, with the current group selected; made on first use.
    TQueryServer& Store();
    // Forgets the view, so the next command opens the store afresh.
    void DropStore() { FStore.reset(); }

    // Queues bytes for the newsreader; Flush sends what the connection takes now, and the rest
    // goes out, in order, as the connection becomes writable. Nothing is sent once it has closed.
    void Send(const QByteArray& bytes);
    void SendLine(const QByteArray& line) { Send(line + "\r\n"); }
    // Sends what waits; true when nothing is left.
    bool Flush();
    qsizetype Backlog() const { return FOutput.size() - FOutputStart; }

private:
    std::unique_ptr<TQueryServer> FStore;
    QByteArray FOutput;
    qsizetype FOutputStart = 0;
};
