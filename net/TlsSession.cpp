#include "TlsSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QStringList>
#include <csignal>
#include <stdexcept>

namespace {

struct TCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct TX509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct TNamesFree {
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};

// The first error OpenSSL queued for this thread, then the queue emptied so that no later call
// reads it as its own.
QString TakeOpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return {};
    }
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? QString::fromLatin1(reason)
                             : QStringLiteral("error %1").arg(code, 0, 16);
}

bool IsAddress(const QByteArray& host) {
    unsigned char parsed[16];
    return inet_pton(AF_INET, host.constData(), parsed) == 1 ||
           inet_pton(AF_INET6, host.constData(), parsed) == 1;
}

QString Fingerprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) {
        return {};
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), length).toHex(':').toUpper());
}

// The host names a certificate is for: its DNS and address entries, else its common name.
QString CertificateNames(X509* cert) {
    QStringList names;
    const std::unique_ptr<GENERAL_NAMES, TNamesFree> alternatives(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives.get(), i);
        if (name->type == GEN_DNS) {
            const ASN1_STRING* text = name->d.dNSName;
            names << QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                         ASN1_STRING_length(text));
        } else if (name->type == GEN_IPADD) {
            const ASN1_STRING* bytes = name->d.iPAddress;
            char text[INET6_ADDRSTRLEN] = {};
            const int family = ASN1_STRING_length(bytes) == 4 ? AF_INET : AF_INET6;
            if (inet_ntop(family, ASN1_STRING_get0_data(bytes), text, sizeof text) != nullptr) {
                names << QString::fromLatin1(text);
            }
        }
    }
    if (names.isEmpty()) {
        char common[256] = {};
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, common,
                                      sizeof common) > 0) {
            names << QString::fromUtf8(common);
        }
    }
    return names.isEmpty() ? QStringLiteral("no host name") : names.join(QStringLiteral(", "));
}

QString IssuerName(X509* cert) {
    char text[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_issuer_name(cert), NID_commonName, text, sizeof text) >
        0) {
        return QString::fromUtf8(text);
    }
    return QStringLiteral("unnamed");
}

QString RefusalReason(long code, X509* cert, const QString& host) {
    switch (code) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return QStringLiteral("it has expired");
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return QStringLiteral("it is not valid yet");
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return QStringLiteral("it was issued for %1, not for %2")
                .arg(CertificateNames(cert), host);
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return QStringLiteral("it is self-signed, and this system does not trust it");
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return QStringLiteral("its issuer (%1) is unknown to this system")
                .arg(IssuerName(cert));
        default:
            return QString::fromLatin1(X509_verify_cert_error_string(code));
    }
}

}  // namespace

void TTlsSession::TSslFree::operator()(ssl_st* ssl) const {
    SSL_free(ssl);
}

TTlsSession::TTlsSession(int handle, const QString& host, const QString& acceptedFingerprint)
    : FHost(host), FAcceptedFingerprint(acceptedFingerprint) {
    // OpenSSL writes to the socket with write(), which raises SIGPIPE when the peer has gone;
    // the failed write reports it already, the signal would end the program.
    static const bool sigpipeIgnored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipeIgnored;
    ERR_clear_error();
    // A context of its own for each session: the trust store is read when it is made, so a
    // certificate installed meanwhile counts at the next connection.
    const std::unique_ptr<SSL_CTX, TCtxFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(context.get()) != 1) {
        throw std::runtime_error("TLS cannot be set up: " + TakeOpenSslError().toStdString());
    }
    // The handshake goes on whatever the check says; CheckCertificate decides afterwards, so the
    // refusal can say why and name the certificate.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // Servers often close after QUIT without ending the session first; NNTP's replies carry
    // their own ends, so a close is a close, not an attack on the last reply.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    FSsl.reset(SSL_new(context.get()));  // holds the context from here on
    if (!FSsl || SSL_set_fd(FSsl.get(), handle) != 1) {
        throw std::runtime_error("TLS cannot be set up: " + TakeOpenSslError().toStdString());
    }
    QByteArray name = host.trimmed().toUtf8();
    if (name.startsWith('[') && name.endsWith(']')) {
        name = name.mid(1, name.size() - 2);
    }
    if (IsAddress(name)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl.get()), name.constData());
    } else {
        SSL_set_tlsext_host_name(FSsl.get(), name.constData());
        SSL_set1_host(FSsl.get(), name.constData());
    }
    SSL_set_connect_state(FSsl.get());
}

