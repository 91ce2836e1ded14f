#include "NNTPClient.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <algorithm>
#include <exception>
#include <utility>

#include "TlsSession.h"

namespace {

// The greeting is read in pieces of at most this size.
constexpr int GreetingBuffer = 4096;
// What is drained after Quit per notice.
constexpr int DrainBuffer = 4097;
// The lookup timer's longest interval, well inside an int of milliseconds.
constexpr int MaxTimeOutSeconds = 2'000'000;
// HEAD and BODY replies are read in pieces of this size, below the size from which the C
// library maps every allocation afresh.
constexpr int ArticleReadSize = 64 * 1024;
// Reads of HEAD and BODY replies per read notice; then the other events get their turn.
constexpr int ArticleReadsAtOnce = 16;

const QByteArray EndLine = QByteArrayLiteral("\r\n.\r\n");

// A capability list is longer than a status line, but never this long.
constexpr qsizetype MaxSetupReply = 64 * 1024;

// The reply as the user reads it in a message: its first line, without the line end.
QString ReplyText(const QByteArray& reply) {
    const qsizetype end = reply.indexOf('\n');
    return QString::fromUtf8(end < 0 ? reply : reply.left(end)).trimmed();
}

// Whether a CAPABILITIES reply names the capability (its lines after the status line).
bool HasCapability(const QByteArray& reply, const QByteArray& name) {
    const QList<QByteArray> lines = reply.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().split(' ').value(0).toUpper() == name) {
            return true;
        }
    }
    return false;
}

// Many servers write a reply's status line and its data apart, with Nagle's algorithm on: the
// data leaves only once the status line is acknowledged, and a delayed acknowledgement from us
// would hold every reply back by its full delay. Linux keeps quick acknowledgements on only for
// a while, so they are asked for again after every read.
void AcknowledgeAtOnce(int handle) {
#ifdef TCP_QUICKACK
    const int on = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    (void)handle;
#endif
}

// Commands sent one after another, as pipelined HEAD and BODY are, leave at once rather than
// wait for the acknowledgement of the one before.
void SendAtOnce(int handle) {
    const int on = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The banner as owners show it: up to a NUL, without surrounding blanks and line ends.
QString BannerText(const QByteArray& line) {
    const qsizetype nul = line.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? line : line.left(nul)).trimmed();
}

// The article text as the server must get it: every line ended by CR LF, however it came (the
// local server takes lines ended by a bare LF and queues them as they are), and ended by the
// line ".", and nothing after it, as whatever followed would be taken for commands. The text is
// dot-stuffed already, as it came from the newsreader: no line gains or loses a dot here.
void CompleteArticle(QByteArray& text) {
    QByteArray sent;
    sent.reserve(text.size() + text.count('\n') + 5);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype newline = text.indexOf('\n', start);
        qsizetype length = (newline < 0 ? text.size() : newline) - start;
        if (newline >= 0 && length > 0 && text[newline - 1] == '\r') {
            --length;
        }
        sent.append(text.constData() + start, length).append("\r\n");
        if (length == 1 && text[start] == '.') {
            text = std::move(sent);  // the end line, with or without its line end
            return;
        }
        if (newline < 0) {
            break;
        }
        start = newline + 1;
    }
    sent += ".\r\n";
    text = std::move(sent);
}

}  // namespace

// ---- TGuard ---------------------------------------------------------------------------------

class TNNTPClient::TGuard {
public:
    TGuard(TNNTPClient& client, bool& flag) : FClient(client), FFlag(flag) { FFlag = true; }
    ~TGuard() {
        FFlag = false;
        if (FClient.FReadAgain) {
            // A notice came while this handler ran and was not read; its data is still waiting.
            FClient.FReadAgain = false;
            FClient.ReadLater();
        }
    }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

private:
    TNNTPClient& FClient;
    bool& FFlag;
};

// ---- TNNTPClient ----------------------------------------------------------------------------

