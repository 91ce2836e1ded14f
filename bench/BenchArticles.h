// The articles the download benchmarks serve: a dozen header lines and about 2 KB of body, about
// 2.4 KB on the wire, dated two days ago so the age rule keeps them.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QLocale>

#include "FakeUpstream.h"

inline QByteArray BenchRecentDate() {
    const QLocale c(QLocale::C);
    return c.toString(QDate::currentDate().addDays(-2), QStringLiteral("ddd, d MMM yyyy"))
               .toLatin1() +
           " 10:00:00 +0000";
}

inline TFakeArticle BenchArticle(int n, const QByteArray& group, const QByteArray& date) {
    TFakeArticle article;
    article.Number = n;
    article.Head =
        "Path: news.example.org!feeder!not-for-mail\r\n"
        "From: Poster " +
        QByteArray::number(n % 50) +
        " <poster@example.org>\r\n"
        "Newsgroups: " +
        group +
        "\r\n"
        "Subject: Re: a bench thread about something " +
        QByteArray::number(n / 10) + "\r\nDate: " + date +
        "\r\n"
        "Message-ID: <" +
        QByteArray::number(n) +
        ".bench@example.org>\r\n"
        "References: <1.bench@example.org> <2.bench@example.org>\r\n"
        "Organization: Example\r\n"
        "Lines: 30\r\n"
        "Xref: news.example.org " +
        group + ':' + QByteArray::number(n) + "\r\n";
    for (int line = 0; line < 30; ++line) {
        article.Body += "> quoted text of an ordinary follow-up, line " + QByteArray::number(line) +
                        ", padded out a little\r\n";
    }
    // Made once here, so the server's share of an XOVER is only sending it.
    article.Overview = TFakeUpstream::OverviewLine(article);
    return article;
}
