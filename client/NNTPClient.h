// TNNTPClient: one NNTP conversation with the user's upstream news server on top of the client
// socket component. It never blocks: each command is written and the reply arrives later, cut
// into pieces (status line, data chunks, end) and handed to the owner through events, in the
// thread that owns the component. The owner waits, where it must, by running the event loop
// until an event has told it the reply is complete.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>

#include "ReplyCutter.h"
#include "SockCtrl.h"
#include "UpstreamAccount.h"

// The session states. The ordinals are kept: owners store and compare them.
enum TState : uint8_t {
    ssNothing = 0,
    ssConnecting = 1,
    ssResolvingHost = 2,
    ssHostResolved = 3,
    ssConnected = 4,
    ssDisconnecting = 5,
    ssDisconnected = 6,
    ssList = 7,
    ssListComplete = 8,
    ssQuiting = 9,
    ssQuit = 10,
    ssTimeOut = 11,
    ssArticle = 12,
    ssHead = 13,
    ssBody = 14,
    ssGroup = 15,
    ssXover = 16,
    ssCancelled = 17,
    ssSend = 18,
    ssStat = 19,
};

enum TProtocolState : uint8_t {
    psWaiting = 0,  // the connection is about to be opened
    psReady = 1,    // the greeting has been read, or the connection has closed
};

// One piece of a reply for the owner, or the article text of a POST from it.
class TDocOutput {
public:
    int Position = 0;                 // POST: bytes of Text already written
    uint8_t Stage = 0;                // 0 status line, 1 data chunk, 2 end of the reply
    TState CommandState = ssNothing;  // the command the piece belongs to
    QByteArray Text;
    bool Failed = false;  // POST: set on the end piece when the article was not taken
};

using TBanner = std::function<void(const QString& sBanner)>;
using TBusy = std::function<void(bool sBusy)>;
using TDataOutput = std::function<void(TDocOutput& DocOutput)>;
using TDataInput = std::function<void(TDocOutput& DocInput)>;
using TStateChanged = std::function<void(TState ssState)>;
using TProtocolChanged = std::function<void(TProtocolState psProtocolState)>;

// A command argument that cannot be sent: it would end the command line early or overflow it.
class ENNTPClient : public std::runtime_error {
public:
    explicit ENNTPClient(const QString& message)
        : std::runtime_error(message.toStdString()), Message(message) {}
    const QString Message;
};

class TNNTPClient : public TCustomClientSocket {
public:
    // A command line, its CR LF included, is at most this long.
    static constexpr int MaxCommandLine = 255;

    explicit TNNTPClient(QObject* owner = nullptr);
    ~TNNTPClient() override;

    // Looks the host up (blank arguments fall back on RemoteHost and RemotePort; both blank does
    // nothing) and opens the connection, trying the host's addresses (IPv6 and IPv4) in the
    // system's order until one answers. Waits, running events, only for the lookup. TimeOut
    // seconds bound the lookup and all the attempts together; a lookup that fails or takes
    // longer is announced as ssTimeOut and no connection is opened. When every address has
    // failed, or the time ran out, that is announced the same way; the steps of an attempt are
    // announced once, however many addresses are tried.
    void Connect(const QString& Host, const QString& Port);
    // Ends the session by closing the connection (ssDisconnected, ssQuit, then psReady); also
    // ends a Connect still waiting for its lookup.
    void Quit();

    // Each command does nothing before the greeting or after the session ended. An argument with
    // a line break, or one that makes the line longer than MaxCommandLine, raises ENNTPClient.
    //
    // HEAD and BODY may be sent while earlier HEAD and BODY replies are still to come: their
    // replies are cut strictly in the order the commands went out, and each piece carries its
    // own command (ssHead or ssBody) as CommandState. Any other command sent meanwhile leaves
    // those outstanding replies to no one: they are read and dropped before its own. Every other
    // command waits for the end of the previous one's reply.
    void List();
    void NewGroups(const QDateTime& Since);
    void Group(const QString& Name);
    void Xover(const QString& Range);
    void Head(const QString& Number);
    void Body(const QString& Number);
    // Also does nothing while OnDataInput is unassigned: the article text comes from there,
    // dot-stuffed. It goes up to its end line (one is added when it has none), every line ended
    // by CR LF whether it had a bare LF or CR LF.
    void Post();
    // Asks whether the server has the article with this identifier; the status line (223 when it
    // has, 430 when not) comes as the piece of stage 0, as GROUP's does.
    void Stat(const QString& MessageId);

