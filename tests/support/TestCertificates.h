// Certificates made by a test for its TLS server: a certificate authority of its own and server
// certificates signed by it (or by themselves), for the host names, addresses and validity a test
// needs. EC keys, so making them costs milliseconds.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

struct TCertificateRequest {
    QStringList Names = {QStringLiteral("localhost")};  // DNS names and IP addresses
    int ValidFromDays = -1;                             // relative to now
    int ValidUntilDays = 30;
    bool SelfSigned = false;
};

struct TIssuedCertificate {
    QByteArray CertificatePem;
    QByteArray KeyPem;
    QString Fingerprint;  // SHA-256, "AB:CD:…"
};

class TTestAuthority {
public:
    explicit TTestAuthority(const QByteArray& name = "Parlowen Test Authority");
    ~TTestAuthority();
    TTestAuthority(const TTestAuthority&) = delete;
    TTestAuthority& operator=(const TTestAuthority&) = delete;

    QByteArray CertificatePem() const;
    // Writes the authority's certificate to a file, for SSL_CERT_FILE.
    void WriteCertificate(const QString& path) const;
    TIssuedCertificate Issue(const TCertificateRequest& request) const;

private:
    struct TState;
    std::unique_ptr<TState> F;
};
