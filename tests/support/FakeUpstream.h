// A scripted upstream news server for tests and benchmarks, over real loopback sockets. It runs
// in a thread of its own, so it goes on answering while the client's thread sits in one of its
// nested event loops. It serves one connection at a time (the next waits in the backlog).
//
// It answers GROUP, XOVER, HEAD, BODY, LIST, NEWGROUPS, POST, STAT and QUIT from the groups it is
// given, and CAPABILITIES, STARTTLS and AUTHINFO USER/PASS as its TLS and sign-in settings say; a
// script can take over any command: refuse it, answer it in any chunking, slowly, not completely (a
// stall), or drop the connection after (or instead of) answering.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class TServerTls;

enum class TFakeTls : uint8_t { Off, Tls, StartTls };

struct TFakeArticle {
    int Number = 0;
    QByteArray Head;      // header lines, each ended by CR LF, without the empty line
    QByteArray Body;      // body lines as written (not dot-stuffed), each ended by CR LF
    QByteArray Overview;  // the XOVER line without its CR LF; made from the header when empty
};

// One answer: its bytes, the writes they are cut into, and what follows them.
struct TFakeReply {
    QByteArray Data;                // empty: nothing is sent at all
    std::vector<qsizetype> Splits;  // offsets in Data where a new write begins
    int PauseMs = 0;                // between two writes, so the client reads them apart
    int DelayMs = 0;                // before the first write
    bool Drop = false;              // the connection is closed after the writes

    TFakeReply() = default;
    TFakeReply(const char* data) : Data(data) {}  // NOLINT: replies read best as plain text
    TFakeReply(QByteArray data) : Data(std::move(data)) {}  // NOLINT

    TFakeReply& SplitAt(std::initializer_list<qsizetype> offsets);
    // A write begins where `text` last occurs in the data.
    TFakeReply& SplitBefore(const QByteArray& text);
    TFakeReply& Pause(int ms);
    TFakeReply& Delay(int ms);
    TFakeReply& ThenDrop();
};

class TFakeUpstream {
public:
    // Listens on the address (IPv4 dotted, or IPv6 as "::1"), on a port the system picks, and
    // starts serving.
    explicit TFakeUpstream(const QString& address = QStringLiteral("127.0.0.1"));
    ~TFakeUpstream();
    TFakeUpstream(const TFakeUpstream&) = delete;
    TFakeUpstream& operator=(const TFakeUpstream&) = delete;

    uint16_t Port() const { return FPort; }
    QString PortText() const { return QString::number(FPort); }

    // What a new connection is greeted with (default "200 ..."); an empty reply never greets.
    void SetGreeting(TFakeReply reply);
    // A group and its articles. GROUP reports the lowest and highest number held, or the given
    // first and last when these are not 0.
    void AddGroup(const QByteArray& name, std::vector<TFakeArticle> articles, int first = 0,
                  int last = 0);
    // Commands that begin with `prefix` (letter case aside) get `reply` instead of the built-in
    // answer, `times` times (0: every time). "<article>" stands for the verdict on a posted text.
    void Script(const QByteArray& prefix, TFakeReply reply, int times = 0);
    // Every built-in answer in writes of at most `size` bytes, `pauseMs` apart.
    void SetChunking(int size, int pauseMs = 0);
    // Every built-in answer and the greeting cut at up to `maxWrites - 1` places chosen by a
    // generator with this seed, so status lines and end lines get split too.
    void SetRandomSplits(uint32_t seed, int maxWrites);
    // Every answer waits this long before its first write.
    void SetAnswerDelay(int ms);
    // Every built-in answer with data after its status line is written as two writes, the status
    // line and then the rest, as some real servers do.
    void SetStatusLineApart(bool apart);
    // Leaves Nagle's algorithm on for new connections (by default it is switched off). Together
    // with SetStatusLineApart this holds each answer's data until the client acknowledges its
    // status line.
    void SetNagle(bool on);
    // Closes the connection once it has answered this many commands (0: never).
    void DropAfterAnswers(int count);
    // TLS for new connections: from the first byte, or after STARTTLS, with this certificate.
    void SetTls(TFakeTls mode, const QByteArray& certificatePem, const QByteArray& keyPem);
    // Every command but CAPABILITIES, STARTTLS, AUTHINFO and QUIT is answered 480 until the
    // client has signed in with this user name and password (a wrong one gets 481).
    void RequireSignIn(const QByteArray& user, const QByteArray& password);
    // Whether an AUTHINFO PASS line ever came over a connection without TLS.
    bool PasswordSeenInPlain() const;