TNNTPClient::TNNTPClient(QObject* owner) : TCustomClientSocket(owner) {
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { TimerFired(); });
    OnInfo = [this](TSockCtrl*, int icode, TSocketBase*) { HandleInfo(icode); };
    OnDisconnect = [this](TSockCtrl*, TSocketBase* socket) {
        if (socket == Socket()) {
            HandleDisconnect();
        }
    };
    OnRead = [this](TSockCtrl*, TSocketBase* socket) {
        if (socket == Socket()) {
            HandleRead();
        }
    };
    OnWrite = [this](TSockCtrl*, TSocketBase* socket) {
        if (socket == Socket()) {
            HandleWrite();
        }
    };
    OnAsyncComplete = [this](TSockCtrl*, const tAsyncInfo& info) { HandleAsyncComplete(info); };
    OnConnect = [this](TSockCtrl*, TSocketBase* socket) { HandleConnect(socket); };
    OnTimeOut = [this](TSockCtrl*, TSocketBase*) { HandleTimeOut(); };
}

TNNTPClient::~TNNTPClient() {
    // The owner is being taken apart around us: nothing is raised any more. The connection
    // itself is closed with the socket.
    BeginDestroy();
    OnBanner = nullptr;
    OnBusy = nullptr;
    OnDataOutput = nullptr;
    OnStateChanged = nullptr;
    OnProtocolChanged = nullptr;
    OnDataInput = nullptr;
    FTimer.stop();
    if (FLookupHandle != 0) {
        CancelAsyncRequest(FLookupHandle);
    }
}

bool TNNTPClient::ConnectionOpen() {
    return Socket()->Handle() != -1;
}

// ---- Connecting and closing -----------------------------------------------------------------

void TNNTPClient::Connect(const QString& Host, const QString& Port) {
    FQuitRequested = false;  // a Quit of an earlier session says nothing about this one
    const QString host = Host.trimmed().isEmpty() ? FRemoteHost.trimmed() : Host.trimmed();
    const QString port = Port.trimmed().isEmpty() ? FRemotePort.trimmed() : Port.trimmed();
    if (host.isEmpty() || port.isEmpty()) {
        return;
    }
    FTimedOut = false;
    FHostResolved = false;
    FAddresses.clear();
    FAttempting = false;
    FLookupTold = false;
    FConnectTold = false;
    FGreeting.Start();
    FArticleQueue.clear();
    FDroppedReplies = 0;
    FArticleReadsHeld = false;
    FInput.clear();
    FInputPos = 0;
    FConnectHost = host;
    FSetup = suNone;
    FSetupInput.clear();
    FSignedIn = false;
    FRepeat = nullptr;
    FSessionFailure.clear();
    FCertificateRefused = false;
    FPeerFingerprint.clear();
    SetAddress(host);

    FLookupHandle = AsyncGetHostByName(host);
    if (FTimeOut > 0) {
        // One time-out for the lookup and every connection attempt after it together.
        FTimer.start(std::min(FTimeOut, MaxTimeOutSeconds) * 1000);
    }
    while (!FTimedOut && !FHostResolved && FState != ssQuiting) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!FHostResolved) {
        CancelAsyncRequest(FLookupHandle);  // a late answer must not start anything
    }
    FLookupHandle = 0;

    if (FQuitRequested || FState == ssQuiting) {
        FTimer.stop();
        return;  // Quit is no time-out: the owner asked for it
    }
    if (!FTimedOut) {
        SetPort(port);  // may wait for the port's service name meanwhile
    }
    if (FTimedOut || FQuitRequested) {
        FTimer.stop();
        if (!FQuitRequested) {
            RaiseStateChanged(ssTimeOut);
        }
        return;
    }
    SetOperationTimeOut(0);  // FTimer bounds the attempts, all of them together
    RaiseProtocolChanged(psWaiting);
    FAttempting = true;
    // An address that cannot even be tried (IPv6 switched off, no route) gives way to the next;
    // when none can, the last one's failure is raised, as a single address's always was.
    std::exception_ptr failure;
    for (;;) {
        try {
            OpenNextAddress();
            failure = nullptr;
            break;
        } catch (const ESockError&) {
            failure = std::current_exception();
        }
        if (FAddresses.isEmpty() || FTimedOut || FQuitRequested) {
            break;
        }
    }
    if (failure) {
        EndAttempts();
        std::rethrow_exception(failure);
    }
    if (FTimedOut) {
        TimeOutAttempt();  // the time-out ran out while Open waited
    }
}

void TNNTPClient::OpenNextAddress() {
    SetAddress(FAddresses.takeFirst());
    FOpening = true;
    const auto opened = qScopeGuard([this] { FOpening = false; });
    Open();
}

