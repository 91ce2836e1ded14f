#include "ServerTls.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace {

struct TCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct TBioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct TCertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct TKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<BIO, TBioFree> Bio(const QByteArray& pem) {
    return std::unique_ptr<BIO, TBioFree>(BIO_new_mem_buf(pem.constData(), int(pem.size())));
}

// A handshake that stalls this long has been given up by the client.
constexpr int HandshakeWaitMs = 10'000;

}  // namespace

void TServerTls::TSslFree::operator()(ssl_st* ssl) const {
    SSL_free(ssl);
}

TServerTls::TServerTls(int handle, int wake, const QByteArray& certificatePem,
                       const QByteArray& keyPem)
    : FHandle(handle), FWake(wake) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
    const std::unique_ptr<SSL_CTX, TCtxFree> context(SSL_CTX_new(TLS_server_method()));
    const std::unique_ptr<X509, TCertFree> cert(
        PEM_read_bio_X509(Bio(certificatePem).get(), nullptr, nullptr, nullptr));
    const std::unique_ptr<EVP_PKEY, TKeyFree> key(
        PEM_read_bio_PrivateKey(Bio(keyPem).get(), nullptr, nullptr, nullptr));
    if (!context || !cert || !key || SSL_CTX_use_certificate(context.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1) {
        throw std::runtime_error("the fake server's certificate cannot be used");
    }
    FSsl.reset(SSL_new(context.get()));
    if (!FSsl || SSL_set_fd(FSsl.get(), handle) != 1) {
        throw std::runtime_error("the fake server's TLS session cannot be made");
    }
    SSL_set_accept_state(FSsl.get());
}

TServerTls::~TServerTls() = default;

bool TServerTls::Wait(int result, int timeoutMs) {
    short events = 0;
    switch (SSL_get_error(FSsl.get(), result)) {
        case SSL_ERROR_WANT_READ:
            events = POLLIN;
            break;
        case SSL_ERROR_WANT_WRITE:
            events = POLLOUT;
            break;
        default:
            return false;
    }
    pollfd ready[2] = {{FHandle, events, 0}, {FWake, POLLIN, 0}};
    return ::poll(ready, 2, timeoutMs) > 0 && (ready[1].revents & POLLIN) == 0;
}

bool TServerTls::Handshake() {
    for (;;) {
        const int result = SSL_do_handshake(FSsl.get());
        if (result == 1) {
            return true;
        }
        if (!Wait(result, HandshakeWaitMs)) {
            return false;
        }
    }
}

ssize_t TServerTls::Recv(char* buffer, size_t size) {
    const int result = SSL_read(FSsl.get(), buffer, static_cast<int>(size));
    if (result > 0) {
        return result;
    }
    const int error = SSL_get_error(FSsl.get(), result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        errno = EAGAIN;
        return -1;
    }
    return 0;
}

bool TServerTls::SendAll(const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        const int result = SSL_write(FSsl.get(), data + sent, static_cast<int>(size - sent));
        if (result > 0) {
            sent += static_cast<size_t>(result);
        } else if (!Wait(result, -1)) {
            return false;
        }
    }
    return true;
}

bool TServerTls::Pending() const {
    return SSL_pending(FSsl.get()) > 0;
}
