// A whole download: 1,000 articles of every awkward shape, from the fake upstream server (its
// replies cut at random places) through the receiver into a real store, read back from there.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "Config.h"
#include "FakeUpstream.h"
#include "Fat.h"
#include "FirstRun.h"
#include "ListenerThread.h"
#include "MaintenanceServer.h"
#include "QueryServer.h"
#include "ReceiveArticle.h"
#include "ScriptedMessageBoxes.h"

namespace {

constexpr int ArticleCount = 1000;
constexpr int BigArticle = 500;  // its body is 1 MB

struct TExpected {
    QByteArray From;
    QByteArray Subject;     // unfolded
    QByteArray References;  // likewise
    QByteArray MessageId;
    QByteArray Head;  // the header lines as written
    QByteArray Body;  // as the wire carried it
};

// Reads the downloaded articles back through the local server with python's nntplib: every
// overview, and a sample of whole articles by number and by message-id, their headers and bodies
// as the upstream server sent them.
const char* const ReadBack = R"py(
import base64, json, nntplib, sys
nntplib._MAXLINE = 1 << 20  # some articles carry lines longer than its default
port, expectations = int(sys.argv[1]), json.load(open(sys.argv[2]))
s = nntplib.NNTP("127.0.0.1", port, timeout=30)
resp, count, first, last, name = s.group("comp.test")
assert (count, first, last) == (1000, 1, 1000), (count, first, last)
resp, overviews = s.over((1, 1000))
assert [n for n, _ in overviews] == list(range(1, 1001))
for e in expectations:
    n, want = e["number"], {k: base64.b64decode(v) for k, v in e.items() if k != "number"}
    assert overviews[n - 1][1]["message-id"].encode("utf-8", "surrogateescape") == want["id"], n
    for which in (n, want["id"].decode()):
        resp, info = s.article(which)
        assert info.number == n and info.message_id.encode() == want["id"], (n, info.number)
        lines = info.lines
        blank = lines.index(b"")
        # Every header as it came, folded lines and MIME headers too, then exactly one empty
        # line, then the body as it came.
        assert b"\r\n".join(lines[:blank]) + b"\r\n" == want["head"], n
        assert b"\r\n".join(lines[blank + 1:]) + b"\r\n" == want["body"], n
s.quit()
print("ok")
)py";

QByteArray WireUnstuffed(const QByteArray& stuffed) {
    QByteArrayList lines = stuffed.split('\n');
    for (QByteArray& line : lines) {
        if (line.startsWith("..")) {
            line.remove(0, 1);
        }
    }
    return lines.join('\n');
}

TFakeArticle Generate(int n, TExpected& expected) {
    expected.MessageId = "<" + QByteArray::number(n) + ".e2e@example.org>";
    expected.From = n % 7 == 0   ? "J\xc3\xbcrgen M\xc3\xbcller <jm@example.de>"  // UTF-8
                    : n % 7 == 1 ? "Ren\xe9 Lef\xe8vre <rl@example.fr>"           // Latin-1
                                 : "Poster " + QByteArray::number(n) + " <p@example.org>";
    QByteArray head = "Path: news.example.org!feeder!not-for-mail\r\nFrom: " + expected.From +
                      "\r\nNewsgroups: comp.test\r\n";
    if (n % 5 == 0) {
        const QByteArray first =
            "Re: a subject long enough to be folded, number " + QByteArray::number(n);
        expected.Subject = first + "\tand its second line";
        head += "Subject: " + first + "\r\n\tand its second line\r\n";
    } else {
        expected.Subject = "Subject number " + QByteArray::number(n) + " \xc2\xa7 8-bit";
        head += "Subject: " + expected.Subject + "\r\n";
    }
    head += "Date: Sun, 01 Mar 2026 12:00:00 +0000\r\nMessage-ID: " + expected.MessageId + "\r\n";
    if (n > 1) {
        const QByteArray first = "<" + QByteArray::number(n - 1) + ".e2e@example.org>";
        expected.References = first + " <0.e2e@example.org>";
        head += "References: " + first + "\r\n <0.e2e@example.org>\r\n";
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
    expected.Head = head;
    expected.Body = TFakeUpstream::DotStuffed(body);
    return {n, head, body, {}};
}

}  // namespace

TEST(EndToEnd, AThousandArticlesOfEveryShapeReachTheStoreAndANewsreaderIntact) {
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
    EXPECT_EQ(receiver.StopReason(), srNone);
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
        EXPECT_EQ(stored.HeaderBlock, expected[n].Head);
        EXPECT_EQ(stored.MessageText, expected[n].Body);
        if (HasFailure()) {
            break;  // one article's differences are enough to read
        }
    }

    // Now a newsreader reads them from the local server.
    QProcess probe;
    probe.start(QStringLiteral("python3"),
                {QStringLiteral("-c"), QStringLiteral("import nntplib")});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0) {
        GTEST_SKIP() << "python3 with nntplib is not available here";
    }
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("127.0.0.1"));
    AssignField(options.LocalPort, TOptionsData::MaxPort, QStringLiteral("0"));
    TNNTPConfig().WriteOptions(options);
    TFat list;
    list.Open(GroupListPath());
    list.Add(QStringLiteral("comp.test"));
    list.SetFilter(QString());
    list.SubscribeView(0);
    list.Save(GroupListPath());

    QJsonArray expectations;
    for (int n = 1; n <= ArticleCount;
         n += (n < BigArticle && n + 7 > BigArticle) ? BigArticle - n : 7) {
        QJsonObject entry;
        entry[QStringLiteral("number")] = n;
        entry[QStringLiteral("id")] = QString::fromLatin1(expected[n].MessageId.toBase64());
        entry[QStringLiteral("head")] = QString::fromLatin1(expected[n].Head.toBase64());
        entry[QStringLiteral("body")] =
            QString::fromLatin1(WireUnstuffed(expected[n].Body).toBase64());
        expectations.append(entry);
    }
    const QString expectationsFile = ProgramDirectory() + QStringLiteral("expectations.json");
    QFile file(expectationsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(expectations).toJson());
    file.close();

    TListenerThread listener;
    listener.start();
    ASSERT_TRUE(listener.WaitUntilStarted()) << listener.StartError().toStdString();
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"),
         QString::fromUtf8(ReadBack), QString::number(listener.ListeningPort()), expectationsFile});
    ASSERT_TRUE(python.waitForFinished(120000)) << "nntplib hung";
    const QByteArray output = python.readAll();
    EXPECT_EQ(python.exitCode(), 0) << output.constData();
    EXPECT_EQ(output.trimmed(), "ok");
    listener.Stop();
}
