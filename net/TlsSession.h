// TTlsSession: the client side of TLS over a connected, non-blocking socket, through OpenSSL. It
// never waits: every call does what the socket allows now and says whether it must be called
// again once the socket can be read or written.
//
// The server's certificate is checked against the system's trust store (or the file named by
// SSL_CERT_FILE) and the host name the user gave. A certificate that fails the check is refused
// with a text that says why and names its SHA-256 fingerprint, unless it is the very certificate
// the user chose to trust by that fingerprint.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct ssl_st;

class TTlsSession {
public:
    enum TStep : uint8_t {
        tsDone,       // finished, or data moved
        tsWantRead,   // call again when the socket can be read
        tsWantWrite,  // call again when the socket can be written
        tsClosed,     // the peer ended the session
        tsFailed,     // see FailureText
    };

    // `host` is the name or address the user gave: sent as the server name and checked against
    // the certificate. `acceptedFingerprint` (upper-case hex pairs joined by ':'; empty for none)
    // is a certificate the user trusts whatever the check says. Raises std::runtime_error when
    // OpenSSL cannot set up a session.
    TTlsSession(int handle, const QString& host, const QString& acceptedFingerprint);
    ~TTlsSession();
    TTlsSession(const TTlsSession&) = delete;
    TTlsSession& operator=(const TTlsSession&) = delete;

    TStep Handshake();
    bool Established() const { return FEstablished; }

    // Bytes moved (> 0) with tsDone; else 0 and what to wait for, tsClosed or tsFailed.
    TStep Read(void* buffer, int count, int& moved);
    // A write that could not finish must be repeated with the same bytes first (more may follow).
    TStep Write(const void* buffer, int count, int& moved);
    // Decrypted bytes waiting inside the session, which no read notice of the socket announces.
    int Pending() const;
    // Sends the end of the session to the peer if the socket takes it now; never waits.
    void Shutdown();

    // Why the handshake or a transfer failed, for the user.
    QString FailureText() const { return FFailure; }
    // The SHA-256 fingerprint of the server's certificate once it has been seen ("AB:CD:…").
    QString PeerFingerprint() const { return FPeerFingerprint; }
    // True when the handshake failed because the certificate did not pass the check: the user
    // may then choose to trust it by its fingerprint.
    bool CertificateRefused() const { return FCertificateRefused; }

private:
    struct TSslFree {
        void operator()(ssl_st* ssl) const;
    };

    TStep Outcome(int result, const char* what);
    bool CheckCertificate();

    std::unique_ptr<ssl_st, TSslFree> FSsl;
    QString FHost;
    QString FAcceptedFingerprint;
    QString FPeerFingerprint;
    QString FFailure;
    bool FEstablished = false;
    bool FCertificateRefused = false;
};
