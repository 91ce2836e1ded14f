// TLS and signing in on the upstream connection: the fake upstream server speaking TLS with
// certificates this test makes, trusted through a test authority given as SSL_CERT_FILE, and a
// real download into the store through the receiver.
#include <gtest/gtest.h>

#include <QDir>

#include "ClientTestSupport.h"
#include "FakeUpstream.h"
#include "ProgramHome.h"
#include "ReceiveArticle.h"
#include "TestCertificates.h"

namespace {

TFakeArticle Article(int number) {
    TFakeArticle article;
    article.Number = number;
    article.Head = "From: Some Body <some@example.org>\r\nNewsgroups: comp.test\r\nSubject: s " +
                   QByteArray::number(number) +
                   "\r\nDate: Sun, 01 Mar 2026 12:00:00 +0000\r\nMessage-ID: <" +
                   QByteArray::number(number) + "@example.org>\r\n";
    article.Body = "text of " + QByteArray::number(number) + "\r\n";
    return article;
}

// The commands without their arguments' secrets: "AUTHINFO PASS" stays, its password goes.
std::vector<QByteArray> Verbs(const std::vector<QByteArray>& commands) {
    std::vector<QByteArray> verbs;
    for (const QByteArray& command : commands) {
        const QList<QByteArray> words = command.split(' ');
        verbs.push_back(words[0] == "AUTHINFO" ? words[0] + ' ' + words.value(1) : words[0]);
    }
    return verbs;
}

class SecureSession : public ::testing::Test {
protected:
    void SetUp() override {
        AddStoreGroups({"comp.test"});
        const QString trust = QDir(ProgramHome()).filePath(QStringLiteral("test-ca.pem"));
        Authority.WriteCertificate(trust);
        qputenv("SSL_CERT_FILE", trust.toLocal8Bit());
        Server.AddGroup("comp.test", {Article(1), Article(2), Article(3)});
        Receiver.SetTimeOut(5);
    }
    void TearDown() override { qunsetenv("SSL_CERT_FILE"); }

    void Serve(TFakeTls mode, const TIssuedCertificate& certificate) {
        Server.SetTls(mode, certificate.CertificatePem, certificate.KeyPem);
    }

    // Opens the session and downloads the group; true when all three articles were stored.
    bool Download() {
        Receiver.SetAccount(Account);
        Receiver.OpenServer(QStringLiteral("localhost"), Server.PortText());
        if (Receiver.ReplyState() != ssConnecting) {
            return false;
        }
        Receiver.OpenGroup(QStringLiteral("comp.test"));
        Receiver.ReadOverview(QStringLiteral("1-3"));
        for (const int number : std::vector<int>(Receiver.ArticleNumbers())) {
            Receiver.FetchArticle(number);
        }
        Receiver.Quit();
        return StoredIds(QStringLiteral("comp.test")) ==
               std::vector<QByteArray>{"<1@example.org>", "<2@example.org>", "<3@example.org>"};
    }

    TTestAuthority Authority;
    TFakeUpstream Server;
    TReceiveArticle Receiver;
    TUpstreamAccount Account;
};

}  // namespace

TEST_F(SecureSession, DownloadsOverTlsFromTheFirstByteAndAfterStartTls) {
    const TIssuedCertificate certificate = Authority.Issue({});
    {
        SCOPED_TRACE("TLS");
        Serve(TFakeTls::Tls, certificate);
        Account.TlsMode = TTlsMode::Tls;
        EXPECT_TRUE(Download()) << Receiver.StopText().toStdString();
        EXPECT_EQ(Verbs(Server.Commands()).front(), "GROUP");
    }
    {
        SCOPED_TRACE("STARTTLS");
        TFakeUpstream server;
        server.AddGroup("comp.test", {Article(1), Article(2), Article(3)});
        server.SetTls(TFakeTls::StartTls, certificate.CertificatePem, certificate.KeyPem);
        Account.TlsMode = TTlsMode::StartTls;
        Receiver.SetAccount(Account);
        Receiver.OpenServer(QStringLiteral("localhost"), server.PortText());
        ASSERT_EQ(Receiver.ReplyState(), ssConnecting) << Receiver.StopText().toStdString();
        Receiver.OpenGroup(QStringLiteral("comp.test"));
        EXPECT_EQ(Receiver.GroupCount(), 3);
        const std::vector<QByteArray> expected = {"CAPABILITIES", "STARTTLS", "CAPABILITIES",
                                                  "GROUP"};
        EXPECT_EQ(Verbs(server.Commands()), expected);
    }
}