void TNNTPClient::EndAttempts() {
    FAttempting = false;
    FAddresses.clear();
    FTimer.stop();
    SetOperationTimeOut(FTimeOut);
}

void TNNTPClient::TimeOutAttempt() {
    EndAttempts();
    if (FQuitRequested || Connected()) {
        return;  // nothing is left to time out
    }
    if (!ConnectionOpen()) {
        FState = ssDisconnected;
        RaiseStateChanged(ssTimeOut);
        return;
    }
    // What the socket layer's own time-out does: code 8, then the attempt is given up.
    Socket()->DoInfo(siTimeOut);
    Socket()->DoTimeOut();
}

void TNNTPClient::Quit() {
    FTimedOut = true;  // ends a Connect still waiting for its lookup
    FQuitRequested = true;
    if (!ConnectionOpen()) {
        FSessionOpen = false;
        return;
    }
    // Also a connection still waiting for its greeting: left open it could never be reused.
    SetState(ssQuiting, false);
    CloseConnection();
}

void TNNTPClient::CloseConnection() {
    Close();  // reports siClosed, which ends the session
}

void TNNTPClient::EndSession() {
    FSessionOpen = false;
    FSetup = suNone;
    FSetupInput.clear();
    FRepeat = nullptr;
    FArticleQueue.clear();  // no reply can come any more
    FDroppedReplies = 0;
    FArticleReadsHeld = false;
    FInput.clear();
    FInputPos = 0;
    SetState(ssQuit, true);
    RaiseProtocolChanged(psReady);
}

void TNNTPClient::TimerFired() {
    FTimer.stop();
    FTimedOut = true;  // ends the lookup's wait
    if (FAttempting && !FOpening) {
        TimeOutAttempt();  // inside Open, whoever called it does this once it returns
    }
}

void TNNTPClient::HandleAsyncComplete(const tAsyncInfo& info) {
    if (FLookupHandle == 0 || info.Handle != FLookupHandle) {
        return;
    }
    if (info.Error == 0 && !info.HostEntry.Addresses.isEmpty()) {
        FAddresses = info.HostEntry.Addresses;  // tried in this order; the timer runs on
        FHostResolved = true;
    } else {
        FTimer.stop();
        FTimedOut = true;  // a failed lookup is reported like a time-out
    }
}

void TNNTPClient::HandleInfo(int icode) {
    switch (icode) {
        case siLookup:
            if (!std::exchange(FLookupTold, true)) {  // else told at the first address
                SetState(ssResolvingHost, true);
            }
            return;
        case siConnect:
            if (!std::exchange(FConnectTold, true)) {
                RaiseStateChanged(ssHostResolved);
                SetState(ssConnecting, true);
            }
            return;
        case siConnected:
            SendAtOnce(Socket()->Handle());
            SetState(ssConnected, true);
            return;
        case siClosed:
            FSessionOpen = false;
            SetState(ssDisconnected, true);
            EndSession();
            return;
        case siTimeOut:
            SetState(ssTimeOut, true);
            return;
        case siTlsReady:
            if (FSetup == suHandshake) {
                FSetup = suNone;  // the greeting comes through the session now
            } else if (FSetup == suUpgrade) {
                // What the server offered before may change with encryption (RFC 4642).
                SendSetup(suCapabilitiesAgain, "CAPABILITIES\r\n");
            }
            return;
        case siTlsFailed: {
            const TTlsSession* tls = Socket()->Tls();
            FCertificateRefused = tls->CertificateRefused();
            FPeerFingerprint = tls->PeerFingerprint();
            FailSetup(tls->FailureText());
            return;
        }
        default:
            return;
    }
}

void TNNTPClient::HandleConnect(TSocketBase* socket) {
    if (socket->LastError() == 0) {
        EndAttempts();
        if (FAccount.TlsMode == TTlsMode::Tls) {
            FSetup = suHandshake;
            BeginTls();
        }
        return;
    }
    // Refused or unreachable: the host's next address, within what is left of the time-out. The
    // socket layer has already let the attempt go.
    while (FAttempting && !FAddresses.isEmpty() && !FTimedOut && !FQuitRequested) {
        try {
            OpenNextAddress();
        } catch (const ESockError&) {
            continue;
        }
        if (FTimedOut) {
            TimeOutAttempt();
        }
        return;
    }
    // Like a failed lookup, the owner hears that no connection came.
    EndAttempts();
    FState = ssDisconnected;
    RaiseStateChanged(ssTimeOut);
}