    // How the next Connect sets up its session: TLS from the start, or after STARTTLS (with
    // CAPABILITIES before and after it), then AUTHINFO USER/PASS when a user name is set and the
    // connection is encrypted. Without TLS the password goes only when the server asks (480) and
    // the account allows it. A 480 in the middle of a session signs in and sends the command
    // again (not for HEAD and BODY, whose replies are pipelined). The owner hears of the session
    // only once all of it is done: the greeting's banner and psReady come last.
    void SetAccount(const TUpstreamAccount& account) { FAccount = account; }
    // Why the client itself ended the last session or would not open it (TLS, STARTTLS or the
    // sign-in failed), for the user; empty when it did not.
    QString SessionFailure() const { return FSessionFailure; }
    // The failure was the server's certificate, whose fingerprint the user may choose to trust.
    bool CertificateRefused() const { return FCertificateRefused; }
    QString PeerFingerprint() const { return FPeerFingerprint; }
    // The connection is carried by TLS.
    bool Encrypted();

    QString RemoteHost() const { return FRemoteHost; }
    void SetRemoteHost(const QString& host) { FRemoteHost = host; }
    QString RemotePort() const { return FRemotePort; }
    void SetRemotePort(const QString& port) { FRemotePort = port; }
    // Seconds allowed for the host lookup and the connection attempts together; 0 is no limit.
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int seconds) { FTimeOut = seconds < 0 ? 0 : seconds; }
    TState State() const { return FState; }
    QDateTime LastUpdate() const { return FLastUpdate; }
    void SetLastUpdate(const QDateTime& when) { FLastUpdate = when; }

    TBanner OnBanner;
    TBusy OnBusy;  // never raised
    TDataOutput OnDataOutput;
    TStateChanged OnStateChanged;
    TProtocolChanged OnProtocolChanged;
    TDataInput OnDataInput;

protected:
    bool SessionOpen() const { return FSessionOpen; }
    // True while a connection is open or being opened.
    bool ConnectionOpen();
    // True when the last session was ended by Quit rather than by the server or the network.
    bool QuitRequested() const { return FQuitRequested; }
    // Bytes received over the component's life: owners that wait watch it for progress.
    qint64 BytesReceived() const { return FBytesReceived; }
    // Bytes of posted article text written over the component's life, likewise.
    qint64 BytesPosted() const { return FBytesPosted; }
    // The outstanding HEAD and BODY replies are read and dropped, unseen by the owner.
    void DropArticleReplies();
    // While held, HEAD and BODY replies stay unread in the socket (replies dropped aside), so a
    // server far ahead of its owner waits instead of filling the owner's memory.
    void HoldArticleReads(bool hold);

    // While one lives, commands are collected and then leave in one write by Send: one write
    // per command costs more than the rest of a pipelined fetch.
    class TCommandBatch {
    public:
        explicit TCommandBatch(TNNTPClient& client) : FClient(client) {
            FClient.FHoldCommands = true;
        }
        ~TCommandBatch() { FClient.FHoldCommands = false; }
        TCommandBatch(const TCommandBatch&) = delete;
        TCommandBatch& operator=(const TCommandBatch&) = delete;
        void Send() {
            FClient.FHoldCommands = false;
            FClient.WritePending();
        }

    private:
        TNNTPClient& FClient;
    };

