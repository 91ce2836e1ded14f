#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <QByteArrayList>
#include <QFile>
#include <atomic>
#include <functional>
#include <stdexcept>

namespace {

struct TKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TCertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct TBioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCert = std::unique_ptr<X509, TCertFree>;

std::atomic<long> NextSerial{1};

void Require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

TKey NewKey() {
    TKey key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "key");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const QByteArray& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    Require(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

TCert NewCertificate(EVP_PKEY* key, const QByteArray& commonName, int fromDays, int untilDays) {
    TCert cert(X509_new());
    Require(cert != nullptr, "certificate");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), NextSerial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), long{fromDays} * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long{untilDays} * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.constData()), -1,
                               -1, 0);
    return cert;
}

QByteArray Pem(const std::function<int(BIO*)>& write) {
    const std::unique_ptr<BIO, TBioFree> bio(BIO_new(BIO_s_mem()));
    Require(bio && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

QByteArray CertPem(X509* cert) {
    return Pem([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
}

}  // namespace

struct TTestAuthority::TState {
    TKey Key;
    TCert Cert;
};

TTestAuthority::TTestAuthority(const QByteArray& name) : F(std::make_unique<TState>()) {
    F->Key = NewKey();
    F->Cert = NewCertificate(F->Key.get(), name, -1, 365);
    X509_set_issuer_name(F->Cert.get(), X509_get_subject_name(F->Cert.get()));
    AddExtension(F->Cert.get(), F->Cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(F->Cert.get(), F->Cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(F->Cert.get(), F->Cert.get(), NID_subject_key_identifier, "hash");
    Require(X509_sign(F->Cert.get(), F->Key.get(), EVP_sha256()) > 0, "sign authority");
}

TTestAuthority::~TTestAuthority() = default;

QByteArray TTestAuthority::CertificatePem() const {
    return CertPem(F->Cert.get());
}

void TTestAuthority::WriteCertificate(const QString& path) const {
    QFile file(path);
    Require(
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(CertificatePem()) > 0,
        "write authority");
}

TIssuedCertificate TTestAuthority::Issue(const TCertificateRequest& request) const {
    const TKey key = NewKey();
    const QByteArray commonName = request.Names.value(0, QStringLiteral("unnamed")).toUtf8();
    const TCert cert =
        NewCertificate(key.get(), commonName, request.ValidFromDays, request.ValidUntilDays);
    X509* issuer = request.SelfSigned ? cert.get() : F->Cert.get();
    EVP_PKEY* signer = request.SelfSigned ? key.get() : F->Key.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
    QByteArrayList alternatives;
    for (const QString& name : request.Names) {
        const bool address = name.contains(u':') || name.at(0).isDigit();
        alternatives << (address ? "IP:" : "DNS:") + name.toUtf8();
    }
    if (!alternatives.isEmpty()) {
        AddExtension(cert.get(), issuer, NID_subject_alt_name, alternatives.join(','));
    }
    AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    Require(X509_sign(cert.get(), signer, EVP_sha256()) > 0, "sign certificate");

    TIssuedCertificate issued;
    issued.CertificatePem = CertPem(cert.get());
    issued.KeyPem = Pem([&key](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(cert.get(), EVP_sha256(), digest, &length);
    issued.Fingerprint = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), length).toHex(':').toUpper());
    return issued;
}