TEST_F(SecureSession, ACertificateThatFailsTheCheckIsRefusedWithWhyAndItsFingerprint) {
    const TTestAuthority stranger("Unknown Authority");
    struct TCase {
        const char* Name;
        TIssuedCertificate Certificate;
        QString Why;
    };
    const std::vector<TCase> cases = {
        {"for another host", Authority.Issue({.Names = {QStringLiteral("news.example.net")}}),
         QStringLiteral("it was issued for news.example.net, not for localhost")},
        {"expired", Authority.Issue({.ValidFromDays = -30, .ValidUntilDays = -1}),
         QStringLiteral("it has expired")},
        {"self-signed", Authority.Issue({.SelfSigned = true}),
         QStringLiteral("it is self-signed, and this system does not trust it")},
        {"unknown issuer", stranger.Issue({}),
         QStringLiteral("its issuer (Unknown Authority) is unknown to this system")},
    };
    Account.TlsMode = TTlsMode::Tls;
    Account.UserName = QStringLiteral("reader");
    Account.Password = QStringLiteral("secret");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeUpstream server;
        server.SetTls(TFakeTls::Tls, c.Certificate.CertificatePem, c.Certificate.KeyPem);
        Receiver.SetAccount(Account);
        Receiver.OpenServer(QStringLiteral("localhost"), server.PortText());
        EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
        EXPECT_EQ(Receiver.StopReason(), srRefused);
        EXPECT_EQ(Receiver.StopText().toStdString(),
                  QStringLiteral("The certificate of localhost was refused: %1. Its SHA-256 "
                                 "fingerprint is %2.")
                      .arg(c.Why, c.Certificate.Fingerprint)
                      .toStdString());
        EXPECT_TRUE(Receiver.CertificateRefused());
        EXPECT_EQ(Receiver.PeerFingerprint(), c.Certificate.Fingerprint);
        EXPECT_TRUE(server.Commands().empty());  // not even the user name went out
    }
}

TEST_F(SecureSession, ATrustedFingerprintLetsThatCertificateInAndNoOther) {
    const TIssuedCertificate first = Authority.Issue({.SelfSigned = true});
    Serve(TFakeTls::Tls, first);
    Account.TlsMode = TTlsMode::Tls;
    Account.AcceptedFingerprint = first.Fingerprint.toLower().remove(u':');  // as a user types it
    EXPECT_TRUE(Download()) << Receiver.StopText().toStdString();

    const TIssuedCertificate replaced = Authority.Issue({.SelfSigned = true});
    Serve(TFakeTls::Tls, replaced);
    Receiver.SetAccount(Account);
    Receiver.OpenServer(QStringLiteral("localhost"), Server.PortText());
    EXPECT_EQ(Receiver.StopReason(), srRefused);
    EXPECT_TRUE(Receiver.StopText().contains(replaced.Fingerprint));
}

TEST_F(SecureSession, SignsInRightAfterTheGreetingOverTls) {
    Serve(TFakeTls::Tls, Authority.Issue({}));
    Server.RequireSignIn("reader", "secret");
    Account.TlsMode = TTlsMode::Tls;
    Account.UserName = QStringLiteral("reader");
    Account.Password = QStringLiteral("secret");
    EXPECT_TRUE(Download()) << Receiver.StopText().toStdString();
    const std::vector<QByteArray> verbs = Verbs(Server.Commands());
    ASSERT_GE(verbs.size(), 3U);
    EXPECT_EQ(std::vector<QByteArray>(verbs.begin(), verbs.begin() + 3),
              (std::vector<QByteArray>{"AUTHINFO USER", "AUTHINFO PASS", "GROUP"}));
}

