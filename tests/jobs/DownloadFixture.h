// A download set up as a user would have it: options naming the fake upstream server, a group
// list with subscriptions, and a store prepared as on a first start.
#pragma once

#include <gtest/gtest.h>

#include <QSet>

#include "Config.h"
#include "DownloadJob.h"
#include "FakeUpstream.h"
#include "Fat.h"
#include "FirstRun.h"
#include "MaintenanceServer.h"
#include "QueryServer.h"

// Articles first..last of a group, ~2.4 KB each, numbered as the upstream server numbers them.
inline std::vector<TFakeArticle> MakeUpstreamArticles(const QByteArray& group, int first,
                                                      int last) {
    std::vector<TFakeArticle> articles;
    for (int n = first; n <= last; ++n) {
        const QByteArray id = "<" + QByteArray::number(n) + "." + group + "@example.org>";
        TFakeArticle article;
        article.Number = n;
        article.Head =
            "Path: news.example.org!not-for-mail\r\nFrom: Poster <p@example.org>\r\n"
            "Newsgroups: " +
            group + "\r\nSubject: Article " + QByteArray::number(n) + " of " + group +
            "\r\nDate: Sun, 01 Mar 2026 12:00:00 +0000\r\n"
            "Message-ID: " +
            id + "\r\nLines: 30\r\n";
        for (int line = 0; line < 30; ++line) {
            article.Body += "A line of text in article " + QByteArray::number(n) +
                            ", long enough to fill the article up to size.\r\n";
        }
        articles.push_back(article);
    }
    return articles;
}

class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareFirstRun();
        StoreOptions([](TOptionsData& options) {
            options.ConnectionType = ctLAN;
            options.SocketTimeOut = 10;
        });
        PointAt(Upstream.PortText());
        GroupList.Open(GroupListPath());
    }

    template <typename TChange>
    static void StoreOptions(TChange change) {
        TOptionsData options = TOptionsData::Zero();
        TNNTPConfig config;
        config.ReadOptions(options);
        change(options);
        config.WriteOptions(options);
    }
    static void PointAt(const QString& port) {
        StoreOptions([&port](TOptionsData& options) {
            AssignField(options.HostAddress, TOptionsData::MaxAddress, "127.0.0.1");
            AssignField(options.HostPort, TOptionsData::MaxPort, port);
        });
    }

    // Adds the groups to the group list, subscribed, and saves it.
    void Subscribe(const QStringList& names) {
        for (const QString& name : names) {
            GroupList.Add(name);
        }
        GroupList.SetFilter(QString());
        for (int row = 0; row < GroupList.ViewCount(); ++row) {
            if (names.contains(GroupList.ViewName(row))) {
                GroupList.SubscribeView(row);
            }
        }
        GroupList.Save(GroupListPath());
    }

    // Runs one download over the subscribed groups of the group list.
    TDownloadResult Download(TDownloadJob& job) {
        job.GroupSource = SubscribedGroupsOf(GroupList);
        job.Run();
        return job.Result();
    }
    TDownloadResult Download() {
        TDownloadJob job;
        return Download(job);
    }

    static TGroup StoredGroup(const QString& name) {
        TGroup group;
        TQueryServer().FindGroup(group, name);
        return group;
    }
    // The message-ids stored for the group, in local order.
    static QByteArrayList StoredIds(const QString& name) {
        QByteArrayList ids;
        TQueryServer query;
        TGroup group;
        query.SelectGroup(group, name);
        if (group.Count > 0) {
            query.QueryRange(group.First, group.Last,
                             [&ids](const RArticle& article) { ids << article.MessageId; });
        }
        return ids;
    }
    static bool Unique(const QByteArrayList& ids) {
        return QSet<QByteArray>(ids.begin(), ids.end()).size() == ids.size();
    }
    // The upstream commands that begin with the prefix.
    QByteArrayList Sent(const QByteArray& prefix) const {
        QByteArrayList sent;
        for (const QByteArray& command : Upstream.Commands()) {
            if (command.startsWith(prefix)) {
                sent << command;
            }
        }
        return sent;
    }

    TFakeUpstream Upstream;
    TFat GroupList;
};