void TNNTPClient::HandleDisconnect() {
    CloseConnection();
}

void TNNTPClient::HandleTimeOut() {
    // The attempt that ran out of time is given up, so the next Connect can open afresh.
    if (!FOpening && ConnectionOpen() && !Connected()) {
        CloseConnection();
    }
}

// ---- Reading --------------------------------------------------------------------------------

void TNNTPClient::HandleRead() {
    if (!ConnectionOpen()) {
        return;
    }
    try {
        if (FSetup != suNone && FState != ssQuiting) {
            ReadSetup();
            return;
        }
        if (FDroppedReplies > 0 && FState != ssQuiting) {
            // Replies no one waits for come before the reply of the command sent since.
            ReadArticleReplies();
            if (FDroppedReplies > 0 || !ConnectionOpen()) {
                return;
            }
        }
        switch (FState) {
            case ssConnected:
                ReadGreeting();
                return;
            case ssList:
                ReadMultiLine(FListReply, FListGuard, ssList, true);
                return;
            case ssQuiting:
                Drain();
                return;
            case ssArticle:
            case ssHead:
            case ssBody:
                ReadArticleReplies();
                return;
            case ssGroup:
            case ssStat:
                ReadStatusReply();
                return;
            case ssXover:
                ReadMultiLine(FXoverReply, FXoverGuard, ssXover, false);
                return;
            case ssSend:
                ReadPost();
                return;
            default:
                // No reply is expected; left unread, the data would hold back every later notice.
                Discard();
                return;
        }
    } catch (const ESockError&) {
        CloseConnection();  // a receive that fails means the connection is gone
    }
}

QByteArray TNNTPClient::ReadChunk(int limit) {
    // What the HEAD and BODY replies before left over comes first; the socket is read all the
    // same, as only a receive lets its next read notice through.
    QByteArray carried;
    if (FInputPos < FInput.size()) {
        carried = FInput.mid(FInputPos);
    }
    FInput.clear();
    FInputPos = 0;
    TSocketBase* const socket = Socket();
    if (socket->Handle() == -1) {
        return carried;
    }
    int available = socket->BytesAvailable();
    if (limit > 0) {
        available = std::min(available, limit);
    }
    if (available <= 0) {
        return carried;
    }
    QByteArray chunk(available, Qt::Uninitialized);
    const int got = socket->RecvBuf(chunk.data(), available);
    chunk.truncate(got);
    FBytesReceived += got;
    if (got > 0) {
        AcknowledgeAtOnce(socket->Handle());
    }
    return carried.isEmpty() ? chunk : carried + chunk;
}

bool TNNTPClient::FillInput() {
    TSocketBase* const socket = Socket();
    if (socket->Handle() == -1) {
        return false;
    }
    FInput.resize(ArticleReadSize);  // the buffer is kept from read to read
    const int got = socket->RecvBuf(FInput.data(), ArticleReadSize);
    FInput.truncate(got);
    FInputPos = 0;
    if (got <= 0) {
        return false;
    }
    FBytesReceived += got;
    AcknowledgeAtOnce(socket->Handle());
    return true;
}

void TNNTPClient::ReadLater() {
    QMetaObject::invokeMethod(
        this, [this] { HandleRead(); }, Qt::QueuedConnection);
}

void TNNTPClient::ReadGreeting() {
    const QByteArray chunk = ReadChunk(GreetingBuffer);
    if (chunk.isEmpty() || FSessionOpen) {
        return;
    }
    QByteArray line;
    if (!FGreeting.Feed(chunk, line)) {
        return;  // the rest of the greeting is on its way
    }
    FGreetingLine = line;
    if (IsSuccessStatus(line)) {
        if (FAccount.TlsMode == TTlsMode::StartTls && !Encrypted()) {
            SendSetup(suCapabilities, "CAPABILITIES\r\n");
            return;
        }
        if (!FAccount.UserName.isEmpty() && Encrypted()) {
            StartAuthentication();
            return;
        }
    }
    OpenSession();
}

void TNNTPClient::OpenSession() {
    FSetup = suNone;
    FSessionOpen = true;
    RaiseProtocolChanged(psReady);
    if (OnBanner) {
        const TBanner call = OnBanner;
        call(BannerText(FGreetingLine));
    }
}

