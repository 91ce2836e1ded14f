// The server side of TLS for the fake upstream server: one session over a non-blocking socket,
// used from the server's own thread, waiting with poll() and giving up when the wake descriptor
// says the server is stopping.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <memory>

struct ssl_st;

class TServerTls {
public:
    // Raises std::runtime_error when the certificate or key cannot be used.
    TServerTls(int handle, int wake, const QByteArray& certificatePem, const QByteArray& keyPem);
    ~TServerTls();
    TServerTls(const TServerTls&) = delete;
    TServerTls& operator=(const TServerTls&) = delete;

    // False when the client gave up or the server is stopping.
    bool Handshake();
    // Bytes read; 0 when the client has gone; -1 with errno EAGAIN when nothing is there yet.
    ssize_t Recv(char* buffer, size_t size);
    bool SendAll(const char* data, size_t size);
    // Decrypted bytes still inside the session: read them before waiting on the socket.
    bool Pending() const;

private:
    // Waits for what the last call asked for; false when it cannot go on.
    bool Wait(int result, int timeoutMs);

    struct TSslFree {
        void operator()(ssl_st* ssl) const;
    };
    std::unique_ptr<ssl_st, TSslFree> FSsl;
    int FHandle;
    int FWake;
};
