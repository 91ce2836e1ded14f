// The transfer jobs against a provider that wants TLS and a password: the account as the user
// stored it, the fake upstream speaking TLS with certificates the test makes.
#include <gtest/gtest.h>

#include <QDir>

#include "GroupListJob.h"
#include "ProgramHome.h"
#include "ScriptedMessageBoxes.h"
#include "TestCertificates.h"
#include "UploadFixture.h"
#include "UpstreamAccount.h"
#include "UpstreamSession.h"

namespace {

class SecureJobsTest : public UploadFixture {
protected:
    void SetUp() override {
        UploadFixture::SetUp();
        const QString trust = QDir(ProgramHome()).filePath(QStringLiteral("test-ca.pem"));
        Authority.WriteCertificate(trust);
        qputenv("SSL_CERT_FILE", trust.toLocal8Bit());
        Upstream.AddGroup("alt.test", MakeUpstreamArticles("alt.test", 1, 5));
        Subscribe({QStringLiteral("alt.test")});
    }
    void TearDown() override { qunsetenv("SSL_CERT_FILE"); }

    void Provider(TFakeTls mode, const TIssuedCertificate& certificate) {
        Upstream.SetTls(mode, certificate.CertificatePem, certificate.KeyPem);
        Upstream.RequireSignIn("reader", "secret");
        TUpstreamAccount account;
        account.TlsMode = mode == TFakeTls::Tls ? TTlsMode::Tls : TTlsMode::StartTls;
        account.UserName = QStringLiteral("reader");
        account.Password = QStringLiteral("secret");
        WriteUpstreamAccount(account);
    }

    TTestAuthority Authority;
};

}  // namespace

TEST_F(SecureJobsTest, EveryJobRunsOverTlsAndSignsInWithTheStoredAccount) {
    for (const TFakeTls mode : {TFakeTls::Tls, TFakeTls::StartTls}) {
        SCOPED_TRACE(mode == TFakeTls::Tls ? "TLS" : "STARTTLS");
        Provider(mode, Authority.Issue({.Names = {QStringLiteral("127.0.0.1")}}));

        TGroupListJob list;
        list.Kind = lkFullList;
        list.Run();
        EXPECT_EQ(list.Result().End, reCompleted) << list.Result().Text.toStdString();
        list.Finish();

        Queue("Send26120301.news", Article(1));
        const TUploadResult upload = Upload();
        EXPECT_EQ(upload.End, reCompleted) << upload.Text.toStdString();
        EXPECT_EQ(upload.Done(), 1);

        Subscribe({QStringLiteral("alt.test")});
        const TDownloadResult download = Download();
        EXPECT_EQ(download.End, reCompleted) << download.Text.toStdString();
        EXPECT_EQ(StoredIds(QStringLiteral("alt.test")).size(), 5);
        EXPECT_FALSE(Upstream.PasswordSeenInPlain());
    }
}

TEST_F(SecureJobsTest, ARefusedCertificateTheUserTrustsIsAcceptedUntilItChanges) {
    const TIssuedCertificate own = Authority.Issue({.SelfSigned = true});
    Provider(TFakeTls::Tls, own);

    const TDownloadResult refused = Download();
    EXPECT_EQ(refused.End, reRefused);
    EXPECT_EQ(refused.UntrustedCertificate, own.Fingerprint);
    EXPECT_TRUE(refused.Text.contains(QStringLiteral("self-signed")));
    EXPECT_TRUE(Upstream.Commands().empty());
    {
        const TScriptedMessageBoxes boxes({TMessageAnswer::maYes});
        ReportRunEnd(TMessageKind::mkInformation, QStringLiteral("Parlowen"), refused.Text,
                     refused.UntrustedCertificate);
        ASSERT_EQ(boxes.Shown().size(), 1U);
        EXPECT_EQ(boxes.Shown()[0].Kind, TMessageKind::mkQuestion);
    }
    EXPECT_EQ(ReadUpstreamAccount().AcceptedFingerprint, own.Fingerprint);
    EXPECT_EQ(Download().End, reCompleted);

    const TIssuedCertificate changed = Authority.Issue({.SelfSigned = true});
    Upstream.SetTls(TFakeTls::Tls, changed.CertificatePem, changed.KeyPem);
    const TUploadResult upload = Upload();
    EXPECT_EQ(upload.End, reRefused);
    EXPECT_EQ(upload.UntrustedCertificate, changed.Fingerprint);
    {
        const TScriptedMessageBoxes boxes({TMessageAnswer::maNo});
        ReportRunEnd(TMessageKind::mkWarning, QStringLiteral("Send"), upload.Text,
                     upload.UntrustedCertificate);
    }
    EXPECT_EQ(ReadUpstreamAccount().AcceptedFingerprint, own.Fingerprint);  // No keeps it
}