// ---- TLS and signing in ---------------------------------------------------------------------

bool TNNTPClient::Encrypted() {
    const TTlsSession* tls = Socket()->Tls();
    return tls != nullptr && tls->Established();
}

void TNNTPClient::BeginTls() {
    try {
        Socket()->StartTls(FConnectHost, NormalisedFingerprint(FAccount.AcceptedFingerprint));
    } catch (const std::exception& e) {
        FailSetup(QString::fromStdString(e.what()));
    }
}

void TNNTPClient::SendSetup(TSetup step, const QByteArray& line) {
    FSetup = step;
    FSetupInput.clear();
    SendCommand(line);
}

bool TNNTPClient::TakeSetupReply(QByteArray& reply) {
    const qsizetype lineEnd = FSetupInput.indexOf('\n');
    if (lineEnd < 0) {
        if (FSetupInput.size() > MaxSetupReply) {
            reply = FSetupInput;  // no line end ever: taken as it is, and refused
            FSetupInput.clear();
            return true;
        }
        return false;
    }
    qsizetype end = lineEnd + 1;
    const bool list = (FSetup == suCapabilities || FSetup == suCapabilitiesAgain) &&
                      FSetupInput.startsWith("101");
    if (list) {
        // From the status line's own end: an empty list ends right after it.
        const qsizetype listEnd = FSetupInput.indexOf(EndLine, std::max<qsizetype>(0, lineEnd - 1));
        if (listEnd < 0) {
            if (FSetupInput.size() > MaxSetupReply) {
                FailSetup(
                    QStringLiteral("%1 sent a capability list without end.").arg(FConnectHost));
            }
            return false;
        }
        end = listEnd + EndLine.size();
    }
    reply = FSetupInput.left(end);
    FSetupInput.clear();  // nothing may follow: the server waits for our next command
    return true;
}

void TNNTPClient::ReadSetup() {
    if (FSetup == suHandshake || FSetup == suUpgrade) {
        return;  // the socket layer reads for the handshake
    }
    FSetupInput += ReadChunk();
    QByteArray reply;
    if (!TakeSetupReply(reply)) {
        return;
    }
    const QByteArray code = reply.left(3);
    switch (FSetup) {
        case suCapabilities:
            if (code == "101" && !HasCapability(reply, "STARTTLS")) {
                FailSetup(QStringLiteral("%1 does not offer STARTTLS. Choose TLS (usually on port "
                                         "563) or no encryption.")
                              .arg(FConnectHost));
                return;
            }
            // A server without CAPABILITIES may still know STARTTLS: its answer tells.
            SendSetup(suStartTls, "STARTTLS\r\n");
            return;
        case suStartTls:
            if (code != "382") {
                FailSetup(QStringLiteral("%1 refused STARTTLS. It answered: %2")
                              .arg(FConnectHost, ReplyText(reply)));
                return;
            }
            FSetup = suUpgrade;
            BeginTls();
            return;
        case suCapabilitiesAgain:
            if (!FAccount.UserName.isEmpty()) {
                StartAuthentication();
            } else {
                OpenSession();
            }
            return;
        case suUser:
            if (code == "381") {
                try {
                    SendSetup(suPass, CommandLine("AUTHINFO PASS", FAccount.Password));
                } catch (const ENNTPClient&) {
                    // Never the text itself: it is the password.
                    FailSetup(
                        QStringLiteral("The password cannot be sent: it holds a line break "
                                       "or is too long."));
                }
                return;
            }
            [[fallthrough]];
        case suPass:
            if (code == "281") {
                AuthenticationDone();
                return;
            }
            FailSetup(QStringLiteral("%1 refused the user name or password. It answered: %2")
                          .arg(FConnectHost, ReplyText(reply)));
            return;
        case suNone:
        case suHandshake:
        case suUpgrade:
            return;
    }
}

void TNNTPClient::StartAuthentication() {
    if (!Encrypted() && !FAccount.AllowPlainPassword) {
        FailSetup(QStringLiteral("%1 asks for a user name and password, and the connection is "
                                 "not encrypted. Choose TLS or STARTTLS, or allow the password "
                                 "over an unencrypted connection.")
                      .arg(FConnectHost));
        return;
    }
    try {
        SendSetup(suUser, CommandLine("AUTHINFO USER", FAccount.UserName));
    } catch (const ENNTPClient& e) {
        FailSetup(e.Message);
    }
}

