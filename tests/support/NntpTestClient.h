// A plain blocking NNTP client for tests: talks to a server over loopback from the test's own
// thread. Every wait has a deadline, so a server that stays silent fails the test, never hangs it.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <cstdint>

class TNntpTestClient {
public:
    static constexpr int DefaultTimeoutMs = 10000;

    TNntpTestClient() = default;
    ~TNntpTestClient();
    TNntpTestClient(const TNntpTestClient&) = delete;
    TNntpTestClient& operator=(const TNntpTestClient&) = delete;

    // To 127.0.0.1, or the IP address given ("::1").
    bool Connect(uint16_t port, const char* address = "127.0.0.1");
    void Disconnect();

    // Sends bytes exactly as given.
    void SendRaw(const QByteArray& bytes);
    // Sends the line with CR LF and returns the status line that answers it.
    QByteArray Command(const QByteArray& line);

    // The next line without its CR LF; "<timeout>" or "<closed>" when none comes.
    QByteArray ReadLine(int timeoutMs = DefaultTimeoutMs);
    // The lines of a multi-line reply up to (not including) the "." line; "<timeout>" or
    // "<closed>" as the last element when the end never comes.
    QByteArrayList ReadBlock(int timeoutMs = DefaultTimeoutMs);
    // Exactly size bytes, or fewer when the connection stays silent or closes.
    QByteArray ReadBytes(qsizetype size, int timeoutMs = DefaultTimeoutMs);
    // Whether the server closed the connection (reads end-of-stream) within the time.
    bool WaitClosed(int timeoutMs = DefaultTimeoutMs);

private:
    bool Fill(int timeoutMs);

    int FSocket = -1;
    QByteArray FBuffer;
    bool FClosed = false;
};