private:
    enum TPostPhase : uint8_t { ppNone, ppCommand, ppText, ppDone };
    // What the client is doing on its own before (or, signing in, in the middle of) a session.
    enum TSetup : uint8_t {
        suNone,
        suHandshake,          // TLS from the first byte; the greeting follows
        suCapabilities,       // before STARTTLS
        suStartTls,           // waiting for 382
        suUpgrade,            // the handshake after 382
        suCapabilitiesAgain,  // what the server offers once encrypted
        suUser,               // AUTHINFO USER sent
        suPass,               // AUTHINFO PASS sent
    };

    // Marks a reply handler as running; a notification that comes while it runs (an owner's
    // event handler may run the event loop) is read once the handler is done.
    class TGuard;

    void SetState(TState state, bool announce);
    void RaiseStateChanged(TState state);
    void RaiseProtocolChanged(TProtocolState state);
    void RaiseDataOutput(uint8_t stage, const QByteArray& text);
    void RaiseDataInput();

    void HandleInfo(int icode);
    void HandleConnect(TSocketBase* socket);
    void HandleDisconnect();
    void HandleTimeOut();
    void HandleRead();
    void HandleWrite();
    void HandleAsyncComplete(const tAsyncInfo& info);
    void TimerFired();
    // Opens the connection to the next address on the list; raises what Open raises. The owner
    // hears of the lookup and attempt steps (siLookup, siConnect) once per Connect.
    void OpenNextAddress();
    // The attempts are over, one way or the other.
    void EndAttempts();
    // The time-out ran out with an attempt under way: announced and given up as the socket
    // layer's own time-out is.
    void TimeOutAttempt();

    void ReadGreeting();
    void BeginTls();
    void ReadSetup();
    bool TakeSetupReply(QByteArray& reply);
    void SendSetup(TSetup step, const QByteArray& line);
    void StartAuthentication();
    void AuthenticationDone();
    // A 480 to a command the client can repeat: signs in and repeats it. False when the owner
    // is to get the reply as it is.
    bool SignInAsked(const QByteArray& statusLine);
    void OpenSession();
    void FailSetup(const QString& text);
    void ReadMultiLine(TReplyCutter& cutter, bool& guard, TState family, bool allAvailable);
    void ReadArticleReplies();
    bool FillInput();
    void QueueArticleCommand(TState command);
    void ReadStatusReply();
    void ReadPost();
    void Drain();
    QByteArray ReadChunk(int limit = 0);
    void Discard();
    void ReadLater();
    void CloseConnection();
    void EndSession();

    QByteArray CommandLine(const char* command, const QString& argument) const;
    void SendCommand(const QByteArray& line);
    void SendArticle();
    void WritePending();

    QString FRemoteHost;
    QString FRemotePort;
    int FTimeOut = 0;
    TState FState = ssNothing;
    QDateTime FLastUpdate;

    TDocOutput FDocOutput;
    TDocOutput FDocInput;
    QTimer FTimer;  // the time-out of the lookup and the connection attempts
    bool FTimedOut = false;
    bool FHostResolved = false;
    int FLookupHandle = 0;
    QStringList FAddresses;     // the host's addresses not tried yet
    bool FAttempting = false;   // connection attempts are under way, FTimer bounding them
    bool FLookupTold = false;   // siLookup reached the owner in this Connect
    bool FConnectTold = false;  // siConnect, likewise
    bool FSessionOpen = false;
    bool FQuitRequested = false;
    bool FOpening = false;  // inside Open: its own failure reports a time-out there
    qint64 FBytesReceived = 0;
    qint64 FBytesPosted = 0;

    TStatusLineReader FGreeting;
    TReplyCutter FListReply;
    TReplyCutter FXoverReply;
    TReplyCutter FArticleReply;        // the first outstanding HEAD or BODY reply
    std::deque<TState> FArticleQueue;  // ssHead or ssBody for each reply the owner waits for
    int FDroppedReplies = 0;           // replies before those that no one waits for any more
    QByteArray FInput;                 // received and not yet cut into replies, from FInputPos on
    qsizetype FInputPos = 0;
    TStatusLineReader FGroupReply;  // GROUP's and STAT's
    TStatusLineReader FPostReply;
    TPostPhase FPostPhase = ppNone;
    bool FListGuard = false;
    bool FXoverGuard = false;
    bool FArticleGuard = false;
    bool FGroupGuard = false;
    bool FPostGuard = false;
    bool FReadAgain = false;
    QByteArray FPendingCommand;  // the part of a command line the socket has not taken yet
    bool FHoldCommands = false;  // a TCommandBatch collects them
    bool FArticleReadsHeld = false;

    TUpstreamAccount FAccount;
    QString FConnectHost;  // as the user gave it: the certificate must be for this name
    TSetup FSetup = suNone;
    QByteArray FSetupInput;
    QByteArray FGreetingLine;
    bool FSignedIn = false;
    std::function<void()> FRepeat;  // sends the current command again
    QString FSessionFailure;
    bool FCertificateRefused = false;
    QString FPeerFingerprint;
};
