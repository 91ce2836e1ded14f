// A user's upstream news server in the tests: the options that point at it, and small articles
// for a fake one to carry.
#pragma once

#include <vector>

#include "Config.h"
#include "FakeUpstream.h"

// The options of a user whose upstream news server is the one at host:port, over a LAN.
inline void PointUpstreamAt(const QString& host, const QString& port) {
    TOptionsData options;
    TNNTPConfig().ReadOptions(options);
    options.ConnectionType = ctLAN;
    options.SocketTimeOut = 10;
    AssignField(options.HostAddress, TOptionsData::MaxAddress, host);
    AssignField(options.HostPort, TOptionsData::MaxPort, port);
    TNNTPConfig().WriteOptions(options);
}

// Articles first to last of the group, each a few header lines and a one-line body.
inline std::vector<TFakeArticle> ShortArticles(const QByteArray& group, int first, int last) {
    std::vector<TFakeArticle> articles;
    for (int n = first; n <= last; ++n) {
        articles.push_back({n,
                            "From: Poster <p@example.org>\r\nNewsgroups: " + group +
                                "\r\nSubject: Article " + QByteArray::number(n) +
                                "\r\nDate: Sun, 01 Mar 2026 12:00:00 +0000\r\nMessage-ID: <" +
                                QByteArray::number(n) + "." + group + "@example.org>\r\n",
                            "Body of article " + QByteArray::number(n) + ".\r\n",
                            {}});
    }
    return articles;
}