TEST_F(SecureSession, ARefusedSignInStopsTheRunWithTheServersAnswer) {
    Serve(TFakeTls::Tls, Authority.Issue({}));
    Server.RequireSignIn("reader", "secret");
    Account.TlsMode = TTlsMode::Tls;
    Account.UserName = QStringLiteral("reader");
    Account.Password = QStringLiteral("wrong");
    EXPECT_FALSE(Download());
    EXPECT_EQ(Receiver.StopReason(), srRefused);
    EXPECT_EQ(Receiver.StopText(), QStringLiteral("localhost refused the user name or password. "
                                                  "It answered: 481 authentication failed"));
    EXPECT_FALSE(Receiver.StopText().contains(QStringLiteral("wrong")));
}

TEST_F(SecureSession, A480InTheSessionSignsInAndRepeatsTheCommand) {
    Server.RequireSignIn("reader", "secret");
    Account.UserName = QStringLiteral("reader");
    Account.Password = QStringLiteral("secret");
    Account.AllowPlainPassword = true;
    EXPECT_TRUE(Download()) << Receiver.StopText().toStdString();
    const std::vector<QByteArray> verbs = Verbs(Server.Commands());
    ASSERT_GE(verbs.size(), 4U);
    EXPECT_EQ(std::vector<QByteArray>(verbs.begin(), verbs.begin() + 4),
              (std::vector<QByteArray>{"GROUP", "AUTHINFO USER", "AUTHINFO PASS", "GROUP"}));
}

TEST_F(SecureSession, NoPasswordGoesOverAPlainConnectionUnlessAllowed) {
    struct TCase {
        const char* Name;
        QString User;
        QString Why;
    };
    const std::vector<TCase> cases = {
        {"a user name is set", QStringLiteral("reader"),
         QStringLiteral("localhost asks for a user name and password, and the connection is not "
                        "encrypted. Choose TLS or STARTTLS, or allow the password over an "
                        "unencrypted connection.")},
        {"none is set", QString(),
         QStringLiteral("localhost asks for a user name and password, and none is set. It "
                        "answered: 480 authentication required")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeUpstream server;
        server.AddGroup("comp.test", {Article(1)});
        server.RequireSignIn("reader", "secret");
        Account.UserName = c.User;
        Account.Password = QStringLiteral("secret");
        Receiver.SetAccount(Account);
        Receiver.OpenServer(QStringLiteral("localhost"), server.PortText());
        ASSERT_EQ(Receiver.ReplyState(), ssConnecting);
        Receiver.OpenGroup(QStringLiteral("comp.test"));
        EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
        EXPECT_EQ(Receiver.StopReason(), srRefused);
        EXPECT_EQ(Receiver.StopText(), c.Why);
        EXPECT_FALSE(server.PasswordSeenInPlain());
        EXPECT_EQ(Verbs(server.Commands()), std::vector<QByteArray>{"GROUP"});
    }
}

TEST_F(SecureSession, AServerThatCannotDoWhatWasChosenIsNamedForIt) {
    struct TCase {
        const char* Name;
        TTlsMode Mode;
        QString Start;  // of the stop text
    };
    const std::vector<TCase> cases = {
        {"TLS to a plain server", TTlsMode::Tls,
         QStringLiteral("The TLS handshake with localhost failed: ")},
        {"STARTTLS not offered", TTlsMode::StartTls,
         QStringLiteral("localhost does not offer STARTTLS. Choose TLS (usually on port 563) or "
                        "no encryption.")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeUpstream server;  // plain, and it says so in its capabilities
        Account.TlsMode = c.Mode;
        Receiver.SetAccount(Account);
        Receiver.OpenServer(QStringLiteral("localhost"), server.PortText());
        EXPECT_EQ(Receiver.ReplyState(), ssCancelled);
        EXPECT_EQ(Receiver.StopReason(), srRefused);
        EXPECT_TRUE(Receiver.StopText().startsWith(c.Start)) << Receiver.StopText().toStdString();
        EXPECT_FALSE(Receiver.CertificateRefused());
    }
}
