// A whole download: 1,000 articles of every awkward shape, from the fake upstream server (its
// replies cut at random places) through the receiver into a real store, read back from there.
#include <gtest/gtest.h>

#include "FakeUpstream.h"
#include "FirstRun.h"
#include "MaintenanceServer.h"
#include "QueryServer.h"
#include "ReceiveArticle.h"
#include "ScriptedMessageBoxes.h"

namespace {

constexpr int ArticleCount = 1000;
constexpr int BigArticle = 500;  // its body is 1 MB

// What the store gives back for a text: blanks and control characters gone from both ends.
QByteArray StoreTrimmed(const QByteArray& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') {
        --last;
    }
    return text.sliced(first, last - first);
}

struct TExpected {
    QByteArray From;
    QByteArray Subject;     // the first physical line's value
    QByteArray References;  // likewise
    QByteArray MessageId;
    QByteArray Body;  // as the wire carried it
};

TFakeArticle Generate(int n, TExpected& expected) {
    expected.MessageId = "<" + QByteArray::number(n) + ".e2e@example.org>";
    expected.From = n % 7 == 0   ? "J\xc3\xbcrgen M\xc3\xbcller <jm@example.de>"  // UTF-8
                    : n % 7 == 1 ? "Ren\xe9 Lef\xe8vre <rl@example.fr>"           // Latin-1
                                 : "Poster " + QByteArray::number(n) + " <p@example.org>";
    QByteArray head = "Path: news.example.org!feeder!not-for-mail\r\nFrom: " + expected.From +
                      "\r\nNewsgroups: comp.test\r\n";
    if (n % 5 == 0) {
        expected.Subject =
            "Re: a subject long enough to be folded, number " + QByteArray::number(n);
        head += "Subject: " + expected.Subject + "\r\n\tand its second line\r\n";
    } else {
        expected.Subject = "Subject number " + QByteArray::number(n) + " \xc2\xa7 8-bit";
        head += "Subject: " + expected.Subject + "\r\n";
    }
    head += "Date: Sun, 01 Mar 2026 12:00:00 +0000\r\nMessage-ID: " + expected.MessageId + "\r\n";
    if (n > 1) {
        expected.References = "<" + QByteArray::number(n - 1) + ".e2e@example.org>";
        head += "References: " + expected.References + "\r\n <0.e2e@example.org>\r\n";
    }

    QByteArray body;
    switch (n % 6) {
        case 0:  // lines beginning with dots, one of them a lone dot
            body = ".leading dot\r\n.\r\n..two dots\r\nplain\r\n. \r\n";
            break;
        case 1:  // a long line
            body = "short\r\n" + QByteArray(5000 + n, 'w') + "\r\nend\r\n";
            break;
        case 2:  // MIME parts
            head += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b" +
                    QByteArray::number(n) + "\"\r\n";
            body = "This is a multi-part message in MIME format.\r\n--b" + QByteArray::number(n) +
                   "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n--b" +
                   QByteArray::number(n) +
                   "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: "
                   "base64\r\n\r\nAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\r\n--b" +
                   QByteArray::number(n) + "--\r\n";
            break;
        case 3:  // 8-bit text, every byte value but NUL and the line ends
            for (int c = 1; c < 256; ++c) {
                if (c != '\r' && c != '\n') {
                    body += static_cast<char>(c);
                }
            }
            body = "8-bit: " + body + "\r\nGr\xc3\xbc\xc3\x9f\x65 aus K\xf6ln\r\n";
            break;
        default:
            body =
                "An ordinary body of article " + QByteArray::number(n) + ".\r\n\r\n-- \r\nsig\r\n";
            break;
    }
    if (n == BigArticle) {
        body.clear();
        const QByteArray line =
            "a line of the megabyte body, with a dot now and then at its start\r\n";
        for (int i = 0; body.size() < 1024 * 1024; ++i) {
            body += (i % 97 == 0 ? "." : "") + line;
        }
    }
    head += "Lines: " + QByteArray::number(body.count('\n')) + "\r\n";
    expected.Body = TFakeUpstream::DotStuffed(body);
    return {n, head, body, {}};
}

}  // namespace

TEST(EndToEnd, AThousandArticlesOfEveryShapeReachTheStoreIntact) {
    PrepareFirstRun();
    ASSERT_TRUE(TMaintenanceServer().AddNewsGroup(
        {QStringLiteral("comp.test"), QStringLiteral("260301"), {}, {}, QStringLiteral("y")}));
    std::vector<TExpected> expected(ArticleCount + 1);
    std::vector<TFakeArticle> articles;
    for (int n = 1; n <= ArticleCount; ++n) {
        articles.push_back(Generate(n, expected[n]));
    }
    TFakeUpstream server;
    server.AddGroup("comp.test", std::move(articles));
    server.SetRandomSplits(20260301, 4);

    TScriptedMessageBoxes boxes;
    TReceiveArticle receiver;
    receiver.SetTimeOut(20);
    receiver.OpenServer(QStringLiteral("127.0.0.1"), server.PortText());
    ASSERT_EQ(receiver.ReplyState(), ssConnecting);
    receiver.OpenGroup(QStringLiteral("comp.test"));
    ASSERT_EQ(receiver.GroupLast(), ArticleCount);
    receiver.ReadOverview(QStringLiteral("1-%1").arg(ArticleCount));
    ASSERT_EQ(receiver.ArticleNumbers().size(), size_t{ArticleCount});
    for (const int number : std::vector<int>(receiver.ArticleNumbers())) {
        receiver.FetchArticle(number);
        ASSERT_EQ(receiver.ReplyState(), ssBody) << "article " << number;
    }
    receiver.Quit();
    EXPECT_TRUE(boxes.Shown().empty());

    TQueryServer query;
    TGroup group;
    query.SelectGroup(group, QStringLiteral("comp.test"));
    ASSERT_EQ(group.Count, ArticleCount);
    EXPECT_EQ(group.LastArticle, ArticleCount);
    for (int n = 1; n <= ArticleCount; ++n) {
        SCOPED_TRACE(n);
        RArticle stored;
        ASSERT_EQ(query.GetArticle(stored, QByteArray::number(n)), TQueryServer::ArticleFound);
        EXPECT_EQ(stored.MessageId, expected[n].MessageId);
        EXPECT_EQ(stored.ArticleFrom, expected[n].From);
        EXPECT_EQ(stored.Subject, expected[n].Subject);
        EXPECT_EQ(stored.References, expected[n].References);
        EXPECT_EQ(stored.Newsgroups, "comp.test");
        EXPECT_EQ(stored.DateTimeCreate, "Sun, 01 Mar 2026 12:00:00 +0000");
        EXPECT_EQ(stored.MessageText, StoreTrimmed(expected[n].Body));
        if (HasFailure()) {
            break;  // one article's differences are enough to read
        }
    }
}