TTlsSession::~TTlsSession() = default;

TTlsSession::TStep TTlsSession::Handshake() {
    if (FEstablished) {
        return tsDone;
    }
    ERR_clear_error();
    const int result = SSL_do_handshake(FSsl.get());
    if (result == 1) {
        if (!CheckCertificate()) {
            return tsFailed;
        }
        FEstablished = true;
        return tsDone;
    }
    const TStep step = Outcome(result, "handshake");
    if (step == tsClosed) {
        FFailure = QStringLiteral(
                       "%1 closed the connection during the TLS handshake. Does it "
                       "speak TLS on this port?")
                       .arg(FHost);
        return tsFailed;
    }
    if (step == tsFailed) {
        FFailure = QStringLiteral(
                       "The TLS handshake with %1 failed: %2. Does it speak TLS on "
                       "this port?")
                       .arg(FHost, FFailure);
    }
    return step;
}

bool TTlsSession::CheckCertificate() {
    const std::unique_ptr<X509, TX509Free> cert(SSL_get1_peer_certificate(FSsl.get()));
    if (!cert) {
        FFailure = QStringLiteral("%1 sent no certificate.").arg(FHost);
        return false;
    }
    FPeerFingerprint = Fingerprint(cert.get());
    const long verdict = SSL_get_verify_result(FSsl.get());
    if (verdict == X509_V_OK) {
        return true;
    }
    if (!FAcceptedFingerprint.isEmpty() && FAcceptedFingerprint == FPeerFingerprint) {
        return true;  // the user trusts this very certificate
    }
    FCertificateRefused = true;
    FFailure =
        QStringLiteral("The certificate of %1 was refused: %2. Its SHA-256 fingerprint is %3.")
            .arg(FHost, RefusalReason(verdict, cert.get(), FHost), FPeerFingerprint);
    return false;
}

TTlsSession::TStep TTlsSession::Read(void* buffer, int count, int& moved) {
    moved = 0;
    if (count <= 0) {
        return tsDone;
    }
    ERR_clear_error();
    const int result = SSL_read(FSsl.get(), buffer, count);
    if (result > 0) {
        moved = result;
        return tsDone;
    }
    return Outcome(result, "read");
}

TTlsSession::TStep TTlsSession::Write(const void* buffer, int count, int& moved) {
    moved = 0;
    if (count <= 0) {
        return tsDone;
    }
    ERR_clear_error();
    const int result = SSL_write(FSsl.get(), buffer, count);
    if (result > 0) {
        moved = result;
        return tsDone;
    }
    return Outcome(result, "write");
}

int TTlsSession::Pending() const {
    return FEstablished ? SSL_pending(FSsl.get()) : 0;
}

void TTlsSession::Shutdown() {
    if (FEstablished) {
        ERR_clear_error();
        SSL_shutdown(FSsl.get());  // one try: the close follows whether it went out or not
        ERR_clear_error();
    }
}

TTlsSession::TStep TTlsSession::Outcome(int result, const char* what) {
    switch (SSL_get_error(FSsl.get(), result)) {
        case SSL_ERROR_WANT_READ:
            return tsWantRead;
        case SSL_ERROR_WANT_WRITE:
            return tsWantWrite;
        case SSL_ERROR_ZERO_RETURN:
            return tsClosed;
        case SSL_ERROR_SYSCALL: {
            const QString error = TakeOpenSslError();
            if (error.isEmpty()) {
                return tsClosed;  // the peer closed without ending the session first
            }
            FFailure = error;
            return tsFailed;
        }
        default: {
            const QString error = TakeOpenSslError();
            FFailure =
                error.isEmpty() ? QStringLiteral("TLS %1 failed").arg(QLatin1String(what)) : error;
            return tsFailed;
        }
    }
}