void TNNTPClient::AuthenticationDone() {
    FSignedIn = true;
    FSetup = suNone;
    if (!FSessionOpen) {
        OpenSession();
        return;
    }
    const std::function<void()> repeat = std::move(FRepeat);
    FRepeat = nullptr;
    if (repeat) {
        repeat();
    }
}

bool TNNTPClient::SignInAsked(const QByteArray& statusLine) {
    if (!statusLine.startsWith("480") || !FRepeat || FSignedIn || FSetup != suNone) {
        return false;
    }
    if (FAccount.UserName.isEmpty()) {
        FailSetup(QStringLiteral("%1 asks for a user name and password, and none is set. It "
                                 "answered: %2")
                      .arg(FConnectHost, ReplyText(statusLine)));
        return true;
    }
    StartAuthentication();
    return true;
}

void TNNTPClient::FailSetup(const QString& text) {
    FSessionFailure = text;
    FSetup = suNone;
    FRepeat = nullptr;
    SetState(ssQuiting, false);  // what still arrives is drained, not taken for a reply
    CloseConnection();
}

void TNNTPClient::ReadMultiLine(TReplyCutter& cutter, bool& guard, TState family,
                                bool allAvailable) {
    if (guard) {
        FReadAgain = true;
        return;
    }
    const TGuard running(*this, guard);
    const TState state = FState;
    do {
        const QByteArray chunk = ReadChunk();
        if (chunk.isEmpty()) {
            return;
        }
        std::vector<TReplyPiece> pieces;
        cutter.Feed(chunk, pieces);
        for (const TReplyPiece& piece : pieces) {
            if (piece.Stage == 0 && SignInAsked(piece.Text)) {
                return;  // the command goes again once signed in
            }
            if (family != ssNothing && piece.Stage == 0) {
                FDocOutput.CommandState = family;
            }
            RaiseDataOutput(piece.Stage, piece.Text);
        }
        // The owner may have sent the next command meanwhile; its reply is not ours to read.
    } while (allAvailable && FState == state && !cutter.Done() && ConnectionOpen() &&
             Socket()->BytesAvailable() > 0);
}

void TNNTPClient::ReadArticleReplies() {
    if (FArticleGuard) {
        FReadAgain = true;
        return;
    }
    const TGuard running(*this, FArticleGuard);
    std::vector<TReplyPiece> pieces;
    int reads = 0;
    for (;;) {
        const bool reading = FState == ssArticle || FState == ssHead || FState == ssBody;
        if (FDroppedReplies == 0 && (!reading || FArticleQueue.empty())) {
            if (reading) {
                // Bytes no command asked for: nothing is waiting for them.
                FInput.clear();
                FInputPos = 0;
                Discard();
            } else if (FInputPos < FInput.size()) {
                ReadLater();  // the reply of the command sent since has begun
            }
            return;
        }
        if (FInputPos >= FInput.size()) {
            if (FArticleReadsHeld && FDroppedReplies == 0) {
                return;  // HoldArticleReads(false) reads on
            }
            if (reads == ArticleReadsAtOnce) {
                ReadLater();
                return;
            }
            ++reads;
            if (!FillInput()) {
                return;
            }
        }
        const bool dropped = FDroppedReplies > 0;
        const TState command = dropped ? ssNothing : FArticleQueue.front();
        pieces.clear();
        FInputPos += FArticleReply.Feed(QByteArrayView(FInput).sliced(FInputPos), pieces);
        if (FArticleReply.Done()) {
            // Taken off before the end piece is raised, so the owner may send again from it.
            if (dropped) {
                --FDroppedReplies;
            } else {
                FArticleQueue.pop_front();
            }
            FArticleReply.Start();
        }
        if (dropped) {
            continue;
        }
        for (const TReplyPiece& piece : pieces) {
            FDocOutput.CommandState = command;
            RaiseDataOutput(piece.Stage, piece.Text);
            if (!ConnectionOpen()) {
                return;  // the owner quit
            }
        }
    }
}

void TNNTPClient::ReadStatusReply() {
    if (FGroupGuard) {
        FReadAgain = true;
        return;
    }
    const TGuard running(*this, FGroupGuard);
    const QByteArray chunk = ReadChunk();
    QByteArray line;
    if (chunk.isEmpty() || !FGroupReply.Feed(chunk, line) || SignInAsked(line)) {
        return;
    }
    RaiseDataOutput(0, line);
    RaiseDataOutput(2, {});
}

