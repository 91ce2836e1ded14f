// The articles the server benchmarks serve, the same to Parlowen's store and to INN: a dozen
// header lines and 30 body lines, about 2.4 KB on the wire, as a download would have stored them.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QLocale>

struct TBenchArticle {
    QByteArray Head;  // header lines, each ended by CR LF
    QByteArray Body;  // body lines, each ended by CR LF
};

inline QByteArray BenchArticleDate() {
    const QLocale c(QLocale::C);
    return c.toString(QDate::currentDate().addDays(-2), QStringLiteral("ddd, d MMM yyyy"))
               .toLatin1() +
           " 10:00:00 +0000";
}

inline QByteArray BenchMessageId(const QByteArray& group, int n) {
    return '<' + QByteArray::number(n) + '.' + group + "@bench.example.org>";
}

// An article as posted (no Path or Xref: the server adds its own) or as a download stored it.
inline TBenchArticle MakeBenchArticle(const QByteArray& group, int n, const QByteArray& date,
                                      bool asStored) {
    TBenchArticle article;
    if (asStored) {
        article.Head += "Path: news.example.org!feeder!not-for-mail\r\n";
    }
    article.Head += "From: Poster " + QByteArray::number(n % 50) + " <poster@example.org>\r\n";
    article.Head += "Newsgroups: " + group + "\r\n";
    article.Head +=
        "Subject: Re: a bench thread about something " + QByteArray::number(n / 10) + "\r\n";
    article.Head += "Date: " + date + "\r\n";
    article.Head += "Message-ID: " + BenchMessageId(group, n) + "\r\n";
    article.Head +=
        "References: " + BenchMessageId(group, 1) + ' ' + BenchMessageId(group, 2) + "\r\n";
    article.Head += "Organization: Example\r\n";
    article.Head += "Lines: 30\r\n";
    if (asStored) {
        article.Head += "Xref: news.example.org " + group + ':' + QByteArray::number(n) + "\r\n";
    }
    for (int line = 0; line < 30; ++line) {
        article.Body += "> quoted text of an ordinary follow-up, line " + QByteArray::number(line) +
                        ", padded out a little\r\n";
    }
    return article;
}

// The value of the header line of that name in the block, or empty.
inline QByteArray BenchHeaderValue(const QByteArray& head, const QByteArray& name) {
    const QByteArray key = name + ": ";
    qsizetype at = head.startsWith(key) ? 0 : head.indexOf("\r\n" + key);
    if (at < 0) {
        return {};
    }
    at += at == 0 ? key.size() : key.size() + 2;
    return head.mid(at, head.indexOf("\r\n", at) - at);
}