    // Every command line received so far, without its line end.
    std::vector<QByteArray> Commands() const;
    // Every article text received after a 340, its end line included.
    std::vector<QByteArray> Posts() const;
    int Connections() const;

    // The article text as sent on the wire: lines beginning with a dot get a second one.
    static QByteArray DotStuffed(const QByteArray& text);
    // The XOVER line of an article, made from its header.
    static QByteArray OverviewLine(const TFakeArticle& article);

private:
    struct TRule {
        QByteArray Prefix;
        TFakeReply Reply;
        int Remaining;  // 0: for ever
    };
    struct TGroupData {
        std::map<int, TFakeArticle> Articles;
        int First = 0;
        int Last = 0;
    };

    void Run();
    void Serve(int connection);
    // Handles what has arrived; false once the connection is to be closed.
    bool HandleInput(int connection, QByteArray& input);
    bool Answer(int connection, const QByteArray& command);
    TFakeReply BuiltIn(const QByteArray& command);
    bool Send(int connection, const TFakeReply& reply, bool builtIn);
    QByteArray SignIn(const QByteArray& verb, const QByteArray& argument);
    QByteArray Capabilities() const;
    // Starts TLS on the connection; false when the handshake fails.
    bool StartTls(int connection);
    ssize_t Recv(int connection, char* buffer, size_t size);
    bool SendAll(int connection, const char* data, qsizetype size);
    // Waits, unless the server is stopping; false when it is.
    bool Sleep(int ms);
    bool Stopping() const;

    int FListen = -1;
    int FWake = -1;  // an eventfd that wakes the thread to stop
    uint16_t FPort = 0;
    std::thread FThread;

    mutable std::mutex FLock;  // everything below
    bool FStop = false;
    TFakeReply FGreeting;
    std::map<QByteArray, TGroupData> FGroups;
    std::vector<TRule> FRules;
    int FChunkSize = 0;
    int FChunkPauseMs = 0;
    uint32_t FRandomSeed = 0;
    int FRandomWrites = 0;
    int FAnswerDelayMs = 0;
    bool FStatusLineApart = false;
    bool FNagle = false;
    int FDropAfterAnswers = 0;
    std::vector<QByteArray> FCommands;
    std::vector<QByteArray> FPosts;
    std::set<QByteArray> FHeldIds;  // of posts not refused, for STAT
    int FConnections = 0;
    TFakeTls FTlsMode = TFakeTls::Off;
    QByteArray FCertificatePem;
    QByteArray FKeyPem;
    QByteArray FUser;  // empty: no sign-in needed
    QByteArray FPassword;
    bool FPasswordInPlain = false;

    // The connection's own state; used by the server thread only.
    QByteArray FCurrentGroup;
    bool FReceivingArticle = false;
    qsizetype FArticleScan = 0;  // the article text before this has no end line
    int FAnswered = 0;           // commands answered on this connection
    QByteArray FLastReply;       // the data of the last answer
    uint32_t FRandom = 0;
    std::unique_ptr<TServerTls> FTls;
    bool FStartTlsNext = false;  // the answer to STARTTLS has gone; the handshake follows
    bool FSignedIn = false;
    QByteArray FGivenUser;
};