void TNNTPClient::ReadPost() {
    if (FPostGuard) {
        FReadAgain = true;
        return;
    }
    const TGuard running(*this, FPostGuard);
    const QByteArray chunk = ReadChunk();
    QByteArray line;
    if (chunk.isEmpty() || !FPostReply.Feed(chunk, line)) {
        return;
    }
    const QByteArray code = line.left(3);
    if (FPostPhase == ppCommand && SignInAsked(line)) {
        return;
    }
    if (FPostPhase == ppCommand && code == "340") {
        FPostPhase = ppText;
        FDocInput.CommandState = ssSend;
        FDocInput.Stage = 0;
        FDocInput.Failed = false;
        FDocInput.Position = 0;
        FDocInput.Text.clear();  // never the previous article's text again
        RaiseDataInput();
        if (FDocInput.Text.isEmpty()) {
            FPostPhase = ppDone;
            FDocInput.Stage = 2;
            FDocInput.Failed = true;
            RaiseDataInput();
            // The server now waits for an article there is none of, and nothing can be sent
            // that tells it to give up; the session ends rather than go out of step with it.
            Quit();
            return;
        }
        CompleteArticle(FDocInput.Text);
        FDocInput.Position = 0;
        FPostReply.Start();  // the verdict follows the text
        SendArticle();
        return;
    }
    // The verdict only counts once the text has been sent.
    const bool posted = FPostPhase == ppText && code == "240";
    FPostPhase = ppDone;
    FDocInput.Stage = 2;
    FDocInput.Failed = !posted;
    if (!posted) {
        FDocInput.Text = line;
    }
    RaiseDataInput();
}

void TNNTPClient::Drain() {
    FSessionOpen = false;
    ReadChunk(DrainBuffer);
}

void TNNTPClient::Discard() {
    ReadChunk();
}

// ---- Writing --------------------------------------------------------------------------------

void TNNTPClient::HandleWrite() {
    try {
        WritePending();
        if (FState == ssSend && FPostPhase == ppText && FPendingCommand.isEmpty()) {
            SendArticle();
        }
    } catch (const ESockError&) {
        CloseConnection();
    }
}

QByteArray TNNTPClient::CommandLine(const char* command, const QString& argument) const {
    const QByteArray bytes = argument.toUtf8();
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0')) {
        // It would end the command early and make the rest a command of its own.
        throw ENNTPClient(QStringLiteral("The argument of %1 must not contain a line break: %2")
                              .arg(QLatin1String(command), argument));
    }
    const QByteArray line = QByteArray(command) + ' ' + bytes + "\r\n";
    if (line.size() > MaxCommandLine) {
        // Cut short it would lose its line end, and the server would wait for it for ever.
        throw ENNTPClient(QStringLiteral("The %1 command is longer than %2 characters: %3")
                              .arg(QLatin1String(command))
                              .arg(MaxCommandLine)
                              .arg(argument));
    }
    return line;
}

void TNNTPClient::SendCommand(const QByteArray& line) {
    FPendingCommand += line;
    if (!FHoldCommands) {
        WritePending();
    }
}

void TNNTPClient::WritePending() {
    if (FPendingCommand.isEmpty() || !Connected()) {
        return;
    }
    const int taken =
        SendBuf(FPendingCommand.constData(), static_cast<int>(FPendingCommand.size()));
    FPendingCommand.remove(0, taken);  // the rest follows from the writable notice
}

void TNNTPClient::SendArticle() {
    const int remaining = static_cast<int>(FDocInput.Text.size()) - FDocInput.Position;
    if (remaining <= 0 || !Connected()) {
        return;
    }
    const int taken = SendBuf(FDocInput.Text.constData() + FDocInput.Position, remaining);
    FDocInput.Position += taken;
    FBytesPosted += taken;
}

// ---- Commands -------------------------------------------------------------------------------

void TNNTPClient::QueueArticleCommand(TState command) {
    if (FArticleQueue.empty() && FDroppedReplies == 0) {
        FArticleReply.Start();  // else it is in the middle of an earlier reply
    }
    FArticleQueue.push_back(command);
}

void TNNTPClient::DropArticleReplies() {
    FDroppedReplies += static_cast<int>(FArticleQueue.size());
    FArticleQueue.clear();
}

void TNNTPClient::HoldArticleReads(bool hold) {
    if (FArticleReadsHeld && !hold) {
        ReadLater();  // no read notice comes for what waited meanwhile
    }
    FArticleReadsHeld = hold;
}

void TNNTPClient::List() {
    FRepeat = [=, this] { List(); };
    if (!FSessionOpen) {
        return;
    }
    DropArticleReplies();
    FListReply.Start();
    FListGuard = false;
    SetState(ssList, false);
    SendCommand("LIST\r\n");
}

void TNNTPClient::NewGroups(const QDateTime& Since) {
    FRepeat = [=, this] { NewGroups(Since); };
    if (!FSessionOpen) {
        return;
    }
    const QByteArray line =
        CommandLine("NEWGROUPS", Since.toString(QStringLiteral("yyMMdd hhmmss")));
    DropArticleReplies();
    FListReply.Start();
    FListGuard = false;
    SetState(ssList, true);
    SendCommand(line);
}

void TNNTPClient::Group(const QString& Name) {
    FRepeat = [=, this] { Group(Name); };
    if (!FSessionOpen) {
        return;
    }
    const QByteArray line = CommandLine("GROUP", Name);
    DropArticleReplies();
    FGroupReply.Start();
    FGroupGuard = false;
    FDocOutput.CommandState = ssGroup;
    SetState(ssGroup, true);
    SendCommand(line);
}

void TNNTPClient::Stat(const QString& MessageId) {
    FRepeat = [=, this] { Stat(MessageId); };
    if (!FSessionOpen) {
        return;
    }
    const QByteArray line = CommandLine("STAT", MessageId);
    DropArticleReplies();
    FGroupReply.Start();
    FGroupGuard = false;
    FDocOutput.CommandState = ssStat;
    SetState(ssStat, true);
    SendCommand(line);
}

void TNNTPClient::Xover(const QString& Range) {
    FRepeat = [=, this] { Xover(Range); };
    if (!FSessionOpen) {
        return;
    }
    const QByteArray line = CommandLine("XOVER", Range);
    DropArticleReplies();
    FXoverReply.Start();
    FXoverGuard = false;
    SetState(ssXover, true);
    SendCommand(line);
}

void TNNTPClient::Head(const QString& Number) {
    if (!FSessionOpen) {
        return;
    }
    const QByteArray line = CommandLine("HEAD", Number);
    QueueArticleCommand(ssHead);
    SetState(ssArticle, true);
    SendCommand(line);
}

void TNNTPClient::Body(const QString& Number) {
    if (!FSessionOpen) {
        return;
    }
    const QByteArray line = CommandLine("BODY", Number);
    QueueArticleCommand(ssBody);
    SetState(ssBody, true);
    SendCommand(line);
}

void TNNTPClient::Post() {
    FRepeat = [=, this] { Post(); };
    if (!FSessionOpen || !OnDataInput) {
        return;
    }
    DropArticleReplies();
    FPostReply.Start();
    FPostGuard = false;
    FPostPhase = ppCommand;
    FDocOutput.CommandState = ssSend;
    SetState(ssSend, true);
    SendCommand("POST\r\n");
}

// ---- Events ---------------------------------------------------------------------------------

void TNNTPClient::SetState(TState state, bool announce) {
    FState = state;
    if (announce) {
        RaiseStateChanged(state);
    }
}

void TNNTPClient::RaiseStateChanged(TState state) {
    if (OnStateChanged) {
        const TStateChanged call = OnStateChanged;  // the handler may reassign the event
        call(state);
    }
}

void TNNTPClient::RaiseProtocolChanged(TProtocolState state) {
    if (OnProtocolChanged) {
        const TProtocolChanged call = OnProtocolChanged;
        call(state);
    }
}

void TNNTPClient::RaiseDataOutput(uint8_t stage, const QByteArray& text) {
    FDocOutput.Stage = stage;
    FDocOutput.Text = text;
    if (OnDataOutput) {
        const TDataOutput call = OnDataOutput;
        call(FDocOutput);
    }
}

void TNNTPClient::RaiseDataInput() {
    if (OnDataInput) {
        const TDataInput call = OnDataInput;
        call(FDocInput);
    }
}
